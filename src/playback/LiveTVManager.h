#pragma once
// Whether the current channel broadcasts live video now. While the current channel has live video enabled the
// manager polls the live-TV feed (its address from the settings feed) every 60 seconds, keeps the current
// channel's entry in liveTV(), and after every store tells the screens: "ToggleLiveTVButtonStateNotification"
// (the now-playing page shows or hides its live-TV button), and, when a push message asked for a channel's
// live video (additionalCheckId), "ShowLiveVideoNotification" with that channel's id, once, after the first
// store of an answer asked for that channel.
//
// Threads: startPolling() and load() are called on the main thread and the poll timer fires on the main run
// loop; the feed's answer arrives on the network queue and is handed to the main queue, where liveTV is stored
// and both notifications are posted. The values sit under a lock, so a read from another thread is safe too.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "feeds/LiveTV.h"
#include "platform/foundation/Timer.h"

namespace vemora {

class LiveTVManager : public std::enable_shared_from_this<LiveTVManager> {
public:
    // After every store into liveTV it posts notes::ToggleLiveTVButtonState on the main queue (no sender, no user
    // information), then, when the store is the feed's answer for the channel whose id waits, notes::ShowLiveVideo
    // (the manager as sender, "id" the waiting id). The stand-by entry and answers for other channels leave the
    // id waiting.
    // The poll period in seconds (the settings feed's poll interval is not used).
    static constexpr double kPollInterval = 60.0;

    // A manager with nothing stored, no timer and no waiting id.
    static std::shared_ptr<LiveTVManager> make();
    // The app's manager, made by the composition (see composition/AppServices.h). The screens reach it through
    // their services, which ask for it with askedFor().
    static void install(std::shared_ptr<LiveTVManager> manager);

    LiveTVManager(const LiveTVManager&) = delete;
    LiveTVManager& operator=(const LiveTVManager&) = delete;
    ~LiveTVManager();

    // The app's manager comes into use when it is first asked for: the first call (main thread) runs
    // startPolling(), later ones do nothing. Returns this manager.
    LiveTVManager& askedFor();

    // Stores the stand-by entry (channel 0, not live, no addresses) when nothing is stored yet. Then, for a
    // current channel with live video: loads at once and restarts the 60 s repeating poll timer on the main
    // run loop. Without one: stops the timer.
    void startPolling();
    // Requests the live-TV feed for the current channel (nothing without a current channel or without the
    // settings' live-TV address). A list stores the first entry of the channel that was current when the
    // request started, or nothing when the list has none; no answer (a failed request, an unreadable body)
    // changes nothing and posts nothing.
    void load();

    // The stored entry: missing before the first startPolling() and after a list without the channel.
    std::optional<LiveTV> liveTV() const;
    // The running poll timer; null while not polling.
    std::shared_ptr<platform::Timer> pollTimer() const;
    // The channel whose live video a push message asked for; announced after the next store of the feed's answer
    // for that channel (this load's or a later poll's), then cleared.
    std::optional<std::int64_t> additionalCheckId() const;
    void setAdditionalCheckId(std::optional<std::int64_t> id);

private:
    LiveTVManager() = default;

    void stopPollTimer();
    // Stores `entry` and queues the announcement on the main queue; `loadedFor` is the channel the feed was
    // asked for (none for the stand-by entry).
    void store(std::optional<LiveTV> entry, std::optional<std::int64_t> loadedFor);
    void announce(std::optional<std::int64_t> loadedFor);

    mutable std::mutex mutex_;
    std::optional<LiveTV> liveTV_;
    std::shared_ptr<platform::Timer> pollTimer_;
    std::optional<std::int64_t> additionalCheckId_;
    // Loads are numbered as they start; an answer older than the last one stored is dropped, so a slow poll
    // never overwrites what a newer one found.
    std::uint64_t loadsStarted_ = 0;
    std::uint64_t newestStoredLoad_ = 0;
    // Set by the first askedFor().
    bool asked_ = false;
};

}  // namespace vemora
