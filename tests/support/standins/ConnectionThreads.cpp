#include "support/standins/ConnectionThreads.h"

#include <thread>

namespace testing_support {

ConnectionThreads::ConnectionThreads(std::size_t most) : most_(most == 0 ? 1 : most) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ < most_; });
    reapLocked();
    ++running_;
    const auto worker = workers_.emplace(workers_.end());
    worker->thread = std::thread([this, worker, task = std::move(task)] {
        task();
        std::lock_guard done(mutex_);
        worker->done = true;
        --running_;
        ended_.notify_all();
    });
}

void ConnectionThreads::shutdown() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // A worker still running touches only its own node, which the swap kept alive in `workers`.
    for (auto& worker : workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

std::size_t ConnectionThreads::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ConnectionThreads::reapLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        // The thread has set `done` as its last step under the lock; it ends at once.
        it->thread.join();
        it = workers_.erase(it);
    }
}

}  // namespace testing_support
