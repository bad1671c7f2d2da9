#include "platform/foundation/DispatchQueue.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

std::atomic<bool> simulated{false};

struct QueueRegistry {
    std::mutex mutex;
    std::vector<DispatchQueue*> queues;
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

void SyncAbort::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    cv_.notify_all();
}

bool SyncAbort::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

DispatchQueue::DispatchQueue(Kind kind, std::string label, std::shared_ptr<RunLoop> loop)
    : kind_(kind), label_(std::move(label)), loop_(std::move(loop)) {
    auto& r = queueRegistry();
    std::lock_guard lock(r.mutex);
    r.queues.push_back(this);
}

DispatchQueue::~DispatchQueue() {
    {
        auto& r = queueRegistry();
        std::lock_guard lock(r.mutex);
        std::erase(r.queues, this);
    }
    if (kind_ != Kind::Main) loop_->stop();
    std::lock_guard lock(workersMutex_);
    for (auto& t : workers_) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else if (t.joinable()) t.join();
    }
}

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* q = new DispatchQueue(Kind::Main, "main", RunLoop::mainShared());
    return *q;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* q = new DispatchQueue(Kind::Concurrent, "global", std::make_shared<RunLoop>("global"));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label) {
    auto loop = std::make_shared<RunLoop>(label);
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, std::move(label), std::move(loop)));
}

void DispatchQueue::setSimulated(bool on) { simulated = on; }
bool DispatchQueue::isSimulated() { return simulated; }

std::vector<DispatchQueue*> DispatchQueue::allQueues() {
    main();
    auto& r = queueRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<DispatchQueue*> out = r.queues;
    std::stable_partition(out.begin(), out.end(), [](DispatchQueue* q) { return q->kind() == Kind::Main; });
    return out;
}

void DispatchQueue::startWorkersIfNeeded() {
    if (kind_ == Kind::Main || simulated) return;
    std::lock_guard lock(workersMutex_);
    if (!workers_.empty()) return;
    const int count = kind_ == Kind::Concurrent ? kGlobalWorkers : 1;
    for (int i = 0; i < count; ++i) {
        workers_.emplace_back([this, loop = loop_] {
            RunningAs as(this);
            loop->run();
        });
    }
}

void DispatchQueue::async(Block block) {
    startWorkersIfNeeded();
    loop_->perform([this, block = std::move(block)] {
        RunningAs as(this);
        block();
    });
}

void DispatchQueue::asyncAfter(double delaySeconds, Block block) {
    startWorkersIfNeeded();
    const double deadline = Clock::current().monotonicNow() + std::max(delaySeconds, 0.0);
    loop_->performAt(deadline, [this, block = std::move(block)] {
        RunningAs as(this);
        block();
    });
}

bool DispatchQueue::sync(const Block& block, SyncAbort* abort) {
    if (isCurrent()) {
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

std::size_t DispatchQueue::runPassHere() {
    // Main-queue work is run as the main thread; other queues' work marks itself as it runs.
    return loop_->runPass();
}

}  // namespace platform
