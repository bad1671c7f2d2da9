#pragma once
// A private X display for tests that need one (the browser engine's): an Xvfb server of the test process's
// own on a free display number, made the process's DISPLAY. It is started once and lives as long as the
// process (libraries keep their connection to the end), and ends with it. Without Xvfb installed, or when it
// does not come up within a few seconds, there is none and `problem()` says why.

#include <string>
#include <sys/types.h>

namespace testing_support {

class VirtualDisplay {
public:
    // The process's display, started on first use.
    static VirtualDisplay& shared();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isRunning() const { return pid_ > 0 && !name_.empty(); }
    // ":<number>".
    const std::string& name() const { return name_; }
    // Why there is no display.
    const std::string& problem() const { return problem_; }

private:
    VirtualDisplay();
    pid_t pid_ = -1;
    std::string name_;
    std::string problem_;
};

}  // namespace testing_support
