#pragma once
// The live radio service: plays the current channel's stream with one stream player per start, tells a new
// listening session from a switch of channel (a start on the channel that plays, as for another quality, is the
// same listening going on: no switch is recorded), silences the podcast and a playing news clip first, plays
// nothing locally while casting, replays a failing stream by its retry rule, and turns the player's states into
// the notifications of every play button. Starts, stops, switches, buffering and failures go to the usage log and
// analytics; the stream's metadata goes unchanged to MetaDataService, with the channel the stream belongs to.
//
// Called on the main thread (screens, notification handlers, remote control, the audio session's reports;
// NetworkManager moves its calls there), except the player's metadata reports, which come on the player's
// thread, and the reads, which the usage log makes on its own. The shared values sit under one lock, which is
// never held while the service calls out (players, posts, other services). Reports of a player that is no longer
// the service's (replaced by a new start, or released) are ignored.
//
// A replay waits on the main run loop: kFirstReplayDelay after the failure for the first replay since the stream
// last played, kLaterReplayDelay for the next ones. A server that is down refuses within milliseconds, so replays
// at once would all be spent before it could be back. A stop, a release or any other start cancels a pending
// replay. (A stream that played and then dropped is first opened again by the player itself, for about 20 s,
// while it buffers: a broadcaster that restarts is heard again without a failure reaching the service.)

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feeds/Channel.h"
#include "platform/media/StreamPlayer.h"
#include "playback/Playback.h"

namespace platform {
class Timer;
}

namespace vemora {

using platform::StreamPlayerState;

inline constexpr double kFirstReplayDelay = 1.0;
inline constexpr double kLaterReplayDelay = 2.0;

class AudioService : public platform::StreamPlayerDelegate, public std::enable_shared_from_this<AudioService> {
public:
    // The service the composition installed (see composition/AppServices.h); a use before one is installed stops the program.
    static AudioService& shared();
    static void install(std::shared_ptr<AudioService> service);
    // A service without a player, address or session, with the counts at 0 and 3, whose starts silence the other
    // players through `playback`.
    static std::shared_ptr<AudioService> make(std::shared_ptr<Playback> playback);
    // A service that goes away disposes its player, so no stream it started plays on.
    ~AudioService() override;

    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // The player of the current or last stream; null before the first start and once released (handOver(),
    // clear()).
    std::shared_ptr<platform::StreamPlayer> player() const;
    // The player's state; missing without a player.
    std::optional<StreamPlayerState> playerState() const;
    // True only when a player exists and its state is playing (buffering is not playing).
    bool isPlaying() const;
    // The channel whose stream the player was started for; missing without a player.
    std::optional<Channel> playingChannel() const;

    // The stream address the next play() uses ("" when none is set).
    std::string url() const;
    void setUrl(std::optional<std::string> url);

    std::int64_t retryCount() const;
    void setRetryCount(std::int64_t count);
    std::int64_t maxRetryCount() const;
    // Whether a replay waits for its time.
    bool replayPending() const;

    // Starts the stream of `url`. Without an address set (none chosen yet, or forgotten by clear()) nothing
    // starts, outside a cast session: nothing is silenced, recorded or posted.
    void play();
    void stop();
    // The channel shown has no stream the app can play: a listening going on stops as stop() stops it (the
    // records, the buttons), then the player is released and the address forgotten, so that no later play()
    // (a remote control's, the end of an interruption or of a cast session) starts the other channel's stream
    // under the name of the channel shown.
    void clear();
    // Another player takes the sound, or the app ends: the stream player is stopped and disposed of, and a
    // listening it carried ends with the records of stop() ("play-stopped", the "played-total" timing, the stop
    // record with the element on air, the on-air elements forgotten), so its time stops here. A player whose
    // listening had already ended (stopped before) is only released: its stop was recorded then. The play
    // buttons are left to the player that takes over. No element is counted as heard until the radio starts
    // again.
    void handOver();
    void stopOtherPlayers();
    // The address handed to the player: missing without a current channel or without an address set; `url`
    // unchanged for a channel without on-air metadata; otherwise `url` followed by the bundle's
    // "StreamQueryStringVariables" (the stored address unchanged when the bundle has none).
    std::optional<std::string> prepareUrlForLogging() const;

    // The stream player's reports.
    void streamPlayerStateChanged(platform::StreamPlayer& player, StreamPlayerState state,
                                  StreamPlayerState previous) override;
    void streamPlayerUnexpectedError(platform::StreamPlayer& player, int code) override;
    void streamPlayerDidReadMetadata(platform::StreamPlayer& player,
                                     const platform::StreamMetadata& metadata) override;

    // Tests only: `player` becomes the service's player as it is (no delegate is set, nothing is started).
    void setPlayerForTesting(std::shared_ptr<platform::StreamPlayer> player);

private:
    explicit AudioService(std::shared_ptr<Playback> playback) : playback_(std::move(playback)) {}
    static std::shared_ptr<AudioService> sharedPointer();
    // Whether `reporter` is the service's player now (reports of a replaced or released one are ignored).
    bool isCurrent(const platform::StreamPlayer& reporter) const;
    // The channel the records of the stream name: the one it was started for (the current channel for a player
    // handed in by a test).
    std::optional<Channel> streamChannel() const;
    // Forgets the pending replay, if any.
    void cancelReplay();
    // Whether the on-air element is another player's: an episode or a clip is held (playing, paused or at its
    // end), or the element names an episode.
    bool namesAnotherPlayer() const;
    // The end of a listening session on `channel` (the channel whose stream stopped): its "played-total" timing,
    // its stop record, the on-air elements forgotten.
    void endSession(const std::optional<Channel>& channel);
    // Cancels a pending replay, then stops and disposes of the player: nothing when there was none, else whether
    // a listening was going on with it.
    std::optional<bool> releasePlayer();

    const std::shared_ptr<Playback> playback_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::StreamPlayer> player_;
    // The channel the player's stream belongs to: its metadata is that channel's, whatever channel is shown.
    std::optional<Channel> channel_;
    std::int64_t retryCount_ = 0;
    std::int64_t maxRetryCount_ = 3;
    std::optional<std::string> url_;
    bool sessionActive_ = false;
    std::shared_ptr<platform::Timer> replayTimer_;
    // Replays since the stream last played: the first waits kFirstReplayDelay, the others kLaterReplayDelay.
    int replaysSincePlaying_ = 0;
};

}  // namespace vemora
