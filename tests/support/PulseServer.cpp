/*
 * Runs a private PulseAudio daemon for the test program and drives it from outside with pactl and
 * paplay child processes. shared() starts one server on first use from a generated script with two
 * null sinks and role-based corking, points PULSE_SERVER at its socket, and deletes it in a gtest
 * environment's teardown. The other methods parse pactl's listing of sink inputs, block by block,
 * picking this process's streams by application.process.id to wait for, move or inspect them. Each
 * listing is a round trip to the daemon, and every wait is bounded by kCommandBound.
 */
#include "support/PulseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSink.h"

extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds the daemon's start, a single pactl run, and each waiting loop.
constexpr auto kCommandBound = std::chrono::seconds(10);

// Set by start() through shared() when the server cannot run; unavailableReason() returns it.
std::string reasonText;

// Spawns `arguments` with stdout into `out` (or /dev/null when -1) and stderr into `errors`.
pid_t spawn(const std::vector<std::string>& arguments, int out, const std::filesystem::path& errors) {
    // The argv pointers borrow the strings in arguments, which outlive the spawn call.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // stderr is appended, not truncated, so spawns that share one log keep earlier output.
    posix_spawn_file_actions_addopen(&actions, 2, errors.empty() ? "/dev/null" : errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    // The p form searches PATH, and passing environ lets the child inherit PULSE_SERVER and the
    // rest of this process's environment.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 on failure; callers test pid <= 0.
    return spawned == 0 ? pid : -1;
}

void endProcess(pid_t pid) {
    // A pid of 0 or -1 would signal whole process groups, so nonpositive pids, which mean nothing
    // was started, are ignored.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A WAV file of silence, 16-bit stereo at 44.1 kHz.
void writeSilence(const std::filesystem::path& path, double seconds) {
    // For 30 s: 30 × 44100 = 1,323,000 frames, at 4 bytes each (2 channels × 2 bytes) 5,292,000
    // data bytes.
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * 44100);
    const std::uint32_t bytes = frames * 4;
    std::ofstream file(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    // The RIFF size counts the 36 header bytes after this field plus the data.
    u32(36 + bytes);
    file.write("WAVEfmt ", 8);
    // fmt chunk of 16 bytes: PCM, 2 channels, 44100 Hz, byte rate 44100 × 4, block align 4, 16
    // bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    file.write("data", 4);
    u32(bytes);
    const std::string zeros(bytes, '\0');
    file.write(zeros.data(), zeros.size());
}

}  // namespace

// Ends the program's server when the tests are done.
struct ServerEnder : ::testing::Environment {
    explicit ServerEnder(PulseServer* s) : server(s) {}
    // Deleting the server ends the daemon and restores PULSE_SERVER at the end of the test
    // program.
    void TearDown() override { delete server; }
    PulseServer* server;
};

PulseServer* PulseServer::shared() {
    // Runs once; a failed start gives null to this and every later call, with the reason kept in
    // reasonText.
    static PulseServer* server = [] {
        auto* made = new PulseServer;
        if (!made->start(reasonText)) {
            delete made;
            return static_cast<PulseServer*>(nullptr);
        }
        // Stopped with the test program.
        ::testing::AddGlobalTestEnvironment(new ServerEnder(made));
        return made;
    }();
    return server;
}

const std::string& PulseServer::unavailableReason() { return reasonText; }

bool PulseServer::start(std::string& reason) {
    const auto runtime = folder_ / "run";
    std::filesystem::create_directories(runtime);
    // The runtime folder is made owner-only, its permissions replaced rather than added to.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const auto socket = runtime / "native";
    // The script opens the native socket with anonymous access in the runtime folder, adds sinks
    // "first" and "second", loads role-based corking and makes "first" the default.
    const auto script = folder_.write(
        "server.pa", "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() +
                         "\n"
                         "load-module module-null-sink sink_name=first sink_properties=device.description=\"First\\ "
                         "output\"\n"
                         "load-module module-null-sink sink_name=second sink_properties=device.description="
                         "\"Second\\ output\"\n"
                         "load-module module-role-cork\n"
                         "set-default-sink first\n");
    silence_ = folder_ / "silence.wav";
    writeSilence(silence_, 30);

    const std::string home = folder_.path().string();
    // env points every home, config and runtime path into the temp folder and disables the session
    // bus, so the daemon touches nothing of the user's; -n skips the default script and -F runs
    // this one.
    const std::vector<std::string> arguments = {
        "env",
        "HOME=" + home,
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_CONFIG_HOME=" + home,
        "PULSE_RUNTIME_PATH=" + runtime.string(),
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--disallow-module-loading=no",
        "--log-target=stderr",
        "-F",
        script.string(),
    };
    // pulseaudio counts as installed when /usr/bin has it or the shell finds it on PATH.
    if (::access("/usr/bin/pulseaudio", X_OK) != 0 && std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
        reason = "pulseaudio is not installed (scripts/install-deps installs it)";
        return false;
    }
    pid_ = spawn(arguments, -1, folder_ / "server.log");
    if (pid_ <= 0) {
        reason = "pulseaudio cannot be started";
        return false;
    }
    address_ = "unix:" + socket.string();
    // The earlier PULSE_SERVER is kept so the destructor can put it back.
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        hadPreviousAddress_ = true;
        previousAddress_ = previous;
    }
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
    // Ready once it answers.
    const auto deadline = Clock::now() + kCommandBound;
    // Polls every 20 ms: a daemon that already ended fails the start with its log as the reason;
    // it is ready once its socket exists and pactl info exits 0.
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream log(folder_ / "server.log");
            std::stringstream text;
            text << log.rdbuf();
            reason = "pulseaudio ended at start: " + text.str();
            return false;
        }
        if (std::filesystem::exists(socket) && pactl({"info"}).status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reason = "pulseaudio did not answer within 10 s";
    return false;
}

