#pragma once
// The one source of time: a monotonic time for timers and delays, and a wall time as seconds since the
// reference date 2001-01-01 00:00:00 UTC. The program runs on the system clock; tests install a ManualClock.

#include <memory>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale; only differences matter.
    virtual double monotonicNow() const = 0;
    // Seconds since 2001-01-01 00:00:00 UTC.
    virtual double now() const = 0;
    // True when time moves only when told to (tests).
    virtual bool isManual() const { return false; }

    // The clock the process reads.
    static Clock& current();
    static void setCurrent(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    double monotonicNow() const override;
    double now() const override;
};

// Time that moves only when a test advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double monotonicStart = 1000.0, double wallStart = 818'000'000.0)
        : monotonic_(monotonicStart), wall_(wallStart) {}

    double monotonicNow() const override;
    double now() const override;
    bool isManual() const override { return true; }

    void advance(double seconds);
    // Moves the monotonic time to `monotonic` (never backwards) and the wall time by the same amount.
    void advanceTo(double monotonic);
    void setWallTime(double secondsSinceReferenceDate);

private:
    mutable std::mutex mutex_;
    double monotonic_;
    double wall_;
};

// Seconds between the Unix epoch and the reference date 2001-01-01 UTC.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

}  // namespace platform
