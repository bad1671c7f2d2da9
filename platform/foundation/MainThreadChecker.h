#pragma once
// The main-thread rule, checked. A method that may only run on the main thread (the thread that runs the main run
// loop and so the main queue) starts with MAIN_THREAD_ONLY(). Called anywhere else (another thread, or the work
// of another queue, which the test simulation runs on the main thread as that queue), it prints the method and
// aborts the process.
//
// The check is made in every build the project configures (the CMake option VEMORA_MAIN_THREAD_CHECKS, on by
// default, so the tests CI runs check it) and in any build with assertions; a build configured without it and with
// NDEBUG defined makes the macro nothing at all.

namespace platform {

// True on the main thread, outside the work of any queue but the main one (RunLoop::isMainThread()).
bool isOnMainThread();
// Prints "<method> must run on the main thread" with the place of the call, and aborts, unless isOnMainThread().
void checkMainThread(const char* method, const char* file, int line);

}  // namespace platform

#if defined(NDEBUG) && !defined(VEMORA_MAIN_THREAD_CHECKS)
#define MAIN_THREAD_ONLY() static_cast<void>(0)
#else
#define MAIN_THREAD_ONLY() ::platform::checkMainThread(__PRETTY_FUNCTION__, __FILE__, __LINE__)
#endif
