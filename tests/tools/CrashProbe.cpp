// Starts the crash reports in a process of its own, as the program does at launch, for the crash tests.
//
//   vemora-crash-probe FOLDER start   prints the line naming the last run's report, if any; exits 0
//   vemora-crash-probe FOLDER crash   then raises SIGSEGV (the process ends by that signal)
// Exits 2 on misuse, 3 when the handler could not be installed.

#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/desktop/CrashReporter.h"

namespace {

[[gnu::noinline]] void crashHere() {
    raise(SIGSEGV);
    std::puts("not ended");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[2];
    if (mode != "start" && mode != "crash") return 2;
    const auto started = platform::CrashReporter::start(argv[1], "Vemora 9.9.9 (probe)");
    if (!started.installed) return 3;
    if (started.newReport) std::puts(platform::CrashReporter::announcement(*started.newReport).c_str());
    std::fflush(stdout);
    if (mode == "crash") crashHere();
    return 0;
}
