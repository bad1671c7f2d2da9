#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace {

using platform::RunLoop;

// A host that waits on its own events learns of new work through the wake handler, also when the work comes
// from another thread.
TEST(RunLoopWakeHandler, IsCalledForQueuedDelayedAndWokenWork) {
    auto loop = std::make_shared<RunLoop>();
    std::atomic<int> calls{0};
    loop->setWakeHandler([&] { ++calls; });

    loop->perform([] {});
    EXPECT_EQ(calls, 1);
    loop->performAt(1.0e9, [] {});
    EXPECT_EQ(calls, 2);
    loop->wake();
    EXPECT_EQ(calls, 3);
    std::thread([&] { loop->perform([] {}); }).join();
    EXPECT_EQ(calls, 4);

    loop->setWakeHandler({});
    loop->perform([] {});
    EXPECT_EQ(calls, 4);
}

// The handler runs outside the loop's lock, so it may look at the loop.
TEST(RunLoopWakeHandler, MayReadTheLoop) {
    auto loop = std::make_shared<RunLoop>();
    bool sawWork = false;
    loop->setWakeHandler([&] { sawWork = loop->hasReadyWork(); });
    loop->perform([] {});
    EXPECT_TRUE(sawWork);
    loop->setWakeHandler({});
}

}  // namespace
