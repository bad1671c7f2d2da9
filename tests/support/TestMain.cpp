// The entry point of every test program: folders and settings of its own (see TestEnvironment.h and
// TestSettings.h), and queues that run under simulation, never on threads of their own. The audio session is
// scripted (no sound server) unless a test starts its private one. A test that reaches the demo's default address
// fails.
#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "support/AppServicesFixture.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    // First: nothing may read the user's folders before they are replaced.
    const testing_support::TestEnvironment environment;
    platform::DispatchQueue::setSimulated(true);
    platform::RunLoop::makeCurrentThreadMain();
    platform::AudioSession::install(platform::AudioSession::make(platform::AudioSession::Backend::scripted));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testing_support::AppServicesEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::AppServicesListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(testing_support::defaultAddressGuard());
    return RUN_ALL_TESTS();
}
