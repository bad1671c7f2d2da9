/*
 * Launches dbus-daemon on a generated session config that listens in the object's temp folder and
 * allows any send, eavesdrop and name ownership. It reads the address the daemon prints through a
 * pipe, then terminates and reaps it on destruction.
 */
#include "support/SessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

SessionBus::SessionBus() {
    // A session bus without service folders: nothing is started on demand.
    const auto config = folder_.write("session.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + folder_.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    int out[2];
    // O_CLOEXEC keeps the read end out of the daemon; the dup2 to fd 1 gives the child a copy
    // without the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string configOption = "--config-file=" + config.string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configOption.c_str()),
                    const_cast<char*>("--print-address=1"), const_cast<char*>("--nofork"), nullptr};
    // --nofork keeps pid_ on the daemon itself, so the destructor's signal and wait reach it.
    const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(out[0]);
        return;
    }
    // The daemon prints its address once it listens.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // The parent's write end is closed above, so read returns 0 once the daemon exits and the loop
    // stops; each wait for output lasts up to 10 s.
    while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 10'000) > 0) {
        char buffer[256];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
}

SessionBus::~SessionBus() {
    // SIGTERM, then waitpid, so the daemon is reaped rather than left a zombie.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace testing_support
