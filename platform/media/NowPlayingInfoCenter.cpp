// SKELETON (being written).
#include "platform/media/NowPlayingInfoCenter.h"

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
void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<Dictionary> info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}
std::optional<Dictionary> NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}
bool NowPlayingInfoCenter::startExporting() { return false; }
void NowPlayingInfoCenter::stopExporting() {}
void NowPlayingInfoCenter::resetForTesting() { setNowPlayingInfo(std::nullopt); }

RemoteCommandCenter& RemoteCommandCenter::shared() {
    static RemoteCommandCenter* center = new RemoteCommandCenter;
    return *center;
}
void RemoteCommandCenter::setHandler(std::function<void(const Event&)> handler) { handler_ = std::move(handler); }
void RemoteCommandCenter::beginReceivingRemoteControlEvents() { receiving_ = true; }
void RemoteCommandCenter::endReceivingRemoteControlEvents() { receiving_ = false; }
bool RemoteCommandCenter::isReceiving() const { return receiving_; }
void RemoteCommandCenter::send(const Event&) {}
void RemoteCommandCenter::resetForTesting() {}

}  // namespace platform
