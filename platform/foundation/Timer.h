#pragma once
// One-shot and repeating timers on a run loop. A timer is scheduled on the run loop of the thread that
// schedules it and fires only while that loop runs. It holds its target weakly: a timer whose target is
// gone invalidates itself instead of firing. A timer that was made but never scheduled is valid and inert.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"

namespace platform {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;

    // A timer that is never scheduled: valid, and it never fires.
    Timer() = default;
    Timer(double interval, bool repeats, Action action, std::weak_ptr<void> target = {});
    ~Timer();

    // A timer scheduled on the current thread's run loop, firing `action` after `interval` seconds.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Action action);
    // The same with a target held weakly: once the target is gone the timer never fires again.
    static std::shared_ptr<Timer> scheduledTimer(double interval, const std::weak_ptr<void>& target, bool repeats,
                                                 Action action);
    template <class T>
    static std::shared_ptr<Timer> scheduledTimer(double interval, const std::shared_ptr<T>& target,
                                                 void (T::*method)(Timer&), bool repeats) {
        std::weak_ptr<T> weak = target;
        return scheduledTimer(interval, std::weak_ptr<void>(target), repeats, [weak, method](Timer& t) {
            if (auto strong = weak.lock()) ((*strong).*method)(t);
        });
    }

    // Adds the timer to `loop`; its first firing is `interval` seconds from now.
    void schedule(RunLoop& loop);
    void schedule() { schedule(RunLoop::current()); }

    // Stops the timer for good and releases its action.
    void invalidate();
    bool isValid() const;
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // The monotonic time of the next firing, when scheduled.
    std::optional<double> fireDate() const;

private:
    void arm(double deadline);
    void fireScheduled();

    double interval_ = 0;
    bool repeats_ = false;
    mutable std::mutex mutex_;
    Action action_;
    std::weak_ptr<void> target_;
    bool hasTarget_ = false;
    bool valid_ = true;
    std::weak_ptr<RunLoop> loop_;
    std::optional<RunLoop::EntryId> entry_;
};

// Invalidates `timer` and lets it go; nothing when there is none.
void stopTimer(std::shared_ptr<Timer>& timer);

}  // namespace platform
