// The entry point of every test program: folders of its own (see TestEnvironment.h), and queues that run under
// simulation, never on threads of their own.
#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "support/AppServicesEnvironment.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    // First: nothing may read the user's folders before they are replaced.
    const testing_support::TestEnvironment environment;
    platform::DispatchQueue::setSimulated(true);
    platform::RunLoop::makeCurrentThreadMain();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testing_support::AppServicesEnvironment);
    return RUN_ALL_TESTS();
}
