#pragma once
// Crash reports of the desktop program. start() installs a handler for the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) that writes a short report into the crash folder and then lets the
// signal end the process as it would have: the signal, the time (UTC), the program's version line, the process
// id and a backtrace. The handler uses only calls that are safe in a signal handler (open, write, close,
// unlink, clock_gettime, backtrace_symbols_fd; backtrace, whose library is loaded by start() beforehand) on
// buffers made ready by start(), and runs on a stack of its own on the main thread, so an overflow of the main
// thread's stack is reported too.
//
// Reports are files "crash-YYYYMMDDTHHMMSSZ-<pid>.txt", mode 0600, in a folder of mode 0700. At most
// kMaximumReports are kept: when that many are there at start, the handler removes the oldest before it writes
// a new one (and start() removes any beyond the limit). start() also tells of the newest report that no earlier
// start told of, once.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class CrashReporter {
public:
    static constexpr std::size_t kMaximumReports = 10;

    // What start() found.
    struct Start {
        // The newest report not told of before (the last run's crash), if any.
        std::optional<std::filesystem::path> newReport;
        // False when the folder could not be made or the handler not installed (the program runs without).
        bool installed = false;
    };

    // The reports' folder: Files::userStateFolder()/crashes.
    static std::filesystem::path defaultFolder();

    // Makes `folder` and any missing folder above it (0700 whatever the umask), keeps at most kMaximumReports there, and installs the handler, which names
    // `version` in its reports. A later call replaces the folder and the version. Main thread, at launch.
    static Start start(const std::filesystem::path& folder, const std::string& version);

    // The one line start()'s new report is told with.
    static std::string announcement(const std::filesystem::path& report);

    // The reports in `folder`, oldest first.
    static std::vector<std::filesystem::path> reports(const std::filesystem::path& folder);
};

}  // namespace platform
