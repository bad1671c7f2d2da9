/*
 * Exercises the dispatch layer under a Simulation, which drives the main queue, serial queues and
 * timers on a simulated clock: drain runs queued work and advance moves time and runs what falls
 * due. The tests cover the ordering of async and asyncAfter, how a serial queue ends when its last
 * owner goes, timer periods, invalidation and lost targets, and sync calls from other threads with
 * an abort. The RealThreads tests switch simulation off to use real worker threads and the main
 * run loop on the system clock, and switch it back on at their end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "support/Simulation.h"

using platform::DispatchQueue;
using platform::RunLoop;
using platform::Timer;
using testing_support::Simulation;

using Log = std::vector<std::string>;

TEST(MainQueue, AsyncAlwaysQueuesAndNestedWorkRunsBehind) {
    Simulation sim;
    Log order;
    // async on the main thread only queues, so the nested block lands behind "b", which was queued
    // before "a" ran.
    DispatchQueue::main().async([&] {
        order.push_back("a");
        DispatchQueue::main().async([&] { order.push_back("a.nested"); });
        order.push_back("a.end");
    });
    DispatchQueue::main().async([&] { order.push_back("b"); });
    EXPECT_TRUE(order.empty()) << "async must queue even when called on the main thread";
    sim.drain();
    // "a.end" follows "a" directly because the nested block waits until the pass reaches it.
    EXPECT_EQ(order, (Log{"a", "a.end", "b", "a.nested"}));
}

TEST(MainQueue, AsyncAfterRunsAtItsDeadlineAndEqualDeadlinesKeepTheirOrder) {
    Simulation sim;
    Log order;
    // Queued out of deadline order; the three 1.0 entries share one deadline and must fire in the
    // order they were queued.
    DispatchQueue::main().asyncAfter(2.0, [&] { order.push_back("late"); });
    DispatchQueue::main().asyncAfter(1.0, [&] { order.push_back("first"); });
    DispatchQueue::main().asyncAfter(1.0, [&] { order.push_back("second"); });
    DispatchQueue::main().asyncAfter(1.0, [&] { order.push_back("third"); });

    // 0.999 seconds stops just short of the 1.0 deadline, so nothing runs; the next 0.001 reaches
    // it exactly.
    sim.advance(0.999);
    EXPECT_TRUE(order.empty());
    sim.advance(0.001);
    EXPECT_EQ(order, (Log{"first", "second", "third"}));
    sim.advance(1.0);
    EXPECT_EQ(order, (Log{"first", "second", "third", "late"}));
}

TEST(MainQueue, WorkQueuedByDelayedWorkRunsInTheSameAdvance) {
    Simulation sim;
    Log order;
    // "chained" falls due at 1.0 + 0.5 = 1.5, inside this 1.5-second advance, so work scheduled
    // during an advance still runs before it returns when its deadline is covered.
    DispatchQueue::main().asyncAfter(1.0, [&] {
        order.push_back("delayed");
        DispatchQueue::main().async([&] { order.push_back("queued"); });
        DispatchQueue::main().asyncAfter(0.5, [&] { order.push_back("chained"); });
    });
    sim.advance(1.5);
    EXPECT_EQ(order, (Log{"delayed", "queued", "chained"}));
}

TEST(SerialQueue, RunsItsWorkInOrderAsItsOwnQueue) {
    Simulation sim;
    auto queue = DispatchQueue::makeSerial();
    Log order;
    bool onQueue = false;
    bool onMain = true;
    queue->async([&] {
        onQueue = queue->isCurrent();
        // Work on a serial queue must see neither the main queue as current nor the main thread.
        onMain = DispatchQueue::main().isCurrent() || RunLoop::isMainThread();
        order.push_back("1");
    });
    queue->async([&] { order.push_back("2"); });
    EXPECT_FALSE(queue->isCurrent());
    sim.drain();
    EXPECT_EQ(order, (Log{"1", "2"}));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onMain);
}

// A queue's owner may go while the queue's work runs (the work held its last reference): the queue ends there, its
// other work is dropped, and the passes of the queue and of the others go on without it.
TEST(SerialQueue, WorkThatLetsGoOfTheLastOwnerEndsTheQueue) {
    Simulation sim;
    Log order;
    auto own = DispatchQueue::makeSerial();
    auto first = DispatchQueue::makeSerial();
    auto second = DispatchQueue::makeSerial();
    std::weak_ptr<DispatchQueue> ownGone = own;
    std::weak_ptr<DispatchQueue> secondGone = second;

    // Its own last owner, released as the work is done with.
    own->async([&order, keep = own] { order.push_back("own: the last owner's work"); });
    own->async([&order] { order.push_back("own: after the queue went"); });
    own.reset();
    // The last owner of a queue that comes later in the same sweep.
    second->async([&order] { order.push_back("second: after the queue went"); });
    // Releasing keep inside first's work drops second's last owner before second gets its turn, so
    // second's queued work never runs.
    first->async([&order, keep = std::move(second)]() mutable {
        order.push_back("first: lets the second go");
        keep.reset();
    });

    sim.drain();
    EXPECT_TRUE(ownGone.expired());
    EXPECT_TRUE(secondGone.expired());
    EXPECT_EQ(order, (Log{"own: the last owner's work", "first: lets the second go"}));
}

// What a simulation drops at its end may hold the last owner of a queue, and that queue's work the owner of one made
// after it: both end there, and nothing of them is touched afterwards.
TEST(SerialQueue, WorkDroppedAtTheSimulationsEndEndsTheQueuesItHeld) {
    std::weak_ptr<DispatchQueue> firstGone;
    std::weak_ptr<DispatchQueue> secondGone;
    {
        Simulation sim;
        auto first = DispatchQueue::makeSerial();
        auto second = DispatchQueue::makeSerial();
        firstGone = first;
        secondGone = second;
        // first's pending block owns second, and the main queue's block owns first; neither runs
        // before sim goes, and dropping them must end both queues.
        first->async([keep = std::move(second)] {});
        DispatchQueue::main().async([keep = std::move(first)] {});
    }
    EXPECT_TRUE(firstGone.expired());
    EXPECT_TRUE(secondGone.expired());
}

TEST(Timer, RepeatingTimerFiresOncePerPeriod) {
    Simulation sim;
    std::vector<double> fired;
    auto timer = Timer::scheduledTimer(0.5, true, [&](Timer&) { fired.push_back(sim.clock().monotonicNow()); });
    const double start = sim.clock().monotonicNow();
    // With a 0.5 period, an advance of 2.2 covers firings at 0.5, 1.0, 1.5 and 2.0, giving the
    // four entries; the fifth would be due at 2.5.
    sim.advance(2.2);
    ASSERT_EQ(fired.size(), 4u);
    for (std::size_t i = 0; i < fired.size(); ++i) EXPECT_DOUBLE_EQ(fired[i], start + 0.5 * double(i + 1));
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    sim.advance(5);
    EXPECT_EQ(fired.size(), 4u);
}

TEST(Timer, OneShotTimerFiresOnceAndThenIsInvalid) {
    Simulation sim;
    int fired = 0;
    auto timer = Timer::scheduledTimer(5.0, false, [&](Timer&) { ++fired; });
    sim.advance(4.9);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer->isValid());
    sim.advance(0.1);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    sim.advance(10);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, InvalidatedOrTargetlessTimersNeverFire) {
    Simulation sim;
    int fired = 0;

    auto invalidated = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++fired; });
    invalidated->invalidate();
    EXPECT_FALSE(invalidated->isValid());

    struct Target {
        int* count;
        void tick(Timer&) { ++*count; }
    };
    auto target = std::make_shared<Target>(Target{&fired});
    // The timer holds its target weakly: once target is reset before any firing, the timer finds
    // no target and invalidates itself.
    auto targeted = Timer::scheduledTimer(1.0, target, &Target::tick, true);
    target.reset();

    sim.advance(3);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(targeted->isValid()) << "a timer whose target is gone stops for good";
}

TEST(Timer, ATimerFiresOnlyWhileItsTargetLives) {
    Simulation sim;
    struct Target {
        int count = 0;
        void tick(Timer&) { ++count; }
    };
    auto target = std::make_shared<Target>();
    auto timer = Timer::scheduledTimer(1.0, target, &Target::tick, true);
    sim.advance(2);
    EXPECT_EQ(target->count, 2);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired()) << "the timer must not keep its target alive";
    sim.advance(2);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, NeverScheduledTimerIsValidAndInert) {
    Simulation sim;
    Timer unscheduled;
    EXPECT_TRUE(unscheduled.isValid());
    // A Timer that was never scheduled has no fire date.
    EXPECT_FALSE(unscheduled.fireDate());
    unscheduled.invalidate();
    EXPECT_FALSE(unscheduled.isValid());

    int fired = 0;
    // Constructed but never scheduled, so advancing the clock fires nothing and the timer stays
    // valid.
    auto made = std::make_shared<Timer>(1.0, false, [&](Timer&) { ++fired; });
    sim.advance(5);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(made->isValid());
}

TEST(Timer, TimerScheduledFromAnotherQueuesWorkNeverFires) {
    // Queue threads do not run their run loops: a timer made from a network completion stays silent.
    Simulation sim;
    auto queue = DispatchQueue::makeSerial();
    int fired = 0;
    std::shared_ptr<Timer> timer;
    // scheduledTimer runs on a serial queue's thread, whose run loop is never run, so the timer
    // never fires.
    queue->async([&] { timer = Timer::scheduledTimer(1.2, false, [&](Timer&) { ++fired; }); });
    sim.drain();
    ASSERT_TRUE(timer);
    sim.advance(10);
    EXPECT_EQ(fired, 0);
}

TEST(Timer, InvalidatingFromItsOwnActionStopsARepeatingTimer) {
    Simulation sim;
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        // Invalidating from inside the action ends the repeats after the second firing, though ten
        // periods pass.
        if (++fired == 2) t.invalidate();
    });
    sim.advance(10);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer->isValid());
}

TEST(Sync, AnotherThreadWaitsForTheMainQueue) {
    Simulation sim;
    Log order;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // sync blocks this worker until the main queue has run the block, and returns true when it
        // ran.
        const bool ran = DispatchQueue::main().sync([&] { order.push_back("on main"); });
        EXPECT_TRUE(ran);
        returned = true;
    });
    // returned only turns true once the main queue has run the worker's block, so the wait must
    // keep the main queue serviced on this thread.
    ASSERT_TRUE(sim.waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(order, (Log{"on main"}));
}

TEST(Sync, AnAbortedWaitReturnsWithoutRunningTheBlock) {
    Simulation sim;
    platform::SyncAbort abort;
    std::promise<bool> result;
    bool ran = false;
    std::thread worker([&] { result.set_value(DispatchQueue::main().sync([&] { ran = true; }, &abort)); });
    // The main queue is never drained here, so the worker's sync can only come back through the
    // abort.
    abort.abort();  // the main thread never drained: the waiter must come back by itself
    auto future = result.get_future();
    EXPECT_FALSE(future.get());
    worker.join();
    // Draining after the abort checks that the abandoned block was removed, not left queued.
    sim.drain();
    EXPECT_FALSE(ran) << "an abandoned block must not run later";
}

TEST(RealThreads, SerialQueueRunsOnItsOwnThreadInOrder) {
    // Outside the simulation a serial queue has a worker thread of its own.
    platform::DispatchQueue::setSimulated(false);
    auto queue = DispatchQueue::makeSerial();
    std::vector<int> seen;
    std::thread::id workerThread;
    // Each block captures its own i; the sync below is queued after all of them, so when it
    // returns the hundred have run, and seen being 0 to 99 shows the worker kept their order.
    for (int i = 0; i < 100; ++i) queue->async([&, i] { seen.push_back(i); });
    queue->sync([&] { workerThread = std::this_thread::get_id(); });
    EXPECT_NE(workerThread, std::this_thread::get_id());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[std::size_t(i)], i);
    queue.reset();
    platform::DispatchQueue::setSimulated(true);
}

TEST(RealThreads, MainRunLoopRunsDelayedWorkOnTheSystemClock) {
    platform::DispatchQueue::setSimulated(false);
    // Makes this test thread the main thread for the real run loop, which run() then services
    // until stop() is called.
    RunLoop::makeCurrentThreadMain();
    Log order;
    DispatchQueue::main().asyncAfter(0.01, [&] {
        order.push_back("delayed");
        RunLoop::main().stop();
    });
    // Queued after the delayed block but runs first, since the delayed one waits 0.01 seconds on
    // the system clock.
    DispatchQueue::main().async([&] { order.push_back("queued"); });
    RunLoop::main().run();
    EXPECT_EQ(order, (Log{"queued", "delayed"}));
    platform::DispatchQueue::setSimulated(true);
}

TEST(RealThreads, AQueueShutDownFinishesWhatIsReadyJoinsItsThreadAndRunsNothingMore) {
    platform::DispatchQueue::setSimulated(false);
    auto queue = DispatchQueue::makeSerial();
    std::atomic<int> ran{0};
    std::atomic<bool> late{false};
    std::thread::id worker;
    queue->async([&] { worker = std::this_thread::get_id(); });
    for (int i = 0; i < 50; ++i) queue->async([&] { ++ran; });
    // An hour away, so it is still pending at shutDown and must be dropped rather than waited for.
    queue->asyncAfter(3600, [&] { late = true; });

    // shutDown runs the 51 blocks already ready, drops the delayed one, and joins the worker
    // thread before returning.
    queue->shutDown();
    EXPECT_EQ(ran.load(), 50) << "work ready before the end is done";
    EXPECT_TRUE(queue->isShutDown());
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());

    // Nothing runs on the queue any more; a sync runs on the caller, which is alone with the queue's state now.
    queue->async([&] { late = true; });
    std::thread::id syncThread;
    // After shutdown, sync still returns true but runs its block on the calling thread.
    EXPECT_TRUE(queue->sync([&] { syncThread = std::this_thread::get_id(); }));
    EXPECT_EQ(syncThread, std::this_thread::get_id());
    // A second shutDown is accepted, and late staying false shows the async made after the first
    // shutdown never ran.
    queue->shutDown();
    EXPECT_FALSE(late.load());
    queue.reset();
    platform::DispatchQueue::setSimulated(true);
}
