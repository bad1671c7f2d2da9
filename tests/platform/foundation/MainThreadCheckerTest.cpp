/*
 * Tests isOnMainThread and MAIN_THREAD_ONLY under the Simulation. Work on the main queue counts as
 * the main thread. Work on a serial queue, on the global queue or on a plain thread does not,
 * though under simulation a queue's work runs on the test thread. A guarded method runs when
 * called on the main thread. Off it, the method aborts with a message naming the method, unless
 * the build has NDEBUG and no VEMORA_MAIN_THREAD_CHECKS, in which case nothing is checked.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "support/Simulation.h"

using platform::DispatchQueue;
using platform::isOnMainThread;
using testing_support::Simulation;

namespace {

struct Guarded {
    int calls = 0;
    void touch() {
        MAIN_THREAD_ONLY();
        ++calls;
    }
};

}  // namespace

TEST(MainThreadChecker, TheMainThreadIsTheMainQueuesAndNoOtherQueuesWork) {
    Simulation sim;
    EXPECT_TRUE(isOnMainThread());

    bool onMainQueue = false;
    // These flags start true so that a closure that never ran would also fail the checks below.
    bool onSerialQueue = true;
    bool onGlobalQueue = true;
    auto queue = DispatchQueue::makeSerial();
    DispatchQueue::main().async([&] { onMainQueue = isOnMainThread(); });
    queue->async([&] { onSerialQueue = isOnMainThread(); });
    DispatchQueue::global().async([&] { onGlobalQueue = isOnMainThread(); });
    sim.drain();
    EXPECT_TRUE(onMainQueue);
    EXPECT_FALSE(onSerialQueue) << "a queue's work runs on the test thread under simulation, but not as main";
    EXPECT_FALSE(onGlobalQueue);

    bool onThread = true;
    std::thread([&] { onThread = isOnMainThread(); }).join();
    EXPECT_FALSE(onThread);
}

TEST(MainThreadChecker, AMethodCalledOnTheMainThreadRuns) {
    Simulation sim;
    Guarded guarded;
    guarded.touch();
    DispatchQueue::main().async([&] { guarded.touch(); });
    sim.drain();
    EXPECT_EQ(guarded.calls, 2);
}

#if defined(NDEBUG) && !defined(VEMORA_MAIN_THREAD_CHECKS)

// With the checks compiled out, both off-main calls go through and both are counted.
TEST(MainThreadChecker, BuildsWithoutTheChecksDoNotCheck) {
    Simulation sim;
    Guarded guarded;
    auto queue = DispatchQueue::makeSerial();
    queue->async([&] { guarded.touch(); });
    sim.drain();
    std::thread([&] { guarded.touch(); }).join();
    EXPECT_EQ(guarded.calls, 2);
}

#else

TEST(MainThreadCheckerDeathTest, AMethodCalledOffTheMainThreadNamesItselfAndAborts) {
    // The statements start threads, so the threadsafe style is used for the death tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Simulation sim;
            Guarded guarded;
            auto queue = DispatchQueue::makeSerial();
            queue->async([&] { guarded.touch(); });
            sim.drain();
        },
        "Guarded::touch\\(\\) must run on the main thread");
    EXPECT_DEATH(
        {
            Simulation sim;
            Guarded guarded;
            std::thread([&] { guarded.touch(); }).join();
        },
        "Guarded::touch\\(\\) must run on the main thread");
}

#endif
