/*
 * Watches internet reachability for the app. start installs callbacks on the monitor that hop to
 * the main queue and either resume the radio or pause every player, through the Players callbacks
 * set by setPlayers. streamQuality maps the current connection kind to the quality chosen in the
 * user settings. The callbacks hold the manager weakly, so they do nothing once it is gone.
 */
#include "feeds/NetworkManager.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <variant>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/DispatchQueue.h"

namespace vemora {

namespace {

// The option text chosen in a list setting; missing without the setting, its options or a value that is a
// position within them.
std::optional<std::string> chosenOption(UserSettingIdentifier id) {
    // Worked example: with options ["low","medium","high"], a value of 2 gives "high", while 3, -1
    // or a non-integer value give nothing.
    const auto setting = SettingsManager::shared().userSetting(id);
    if (!setting || !setting->options) return std::nullopt;
    const auto value = setting->value();
    const auto* index = std::get_if<std::int64_t>(&value);
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= setting->options->size()) return std::nullopt;
    return (*setting->options)[static_cast<std::size_t>(*index)];
}

}  // namespace

void NetworkManager::setPlayers(Players players) {
    // Guarded because players may be set on one thread while the main-queue callbacks read them.
    std::lock_guard lock(playersMutex_);
    players_ = std::move(players);
}

NetworkManager::Players NetworkManager::players() const {
    std::lock_guard lock(playersMutex_);
    return players_;
}

NetworkManager& NetworkManager::shared() { return *Installed<NetworkManager>::slot().get(); }

void NetworkManager::install(std::shared_ptr<NetworkManager> manager) {
    Installed<NetworkManager>::slot().install(std::move(manager));
}

// Built with new and adopted by a shared_ptr, so weak_from_this in start yields a live pointer.
std::shared_ptr<NetworkManager> NetworkManager::make() { return std::shared_ptr<NetworkManager>(new NetworkManager); }

NetworkManager::NetworkManager() : reach_(platform::ReachabilityMonitor::forInternetConnection()) {}

void NetworkManager::start() {
    // A second start does nothing, so the callbacks are installed only once.
    if (started_) return;
    started_ = true;
    const std::weak_ptr<const NetworkManager> manager = weak_from_this();
    reach_->setWhenReachable([manager](platform::ReachabilityMonitor&) { connectionReturned(manager); });
    reach_->setWhenUnreachable([manager](platform::ReachabilityMonitor&) { connectionLost(manager); });
    // A failed notifier is only logged; streamQuality still asks the monitor directly.
    if (!reach_->startNotifier()) debugLog("Could not start reachability notifier");
}

std::optional<std::string> NetworkManager::streamQuality() const {
    // Wi-Fi is checked before cellular, with "medium" and "low" as the defaults when no valid
    // option is chosen; with neither connection there is no quality.
    if (reach_->isReachableViaWiFi()) return chosenOption(UserSettingIdentifier::StreamWifi).value_or("medium");
    if (reach_->isReachableViaCellular()) return chosenOption(UserSettingIdentifier::StreamMobile).value_or("low");
    return std::nullopt;
}

void NetworkManager::connectionReturned(std::weak_ptr<const NetworkManager> manager) {
    platform::DispatchQueue::main().async([manager] {
        const auto self = manager.lock();
        // The players are copied under the lock. Without a radioIsPlaying callback, or when it
        // returns false, nothing is posted.
        const auto radioIsPlaying = self ? self->players().radioIsPlaying : nullptr;
        if (radioIsPlaying && radioIsPlaying()) post<notes::PlayRadio>();
    });
}

void NetworkManager::connectionLost(std::weak_ptr<const NetworkManager> manager) {
    platform::DispatchQueue::main().async([manager] {
        const auto self = manager.lock();
        // The pause callback runs only if it is set, but the offline line is logged even after the
        // manager is gone.
        if (const auto pauseEveryPlayer = self ? self->players().pauseEveryPlayer : nullptr) pauseEveryPlayer();
        debugLog("Device is offline");
    });
}

}  // namespace vemora
