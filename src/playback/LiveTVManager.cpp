/*
 * Keeps the current channel's live-TV entry up to date. askedFor() starts polling once, and
 * startPolling() stores a stand-by entry and runs a repeating main-run-loop timer whose ticks call
 * load(). load() fetches the feed and hands the matching entry to store() on the main queue, which
 * writes under mutex_ and queues announce() to post the notifications. Each field sits under
 * mutex_, and timers are invalidated only after the lock is released.
 */
#include "playback/LiveTVManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"

namespace vemora {

// The constructor is private, so std::make_shared cannot reach it and the manager is built with
// new.
std::shared_ptr<LiveTVManager> LiveTVManager::make() { return std::shared_ptr<LiveTVManager>(new LiveTVManager); }

void LiveTVManager::install(std::shared_ptr<LiveTVManager> manager) {
    Installed<LiveTVManager>::slot().install(std::move(manager));
}

// The timer's callback holds only a weak pointer, so it never keeps a manager alive; the
// destructor ends the timer so it stops ticking.
LiveTVManager::~LiveTVManager() { stopPollTimer(); }

void LiveTVManager::startPolling() {
    MAIN_THREAD_ONLY();
    bool standBy = false;
    {
        std::lock_guard lock(mutex_);
        standBy = !liveTV_;
    }
    // Only when nothing is stored, so a restart keeps a real entry; no loadedFor, so a waiting id
    // stays waiting.
    if (standBy) store(LiveTV{}, std::nullopt);

    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel || !channel->liveVideoEnabled) {
        stopPollTimer();
        return;
    }

    // Loads at once because the repeating timer's first tick comes only after kPollInterval.
    load();
    std::weak_ptr<LiveTVManager> weak = weak_from_this();
    auto timer = std::make_shared<platform::Timer>(
        kPollInterval, /*repeats=*/true,
        [weak](platform::Timer&) {
            if (auto manager = weak.lock()) manager->load();
        },
        weak);
    std::shared_ptr<platform::Timer> previous;
    {
        std::lock_guard lock(mutex_);
        // Swapped under the lock and invalidated outside it, so repeated calls never leave two
        // timers running.
        previous = std::exchange(pollTimer_, timer);
    }
    if (previous) previous->invalidate();
    timer->schedule(platform::RunLoop::main());
}

void LiveTVManager::load() {
    MAIN_THREAD_ONLY();
    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel) return;
    const auto settings = SettingsManager::shared().appSettings();
    if (!settings || !settings->liveTV.url) return;

    const std::int64_t channelId = channel->id;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        // Numbers rise with each start; they are compared when answers come back.
        number = ++loadsStarted_;
    }
    std::weak_ptr<LiveTVManager> weak = weak_from_this();
    LiveTV::fetch(*settings->liveTV.url, [weak, channelId, number](std::optional<std::vector<LiveTV>> list) {
        if (!list) return;
        platform::DispatchQueue::main().async([weak, channelId, number, list = std::move(*list)] {
            auto manager = weak.lock();
            if (!manager) return;
            {
                std::lock_guard lock(manager->mutex_);
                // Loads 3 and 4 start, 4 answers first and sets newestStoredLoad_ to 4, then 3
                // arrives and is dropped.
                if (number < manager->newestStoredLoad_) return;
                manager->newestStoredLoad_ = number;
            }
            // Matches the channel captured when the request started, not the one current now.
            const auto match = std::find_if(list.begin(), list.end(),
                                            [channelId](const LiveTV& entry) { return entry.channelId == channelId; });
            manager->store(match == list.end() ? std::nullopt : std::optional<LiveTV>(*match), channelId);
        });
    });
}

std::optional<LiveTV> LiveTVManager::liveTV() const {
    std::lock_guard lock(mutex_);
    return liveTV_;
}

std::shared_ptr<platform::Timer> LiveTVManager::pollTimer() const {
    std::lock_guard lock(mutex_);
    return pollTimer_;
}

std::optional<std::int64_t> LiveTVManager::additionalCheckId() const {
    std::lock_guard lock(mutex_);
    return additionalCheckId_;
}

void LiveTVManager::setAdditionalCheckId(std::optional<std::int64_t> id) {
    std::lock_guard lock(mutex_);
    additionalCheckId_ = id;
}

void LiveTVManager::stopPollTimer() {
    std::shared_ptr<platform::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::exchange(pollTimer_, nullptr);
    }
    if (timer) timer->invalidate();
}

void LiveTVManager::store(std::optional<LiveTV> entry, std::optional<std::int64_t> loadedFor) {
    {
        std::lock_guard lock(mutex_);
        liveTV_ = std::move(entry);
    }
    std::weak_ptr<LiveTVManager> weak = weak_from_this();
    // Queued even when called on the main thread, so the notifications always follow the store.
    platform::DispatchQueue::main().async([weak, loadedFor] {
        if (auto manager = weak.lock()) manager->announce(loadedFor);
    });
}

void LiveTVManager::announce(std::optional<std::int64_t> loadedFor) {
    post<notes::ToggleLiveTVButtonState>();
    // The waiting channel is announced once the feed has answered for it: the stand-by entry, or the entry of
    // another channel, says nothing about whether it is live.
    std::optional<std::int64_t> pending;
    {
        std::lock_guard lock(mutex_);
        // With id 7 waiting, an answer for 7 posts ShowLiveVideo and clears it; an answer for 5,
        // or the stand-by store, leaves 7 waiting.
        if (loadedFor && additionalCheckId_ == loadedFor) pending = std::exchange(additionalCheckId_, std::nullopt);
    }
    if (pending) post(notes::ShowLiveVideo{.id = *pending}, this);
}

LiveTVManager& LiveTVManager::askedFor() {
    MAIN_THREAD_ONLY();
    bool firstAsk = false;
    {
        std::lock_guard lock(mutex_);
        // std::exchange returns the old flag, so only the first call sees false and starts
        // polling.
        firstAsk = !std::exchange(asked_, true);
    }
    if (firstAsk) startPolling();
    return *this;
}

}  // namespace vemora
