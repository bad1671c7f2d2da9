// The whole program as a listener meets it, against gst-play-1.0, and mpv and VLC where they are installed (left
// out otherwise), on the same loopback stream in the same run.
//
// The broadcaster is the demo one (vemora-demo-server on free ports: settings, channels and podcasts feeds, the
// live AAC streams; the podcasts feed held back, see Stage). Both programs play into a synchronised sink; where the time of the first audio counts, that
// sink is a tcpclientsink (sync=true) to a socket of this benchmark, so the first buffer the sink renders is the
// first byte that arrives here, timed the same way for both programs. mpv and VLC take no GStreamer sink: they write
// their decoded audio to a named pipe of this benchmark (mpv's "pcm" output, VLC's "afile"), and the first byte that
// arrives there is their first audio. Every start is a fresh process with a fresh profile (the GStreamer registry
// is shared and warmed first), runs alternate between the programs, and the medians count. VLC refuses to run as
// root: there it runs as nobody.
//
//   StartToFirstAudio  process start to the first audio: the app with its radio set to start by itself (the
//                      terms approved, the channel remembered, autostart asked for on its first command line),
//                      and `gst-play-1.0 <stream>`, `mpv <stream>`, `cvlc <stream>`; goal: the app at most
//                      0.10 x gst-play
//   TapToFirstAudio    in a fresh app that has settled on the radio page, the play command (as the play button
//                      posts it) to the first audio: the first play of the process, its plugins not yet loaded
//   StreamingMinute    every program plays the stream for 60 s at once, the app and gst-play into "fakesink
//                      sync=true", mpv and VLC into their null outputs: CPU seconds per minute (goal: the app at
//                      most 0.85 x gst-play), peak resident memory (goal: at most 0.6 x), and the wake-ups per
//                      second of the main thread and of the whole process (voluntary context switches)
//   IdleWakeUps        the app settled on the radio page with nothing playing, for 20 s: its wake-ups per second
//
// Options after the benchmark's own: none; VEMORA_BENCH_RUNS sets the number of starts of each (default 5).

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/Brief.h"
#include "support/RunBenchmarks.h"
#include "support/Scratch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProgramRun.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench_support::ScratchFolder;

// The spans measured (shorter in a brief run).
const double kStreamingSeconds = bench_support::fullOrBrief(60.0, 4.0);
const double kIdleSeconds = bench_support::fullOrBrief(20.0, 2.0);

int runs() {
    const char* value = std::getenv("VEMORA_BENCH_RUNS");
    return value ? std::max(1, std::atoi(value)) : bench_support::fullOrBrief(5, 1);
}

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A socket a tcpclientsink sends the audio to: the time its first byte arrives is the time of the first audio.
class FirstAudio {
public:
    FirstAudio() = default;
    ~FirstAudio() {
        if (connection_ >= 0) ::close(connection_);
    }
    FirstAudio(const FirstAudio&) = delete;
    FirstAudio& operator=(const FirstAudio&) = delete;

    std::string sink() const {
        return "tcpclientsink host=127.0.0.1 port=" + std::to_string(listener_.port) + " sync=true";
    }

    // The moment the first byte came, waiting at most `limit` seconds.
    std::optional<SteadyClock::time_point> wait(double limit) {
        const auto deadline =
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limit));
        const auto left = [&] { return std::max(0, static_cast<int>(seconds(deadline - SteadyClock::now()) * 1000)); };
        while (connection_ < 0) {
            pollfd p{listener_.fd, POLLIN, 0};
            if (::poll(&p, 1, left()) <= 0) return std::nullopt;
            connection_ = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        for (;;) {
            pollfd p{connection_, POLLIN, 0};
            if (::poll(&p, 1, left()) <= 0) return std::nullopt;
            char byte[4096];
            const auto n = ::recv(connection_, byte, sizeof byte, 0);
            if (n > 0) return SteadyClock::now();
            if (n == 0) return std::nullopt;
        }
    }

private:
    bench_support::LoopbackListener listener_{4};
    int connection_ = -1;
};

