#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {
// The shortest period a repeating timer may have; a zero period would spin.
constexpr double kMinimumRepeatInterval = 0.0001;
}  // namespace

Timer::Timer(double interval, bool repeats, Action action, std::weak_ptr<void> target)
    : interval_(std::max(interval, 0.0)),
      repeats_(repeats),
      action_(std::move(action)),
      target_(std::move(target)),
      // Owner-based test for "a target was given", so that a target already gone still counts.
      hasTarget_(target_.owner_before(std::weak_ptr<void>{}) || std::weak_ptr<void>{}.owner_before(target_)) {
    if (repeats_ && interval_ < kMinimumRepeatInterval) interval_ = kMinimumRepeatInterval;
}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Action action) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(action));
    timer->schedule();
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, const std::weak_ptr<void>& target, bool repeats,
                                             Action action) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(action), target);
    timer->schedule();
    return timer;
}

void Timer::schedule(RunLoop& loop) {
    std::lock_guard lock(mutex_);
    if (!valid_ || !action_ || entry_) return;
    loop_ = loop.weak_from_this();
    arm(Clock::current().monotonicNow() + interval_);
}

void Timer::arm(double deadline) {
    auto loop = loop_.lock();
    if (!loop) return;
    // The loop keeps the timer alive while it is scheduled, as a scheduled timer is owned by its loop.
    entry_ = loop->performAt(deadline, [self = shared_from_this()] { self->fireScheduled(); });
}

void Timer::fireScheduled() {
    Action action;
    double deadline = 0;
    {
        std::lock_guard lock(mutex_);
        if (!entry_) return;
        deadline = entry_->first;
        entry_.reset();
        if (!valid_) return;
        if (hasTarget_ && target_.expired()) {
            valid_ = false;
            action_ = nullptr;
            return;
        }
        action = action_;
    }
    action(*this);
    std::lock_guard lock(mutex_);
    if (!repeats_) {
        valid_ = false;
        action_ = nullptr;
        return;
    }
    if (!valid_ || entry_) return;
    // Next firing one period after the last due time; periods missed while the loop was busy are skipped.
    const double now = Clock::current().monotonicNow();
    double next = deadline + interval_;
    if (next <= now) next += std::ceil((now - next) / interval_) * interval_;
    if (next <= now) next += interval_;
    arm(next);
}

void Timer::invalidate() {
    Action dropped;
    std::optional<RunLoop::EntryId> entry;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        valid_ = false;
        dropped = std::move(action_);
        action_ = nullptr;
        entry = entry_;
        entry_.reset();
        loop = loop_.lock();
    }
    if (entry && loop) loop->cancel(*entry);
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

std::optional<double> Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    if (!entry_) return std::nullopt;
    return entry_->first;
}

void stopTimer(std::shared_ptr<Timer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

}  // namespace platform
