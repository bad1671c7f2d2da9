#pragma once
// Deterministic time and queues for tests. The test thread is the main thread; no queue starts a thread;
// the test thread runs every queue's work and fires timers in deadline order on a ManualClock.
// Real I/O (loopback servers, libcurl) completes into the simulated queues; waitUntil() waits for it with
// a real-time bound while it keeps running the queues.

#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

namespace testing_support {

class Simulation {
public:
    Simulation();
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    platform::ManualClock& clock() { return *clock_; }

    // Runs queued work on every queue until none is left; time does not move. Returns the blocks run.
    std::size_t drain();
    // One pass over the queues, main first: each runs the work it holds at its turn (what that work queues waits
    // for the next pass). `afterQueue` is called after each queue that ran something. Returns the blocks run.
    std::size_t runPass(const std::function<void()>& afterQueue = {});
    // Moves time forward by `seconds`, stopping at every deadline on the way to run what is due, in
    // deadline order, draining the queues after each step.
    void advance(double seconds);
    // Runs the queues until `done` holds or `realSeconds` of real time pass (for real I/O). Time on the
    // manual clock does not move.
    bool waitUntil(const std::function<bool()>& done, double realSeconds = 10.0);

private:
    std::shared_ptr<platform::ManualClock> clock_;
};

}  // namespace testing_support
