/*
 * Implements per-thread run loops. Each loop keeps a FIFO of ready blocks and a map of delayed
 * blocks keyed by deadline and sequence number, both guarded by the loop's mutex. perform and
 * performAt add work, notify the loop's runners and a process-wide work signal, then call the wake
 * handler. runPass and run move due delayed entries into the FIFO and run blocks with the lock
 * released. Every loop records its address in a registry while it lives, which is how allLoops
 * reaches it. Which loop is current depends on the recorded main thread id and on a per-thread
 * depth that NotMainScope raises.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

// Every loop, by address; loops are always owned by a shared_ptr, through which allLoops() reaches them.
struct Registry {
    std::mutex mutex;
    std::vector<RunLoop*> raw;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every loop, also at exit
    return *r;
}

// Any loop got work: lets a waiting simulation look again.
struct WorkSignal {
    std::mutex mutex;
    std::condition_variable cv;
    // waitForWork returns once this differs from the count it read on entry, which also screens
    // out spurious wakeups.
    std::uint64_t generation = 0;
};

WorkSignal& workSignal() {
    static WorkSignal* s = new WorkSignal;
    return *s;
}

void signalWork() {
    auto& s = workSignal();
    {
        std::lock_guard lock(s.mutex);
        ++s.generation;
    }
    s.cv.notify_all();
}

std::atomic<std::thread::id> mainThreadId{};

thread_local std::shared_ptr<RunLoop> threadLoop;
thread_local int notMainDepth = 0;

}  // namespace

struct RunLoop::Runners {
    // Signalled on new work, stop() and wake(); waited on under mutex_.
    std::condition_variable cv;
};

RunLoop::RunLoop() : runners_(std::make_unique<Runners>()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.raw.push_back(this);
}

RunLoop::~RunLoop() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.raw.erase(std::remove(r.raw.begin(), r.raw.end(), this), r.raw.end());
}

std::shared_ptr<RunLoop> RunLoop::mainShared() {
    static std::shared_ptr<RunLoop> loop = [] {
        auto l = std::make_shared<RunLoop>();
        std::thread::id none{};
        // Records the main thread only while none is recorded; the thread that runs this one-time
        // initializer becomes main.
        mainThreadId.compare_exchange_strong(none, std::this_thread::get_id());
        return l;
    }();
    return loop;
}

RunLoop& RunLoop::main() { return *mainShared(); }

void RunLoop::makeCurrentThreadMain() {
    // The main loop's one-time initializer runs first, so the id stored next is the one that
    // stays.
    mainShared();
    mainThreadId = std::this_thread::get_id();
}

bool RunLoop::isMainThread() {
    mainShared();
    // Inside a NotMainScope the depth is above zero, so even the main thread answers false.
    return notMainDepth == 0 && mainThreadId.load() == std::this_thread::get_id();
}

RunLoop::NotMainScope::NotMainScope() { ++notMainDepth; }
RunLoop::NotMainScope::~NotMainScope() { --notMainDepth; }

std::shared_ptr<RunLoop> RunLoop::currentShared() {
    if (isMainThread()) return mainShared();
    // Each other thread gets its own loop on first request, held by the thread_local pointer until
    // the thread ends.
    if (!threadLoop) threadLoop = std::make_shared<RunLoop>();
    return threadLoop;
}

RunLoop& RunLoop::current() { return *currentShared(); }

std::vector<std::shared_ptr<RunLoop>> RunLoop::allLoops() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<RunLoop>> out;
    for (auto* raw : r.raw) {
        // A loop whose last owner is going away yields nothing here; its destructor waits for the lock.
        if (auto shared = raw->weak_from_this().lock()) out.push_back(std::move(shared));
    }
    return out;
}

void RunLoop::waitForWork(double realSeconds) {
    auto& s = workSignal();
    std::unique_lock lock(s.mutex);
    const auto generation = s.generation;
    // Returns after realSeconds at most, or sooner once any loop's perform or performAt moves the
    // generation past the value read here.
    s.cv.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return s.generation != generation; });
}

void RunLoop::perform(Block block) {
    std::shared_ptr<const Block> wakeHandler;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(block));
        wakeHandler = wakeHandler_;
    }
    // One new block needs only one runner. The handler is called after the lock is released, so it
    // may call back into this loop.
    runners_->cv.notify_one();
    signalWork();
    if (wakeHandler) (*wakeHandler)();
}

RunLoop::EntryId RunLoop::performAt(double deadline, Block block) {
    EntryId id;
    std::shared_ptr<const Block> wakeHandler;
    {
        std::lock_guard lock(mutex_);
        // The sequence number breaks ties: two blocks added at deadline 5.0 get keys (5.0, 3) and
        // (5.0, 4) and come due in that order.
        id = {deadline, sequence_++};
        delayed_.emplace(id, std::move(block));
        wakeHandler = wakeHandler_;
    }
    // All runners are woken, since one sleeping toward a later deadline has to recompute its wait.
    runners_->cv.notify_all();
    signalWork();
    if (wakeHandler) (*wakeHandler)();
    return id;
}

void RunLoop::cancel(const EntryId& id) {
    Block dropped;
    {
        std::lock_guard lock(mutex_);
        auto it = delayed_.find(id);
        if (it == delayed_.end()) return;
        dropped = std::move(it->second);
        delayed_.erase(it);
    }
    // `dropped` is released here, outside the lock: it may own objects whose destructors use this loop.
}

void RunLoop::moveDueLocked(double now) {
    // delayed_ is ordered by deadline, so the loop stops at the first entry still in the future;
    // due blocks join the back of ready_ in key order.
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

std::size_t RunLoop::runPass() {
    // The time is read once, so entries that come due while the pass runs wait for the next pass.
    const double now = Clock::current().monotonicNow();
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        moveDueLocked(now);
        // Counting first limits the pass to the blocks present now; a block that queues more work
        // does not lengthen it.
        count = ready_.size();
    }
    std::size_t ran = 0;
    for (; ran < count; ++ran) {
        Block block;
        {
            std::lock_guard lock(mutex_);
            if (ready_.empty()) break;  // cleared meanwhile, or taken by another runner
            block = std::move(ready_.front());
            ready_.pop_front();
        }
        // Runs without the lock, so the block may queue work on this loop or cancel entries.
        block();
    }
    return ran;
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        // A previous stop() is cleared here, but stopWhenIdle_ is left set, so after stopWhenIdle
        // this run returns as soon as nothing is ready.
        stopped_ = false;
    }
    for (;;) {
        Block block;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopped_) return;
                moveDueLocked(Clock::current().monotonicNow());
                if (!ready_.empty()) break;
                // Reached only when ready_ is empty. stopped_ is set and every runner is woken, so
                // the others return too.
                if (stopWhenIdle_) {
                    stopped_ = true;
                    runners_->cv.notify_all();
                    return;
                }
                if (delayed_.empty()) {
                    runners_->cv.wait(lock);
                } else {
                    // The clock is read again after moveDueLocked. A deadline that passed in
                    // between gives a negative wait, which is clamped to zero so the loop checks
                    // again at once.
                    const double wait = delayed_.begin()->first.first - Clock::current().monotonicNow();
                    // A manual clock does not move by itself: wake() tells runners when it has.
                    const double realWait = Clock::current().isManual() ? 0.05 : std::max(wait, 0.0);
                    runners_->cv.wait_for(lock, std::chrono::duration<double>(realWait));
                }
            }
            block = std::move(ready_.front());
            ready_.pop_front();
        }
        // One block per iteration, so due entries and stop() are checked again before each block.
        block();
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    runners_->cv.notify_all();
}

void RunLoop::stopWhenIdle() {
    {
        std::lock_guard lock(mutex_);
        stopWhenIdle_ = true;
    }
    runners_->cv.notify_all();
}

void RunLoop::wake() {
    std::shared_ptr<const Block> wakeHandler;
    {
        std::lock_guard lock(mutex_);
        wakeHandler = wakeHandler_;
    }
    runners_->cv.notify_all();
    // Only notifies. Waiting runners recompute their waits from the clock, and moveDueLocked picks
    // up whatever is now due.
    if (wakeHandler) (*wakeHandler)();
}

void RunLoop::setWakeHandler(Block handler) {
    std::lock_guard lock(mutex_);
    // Kept behind a shared_ptr so perform, performAt and wake can copy it under the lock and call
    // it after releasing the lock, even if it is replaced in the meantime.
    wakeHandler_ = handler ? std::make_shared<const Block>(std::move(handler)) : nullptr;
}

bool RunLoop::hasReadyWork() const {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
}

std::optional<double> RunLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (delayed_.empty()) return std::nullopt;
    return delayed_.begin()->first.first;
}

void RunLoop::clear() {
    // The queued blocks are swapped out under the lock and destroyed when the function returns,
    // outside the lock, for the same reason as in cancel.
    std::deque<Block> ready;
    std::map<EntryId, Block> delayed;
    {
        std::lock_guard lock(mutex_);
        ready.swap(ready_);
        delayed.swap(delayed_);
    }
}

}  // namespace platform