// A named pipe mpv or VLC writes its decoded audio to: the time its first byte arrives is the time of the first
// audio. Held open for reading and writing here, so the player's open never waits and no end is ever seen.
class PipedFirstAudio {
public:
    explicit PipedFirstAudio(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0666) == 0) {
            ::chmod(path.c_str(), 0666);
            fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~PipedFirstAudio() {
        if (fd_ >= 0) ::close(fd_);
    }
    PipedFirstAudio(const PipedFirstAudio&) = delete;
    PipedFirstAudio& operator=(const PipedFirstAudio&) = delete;

    const fs::path& path() const { return path_; }

    std::optional<SteadyClock::time_point> wait(double limit) {
        if (fd_ < 0) return std::nullopt;
        const auto deadline =
            SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(limit));
        for (;;) {
            const int left = std::max(0, static_cast<int>(seconds(deadline - SteadyClock::now()) * 1000));
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) return std::nullopt;
            char bytes[4096];
            if (::read(fd_, bytes, sizeof bytes) > 0) return SteadyClock::now();
        }
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// The other players, each where it is installed.
enum class Player { gstPlay, mpv, vlc };
constexpr Player kPlayers[] = {Player::gstPlay, Player::mpv, Player::vlc};

const char* nameOf(Player player) {
    switch (player) {
        case Player::gstPlay: return "gst-play";
        case Player::mpv: return "mpv";
        case Player::vlc: return "vlc";
    }
    return "";
}

// The program's path, found on PATH; empty when it is not installed.
std::string programOf(Player player) {
    const std::string name = player == Player::gstPlay ? "gst-play-1.0" : player == Player::mpv ? "mpv" : "cvlc";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::vector<Player> installedPlayers() {
    std::vector<Player> players;
    for (const Player player : kPlayers) {
        if (!programOf(player).empty()) players.push_back(player);
    }
    return players;
}

// What /proc says about a process.
struct ProcessFigures {
    double cpuSeconds = 0;
    double peakResidentMB = 0;
    long mainSwitches = 0;
    long allSwitches = 0;
    // Voluntary switches by thread name.
    std::map<std::string, long> threadSwitches;
};

long switchesIn(const fs::path& status) {
    std::ifstream in(status);
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
    }
    return total;
}

ProcessFigures figuresOf(pid_t pid) {
    ProcessFigures figures;
    const fs::path proc = "/proc/" + std::to_string(pid);
    {
        std::ifstream stat(proc / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            long ticks = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14 || i == 15) ticks += std::stol(field);
            }
            figures.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    {
        std::ifstream status(proc / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmHWM:")) figures.peakResidentMB = std::stod(line.substr(6)) / 1024.0;
        }
    }
    figures.mainSwitches = switchesIn(proc / "status");
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        const long switches = switchesIn(task.path() / "status");
        figures.allSwitches += switches;
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        figures.threadSwitches[name] += switches;
    }
    return figures;
}

// Wake-ups per second of each named thread between two looks (threads gone by the second look are left out).
std::map<std::string, double> threadRates(const ProcessFigures& before, const ProcessFigures& after, double span) {
    std::map<std::string, double> rates;
    for (const auto& [name, switches] : after.threadSwitches) {
        const auto earlier = before.threadSwitches.find(name);
        const long start = earlier == before.threadSwitches.end() ? 0 : earlier->second;
        rates[name] = static_cast<double>(switches - start) / span;
    }
    return rates;
}

