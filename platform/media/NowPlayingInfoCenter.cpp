/*
 * Process-wide now-playing store and remote-command centre. Each lives in an instance slot whose
 * factory is its own make. The store keeps info, state and canPlay under one mutex. Each setter
 * changes its field and, while an exporter exists, publishes the new value before it releases that
 * mutex. startExporting hands the new player the values set so far. A remote command is checked
 * for receiving twice: once when sent, and again on the main queue just before the handler runs.
 */
#include "platform/media/NowPlayingInfoCenter.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/InstanceSlot.h"
#include "platform/media/Mpris.h"

namespace platform {

const char* const nowPlayingTitleKey = "title";
const char* const nowPlayingArtistKey = "artist";
const char* const nowPlayingArtworkKey = "artwork";
const char* const nowPlayingElapsedTimeKey = "elapsedPlaybackTime";
const char* const nowPlayingDurationKey = "playbackDuration";
const char* const nowPlayingRateKey = "playbackRate";
const char* const nowPlayingDefaultRateKey = "defaultPlaybackRate";
const char* const nowPlayingItemIdentifierKey = "itemIdentifier";

namespace {

InstanceSlot<NowPlayingInfoCenter>& nowPlayingSlot() {
    // The slot is heap-allocated and never deleted, so it is never destroyed at process exit, and
    // calls made late in shutdown still find it.
    static auto* slot = new InstanceSlot<NowPlayingInfoCenter>(&NowPlayingInfoCenter::make);
    return *slot;
}

InstanceSlot<RemoteCommandCenter>& remoteCommandSlot() {
    static auto* slot = new InstanceSlot<RemoteCommandCenter>(&RemoteCommandCenter::make);
    return *slot;
}

}  // namespace

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    // The slot holds the centre until another is installed.
    return *nowPlayingSlot().get();
}

void NowPlayingInfoCenter::install(std::shared_ptr<NowPlayingInfoCenter> center) {
    nowPlayingSlot().install(std::move(center));
}

std::shared_ptr<NowPlayingInfoCenter> NowPlayingInfoCenter::make() {
    return std::shared_ptr<NowPlayingInfoCenter>(new NowPlayingInfoCenter);
}

NowPlayingInfoCenter::NowPlayingInfoCenter() = default;
NowPlayingInfoCenter::~NowPlayingInfoCenter() { stopExporting(); }

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<Dictionary> info) {
    std::lock_guard lock(mutex_);
    // Unlike the state and canPlay setters, there is no equality check here. Every set reaches the
    // player, which itself decides between a new track and a seek.
    info_ = std::move(info);
    // Under the lock, so that the bus sees the sets in the order the store took them.
    if (exporter_) exporter_->publish(info_);
}

void NowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
    std::lock_guard lock(mutex_);
    // Setting the same state again publishes nothing.
    if (state_ == state) return;
    state_ = state;
    if (exporter_) exporter_->publishState(state_);
}

NowPlayingPlaybackState NowPlayingInfoCenter::playbackState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void NowPlayingInfoCenter::setCanPlay(bool canPlay) {
    std::lock_guard lock(mutex_);
    if (canPlay_ == canPlay) return;
    canPlay_ = canPlay;
    if (exporter_) exporter_->publishCanPlay(canPlay_);
}

bool NowPlayingInfoCenter::canPlay() const {
    std::lock_guard lock(mutex_);
    return canPlay_;
}

std::optional<Dictionary> NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

bool NowPlayingInfoCenter::startExporting() {
    std::lock_guard lock(mutex_);
    // A failed start leaves exporter_ null, so a later call tries the bus again. A successful
    // start begins with whatever was set before exporting.
    if (!exporter_) exporter_ = MprisPlayer::start(info_, state_, canPlay_);
    return exporter_ != nullptr;
}

void NowPlayingInfoCenter::stopExporting() {
    std::unique_ptr<MprisPlayer> exporter;
    {
        std::lock_guard lock(mutex_);
        // Once the pointer is moved out, setters find no exporter and stop publishing, even before
        // the old player has finished.
        exporter = std::move(exporter_);
    }
    // The bus thread ends here, outside the lock: sets from other threads do not wait for it.
}

RemoteCommandCenter& RemoteCommandCenter::shared() {
    // The slot holds the centre until another is installed.
    return *remoteCommandSlot().get();
}

void RemoteCommandCenter::install(std::shared_ptr<RemoteCommandCenter> center) {
    remoteCommandSlot().install(std::move(center));
}

std::shared_ptr<RemoteCommandCenter> RemoteCommandCenter::make() {
    return std::shared_ptr<RemoteCommandCenter>(new RemoteCommandCenter);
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
    // This first check keeps events from being queued at all while receiving is off.
    if (!isReceiving()) return;
    // The lambda captures a weak pointer and a copy of the event. weak_from_this works because the
    // private constructor is only reached through make, which returns a shared_ptr.
    DispatchQueue::main().async([weak = weak_from_this(), event] {
        const auto self = weak.lock();
        if (!self) return;
        // Receiving may have ended while the event waited.
        std::function<void(const Event&)> handler;
        {
            std::lock_guard lock(self->mutex_);
            // The handler is copied out under the lock and called after the lock is released. A
            // handler may then call setHandler or endReceivingRemoteControlEvents without locking
            // the non-recursive mutex twice.
            if (self->receiving_) handler = self->handler_;
        }
        if (handler) handler(event);
    });
}

}  // namespace platform
