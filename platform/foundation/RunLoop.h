#pragma once
// A run loop: a FIFO of queued work plus delayed work and timers ordered by deadline (equal deadlines keep
// the order in which they were added). Every thread has one; only threads that run theirs see its timers fire.
// The main thread's loop backs the main queue. Deadlines are on Clock::current()'s monotonic scale.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

using Block = std::function<void()>;

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop of the main thread.
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();
    // The loop of the calling thread (the main loop on the main thread).
    static RunLoop& current();
    static std::shared_ptr<RunLoop> currentShared();

    // The main thread is the first to ask for the main loop, or the one that claims it here.
    static void makeCurrentThreadMain();
    static bool isMainThread();

    // While one lives, the calling thread counts as a thread of its own, not the main thread: the test
    // simulation runs other queues' work on the main thread under it, so timers scheduled from that work
    // land on a loop nobody runs, as they would on those queues' own threads.
    class NotMainScope {
    public:
        NotMainScope();
        ~NotMainScope();
        NotMainScope(const NotMainScope&) = delete;
        NotMainScope& operator=(const NotMainScope&) = delete;
    };

    using EntryId = std::pair<double, std::uint64_t>;

    // Queues a block at the back of the FIFO.
    void perform(Block block);
    // Queues a block to join the FIFO once the monotonic time reaches `deadline`. Returns its key.
    EntryId performAt(double deadline, Block block);
    // Drops a delayed entry that has not come due yet.
    void cancel(const EntryId& id);

    // One pass: moves due delayed work to the FIFO, then runs the blocks that are queued at the start of the
    // pass (work queued meanwhile waits for the next pass). Returns the number of blocks run.
    std::size_t runPass();
    // Runs passes until stop(), sleeping until the next deadline or new work. Several threads may run one loop.
    void run();
    void stop();
    // Lets the runners finish the work that is ready (and what that work queues at once), then stops them as
    // stop() does. Delayed work that is not due yet never runs. For good: a runner that starts later returns as
    // soon as nothing is ready.
    void stopWhenIdle();
    // Wakes the runners to look at the clock again (a manual clock moved).
    void wake();

    // Called after work is added to this loop (perform, performAt) and on wake(), on the thread that did it,
    // outside the loop's lock: a host that waits on other events too (the desktop window's event queue) and
    // runs passes itself wakes its own wait through it. An empty handler removes it.
    void setWakeHandler(Block handler);

    bool hasReadyWork() const;
    std::optional<double> nextDeadline() const;
    // Drops all queued and delayed work (used when a test starts afresh).
    void clear();

    // Every live loop, for the test simulation and for waking runners when a manual clock moves.
    static std::vector<std::shared_ptr<RunLoop>> allLoops();

    // Signalled whenever any loop gets work; the simulation waits on it for real I/O to complete.
    static void waitForWork(double realSeconds);

private:
    void moveDueLocked(double now);

    // What the threads in run() wait on (defined in RunLoop.cpp).
    struct Runners;

    mutable std::mutex mutex_;
    std::unique_ptr<Runners> runners_;
    std::deque<Block> ready_;
    std::map<EntryId, Block> delayed_;
    std::uint64_t sequence_ = 0;
    bool stopped_ = false;
    bool stopWhenIdle_ = false;
    std::shared_ptr<const Block> wakeHandler_;
};

}  // namespace platform
