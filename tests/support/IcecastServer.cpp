/*
 * Runs icecast2 and a gst-launch-1.0 source as child processes for a test. start() first checks
 * that the tools exist, then writes the configuration into the temporary folder and spawns the
 * server. It polls the admin listmounts page until the server answers, then spawns the source and
 * polls until the mount is listed, with both waits sharing one deadline. On any failure it stops
 * both processes and returns the reason, followed by the start of the server's log. Each admin
 * request uses basic auth with the per-instance admin password.
 */
#include "support/IcecastServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include <httplib.h>

#include "platform/foundation/URL.h"

// The environment is passed to posix_spawnp, so the children inherit the test's environment,
// including the PATH used to find the tools.
extern char** environ;

namespace testing_support {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kMount = "/tone.mp3";

// A port nobody listens on now.
int freePort() {
    // Binding to port 0 on loopback lets the kernel choose a port, which getsockname then reads.
    // The socket is closed again, and 0 is returned on any failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

std::string randomPassword() {
    std::random_device device;
    std::mt19937 random(device());
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    // Each of the 20 characters is one of the 36 letters and digits; the minus one excludes the
    // terminating null.
    for (int i = 0; i < 20; ++i) password.push_back(letters[random() % (sizeof letters - 1)]);
    return password;
}

// Starts `arguments` with its output and errors appended to `log`; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard input is /dev/null, and standard output is appended to the log, which
    // is created with mode 0600 if needed. Standard error is duplicated from standard output, so
    // both streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. On an error, pid is reset to -1 so that callers see
    // a single failure value.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends `pid` (SIGTERM, then SIGKILL after 3 s) and reaps it.
void end(pid_t& pid) {
    // A pid of -1 means never started or already ended, and nothing is done. Setting pid to -1 at
    // the end makes a repeated stop(), including the one in the destructor, a no-op.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(3);
    // waitpid with WNOHANG returns 0 while the child still runs, so the loop checks every 10 ms.
    // Any other result, whether the reaped pid or an error, ends the wait.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (SteadyClock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        ::poll(nullptr, 0, 10);
    }
    pid = -1;
}

// This reaps the child when it has ended. Callers therefore set their pid to -1 afterwards, so
// that end() never signals a pid that was already reaped.
bool exited(pid_t pid) { return pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) == pid; }

// Whether a program runs to a zero status (its output dropped).
bool succeeds(const std::vector<std::string>& arguments) {
    // The output of the program goes to /dev/null; a program that cannot be spawned counts as a
    // failure.
    const pid_t pid = spawn(arguments, "/dev/null");
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

IcecastServer::IcecastServer()
    : port_(freePort()), sourcePassword_(randomPassword()), adminPassword_(randomPassword()) {}

IcecastServer::~IcecastServer() { stop(); }

std::string IcecastServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + kMount; }

void IcecastServer::writeConfiguration() const {
    // Icecast refuses to run as root: there it takes the account the package made for it. Its logs go to its
    // standard error, so it writes nothing into the folder.
    std::string security = "<security><chroot>0</chroot>";
    // The server changes owner only when the process runs as root and the icecast2 account exists.
    if (::geteuid() == 0 && ::getpwnam("icecast2")) {
        security += "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
    }
    security += "</security>";
    // Both logs are set to "-", the server's standard error, which spawn() sends into icecast.log
    // in the same folder.
    std::ofstream(folder_ / "icecast.xml")
        << "<icecast>\n"
        << "  <limits><clients>20</clients><sources>2</sources><source-timeout>10</source-timeout>"
        << "<burst-size>65535</burst-size></limits>\n"
        << "  <authentication><source-password>" << sourcePassword_ << "</source-password>"
        << "<admin-user>admin</admin-user><admin-password>" << adminPassword_ << "</admin-password>"
        << "</authentication>\n"
        << "  <hostname>127.0.0.1</hostname>\n"
        << "  <listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
        << "  <fileserve>0</fileserve>\n"
        << "  <paths><basedir>/usr/share/icecast2</basedir><logdir>" << folder_.path().string() << "</logdir>"
        << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        << "  <logging><errorlog>-</errorlog><accesslog>-</accesslog><loglevel>2</loglevel></logging>\n"
        << "  " << security << "\n"
        << "</icecast>\n";
}

