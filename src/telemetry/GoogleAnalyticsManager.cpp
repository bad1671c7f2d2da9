/*
 * Reports analytics events and timings through a tracker that is kept under a mutex, and keeps a
 * list of running timed events under the same lock. The public constructor gets its tracker at
 * once and sends the launch events immediately. make() builds a manager that fetches the
 * platform's default tracker only in launch(). The launch events go out at most once, from the
 * constructor, launch() or catalogueRead(), whichever reaches sendLaunchEvents() first. Every
 * send, start and stop rechecks the settings switch and returns quietly when it is off.
 */
#include "telemetry/GoogleAnalyticsManager.h"

#include <cmath>
#include <utility>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/cloud/AnalyticsTracker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

// Dereferences whatever the slot holds, so install() must run before the first call.
GoogleAnalyticsManager& GoogleAnalyticsManager::shared() { return *Installed<GoogleAnalyticsManager>::slot().get(); }

void GoogleAnalyticsManager::install(std::shared_ptr<GoogleAnalyticsManager> manager) {
    Installed<GoogleAnalyticsManager>::slot().install(std::move(manager));
}

std::shared_ptr<GoogleAnalyticsManager> GoogleAnalyticsManager::make() {
    // Uses new rather than std::make_shared because the TakesDefaultTracker constructor is private
    // and make_shared cannot reach it.
    return std::shared_ptr<GoogleAnalyticsManager>(new GoogleAnalyticsManager(TakesDefaultTracker{}));
}

// Setting launched_ here makes any later launch() return at once.
GoogleAnalyticsManager::GoogleAnalyticsManager(std::shared_ptr<platform::AnalyticsTracker> tracker)
    : launched_(true), tracker_(std::move(tracker)) {
    sendLaunchEvents();
}

// Leaves tracker_ empty and launched_ false, so sends before launch() find no tracker and return.
GoogleAnalyticsManager::GoogleAnalyticsManager(TakesDefaultTracker) : takesDefaultTracker_(true) {}

void GoogleAnalyticsManager::launch() {
    MAIN_THREAD_ONLY();
    // std::exchange stores true and returns the old value, so only the first call goes past this
    // line.
    if (std::exchange(launched_, true)) return;
    if (takesDefaultTracker_) {
        // The default tracker is fetched before mutex_ is locked, so the lock covers only the
        // assignment.
        auto tracker = platform::Analytics::shared().defaultTracker();
        std::lock_guard lock(mutex_);
        tracker_ = std::move(tracker);
    }
    // With no channels yet, the launch events wait for the first catalogueRead().
    if (ChannelManager::shared().channels()) sendLaunchEvents();
}

void GoogleAnalyticsManager::catalogueRead() {
    MAIN_THREAD_ONLY();
    if (launched_) sendLaunchEvents();
}

void GoogleAnalyticsManager::sendLaunchEvents() {
    // The flag is set even when analytics is off or there is no tracker, so a switch turned on
    // later never resends the launch events.
    if (std::exchange(launchEventsSent_, true)) return;
    sendEvent("app", "launched");
    if (const auto main = ChannelManager::shared().mainChannel()) startTimedEvent("session-time", main->id);
}

// Returns a copy of the pointer, so the caller sends outside the lock.
std::shared_ptr<platform::AnalyticsTracker> GoogleAnalyticsManager::tracker() const {
    std::lock_guard lock(mutex_);
    return tracker_;
}

bool GoogleAnalyticsManager::isEnabled() {
    const auto settings = SettingsManager::shared().appSettings();
    // Settings not yet stored, or a toggle that was never set, both count as off.
    return settings && settings->featureToggler.enableGoogleAnalytics.value_or(false);
}

void GoogleAnalyticsManager::sendEvent(const std::string& category, const std::string& action,
                                       const std::optional<std::string>& label,
                                       const std::optional<std::int64_t>& value) {
    if (!isEnabled()) return;
    const auto tracker = this->tracker();
    if (!tracker) return;
    const auto hit = platform::AnalyticsHit::event(category, action, label, value);
    if (!hit) return;
    tracker->send(*hit);
    debugLog("Category '" + category + "' with action '" + action + "' sent to Google Analytics");
}

void GoogleAnalyticsManager::startTimedEvent(const std::string& name, std::int64_t channelId) {
    if (!isEnabled()) return;
    // The start time is taken before locking, to keep the critical section short.
    TimedEvent entry{name, channelId, platform::Clock::current().now()};
    std::lock_guard lock(mutex_);
    for (const auto& running : timedEvents_) {
        // A duplicate start returns here and keeps the first start time.
        if (running.name == name && running.channelId == channelId) return;
    }
    timedEvents_.push_back(std::move(entry));
}

void GoogleAnalyticsManager::stopTimedEvent(const std::string& category, const std::string& name,
                                            std::int64_t channelId) {
    if (!isEnabled()) return;
    std::optional<TimedEvent> stopped;
    {
        std::lock_guard lock(mutex_);
        for (auto it = timedEvents_.begin(); it != timedEvents_.end(); ++it) {
            if (it->name == name && it->channelId == channelId) {
                stopped = *it;
                // Only the first match is removed; the break also avoids using the iterator after
                // erase.
                timedEvents_.erase(it);
                break;
            }
        }
    }
    if (!stopped) return;
    // The elapsed time is now minus start, in seconds.
    sendTiming(category, platform::Clock::current().now() - stopped->start, name);
}

void GoogleAnalyticsManager::sendTiming(const std::string& category, double interval, const std::string& name) {
    if (!isEnabled()) return;
    const auto tracker = this->tracker();
    if (!tracker) return;
    // A clock set far off gives no sensible time.
    if (!std::isfinite(interval) || std::fabs(interval) > 1e12) return;
    // For example, 2.9 s truncates to 2 and is sent as 2000 ms, and -1.5 s is sent as -1000 ms.
    const auto milliseconds = static_cast<std::int64_t>(std::trunc(interval)) * 1000;
    const auto hit = platform::AnalyticsHit::timing(category, milliseconds, name, std::nullopt);
    if (!hit) return;
    tracker->send(*hit);
    debugLog("timedEventWithName: " + category + " | " + name + " | " + std::to_string(milliseconds));
}

std::vector<GoogleAnalyticsManager::TimedEvent> GoogleAnalyticsManager::timedEvents() const {
    std::lock_guard lock(mutex_);
    return timedEvents_;
}

}  // namespace vemora
