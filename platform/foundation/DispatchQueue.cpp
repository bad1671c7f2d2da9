#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

std::atomic<bool> simulated{false};

struct QueueRegistry {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<DispatchQueue*> queues;
    // The queue shutDownAll() is ending right now: its destructor waits until that is done.
    DispatchQueue* endingNow = nullptr;
};

QueueRegistry& queueRegistry() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// The queue whose work the calling thread runs right now, if any.
thread_local const DispatchQueue* runningQueue = nullptr;

struct RunningAs {
    explicit RunningAs(const DispatchQueue* q) : previous(runningQueue) {
        runningQueue = q;
        if (q->kind() != DispatchQueue::Kind::Main) notMain.emplace();
    }
    ~RunningAs() { runningQueue = previous; }
    const DispatchQueue* previous;
    std::optional<RunLoop::NotMainScope> notMain;
};

constexpr int kGlobalWorkers = 4;

}  // namespace

struct DispatchQueue::Workers {
    std::vector<std::thread> threads;
};

void SyncAbort::abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
}

bool SyncAbort::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

DispatchQueue::DispatchQueue(Kind kind, std::shared_ptr<RunLoop> loop)
    : kind_(kind), loop_(std::move(loop)), workers_(std::make_unique<Workers>()) {
    auto& r = queueRegistry();
    std::lock_guard lock(r.mutex);
    r.queues.push_back(this);
}

DispatchQueue::~DispatchQueue() {
    {
        auto& r = queueRegistry();
        std::unique_lock lock(r.mutex);
        std::erase(r.queues, this);
        // Destroyed from its own work while shutDownAll() ends it: that call touches nothing of it any more.
        if (runningQueue != this) r.cv.wait(lock, [&] { return r.endingNow != this; });
    }
    if (kind_ != Kind::Main) {
        loop_->stop();
        // The work still waiting goes with the queue, as a worker thread ends at the stop: a pass that runs this
        // loop right now (the queue's own work let go of its last owner) takes nothing more from it.
        loop_->clear();
    }
    std::lock_guard lock(workersMutex_);
    for (auto& t : workers_->threads) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else if (t.joinable()) t.join();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* q = new DispatchQueue(Kind::Main, RunLoop::mainShared());
    return *q;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* q = new DispatchQueue(Kind::Concurrent, std::make_shared<RunLoop>());
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial() {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, std::make_shared<RunLoop>()));
}

void DispatchQueue::setSimulated(bool on) { simulated = on; }
std::vector<std::shared_ptr<RunLoop>> DispatchQueue::allQueueLoops() {
    auto& mainQueue = main();
    auto& r = queueRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<RunLoop>> out;
    out.reserve(r.queues.size());
    out.push_back(mainQueue.loop_);
    for (DispatchQueue* q : r.queues) {
        if (q != &mainQueue) out.push_back(q->loop_);
    }
    return out;
}

bool DispatchQueue::startWorkersIfNeeded() {
    if (kind_ == Kind::Main) return true;
    std::lock_guard lock(workersMutex_);
    if (shutDown_) return false;
    if (simulated || !workers_->threads.empty()) return true;
    const int count = kind_ == Kind::Concurrent ? kGlobalWorkers : 1;
    for (int i = 0; i < count; ++i) {
        workers_->threads.emplace_back([this, loop = loop_] {
            RunningAs as(this);
            loop->run();
        });
    }
    return true;
}

void DispatchQueue::shutDown() {
    if (kind_ == Kind::Main) return;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(workersMutex_);
        if (shutDown_) return;
        shutDown_ = true;
        workers.swap(workers_->threads);
    }
    // Kept for the passes below: the work they run may let go of this queue's last owner.
    const auto loop = loop_;
    loop->stopWhenIdle();
    // Without threads (under simulation) the caller runs what is ready.
    if (workers.empty()) {
        while (loop->runPass() > 0) {
        }
    }
    for (auto& worker : workers) {
        // Asked from this queue's own work: the thread ends once that work returns.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else if (worker.joinable()) worker.join();
    }
}

void DispatchQueue::shutDownAll() {
    std::vector<DispatchQueue*> queues;
    {
        auto& r = queueRegistry();
        std::lock_guard lock(r.mutex);
        queues = r.queues;
    }
    // The global queue runs last: work on a serial queue may still hand work to it.
    std::stable_partition(queues.begin(), queues.end(), [](DispatchQueue* q) { return q->kind() != Kind::Concurrent; });
    auto& r = queueRegistry();
    for (DispatchQueue* candidate : queues) {
        {
            // A queue may be gone meanwhile (its last owner let go while another queue finished its work).
            std::lock_guard lock(r.mutex);
            if (std::find(r.queues.begin(), r.queues.end(), candidate) == r.queues.end()) continue;
            r.endingNow = candidate;
        }
        candidate->shutDown();
        {
            std::lock_guard lock(r.mutex);
            r.endingNow = nullptr;
        }
        r.cv.notify_all();
    }
}

bool DispatchQueue::isShutDown() const {
    std::lock_guard lock(workersMutex_);
    return shutDown_;
}

void DispatchQueue::async(Block block) {
    if (!startWorkersIfNeeded()) return;
    loop_->perform([this, block = std::move(block)] {
        RunningAs as(this);
        block();
    });
}

void DispatchQueue::asyncAfter(double delaySeconds, Block block) {
    if (!startWorkersIfNeeded()) return;
    const double deadline = Clock::current().monotonicNow() + std::max(delaySeconds, 0.0);
    loop_->performAt(deadline, [this, block = std::move(block)] {
        RunningAs as(this);
        block();
    });
}

bool DispatchQueue::sync(const Block& block, SyncAbort* abort) {
    if (isCurrent() || isShutDown()) {
        block();
        return true;
    }
    if (simulated && kind_ != Kind::Main && RunLoop::isMainThread()) {
        // Under simulation the main thread runs every queue: waiting for another queue would wait forever.
        RunningAs as(this);
        block();
        return true;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    auto state = std::make_shared<State>();
    async([state, &block] {
        {
            std::lock_guard lock(state->mutex);
            if (state->abandoned) return;
            state->started = true;
        }
        block();
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->cv.notify_all();
    });

    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->done) return true;
        if (!state->started && abort && abort->aborted()) {
            state->abandoned = true;
            return false;
        }
        // The abort flag has its own lock; poll it at a short interval rather than nest the two locks.
        state->cv.wait_for(lock, std::chrono::milliseconds(abort ? 5 : 50));
    }
}

bool DispatchQueue::isCurrent() const {
    if (runningQueue) return runningQueue == this;
    return kind_ == Kind::Main && RunLoop::isMainThread();
}

}  // namespace platform