std::optional<std::string> IcecastServer::start(double realSeconds) {
    // When the server is already running, this returns success without doing anything.
    if (server_ > 0) return std::nullopt;
    if (port_ == 0) return "no free port";
    if (!succeeds({"icecast2", "-v"})) return "icecast2 is not installed";
    for (const char* element : {"shout2send", "lamemp3enc", "audiotestsrc"}) {
        if (!succeeds({"gst-inspect-1.0", "--exists", element})) {
            return std::string("the GStreamer element ") + element + " is missing";
        }
    }
    writeConfiguration();
    const auto log = folder_ / "icecast.log";
    server_ = spawn({"icecast2", "-c", (folder_ / "icecast.xml").string()}, log);
    if (server_ <= 0) return "icecast2 cannot be started";

    // One deadline covers both waits: with 10 s, if the server answers after 3 s, the source has
    // the remaining 7 s.
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(realSeconds);
    // end() skips a pid of -1, so this helper can run after either process has already been
    // cleared. The reason it returns is followed by at most 2000 characters of the server log.
    const auto failed = [&](const std::string& why) -> std::optional<std::string> {
        stop();
        std::ifstream in(log);
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return why + (output.empty() ? std::string() : ": " + output.substr(0, 2000));
    };
    // The server answers...
    for (;;) {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(1);
        client.set_basic_auth("admin", adminPassword_);
        // Any response counts as the server answering, whatever its status; only a failure to
        // connect or read keeps the loop waiting.
        if (client.Get("/admin/listmounts")) break;
        if (exited(server_)) {
            server_ = -1;
            return failed("icecast2 ended at start");
        }
        if (SteadyClock::now() > deadline) return failed("icecast2 did not answer");
        ::poll(nullptr, 0, 20);
    }
    // ...and the source is on the air. Its own titles stay off: the admin interface sets them.
    const std::string sink = "shout2send ip=127.0.0.1 port=" + std::to_string(port_) +
                             " password=" + sourcePassword_ + " mount=" + kMount + " send-title-info=false";
    // gst-launch-1.0 takes each element, property and "!" as a separate argument, so the sink
    // string is split on spaces below. The password has only letters and digits, so it stays one
    // token.
    std::vector<std::string> pipeline = {"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "wave=sine",
                                         "freq=440", "!", "audioconvert", "!", "lamemp3enc", "target=bitrate",
                                         "bitrate=64", "cbr=true", "!"};
    // The loop ends once begin passes the size: for "a b", the tokens are "a" and "b".
    for (std::size_t begin = 0, space; begin <= sink.size(); begin = space + 1) {
        space = sink.find(' ', begin);
        if (space == std::string::npos) space = sink.size();
        pipeline.push_back(sink.substr(begin, space - begin));
    }
    // The source has a log of its own in the folder, separate from the server's log that failed()
    // reads.
    source_ = spawn(pipeline, folder_ / "source.log");
    if (source_ <= 0) return failed("gst-launch-1.0 cannot be started");
    while (!mountIsOnAir()) {
        if (exited(source_)) {
            source_ = -1;
            return failed("the source ended before it was on the air");
        }
        if (SteadyClock::now() > deadline) return failed("the source did not come on the air");
        ::poll(nullptr, 0, 20);
    }
    return std::nullopt;
}

void IcecastServer::stop() {
    // The source is ended first and the server after it; each pid ends as -1.
    end(source_);
    end(server_);
}

bool IcecastServer::mountIsOnAir() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1);
    client.set_basic_auth("admin", adminPassword_);
    const auto answer = client.Get("/admin/listmounts");
    // The mount counts as on the air only when the listing answers 200 and names it as
    // mount="/tone.mp3".
    return answer && answer->status == 200 &&
           answer->body.find(std::string("mount=\"") + kMount + "\"") != std::string::npos;
}

bool IcecastServer::setTitle(std::string_view title) {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(2);
    client.set_basic_auth("admin", adminPassword_);
    // The title is percent-encoded into the query. The server took it only if it answered 200 with
    // <return>1</return> in its reply.
    const auto answer = client.Get(std::string("/admin/metadata?mount=") + kMount + "&mode=updinfo&charset=UTF-8&song=" +
                                   platform::percentEncoded(title));
    return answer && answer->status == 200 && answer->body.find("<return>1</return>") != std::string::npos;
}

}  // namespace testing_support
