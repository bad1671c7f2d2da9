#pragma once
// Scripted stand-ins for the stream player and the media player. While a FakePlayers lives, every player the
// app makes is a fake, kept in the lists below in the order made; the test drives them.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaPlayer.h"
#include "platform/media/StreamPlayer.h"

namespace testing_support {

class FakeStreamPlayer : public platform::StreamPlayer {
public:
    void setDelegate(std::weak_ptr<platform::StreamPlayerDelegate> delegate) override { delegate_ = delegate; }
    void play(const std::string& url) override;
    void stop() override;
    void dispose() override;
    void clearQueue() override { ++clearQueueCalls; }
    platform::StreamPlayerState state() const override { return state_; }
    std::size_t peakQueuedBytes() const override { return 0; }

    // Changes the state now and queues the report on the main queue, as the real player does.
    void moveTo(platform::StreamPlayerState state);
    // A failure as the real player reports it: the error state, then the unexpected error, both queued on the
    // main queue in that order.
    void fail(int code = 3);
    // A metadata block, delivered at once on the calling thread (the player's thread in the app).
    void sendMetadata(const platform::StreamMetadata& metadata);

    std::vector<std::string> playedUrls;
    int stopCalls = 0;
    int disposeCalls = 0;
    int clearQueueCalls = 0;

private:
    std::weak_ptr<platform::StreamPlayerDelegate> delegate_;
    platform::StreamPlayerState state_ = platform::StreamPlayerState::ready;
};

class FakeMediaPlayer : public platform::MediaPlayer {
public:
    explicit FakeMediaPlayer(const platform::URL& url);

    std::shared_ptr<platform::MediaPlayerItem> currentItem() const override { return item_; }
    void play() override;
    void pause() override;
    float rate() const override { return rate_; }
    void setRate(float rate) override;
    float volume() const override { return volume_; }
    void setVolume(float volume) override {
        volume_ = volume;
        volumes.push_back({volume, pauseCalls});
    }
    double currentTime() const override { return time_; }
    double duration() const override { return duration_; }
    void seek(double seconds) override;

    // Test controls.
    void setTime(double seconds) { time_ = seconds; }
    void setDuration(double seconds) { duration_ = seconds; }
    // The item plays to its end: rate 0, time at the end, the end notification queued on the main queue.
    void finish();
    // The item cannot be played: rate 0, the failure notification queued on the main queue with `error`.
    void fail(const std::string& error = "cannot play: Not Found");
    // Forgets the item (a player without a current item).
    void dropItem() { item_.reset(); }
    // The item has loaded, as the real player reports it: its duration known, its time at the start unless a
    // seek was asked for, the time's jump queued on the main queue.
    void load(double duration);
    // The time's jump queued on the main queue, as the real player reports a finished seek or a wait for the
    // network's buffer.
    void reportTimeJump();

    int playCalls = 0;
    int pauseCalls = 0;
    std::vector<double> seeks;
    // Every volume set, in order, with the pauses made before it.
    struct VolumeChange {
        float volume;
        int pausesBefore;
    };
    std::vector<VolumeChange> volumes;

private:
    std::shared_ptr<platform::MediaPlayerItem> item_;
    float rate_ = 0;
    float volume_ = 1;
    double time_ = 0;
    double duration_ = std::numeric_limits<double>::quiet_NaN();
};

class FakePlayers {
public:
    FakePlayers();
    ~FakePlayers();
    FakePlayers(const FakePlayers&) = delete;
    FakePlayers& operator=(const FakePlayers&) = delete;

    std::vector<std::shared_ptr<FakeStreamPlayer>> streamPlayers;
    std::vector<std::shared_ptr<FakeMediaPlayer>> mediaPlayers;
    // New media players know neither their time nor their duration until they load(), as the real one before
    // its item has loaded; else they start at 0 with no duration.
    bool mediaStartsUnloaded = false;

    std::shared_ptr<FakeStreamPlayer> lastStreamPlayer() const {
        return streamPlayers.empty() ? nullptr : streamPlayers.back();
    }
    std::shared_ptr<FakeMediaPlayer> lastMediaPlayer() const {
        return mediaPlayers.empty() ? nullptr : mediaPlayers.back();
    }
};

}  // namespace testing_support
