#include "platform/foundation/MainThreadChecker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"

namespace platform {

bool isOnMainThread() { return RunLoop::isMainThread(); }

void checkMainThread(const char* method, const char* file, int line) {
    if (isOnMainThread()) return;
    // Straight to standard error: the process ends here, past any interceptor of the print sink.
    std::fprintf(stderr, "%s must run on the main thread (called off it at %s:%d)\n", method, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
