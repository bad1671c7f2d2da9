#pragma once
// Dispatch queues: the main queue (the main run loop), serial queues and the global concurrent queue.
// `async` always queues, also when called on the queue itself; `asyncAfter` cannot be cancelled and runs
// blocks of equal deadline in the order they were queued; `sync` waits, and that wait can be aborted.
//
// At the program's end shutDownAll() lets every queue but the main one finish the work it holds and joins its
// threads; from then on such a queue runs nothing (see shutDown()).
//
// Under simulation (tests), no queue starts a thread: the test thread runs every queue's work
// (see tests/support/Simulation.h), so all orders are deterministic.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {

// Lets a caller abandon a `sync` wait (for example when the object that waits is being torn down).
class SyncAbort {
public:
    void abort();
    bool aborted() const;

private:
    friend class DispatchQueue;
    mutable std::mutex mutex_;
    bool aborted_ = false;
};

class DispatchQueue {
public:
    enum class Kind { Main, Serial, Concurrent };

    static DispatchQueue& main();
    // The global concurrent queue (default priority).
    static DispatchQueue& global();
    // A new serial queue with its own worker thread (started on first use, never under simulation).
    static std::shared_ptr<DispatchQueue> makeSerial();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(Block block);
    // Runs `block` on this queue once `delaySeconds` have passed on the clock.
    void asyncAfter(double delaySeconds, Block block);
    // Runs `block` on this queue and waits for it. Run at once when already on this queue. Returns false,
    // without running the block, when `abort` is triggered before the block starts.
    bool sync(const Block& block, SyncAbort* abort = nullptr);

    // Ends this queue's threads: the work ready by now runs first (delayed work that is not due yet is dropped),
    // then the threads are joined. Afterwards the queue starts no thread again: `async` and `asyncAfter` drop
    // their block, and `sync` runs its block on the calling thread (nothing else runs this queue's work any more).
    // Called on the queue itself, it only stops the queue from taking new work. Does nothing on the main queue.
    void shutDown();
    // shutDown() for every queue but the main one, the global queue last. For the program's end.
    static void shutDownAll();
    bool isShutDown() const;

    // True while the calling code runs as work of this queue (the main queue: on the main thread).
    bool isCurrent() const;

    Kind kind() const { return kind_; }

    // The loop that holds this queue's work.
    RunLoop& loop() { return *loop_; }

    // Simulation: no queue starts a thread while it is on; the test thread runs every queue's work.
    static void setSimulated(bool simulated);
    // The loop of every queue, main first, then the rest in order of creation. A pass of one runs its work on the
    // calling thread, each block as its queue. A loop held here outlives its queue safely: a queue that ends
    // empties its loop, so passes over it later run nothing.
    static std::vector<std::shared_ptr<RunLoop>> allQueueLoops();

private:
    DispatchQueue(Kind kind, std::shared_ptr<RunLoop> loop);
    // False once the queue is shut down.
    bool startWorkersIfNeeded();

    // The queue's worker threads (defined in DispatchQueue.cpp).
    struct Workers;

    Kind kind_;
    std::shared_ptr<RunLoop> loop_;
    mutable std::mutex workersMutex_;
    std::unique_ptr<Workers> workers_;
    bool shutDown_ = false;
};

}  // namespace platform
