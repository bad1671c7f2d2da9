#pragma once
// The main-thread rule, checked. A method that may only run on the main thread (the thread that runs the main run
// loop and so the main queue) starts with MAIN_THREAD_ONLY(). Called anywhere else (another thread, or the work
// of another queue, which the test simulation runs on the main thread as that queue), it prints the method and
// aborts the process.
//
// The check is made in builds with assertions (Debug, and the sanitizer build of scripts/test-sanitizers); where
// NDEBUG is defined (RelWithDebInfo, which scripts/build and CI use, and Release) the macro is nothing at all.

namespace platform {

// True on the main thread, outside the work of any queue but the main one (RunLoop::isMainThread()).
bool isOnMainThread();
// Prints "<method> must run on the main thread" with the place of the call, and aborts, unless isOnMainThread().
void checkMainThread(const char* method, const char* file, int line);

}  // namespace platform

#ifdef NDEBUG
#define MAIN_THREAD_ONLY() static_cast<void>(0)
#else
#define MAIN_THREAD_ONLY() ::platform::checkMainThread(__PRETTY_FUNCTION__, __FILE__, __LINE__)
#endif
