#pragma once
// A task queue for the local HTTP servers that serves every connection on a thread of its own, made when the
// connection comes and ended with it. A connection that stays open (an event stream) then never keeps a
// request waiting for a thread, as it would in a fixed pool. At most `most` connections are served at once;
// beyond that the server takes the next connection once one has ended.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace testing_support {

class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t most);
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> task) override;
    // Waits for every connection's thread to end.
    void shutdown() override;

    // Connections being served now.
    std::size_t running() const;

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    // Joins the threads that have ended; with the lock held.
    void reapLocked();

    const std::size_t most_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Worker> workers_;
    std::size_t running_ = 0;
};

}  // namespace testing_support
