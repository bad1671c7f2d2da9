/*
 * Keeps the process's clock in one slot behind a mutex, a SystemClock until setCurrent() replaces
 * it, and implements both clocks: the system one reads std::chrono's steady and system clocks, the
 * manual one holds two counters under its own mutex that move only when advanced or set.
 */
#include "platform/foundation/Clock.h"

#include <chrono>
#include <vector>

namespace platform {

namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Clock>& clockSlot() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
}  // namespace

Clock& Clock::current() {
    std::lock_guard lock(clockMutex());
    return *clockSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex());
    // A thread may still hold the reference that current() gave it: replaced clocks are kept, not freed.
    static std::vector<std::shared_ptr<Clock>> replaced;
    replaced.push_back(clockSlot());
    // A null clock puts a new SystemClock back, so current() never dereferences null.
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

double SystemClock::monotonicNow() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::now() const {
    using namespace std::chrono;
    // Example: Unix time 978307260 gives 60 seconds since the reference date.
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateUnixOffset;
}

double ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

double ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::advance(double seconds) {
    // Zero or negative steps do nothing, so neither time goes back.
    if (seconds <= 0) return;
    std::lock_guard lock(mutex_);
    monotonic_ += seconds;
    wall_ += seconds;
}

void ManualClock::advanceTo(double monotonic) {
    std::lock_guard lock(mutex_);
    if (monotonic <= monotonic_) return;
    // Moving the monotonic time from 1000 to 1005 adds 5 to the wall time as well.
    wall_ += monotonic - monotonic_;
    monotonic_ = monotonic;
}

void ManualClock::setWallTime(double secondsSinceReferenceDate) {
    std::lock_guard lock(mutex_);
    wall_ = secondsSinceReferenceDate;
}

}  // namespace platform