// Where a process's resident memory is, by kind of mapping, in MB (from /proc/PID/smaps).
std::vector<std::pair<std::string, double>> residentBreakdown(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, double> kinds;
    std::string line, kind = "other";
    // The allocator's heaps of worker threads are anonymous mappings that start on a 64 MiB boundary; other
    // anonymous mappings are blocks of 128 KiB and more (decoded pictures, large buffers) and thread stacks.
    const auto anonymousKind = [](const std::string& range) -> std::string {
        const unsigned long long start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        if (start % (64ULL << 20) == 0) return "anonymous: worker threads' heaps";
        return "anonymous: large blocks (pictures, buffers), stacks";
    };
    // Mapped files by what the program needs them for; a library goes to the first group one of whose name
    // parts it contains (the libraries each of those loads with it included).
    static const std::pair<const char*, std::vector<const char*>> groups[] = {
        {"GStreamer, its plug-ins and codecs",
         {"gstreamer-1.0/", "libgst", "liborc", "libfaad", "libmpg123", "libdw", "libelf", "libunwind", "libav",
          "libsw"}},
        {"libcurl with its TLS and sign-in libraries",
         {"libcurl", "libssl", "libcrypto", "libgnutls", "libp11", "libnettle", "libhogweed", "libgmp", "libtasn1",
          "librtmp", "libssh2", "libkrb5", "libk5crypto", "libgssapi", "libcom_err", "libkeyutils", "libldap",
          "liblber", "libsasl", "libnghttp2", "libidn2", "libpsl", "libbrotli", "libresolv", "libzstd"}},
        {"the sound server's client (libpulse, libsndfile)",
         {"pulse", "libsndfile", "libFLAC", "libvorbis", "libopus", "libogg", "libmp3lame", "libsystemd",
          "liblz4", "libgcrypt", "libgpg-error", "libcap", "libasyncns", "libasound", "libsamplerate"}},
        {"text and drawing (Pango, Cairo, fonts)",
         {"fonts", "fontconfig", "pango", "cairo", "harfbuzz", "freetype", "pixman", "fribidi", "libthai",
          "libdatrie", "graphite", "libpng", "libjpeg", "libexpat", "libbz2"}},
        {"window libraries (SDL, X11, Wayland)",
         {"SDL", "libX", "libxcb", "wayland", "xkbcommon", "libdecor", "libgbm", "libdrm"}},
        {"GLib and GIO",
         {"libglib", "libgio", "libgobject", "libgmodule", "libffi", "libpcre", "libmount", "libblkid", "libselinux",
          "libz.so"}},
        {"C and C++ run-time", {"libc.so", "libstdc++", "libm.so", "libgcc", "ld-linux", "libpthread", "gconv", "locale"}},
        {"SQLite", {"libsqlite"}},
    };
    const auto kindOf = [](const std::string& path) -> std::string {
        if (path == "[heap]") return "anonymous: main thread's heap";
        if (path.starts_with("[")) return "kernel-made " + path;
        for (const auto& [group, parts] : groups) {
            for (const char* part : parts) {
                if (path.find(part) != std::string::npos) return group;
            }
        }
        if (path.find(".so") != std::string::npos) return "other libraries";
        if (path.find(VEMORA_PROGRAM) != std::string::npos) return "the program";
        return "other files";
    };
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode path"
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, path);
            path.erase(0, path.find_first_not_of(' '));
            kind = path.empty() ? anonymousKind(range) : kindOf(path);
        } else if (line.starts_with("Rss:")) {
            kinds[kind] += std::stod(line.substr(4)) / 1024.0;
        }
    }
    std::vector<std::pair<std::string, double>> sorted(kinds.begin(), kinds.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

// The demo broadcaster for the whole run, and the GStreamer registry both programs share.
//
// Its podcasts feed is held back: the settings name a socket of this benchmark that takes the request and never
// answers. Until the podcasts feed has answered, the start-up sequence sets the remembered channel, with the
// autostart asked for, when the channels feed has come; a podcasts feed that answers at once on the loopback can
// make the app count as ready before that, and the remembered channel (with the autostart) is then passed over.
struct Stage {
    ScratchFolder folder;
    bench_support::LoopbackListener heldBack{64};
    e2e::Broadcaster broadcaster;
    fs::path config;
    fs::path registry;

    Stage() {
        config = folder / "deployment.json";
        registry = folder / "gst-registry.bin";
        const fs::path feeds = folder / "feeds";
        fs::copy(VEMORA_DEMO_FEEDS, feeds, fs::copy_options::recursive);
        if (auto settings = platform::parseJson(e2e::readFile(feeds / "settings.json"))) {
            (*settings)["feedUrls"]["podcasts"] =
                "http://127.0.0.1:" + std::to_string(heldBack.port) + "/feeds/podcasts.json";
            std::ofstream(feeds / "settings.json") << settings->dump(2);
        }
        broadcaster = e2e::startBroadcaster(folder.path(), feeds, config, platform::Json::object());
    }

    bool ready() const { return broadcaster.server != nullptr; }

    // The stream the app plays for the demo's first channel on a fast connection ("medium").
    std::string streamUrl() const {
        return "http://127.0.0.1:" + std::to_string(broadcaster.base) + "/streams/vemora-medium.aac";
    }

    static Stage& shared() {
        static Stage* stage = new Stage;
        return *stage;
    }
};

// One profile of the app: its own folders, the terms approved and the first channel remembered.
struct Profile {
    ScratchFolder folder;

    Profile() {
        for (const char* name : {"home", "config/vemora", "data", "cache", "run"}) {
            fs::create_directories(folder / name);
        }
        fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(folder / "config/vemora/UserDefaults.json") << R"({"version": 1, "values": {
            "disclaimerApproved": {"bool": true},
            "setting-channel": {"bool": true}, "setting-channelid": {"int": 1}}})";
    }

    std::vector<std::string> environment(const std::string& sink) const {
        return {"HOME=" + (folder / "home").string(),
                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                "XDG_DATA_HOME=" + (folder / "data").string(),
                "XDG_CACHE_HOME=" + (folder / "cache").string(),
                "XDG_RUNTIME_DIR=" + (folder / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=disabled:",
                "GST_REGISTRY=" + Stage::shared().registry.string(),
                "VEMORA_AUDIO_SINK=" + sink};
    }
};

