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

    // The one instance, made on first use with the client's default tracker.
    static GoogleAnalyticsManager& shared();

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

protected:
    GoogleAnalyticsManager();

private:
    const std::shared_ptr<platform::AnalyticsTracker> tracker_;
    mutable std::mutex mutex_;
    std::vector<TimedEvent> timedEvents_;
};

}  // namespace vemora
