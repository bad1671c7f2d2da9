#pragma once
// Runs the main run loop of a benchmark program until a condition holds, for work that reports there.

#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"

namespace bench_support {

// Runs the main run loop until `done` holds or `seconds` of real time pass; false on the time-out.
inline bool runMainUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::RunLoop::main().runPass();
        // Returns as soon as any loop gets work, so the wait costs no precision.
        platform::RunLoop::waitForWork(0.05);
    }
    platform::RunLoop::main().runPass();
    return true;
}

}  // namespace bench_support