std::unique_ptr<e2e::Child> startApp(const Profile& profile, const std::string& sink) {
    return std::make_unique<e2e::Child>(
        std::vector<std::string>{VEMORA_PROGRAM, "--headless", "--automation", "--config",
                                 Stage::shared().config.string()},
        profile.environment(sink), std::nullopt, profile.folder / "app.err");
}

std::unique_ptr<e2e::Child> startGstPlay(const Profile& profile, const std::string& sink) {
    return std::make_unique<e2e::Child>(
        std::vector<std::string>{programOf(Player::gstPlay), "--no-interactive", "-q", "--audiosink", sink,
                                 Stage::shared().streamUrl()},
        profile.environment(sink), profile.folder / "gst-play.out", profile.folder / "gst-play.err");
}

// mpv or VLC playing the stream, its audio into `pipe` (nothing: into its null output, in real time).
std::unique_ptr<e2e::Child> startOther(Player player, const Profile& profile, const PipedFirstAudio* pipe) {
    std::vector<std::string> arguments;
    if (player == Player::mpv) {
        arguments = {programOf(player), "--no-video", "--no-config", "--really-quiet", "--no-terminal"};
        if (pipe) {
            arguments.insert(arguments.end(), {"--ao=pcm", "--ao-pcm-waveheader=no", "--ao-pcm-file=" + pipe->path().string()});
        } else {
            arguments.push_back("--ao=null");
        }
    } else {
        // VLC refuses to run as root; there it runs as nobody, in a profile anyone may write to.
        if (::geteuid() == 0) {
            arguments = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            std::error_code ignored;
            for (const auto& folder : {profile.folder.path(), profile.folder / "home"}) {
                fs::permissions(folder, fs::perms::all, fs::perm_options::replace, ignored);
            }
        }
        arguments.insert(arguments.end(), {programOf(player), "-q", "--no-video", "-I", "dummy"});
        if (pipe) {
            arguments.insert(arguments.end(), {"--aout=afile", "--no-audiofile-wav", "--audiofile-file=" + pipe->path().string()});
        } else {
            arguments.push_back("--aout=adummy");
        }
    }
    arguments.push_back(Stage::shared().streamUrl());
    return std::make_unique<e2e::Child>(arguments, profile.environment("fakesink sync=true"),
                                        profile.folder / (std::string(nameOf(player)) + ".out"),
                                        profile.folder / (std::string(nameOf(player)) + ".err"));
}

// Waits, at most `limit` seconds, for the app's radio page.
bool radioPageShows(e2e::Child& app, double limit) {
    return e2e::eventually(
        [&] {
            const auto dump = app.ask("dump", 5);
            return dump && dump->find("\"playbackButton\"") != std::string::npos &&
                   dump->find("\"approveButton\"") == std::string::npos;
        },
        limit);
}

struct Results {
    double appStart = 0, gstPlayStart = 0, appTap = 0;
    ProcessFigures app, gstPlay;
    double appWakeMain = 0, appWakeAll = 0, gstWakeMain = 0, gstWakeAll = 0;
    // mpv and VLC, where installed: start to first audio, and their figures while streaming.
    std::map<Player, double> otherStart;
    std::map<Player, ProcessFigures> other;
    double idleWakeMain = 0, idleWakeAll = 0;
    bool streamed = false;
    std::vector<std::pair<std::string, double>> streamingMemory, idleMemory;
    std::map<std::string, double> streamingThreads, idleThreads;
};
Results results;

bool stageReady(benchmark::State& state) {
    if (Stage::shared().ready()) return true;
    state.SkipWithError("the demo broadcaster did not start");
    return false;
}

// One untimed start of each, so that both find the plugin registry built.
void warmRegistry() {
    static bool warmed = false;
    if (warmed) return;
    warmed = true;
    Profile profile;
    FirstAudio audio;
    auto player = startGstPlay(profile, audio.sink());
    audio.wait(20);
}

