#include "platform/media/NowPlayingInfoCenter.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/Mpris.h"

namespace platform {

const char* const nowPlayingTitleKey = "title";
const char* const nowPlayingArtistKey = "artist";
const char* const nowPlayingArtworkKey = "artwork";
const char* const nowPlayingElapsedTimeKey = "elapsedPlaybackTime";
const char* const nowPlayingDurationKey = "playbackDuration";
const char* const nowPlayingRateKey = "playbackRate";

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static NowPlayingInfoCenter* center = new NowPlayingInfoCenter;
    return *center;
}

NowPlayingInfoCenter::NowPlayingInfoCenter() = default;
NowPlayingInfoCenter::~NowPlayingInfoCenter() = default;

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<Dictionary> info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    // Under the lock, so that the bus sees the sets in the order the store took them.
    if (exporter_) exporter_->publish(info_);
}

void NowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
    std::lock_guard lock(mutex_);
    if (state_ == state) return;
    state_ = state;
    if (exporter_) exporter_->publishState(state_);
}

NowPlayingPlaybackState NowPlayingInfoCenter::playbackState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<Dictionary> NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

bool NowPlayingInfoCenter::startExporting() {
    std::lock_guard lock(mutex_);
    if (!exporter_) exporter_ = MprisPlayer::start(info_, state_);
    return exporter_ != nullptr;
}

void NowPlayingInfoCenter::stopExporting() {
    std::unique_ptr<MprisPlayer> exporter;
    {
        std::lock_guard lock(mutex_);
        exporter = std::move(exporter_);
    }
    // The bus thread ends here, outside the lock: sets from other threads do not wait for it.
}

void NowPlayingInfoCenter::resetForTesting() {
    stopExporting();
    setNowPlayingInfo(std::nullopt);
    setPlaybackState(NowPlayingPlaybackState::stopped);
}

RemoteCommandCenter& RemoteCommandCenter::shared() {
    static RemoteCommandCenter* center = new RemoteCommandCenter;
    return *center;
}

void RemoteCommandCenter::setHandler(std::function<void(const Event&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void RemoteCommandCenter::beginReceivingRemoteControlEvents() {
    std::lock_guard lock(mutex_);
    receiving_ = true;
}

void RemoteCommandCenter::endReceivingRemoteControlEvents() {
    std::lock_guard lock(mutex_);
    receiving_ = false;
}

bool RemoteCommandCenter::isReceiving() const {
    std::lock_guard lock(mutex_);
    return receiving_;
}

void RemoteCommandCenter::send(const Event& event) {
    if (!isReceiving()) return;
    DispatchQueue::main().async([this, event] {
        // Receiving may have ended while the event waited.
        std::function<void(const Event&)> handler;
        {
            std::lock_guard lock(mutex_);
            if (receiving_) handler = handler_;
        }
        if (handler) handler(event);
    });
}

void RemoteCommandCenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
    receiving_ = false;
}

}  // namespace platform
