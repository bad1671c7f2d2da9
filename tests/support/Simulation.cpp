#include "support/Simulation.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace testing_support {

using platform::DispatchQueue;
using platform::RunLoop;

namespace {
std::optional<double> earliestDeadline() {
    std::optional<double> earliest;
    for (const auto& loop : DispatchQueue::allQueueLoops()) {
        auto d = loop->nextDeadline();
        if (d && (!earliest || *d < *earliest)) earliest = d;
    }
    return earliest;
}

// Drops every queue's work. What is dropped may own the last reference to a queue: its loop stays held here.
void clearAllQueues() {
    for (const auto& loop : DispatchQueue::allQueueLoops()) loop->clear();
}
}  // namespace

Simulation::Simulation() : clock_(std::make_shared<platform::ManualClock>()) {
    DispatchQueue::setSimulated(true);
    RunLoop::makeCurrentThreadMain();
    // A test starts with empty queues: whatever an earlier test left behind is dropped.
    clearAllQueues();
    platform::Clock::setCurrent(clock_);
}

Simulation::~Simulation() {
    clearAllQueues();
    platform::Clock::setCurrent(nullptr);
}

std::size_t Simulation::runPass(const std::function<void()>& afterQueue) {
    std::size_t ran = 0;
    // The loops are held through the pass: work of one queue may end another (let go of its last owner), which
    // leaves that queue's loop empty. A queue made during the pass gets its turn in the next one.
    for (const auto& loop : DispatchQueue::allQueueLoops()) {
        const std::size_t here = loop->runPass();
        ran += here;
        if (here > 0 && afterQueue) afterQueue();
    }
    return ran;
}

std::size_t Simulation::drain() {
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = runPass();
        if (ran == 0) return total;
        total += ran;
    }
}

void Simulation::advance(double seconds) {
    const double target = clock_->monotonicNow() + seconds;
    drain();
    for (;;) {
        auto next = earliestDeadline();
        if (!next || *next > target) break;
        clock_->advanceTo(*next);
        for (auto& loop : RunLoop::allLoops()) loop->wake();
        drain();
    }
    clock_->advanceTo(target);
    for (auto& loop : RunLoop::allLoops()) loop->wake();
    drain();
}

bool Simulation::waitUntil(const std::function<bool()>& done, double realSeconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realSeconds));
    for (;;) {
        drain();
        if (done()) return true;
        const double left = duration<double>(end - steady_clock::now()).count();
        if (left <= 0) return false;
        RunLoop::waitForWork(std::min(left, 0.05));
    }
}

}  // namespace testing_support
