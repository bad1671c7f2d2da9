#include "support/FakePlayers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace testing_support {

using platform::StreamPlayerState;

void FakeStreamPlayer::play(const std::string& url) {
    playedUrls.push_back(url);
    moveTo(StreamPlayerState::running);
}

void FakeStreamPlayer::stop() {
    ++stopCalls;
    // A stop after dispose() is still counted but leaves the state disposed and queues no report.
    if (state_ != StreamPlayerState::disposed) moveTo(StreamPlayerState::stopped);
}

void FakeStreamPlayer::dispose() {
    ++disposeCalls;
    // A disposed player reports nothing more.
    delegate_.reset();
    // The state is set directly rather than through moveTo, so no report of the disposal is
    // queued.
    state_ = StreamPlayerState::disposed;
}

void FakeStreamPlayer::moveTo(StreamPlayerState state) {
    const auto previous = state_;
    state_ = state;
    std::weak_ptr<platform::StreamPlayerDelegate> weakDelegate = delegate_;
    // The queued block holds this raw pointer, so the fake must still exist when the main queue
    // runs the block.
    auto self = this;
    platform::DispatchQueue::main().async([weakDelegate, self, state, previous] {
        // Each report carries the pair captured when it was queued: play() then stop() queues
        // (running, ready) and then (stopped, running).
        if (auto delegate = weakDelegate.lock()) delegate->streamPlayerStateChanged(*self, state, previous);
    });
}

void FakeStreamPlayer::fail(int code) {
    moveTo(StreamPlayerState::error);
    // The real player hands the error to the main thread after its state report, which was queued first.
    std::weak_ptr<platform::StreamPlayerDelegate> weakDelegate = delegate_;
    auto self = this;
    platform::DispatchQueue::main().async([weakDelegate, self, code] {
        if (auto delegate = weakDelegate.lock()) delegate->streamPlayerUnexpectedError(*self, code);
    });
}

void FakeStreamPlayer::sendMetadata(const platform::StreamMetadata& metadata) {
    // This call is synchronous, with no hop through the main queue, unlike the state and error
    // reports.
    if (auto delegate = delegate_.lock()) delegate->streamPlayerDidReadMetadata(*this, metadata);
}

FakeMediaPlayer::FakeMediaPlayer(const platform::URL& url)
    : item_(std::make_shared<platform::MediaPlayerItem>(url)) {}

void FakeMediaPlayer::play() {
    ++playCalls;
    rate_ = 1;
}

void FakeMediaPlayer::pause() {
    ++pauseCalls;
    rate_ = 0;
}

void FakeMediaPlayer::setRate(float rate) {
    rate_ = rate;
}

void FakeMediaPlayer::seek(double seconds) {
    // The value is recorded as requested, before it is clamped.
    seeks.push_back(seconds);
    // The clamp applies only once the duration is known: with duration 30, seek(45) gives 30 and
    // seek(-5) gives 0. With a NaN duration, seek(45) stays at 45.
    if (!std::isnan(duration_)) seconds = std::clamp(seconds, 0.0, duration_);
    time_ = std::max(0.0, seconds);
}

void FakeMediaPlayer::finish() {
    rate_ = 0;
    // With an unknown duration, the time stays where it was.
    if (!std::isnan(duration_)) time_ = duration_;
    // The copied shared pointer keeps the item alive until the post, even if dropItem() runs
    // first; the notification carries the raw pointer as its object.
    auto item = item_;
    platform::DispatchQueue::main().async([item] {
        platform::NotificationCenter::defaultCenter().post(platform::mediaPlayerItemDidPlayToEndTime, item.get());
    });
}

void FakeMediaPlayer::fail(const std::string& error) {
    rate_ = 0;
    auto item = item_;
    platform::DispatchQueue::main().async([item, error] {
        platform::NotificationCenter::defaultCenter().post(platform::mediaPlayerItemFailedToPlay, item.get(),
                                                           platform::Dictionary{{"error", error}});
    });
}

void FakeMediaPlayer::load(double duration) {
    duration_ = duration;
    // An unloaded time (NaN) becomes 0, but a time already set, for example by a seek, is kept.
    if (std::isnan(time_)) time_ = 0;
    reportTimeJump();
}

void FakeMediaPlayer::reportTimeJump() {
    auto item = item_;
    platform::DispatchQueue::main().async([item] {
        platform::NotificationCenter::defaultCenter().post(platform::mediaPlayerItemTimeJumped, item.get());
    });
}

FakePlayers::FakePlayers() {
    // Both factories capture this, which is why the destructor has to uninstall them.
    platform::StreamPlayer::setFactoryForTesting([this] {
        auto player = std::make_shared<FakeStreamPlayer>();
        streamPlayers.push_back(player);
        return player;
    });
    platform::MediaPlayer::setFactoryForTesting([this](const platform::URL& url) {
        auto player = std::make_shared<FakeMediaPlayer>(url);
        // A NaN time, together with the default NaN duration, marks the player as not yet loaded.
        if (mediaStartsUnloaded) player->setTime(std::numeric_limits<double>::quiet_NaN());
        mediaPlayers.push_back(player);
        return player;
    });
}

FakePlayers::~FakePlayers() {
    platform::StreamPlayer::setFactoryForTesting({});
    platform::MediaPlayer::setFactoryForTesting({});
}

}  // namespace testing_support
