/*
 * Starts one Xvfb server per process and makes it the process's X display. shared() builds it on
 * first use. The constructor finds Xvfb on PATH and forks it with a pipe on which the server
 * reports the display number it chose. It then reads that number into name_, or leaves the reason
 * it has none in problem_.
 */
#include "support/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace {

// Tries each PATH entry in order and returns the first executable match; an empty entry means the
// current folder. With PATH unset, it tries /usr/bin and then /bin.
std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

VirtualDisplay& VirtualDisplay::shared() {
    // Never destroyed: the display must outlive every connection to it.
    static auto* display = new VirtualDisplay();
    return *display;
}

VirtualDisplay::VirtualDisplay() {
    const auto program = findProgram("Xvfb");
    if (!program) {
        problem_ = "Xvfb is not installed (scripts/install-deps installs it)";
        return;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        problem_ = "no pipe for Xvfb";
        return;
    }
    // -displayfd makes Xvfb pick a free display number itself and write it, ending with a newline,
    // to descriptor 3.
    std::vector<std::string> args = {*program, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    // In the child, dup2 onto descriptor 3 clears O_CLOEXEC for that copy only. Xvfb therefore
    // inherits the pipe's write end as descriptor 3, while the original descriptors close at exec.
    if (pid_ == 0) {
        // The server ends with the test process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers the case where the parent died before prctl took effect, when no signal would
        // ever arrive.
        if (::getppid() != parent) ::_exit(1);
        ::dup2(ready[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(program->c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid_ < 0) {
        ::close(ready[0]);
        problem_ = "Xvfb did not start";
        return;
    }
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    // Reads one byte at a time until the newline, waiting up to 10 seconds for each byte. End of
    // file stops the loop, which needs the parent's write end closed above, and so does a timeout.
    // For example, Xvfb writing "99\n" gives ":99".
    while (::poll(&fd, 1, 10'000) > 0) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not come up";
        return;
    }
    // WAYLAND_DISPLAY is cleared so that no library prefers a Wayland session over this display.
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace testing_support