PulseServer::~PulseServer() {
    endProcess(pid_);
    // PULSE_SERVER is restored when it had a value, and unset only when start() had set it.
    if (hadPreviousAddress_) {
        ::setenv("PULSE_SERVER", previousAddress_.c_str(), 1);
    } else if (!address_.empty()) {
        ::unsetenv("PULSE_SERVER");
    }
}

PulseServer::Result PulseServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"pactl", "--server=" + address_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int pipe[2];
    Result result;
    // O_CLOEXEC keeps both pipe ends out of the child except the write end duplicated onto its
    // stdout.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return result;
    // An empty errors path sends pactl's stderr to /dev/null.
    const pid_t pid = spawn(command, pipe[1], {});
    ::close(pipe[1]);
    if (pid <= 0) {
        ::close(pipe[0]);
        return result;
    }
    const auto deadline = Clock::now() + kCommandBound;
    pollfd fd{pipe[0], POLLIN, 0};
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1 ms so the poll never gets a zero or negative timeout; the loop ends on
        // timeout, error, or end of file once the child closes its stdout.
        if (::poll(&fd, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    // Its output is all in; it ends right after.
    int status = 0;
    // A child still running at the deadline is killed and reaped, and result is returned with no
    // status taken from it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A child ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::unique_ptr<PulseServer::Player> PulseServer::play(const std::string& role, double seconds) const {
    // One file per length, written once and reused: 2.5 s gives "silence-2.500000.wav".
    const auto file = folder_ / ("silence-" + std::to_string(seconds) + ".wav");
    if (!std::filesystem::exists(file)) writeSilence(file, seconds);
    const pid_t pid = spawn({"paplay", "--server=" + address_, "--property=media.role=" + role, file.string()}, -1, {});
    if (pid <= 0) return nullptr;
    return std::unique_ptr<Player>(new Player(pid));
}

// Sends SIGTERM to the processes owning streams of `role`, leaving out this process's own streams,
// then re-lists until none of them remain or the time runs out.
void PulseServer::endStreamsOf(const std::string& role) const {
    const std::string own = std::to_string(::getpid());
    const std::string wanted = "media.role = \"" + role + "\"";
    const std::string owner = "application.process.id = \"";
    // The processes of those streams, as pactl lists them.
    const auto players = [&] {
        std::vector<std::string> pids;
        std::string block;
        const auto flush = [&] {
            const auto at = block.find(owner);
            if (block.find(wanted) != std::string::npos && at != std::string::npos) {
                // Takes the text between the quotes: `application.process.id = "1234"` gives 1234.
                const auto pid = block.substr(at + owner.size(), block.find('"', at + owner.size()) - at - owner.size());
                if (pid != own) pids.push_back(pid);
            }
            block.clear();
        };
        std::istringstream lines(pactl({"list", "sink-inputs"}).output);
        std::string line;
        while (std::getline(lines, line)) {
            // A new "Sink Input #" line closes the previous block, which is checked before the new
            // one starts.
            if (line.rfind("Sink Input #", 0) == 0) flush();
            block += line + "\n";
        }
        flush();
        return pids;
    };
    for (const auto& pid : players()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    // Until the server has let go of them; each look is a round trip to it.
    const auto deadline = Clock::now() + kCommandBound;
    while (Clock::now() < deadline && !players().empty()) {
    }
}

PulseServer::Player::~Player() { stop(); }

// pid_ -1 makes later calls, the destructor's among them, do nothing.
void PulseServer::Player::stop() {
    endProcess(pid_);
    pid_ = -1;
}

// Succeeds when every stream of this process is on `sink`; each round maps a stream's sink index
// to its name through the short sink list.
std::string PulseServer::waitForOwnStreamsOn(const std::string& sink) const {
    const std::string pid = std::to_string(::getpid());
    const auto deadline = Clock::now() + kCommandBound;
    std::string found;
    while (Clock::now() < deadline) {
        found.clear();
        // Short lists name each stream's output by index; the long list gives its properties.
        const auto sinks = pactl({"list", "short", "sinks"}).output;
        const auto inputs = pactl({"list", "sink-inputs"}).output;
        std::istringstream lines(inputs);
        std::string line;
        std::string sinkIndex;
        while (std::getline(lines, line)) {
            // The text after "Sink: " is the index of the sink of the stream being read.
            if (const auto at = line.find("Sink: "); at != std::string::npos) sinkIndex = line.substr(at + 6);
            if (line.find("application.process.id = \"" + pid + "\"") != std::string::npos) {
                std::istringstream rows(sinks);
                std::string row;
                while (std::getline(rows, row)) {
                    std::istringstream fields(row);
                    std::string index;
                    std::string name;
                    fields >> index >> name;
                    if (index == sinkIndex) found = name;
                }
                // The first own stream on another sink ends the round, and the round is retried
                // after 20 ms.
                if (found != sink) break;
            }
        }
        if (found == sink) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout, the sink of the last own stream looked at, or empty when this process had none.
    return found;
}

std::string PulseServer::ownStreamProperties() const {
    const std::string pid = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    std::string result;
    std::string block;
    std::istringstream lines(pactl({"list", "sink-inputs"}).output);
    std::string line;
    const auto flush = [&] {
        if (block.find(pid) != std::string::npos) result += block;
        block.clear();
    };
    while (std::getline(lines, line)) {
        if (line.rfind("Sink Input #", 0) == 0) flush();
        block += line + "\n";
    }
    flush();
    return result;
}

std::unique_ptr<PulseServer::Receiver> PulseServer::addReceiver(const std::string& description) const {
    std::string name = "raop_client.";
    // Non-alphanumerics become underscores and letters lower case: "Living Room" gives
    // "raop_client.living_room".
    for (const char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    const auto result = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                               "sink_properties='device.description=\"" + description +
                                   "\" raop.ip=192.0.2.7 raop.port=7000'"});
    // load-module prints the new module's index, which is trimmed of its trailing newline and kept
    // for unloading.
    if (result.status != 0) return nullptr;
    std::string module = result.output;
    while (!module.empty() && std::isspace(static_cast<unsigned char>(module.back()))) module.pop_back();
    return std::unique_ptr<Receiver>(new Receiver(*this, name, module));
}

// Unloading the module removes the sink.
PulseServer::Receiver::~Receiver() { server_.pactl({"unload-module", module_}); }

void PulseServer::moveOwnStreamsTo(const std::string& sink, bool playersOnly) const {
    std::istringstream lines(ownStreamProperties());
    std::string line;
    std::vector<std::string> streams;
    while (std::getline(lines, line)) {
        if (line.rfind("Sink Input #", 0) == 0) {
            // The text after the 12 characters of "Sink Input #" is the stream's index.
            streams.push_back(line.substr(12));
        } else if (playersOnly && line.find("media.name = \"Vemora\"") != std::string::npos && !streams.empty()) {
            // With playersOnly, a stream whose media.name matches drops out again, since it is the
            // last one pushed.
            streams.pop_back();
        }
    }
    for (const auto& stream : streams) pactl({"move-sink-input", stream, sink});
}

bool PulseServer::waitUntilOwnStreamsRun() const {
    const auto deadline = Clock::now() + kCommandBound;
    while (Clock::now() < deadline) {
        const auto streams = ownStreamProperties();
        // True once this process has at least one stream and none of its streams is corked.
        if (!streams.empty() && streams.find("Corked: yes") == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool PulseServer::waitUntilSessionStreamHeld() const {
    const auto deadline = Clock::now() + kCommandBound;
    // Each look is a round trip to the server.
    while (Clock::now() < deadline) {
        std::istringstream lines(ownStreamProperties());
        std::string line;
        bool corked = false;
        while (std::getline(lines, line)) {
            // The flag is reset at each block, so a match needs the same stream's Corked line
            // before its media.name.
            if (line.rfind("Sink Input #", 0) == 0) corked = false;
            if (line.find("Corked: yes") != std::string::npos) corked = true;
            if (corked && line.find("media.name = \"Vemora\"") != std::string::npos) return true;
        }
    }
    return false;
}

// Gives this process a stream of its own on the server: a live silent test source into the
// platform's audio sink, kept playing until the OwnStream is destroyed.
std::unique_ptr<PulseServer::OwnStream> PulseServer::playOwnStream() {
    if (!platform::ensureGStreamer()) return nullptr;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* sink = platform::makeAudioSink();
    if (!pipeline || !source || !sink) {
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    g_object_set(source, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    if (!gst_element_link(source, sink) || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // A failed link or start brings the pipeline back to NULL before it is released.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return nullptr;
    }
    auto stream = std::unique_ptr<OwnStream>(new OwnStream);
    // Kept untyped here; the destructor casts it back to a GstElement.
    stream->pipeline_ = pipeline;
    return stream;
}

PulseServer::OwnStream::~OwnStream() {
    // Null when nothing was started, and then there is nothing to release.
    if (!pipeline_) return;
    auto* pipeline = static_cast<GstElement*>(pipeline_);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

}  // namespace testing_support