// Seconds from a fresh start of mpv or VLC to its first audio; nothing when none came within 20 s.
std::optional<double> otherStartToFirstAudio(Player player) {
    Profile profile;
    PipedFirstAudio audio(profile.folder / "audio.pipe");
    const auto start = SteadyClock::now();
    auto process = startOther(player, profile, &audio);
    const auto first = audio.wait(20);
    if (!first) return std::nullopt;
    return seconds(*first - start);
}

// Seconds from a fresh start of the app (with the autostart asked for) or of gst-play-1.0 to its first audio;
// nothing when none came within 20 s.
std::optional<double> startToFirstAudio(bool theApp) {
    Profile profile;
    FirstAudio audio;
    const auto start = SteadyClock::now();
    auto process = theApp ? startApp(profile, audio.sink()) : startGstPlay(profile, audio.sink());
    if (theApp) process->ask(R"(post updateAutostartRadioFlag {"autostart":true})", 10);
    const auto first = audio.wait(20);
    if (!first) return std::nullopt;
    return seconds(*first - start);
}

void StartToFirstAudio(benchmark::State& state) {
    if (!stageReady(state)) return;
    warmRegistry();
    for (auto _ : state) {
        std::vector<double> app, gstPlay;
        std::map<Player, std::vector<double>> others;
        for (int run = 0; run < runs(); ++run) {
            const auto appTime = startToFirstAudio(true);
            const auto gstPlayTime = startToFirstAudio(false);
            if (!appTime || !gstPlayTime) {
                state.SkipWithError(appTime ? "gst-play-1.0 played nothing" : "the app played nothing");
                return;
            }
            app.push_back(*appTime);
            gstPlay.push_back(*gstPlayTime);
            for (const Player player : installedPlayers()) {
                if (player == Player::gstPlay) continue;
                // A player that plays nothing is left out of the figures, not the run.
                if (const auto time = otherStartToFirstAudio(player)) others[player].push_back(*time);
            }
        }
        results.appStart = median(app);
        results.gstPlayStart = median(gstPlay);
        for (const auto& [player, times] : others) results.otherStart[player] = median(times);
        state.SetIterationTime(results.appStart);
    }
    state.counters["app_s"] = results.appStart;
    state.counters["gst_play_s"] = results.gstPlayStart;
    for (const auto& [player, time] : results.otherStart) state.counters[std::string(nameOf(player)) + "_s"] = time;
    state.counters["ratio"] = results.gstPlayStart > 0 ? results.appStart / results.gstPlayStart : 0;
}
BENCHMARK(StartToFirstAudio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void TapToFirstAudio(benchmark::State& state) {
    if (!stageReady(state)) return;
    warmRegistry();
    for (auto _ : state) {
        std::vector<double> taps;
        for (int run = 0; run < runs(); ++run) {
            Profile profile;
            FirstAudio audio;
            auto process = startApp(profile, audio.sink());
            if (!radioPageShows(*process, 20)) {
                state.SkipWithError("the app did not show its radio page");
                return;
            }
            // Settled: what start-up does beside the splash has had its time.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto start = SteadyClock::now();
            process->ask(R"(post updateAutostartRadioFlag {"autostart":true})", 10);
            process->ask("post playRadio", 10);
            const auto first = audio.wait(20);
            if (!first) {
                state.SkipWithError("the app played nothing after the tap");
                return;
            }
            taps.push_back(seconds(*first - start));
        }
        results.appTap = median(taps);
        state.SetIterationTime(results.appTap);
    }
    state.counters["app_s"] = results.appTap;
}
BENCHMARK(TapToFirstAudio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void StreamingMinute(benchmark::State& state) {
    if (!stageReady(state)) return;
    warmRegistry();
    const std::string sink = "fakesink sync=true";
    for (auto _ : state) {
        Profile appProfile, gstProfile;
        auto app = startApp(appProfile, sink);
        app->ask(R"(post updateAutostartRadioFlag {"autostart":true})", 10);
        auto gstPlay = startGstPlay(gstProfile, sink);
        std::map<Player, std::pair<std::unique_ptr<Profile>, std::unique_ptr<e2e::Child>>> others;
        for (const Player player : installedPlayers()) {
            if (player == Player::gstPlay) continue;
            auto profile = std::make_unique<Profile>();
            auto process = startOther(player, *profile, nullptr);
            others[player] = {std::move(profile), std::move(process)};
        }
        // All play by then (each starts in well under this).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const auto appBefore = figuresOf(app->pid());
        const auto gstBefore = figuresOf(gstPlay->pid());
        std::map<Player, ProcessFigures> othersBefore;
        for (const auto& [player, run] : others) othersBefore[player] = figuresOf(run.second->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kStreamingSeconds));
        const auto appAfter = figuresOf(app->pid());
        const auto gstAfter = figuresOf(gstPlay->pid());
        for (const auto& [player, run] : others) {
            if (!run.second->running()) continue;
            auto after = figuresOf(run.second->pid());
            after.cpuSeconds = (after.cpuSeconds - othersBefore[player].cpuSeconds) * 60.0 / kStreamingSeconds;
            results.other[player] = after;
        }
        results.streamingMemory = residentBreakdown(app->pid());
        results.streamingThreads = threadRates(appBefore, appAfter, kStreamingSeconds);
        if (!app->running() || !gstPlay->running()) {
            state.SkipWithError("a program ended while streaming");
            return;
        }
        const double perMinute = 60.0 / kStreamingSeconds;
        results.app.cpuSeconds = (appAfter.cpuSeconds - appBefore.cpuSeconds) * perMinute;
        results.app.peakResidentMB = appAfter.peakResidentMB;
        results.gstPlay.cpuSeconds = (gstAfter.cpuSeconds - gstBefore.cpuSeconds) * perMinute;
        results.gstPlay.peakResidentMB = gstAfter.peakResidentMB;
        results.appWakeMain = static_cast<double>(appAfter.mainSwitches - appBefore.mainSwitches) / kStreamingSeconds;
        results.appWakeAll = static_cast<double>(appAfter.allSwitches - appBefore.allSwitches) / kStreamingSeconds;
        results.gstWakeMain = static_cast<double>(gstAfter.mainSwitches - gstBefore.mainSwitches) / kStreamingSeconds;
        results.gstWakeAll = static_cast<double>(gstAfter.allSwitches - gstBefore.allSwitches) / kStreamingSeconds;
        results.streamed = true;
        state.SetIterationTime(results.app.cpuSeconds);
    }
    state.counters["app_cpu_s_per_min"] = results.app.cpuSeconds;
    state.counters["gst_play_cpu_s_per_min"] = results.gstPlay.cpuSeconds;
    state.counters["app_peak_MB"] = results.app.peakResidentMB;
    state.counters["gst_play_peak_MB"] = results.gstPlay.peakResidentMB;
    state.counters["app_main_wakeups_per_s"] = results.appWakeMain;
    state.counters["app_wakeups_per_s"] = results.appWakeAll;
    state.counters["gst_play_wakeups_per_s"] = results.gstWakeAll;
    for (const auto& [player, figures] : results.other) {
        state.counters[std::string(nameOf(player)) + "_cpu_s_per_min"] = figures.cpuSeconds;
        state.counters[std::string(nameOf(player)) + "_peak_MB"] = figures.peakResidentMB;
    }
}
BENCHMARK(StreamingMinute)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleWakeUps(benchmark::State& state) {
    if (!stageReady(state)) return;
    for (auto _ : state) {
        Profile profile;
        auto app = startApp(profile, "fakesink sync=true");
        if (!radioPageShows(*app, 20)) {
            state.SkipWithError("the app did not show its radio page");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto before = figuresOf(app->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        const auto after = figuresOf(app->pid());
        results.idleMemory = residentBreakdown(app->pid());
        results.idleThreads = threadRates(before, after, kIdleSeconds);
        state.counters["resident_MB"] = [&] {
            double total = 0;
            for (const auto& [kind, mb] : results.idleMemory) total += mb;
            return total;
        }();
        results.idleWakeMain = static_cast<double>(after.mainSwitches - before.mainSwitches) / kIdleSeconds;
        results.idleWakeAll = static_cast<double>(after.allSwitches - before.allSwitches) / kIdleSeconds;
        state.SetIterationTime((after.cpuSeconds - before.cpuSeconds) * 60.0 / kIdleSeconds);
    }
    state.counters["main_wakeups_per_s"] = results.idleWakeMain;
    state.counters["wakeups_per_s"] = results.idleWakeAll;
}
BENCHMARK(IdleWakeUps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_support::BaselineReporter reporter("StartToFirstAudio", [](const std::string&, double, double) {});
    const int status = bench_support::runBenchmarks(argc, argv, reporter);
    const auto ratio = [](double app, double anchor) { return anchor > 0 ? app / anchor : 0.0; };
    std::printf("\n%-34s %12s %12s %8s %s\n", "", "app", "gst-play", "ratio", "goal");
    if (results.appStart > 0) {
        std::printf("%-34s %11.3fs %11.3fs %8.3f %s\n", "process start to first audio", results.appStart,
                    results.gstPlayStart, ratio(results.appStart, results.gstPlayStart), "at most 0.10");
    }
    if (results.appTap > 0) {
        std::printf("%-34s %11.3fs %12s\n", "tap to first audio (fresh process)", results.appTap, "-");
    }
    if (results.streamed) {
        std::printf("%-34s %11.2fs %11.2fs %8.3f %s\n", "CPU per minute while streaming", results.app.cpuSeconds,
                    results.gstPlay.cpuSeconds, ratio(results.app.cpuSeconds, results.gstPlay.cpuSeconds),
                    "at most 0.85");
        std::printf("%-34s %10.1fMB %10.1fMB %8.3f %s\n", "peak memory while streaming",
                    results.app.peakResidentMB, results.gstPlay.peakResidentMB,
                    ratio(results.app.peakResidentMB, results.gstPlay.peakResidentMB), "at most 0.6");
        std::printf("%-34s %11.1f/s %10.1f/s\n", "wake-ups, main thread", results.appWakeMain, results.gstWakeMain);
        std::printf("%-34s %11.1f/s %10.1f/s\n", "wake-ups, all threads", results.appWakeAll, results.gstWakeAll);
    }
    // The app against mpv and VLC, where they were installed.
    for (const Player player : {Player::mpv, Player::vlc}) {
        const auto start = results.otherStart.find(player);
        const auto streaming = results.other.find(player);
        if (start == results.otherStart.end() && streaming == results.other.end()) {
            std::printf("%-34s not installed (or it played nothing): left out\n", nameOf(player));
            continue;
        }
        const std::string name = nameOf(player);
        if (start != results.otherStart.end() && results.appStart > 0) {
            std::printf("%-34s %11.3fs %11.3fs %8.3f\n", ("start to first audio, app/" + name).c_str(), results.appStart,
                        start->second, ratio(results.appStart, start->second));
        }
        if (streaming != results.other.end() && results.streamed) {
            std::printf("%-34s %11.2fs %11.2fs %8.3f\n", ("CPU per minute, app/" + name).c_str(),
                        results.app.cpuSeconds, streaming->second.cpuSeconds,
                        ratio(results.app.cpuSeconds, streaming->second.cpuSeconds));
            std::printf("%-34s %10.1fMB %10.1fMB %8.3f\n", ("peak memory, app/" + name).c_str(),
                        results.app.peakResidentMB, streaming->second.peakResidentMB,
                        ratio(results.app.peakResidentMB, streaming->second.peakResidentMB));
        }
    }
    if (results.idleWakeAll > 0 || results.idleWakeMain > 0) {
        std::printf("%-34s %11.1f/s (main thread), %.1f/s (all threads)\n", "wake-ups, nothing playing",
                    results.idleWakeMain, results.idleWakeAll);
    }
    const auto printMemory = [](const char* title, const std::vector<std::pair<std::string, double>>& kinds) {
        if (kinds.empty()) return;
        double total = 0;
        for (const auto& [kind, mb] : kinds) total += mb;
        std::printf("\nThe app's resident memory %s: %.1f MB\n", title, total);
        for (const auto& [kind, mb] : kinds) {
            if (mb >= 0.5) std::printf("  %-52s %7.1f MB %5.1f%%\n", kind.c_str(), mb, 100 * mb / total);
        }
    };
    const auto printThreads = [](const char* title, const std::map<std::string, double>& threads) {
        if (threads.empty()) return;
        std::printf("\nThe app's wake-ups per second by thread %s:\n", title);
        for (const auto& [name, rate] : threads) {
            if (rate >= 0.05) std::printf("  %-24s %8.1f/s\n", name.c_str(), rate);
        }
    };
    printThreads("while streaming", results.streamingThreads);
    printThreads("with nothing playing", results.idleThreads);
    printMemory("at the end of the streaming minute", results.streamingMemory);
    printMemory("with nothing playing", results.idleMemory);
    return status;
}
