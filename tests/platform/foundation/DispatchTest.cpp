#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "support/Simulation.h"

using platform::DispatchQueue;
using platform::RunLoop;
using platform::Timer;
using testing_support::Simulation;

TEST(MainQueue, AsyncAlwaysQueuesAndNestedWorkRunsBehind) {
    Simulation sim;
    std::vector<std::string> order;
    DispatchQueue::main().async([&] {
        order.push_back("a");
        DispatchQueue::main().async([&] { order.push_back("a.nested"); });
        order.push_back("a.end");
    });
    DispatchQueue::main().async([&] { order.push_back("b"); });
    EXPECT_TRUE(order.empty());
    sim.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a.end", "b", "a.nested"}));
}
