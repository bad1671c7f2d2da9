// The entry point of every test program: queues run under simulation, never on threads of their own.
#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

int main(int argc, char** argv) {
    platform::DispatchQueue::setSimulated(true);
    platform::RunLoop::makeCurrentThreadMain();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
