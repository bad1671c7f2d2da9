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
// The composition makes the app's manager and installs it; the application delegate's launch step launches it
// (launch()), before the first screen: it takes the client's default tracker then, so every event from the first
// screen on reaches the collector. Its launch events ("app"/"launched" and the start of the session's timing for
// the main channel) read the settings feed's switch and the main channel, which a start only knows once its
// channels feed has been read: they go out at the launch when the catalogue holds channels already, else at the
// first catalogueRead() after it. Before the launch nothing is sent (no tracker), but timed events are kept.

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

    // The manager the composition installed.
    static GoogleAnalyticsManager& shared();
    static void install(std::shared_ptr<GoogleAnalyticsManager> manager);
    // The app's manager: no tracker until launch() takes the client's default tracker.
    static std::shared_ptr<GoogleAnalyticsManager> make();

    // A manager launched at once with `tracker` (none: no tracker): sends "app"/"launched" now and, when the
    // channel catalogue knows its main channel now, starts "session-time" for it.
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

    // The launch step (main thread; later calls do nothing): a manager made by make() takes the client's default
    // tracker; the launch events go out now when the channel catalogue holds channels, else at catalogueRead().
    void launch();
    // The channel catalogue has been stored (the composition calls this at every notes::ChannelIsSet): a launched
    // manager whose launch events have not gone out sends them now. Main thread.
    void catalogueRead();

    // The running timed events, in start order.
    std::vector<TimedEvent> timedEvents() const;

    // True when the stored settings feed turns analytics on.
    static bool isEnabled();

private:
    struct TakesDefaultTracker {};
    explicit GoogleAnalyticsManager(TakesDefaultTracker);
    // Sends "app"/"launched" and starts the session's timing, once.
    void sendLaunchEvents();
    std::shared_ptr<platform::AnalyticsTracker> tracker() const;

    const bool takesDefaultTracker_ = false;
    // Main thread only.
    bool launched_ = false;
    bool launchEventsSent_ = false;
    // Under mutex_: taken at the launch, read by every send from any thread.
    std::shared_ptr<platform::AnalyticsTracker> tracker_;
    mutable std::mutex mutex_;
    std::vector<TimedEvent> timedEvents_;
};

}  // namespace vemora
