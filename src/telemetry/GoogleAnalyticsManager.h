#pragma once
// What the listener does, reported to the analytics collector: events (a category, an action, an optional
// label and value) and timings in milliseconds, through the analytics client's default tracker.
//
// Analytics is on only while the stored settings feed has "enableGoogleAnalytics" set to true; the switch is
// read at every call. With it off nothing is sent and timed events are neither started nor stopped. Without
// a default tracker nothing is sent, but timed events are still kept.
//
// Timed events: a start is kept per name and channel id (a second start keeps the first one's time); a stop
// with the same name and channel id sends the elapsed whole seconds as milliseconds and drops the entry. A
// stop for another channel changes nothing.
//
// Threads: the screens call from the main thread and the audio service from its player callbacks; the list of
// timed events sits under a lock, so each start and stop sees and leaves it whole.
//
// The composition makes the app's manager at launch and installs it; it takes the default tracker and sends its
// launch events ("app"/"launched" and the session's timing) at the first use of shared(), the moment the app first
// reports anything.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class AnalyticsTracker;
}

namespace vemora {

class GoogleAnalyticsManager {
public:
    struct TimedEvent {
        std::string name;
        std::int64_t channelId = 0;
        // Seconds since the reference date.
        double start = 0;
    };

    // The manager the composition installed; the first call sends its launch events.
    static GoogleAnalyticsManager& shared();
    static void install(std::shared_ptr<GoogleAnalyticsManager> manager);
    // The app's manager: the client's default tracker taken and the launch events sent at the first shared().
    static std::shared_ptr<GoogleAnalyticsManager> make();

    // Takes `tracker` (none: no tracker), sends "app"/"launched" and, when the channel catalogue knows its main
    // channel now, starts "session-time" for it.
    explicit GoogleAnalyticsManager(std::shared_ptr<platform::AnalyticsTracker> tracker);
    GoogleAnalyticsManager(const GoogleAnalyticsManager&) = delete;
    GoogleAnalyticsManager& operator=(const GoogleAnalyticsManager&) = delete;
    virtual ~GoogleAnalyticsManager() = default;

    void sendEvent(const std::string& category, const std::string& action,
                   const std::optional<std::string>& label = std::nullopt,
                   const std::optional<std::int64_t>& value = std::nullopt);
    void startTimedEvent(const std::string& name, std::int64_t channelId);
    void stopTimedEvent(const std::string& category, const std::string& name, std::int64_t channelId);
    // `interval` in seconds; its whole seconds are sent, as milliseconds.
    void sendTiming(const std::string& category, double interval, const std::string& name);

    // The running timed events, in start order.
    std::vector<TimedEvent> timedEvents() const;

    // True when the stored settings feed turns analytics on.
    static bool isEnabled();

private:
    struct LaunchAtFirstUse {};
    explicit GoogleAnalyticsManager(LaunchAtFirstUse);
    // Sends "app"/"launched" and starts the session's timing, once; a manager launched at its first use takes the
    // client's default tracker first.
    void launch();

    std::once_flag launched_;
    const bool takesDefaultTracker_ = false;
    // Set before the launch and never changed after it.
    std::shared_ptr<platform::AnalyticsTracker> tracker_;
    mutable std::mutex mutex_;
    std::vector<TimedEvent> timedEvents_;
};

}  // namespace vemora
