#include "support/Simulation.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace testing_support {

using platform::DispatchQueue;
using platform::RunLoop;

namespace {
std::size_t runOnePassEverywhere() {
    std::size_t ran = 0;
    // The list is read again before each queue: work of one queue may end another (let go of its last owner).
    std::vector<const DispatchQueue*> passed;
    for (;;) {
        DispatchQueue* next = nullptr;
        for (auto* queue : DispatchQueue::allQueues()) {
            if (std::find(passed.begin(), passed.end(), queue) == passed.end()) {
                next = queue;
                break;
            }
        }
        if (!next) return ran;
        passed.push_back(next);
        ran += next->runPassHere();
    }
}

std::optional<double> earliestDeadline() {
    std::optional<double> earliest;
    for (auto* queue : DispatchQueue::allQueues()) {
        auto d = queue->loop().nextDeadline();
        if (d && (!earliest || *d < *earliest)) earliest = d;
    }
    return earliest;
}
}  // namespace

Simulation::Simulation() : clock_(std::make_shared<platform::ManualClock>()) {
    DispatchQueue::setSimulated(true);
    RunLoop::makeCurrentThreadMain();
    // A test starts with empty queues: whatever an earlier test left behind is dropped.
    for (auto* queue : DispatchQueue::allQueues()) queue->loop().clear();
    platform::Clock::setCurrent(clock_);
}

Simulation::~Simulation() {
    for (auto* queue : DispatchQueue::allQueues()) queue->loop().clear();
    platform::Clock::setCurrent(nullptr);
}

std::size_t Simulation::drain() {
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = runOnePassEverywhere();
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
