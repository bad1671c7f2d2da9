// The live stream player against GStreamer's own playbin on the same loopback stream.
//
//   CopyReads          the baseline of the reading speed: the recorded stream copied read by read (16 KiB, as
//                      libcurl hands it over) into the audio buffer
//   DemuxAndParse      the same reads through the ICY demuxer, every metadata block read into its dictionary;
//                      target: above 500 MB/s
//   PlaybinToPlaying   `gst-launch-1.0 -m playbin uri=<stream> audio-sink="fakesink sync=true"`: from the moment
//                      it sets its pipeline going to its PLAYING message (its start-up and plugin registry are
//                      left out); the median of 7 runs
//   PlayerToPlaying    the stream player's play() to its playing state on the same stream, same sink; the median
//                      of 7 runs; target: no slower than playbin
//   PlayerToFirstAudio the stream player's play() to its first decoded buffer leaving the pipeline: the sink is a
//                      tcpclientsink (sync=false) to a loopback socket of this benchmark, whose first byte is that
//                      buffer; the median of 7 runs (the start path of a listener's tap, without the app)
//   PlaybinCpu, PlayerCpu
//                      CPU seconds per minute of playback, measured over 10 s once both play: playbin's process,
//                      and this process without the stream server's threads; target: the player no more than
//                      playbin. PlayerCpu also counts how often the player's own thread woke (its voluntary
//                      context switches per second); target: a few a second, at most 8, with the stream's first
//                      second queued; and the pipeline's decoding thread, which hands the sink pieces of 100 ms:
//                      target: at most 15 a second
//   PlayerMemoryRealTime, PlayerMemoryFast
//                      the process's peak resident memory (MB, shown in the time column) while the player plays
//                      the stream for 30 s, served at its bit rate and at 20 times its bit rate; with the most
//                      audio the player queued at once; target: the fast stream's peak under 1.5 times the
//                      real-time one's
//
// The stream: tests/fixtures/audio/tone.mp3 (64 kbit/s, stated in icy-br as broadcasters do) over and over, with a
// metadata block every 16000 bytes, served from 127.0.0.1 at its bit rate after a first second at once. The
// ratios are printed at the end.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/MainLoop.h"
#include "support/RunBenchmarks.h"
#include "support/Scratch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/media/IcyDemuxer.h"
#include "platform/media/StreamPlayer.h"
#include "tests/support/standins/IcyStreamWriter.h"
#include "SourcePaths.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using testing_support::IcyStreamWriter;
using testing_support::paddedIcyBlock;

constexpr std::size_t kMetaInterval = 16000;
constexpr std::size_t kBytesPerSecond = 8000;  // 64 kbit/s
constexpr std::size_t kReadSize = 16 * 1024;
constexpr int kStartRuns = 7;
constexpr double kCpuSeconds = 10.0;
constexpr double kMemorySeconds = 30.0;
// How much faster than real time "/fast" is served.
constexpr std::size_t kFastSpeed = 20;

const std::string& toneLoop() {
    static const std::string bytes = [] {
        std::ifstream file(std::string(VEMORA_FIXTURES) + "/audio/tone.mp3", std::ios::binary);
        if (!file) throw std::runtime_error("missing fixture audio/tone.mp3");
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }();
    return bytes;
}

const std::string& metadataBlock() {
    static const std::string block = paddedIcyBlock(
        "StreamTitle='';StreamUrl='{\"metaContentId\":48213,\"title\":\"Morning show\",\"artist\":\"Vemora Radio\","
        "\"imageUrl\":\"https://img.example/onair/48213.jpg\",\"url\":\"https://radio.example/onair/48213\"}';");
    return block;
}

// 16 MB of the stream as the network brings it.
const std::string& recordedStream() {
    static const std::string bytes = [] {
        std::string wire;
        IcyStreamWriter writer(toneLoop(), kMetaInterval);
        writer.append(wire, 16'000'000, [] { return metadataBlock(); });
        return wire;
    }();
    return bytes;
}

// A loopback server of the live stream: every connection gets the stream at its bit rate after a first second.
class StreamServer {
public:
    StreamServer() {
        acceptor_ = std::thread([this] { accept(); });
    }

    ~StreamServer() {
        stopping_ = true;
        ::shutdown(listener_.fd, SHUT_RDWR);
        acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& t : connections) t.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/stream"; }
    // The same stream at kFastSpeed times its bit rate (after the same first second).
    std::string fastUrl() const { return "http://127.0.0.1:" + std::to_string(listener_.port) + "/fast"; }

    // CPU seconds the server's threads have used (finished connections and the running ones).
    double cpuSeconds() {
        std::lock_guard lock(mutex_);
        double total = finishedCpu_;
        for (const auto& [id, clock] : runningClocks_) {
            timespec t{};
            if (::clock_gettime(clock, &t) == 0) total += static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
        }
        return total;
    }

private:
    void accept() {
        while (!stopping_) {
            pollfd p{listener_.fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        {
            std::lock_guard lock(mutex_);
            runningClocks_[std::this_thread::get_id()] = clock;
        }
        // The request head, then the stream until the listener leaves.
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t speed = head.starts_with("GET /fast") ? kFastSpeed : 1;
        std::string wire = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: " +
                           std::to_string(kMetaInterval) + "\r\nicy-name: Vemora\r\nicy-br: " +
                           std::to_string(kBytesPerSecond * 8 / 1000) + "\r\n\r\n";
        IcyStreamWriter writer(toneLoop(), kMetaInterval);
        writer.append(wire, kBytesPerSecond, [] { return metadataBlock(); });
        const auto start = SteadyClock::now();
        for (int tick = 1; !stopping_; ++tick) {
            if (!sendAll(fd, wire)) break;
            wire.clear();
            writer.append(wire, kBytesPerSecond * speed / 20, [] { return metadataBlock(); });
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50 * tick));
        }
        ::close(fd);
        timespec t{};
        ::clock_gettime(clock, &t);
        std::lock_guard lock(mutex_);
        finishedCpu_ += static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
        runningClocks_.erase(std::this_thread::get_id());
    }

    static bool sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bench_support::LoopbackListener listener_{16};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<std::thread::id, clockid_t> runningClocks_;
    double finishedCpu_ = 0;
};

StreamServer& server() {
    static StreamServer instance;
    return instance;
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The player's state reports go to the main run loop.
using bench_support::runMainUntil;

// One gst-launch-1.0 playbin of the stream, its messages read line by line.
class Playbin {
public:
    Playbin() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string uri = "uri=" + server().url();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // It ends with the benchmark, however that ends.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::execlp("gst-launch-1.0", "gst-launch-1.0", "-m", "playbin", uri.c_str(),
                     "audio-sink=fakesink sync=true", "video-sink=fakesink", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = out[0];
    }

    ~Playbin() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(output_);
    }

    // Reads until a line holding `text` and `also`; false at the end of the output or after 15 s.
    bool readUntil(std::string_view text, std::string_view also = {}) {
        const auto end = SteadyClock::now() + std::chrono::seconds(15);
        for (;;) {
            for (auto newline = pending_.find('\n'); newline != std::string::npos; newline = pending_.find('\n')) {
                const std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                if (line.find(text) != std::string::npos && line.find(also) != std::string::npos) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
            pollfd p{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The process's CPU seconds so far.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stol(field);
        }
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// The pipeline's own message (its elements reach PLAYING a little earlier).
bool readUntilPlaying(Playbin& playbin) {
    return playbin.readUntil("from element \"playbin0\" (state-changed)", "new-state=(GstState)playing");
}

// The process's peak resident memory since the last reset, in bytes.
std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Starts the peak over from the memory resident now.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How often the threads of this process named `name` have given up the processor so far (each such switch is
// one wait, so the count is the number of wake-ups).
long threadWakeups(const std::string& name) {
    long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
        }
    }
    return total;
}

struct Figures {
    double playbinCpuPerMinute = 0;
    double playerCpuPerMinute = 0;
};
Figures figures;

void CopyReads(benchmark::State& state) {
    const std::string& stream = recordedStream();
    std::string audio;
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += kReadSize) {
            audio.assign(stream, offset, kReadSize);
            benchmark::DoNotOptimize(audio.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(CopyReads)->Unit(benchmark::kMillisecond);

void DemuxAndParse(benchmark::State& state) {
    const std::string& stream = recordedStream();
    std::string audio;
    std::size_t blocks = 0;
    for (auto _ : state) {
        platform::IcyDemuxer demuxer(kMetaInterval);
        for (std::size_t offset = 0; offset < stream.size(); offset += kReadSize) {
            audio.clear();
            demuxer.feed(
                std::string_view(stream).substr(offset, kReadSize), [&](std::string_view a) { audio.append(a); },
                [&](std::string_view block) {
                    auto metadata = platform::icyMetadataDictionary(block);
                    benchmark::DoNotOptimize(metadata);
                    ++blocks;
                });
            benchmark::DoNotOptimize(audio.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["blocks"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(DemuxAndParse)->Unit(benchmark::kMillisecond);

void PlaybinToPlaying(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> runs;
        for (int i = 0; i < kStartRuns; ++i) {
            Playbin playbin;
            if (!playbin.readUntil("Setting pipeline to PAUSED")) {
                state.SkipWithError("gst-launch-1.0 did not start");
                return;
            }
            const auto start = SteadyClock::now();
            if (!readUntilPlaying(playbin)) {
                state.SkipWithError("playbin did not play");
                return;
            }
            runs.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
        }
        state.SetIterationTime(median(runs));
    }
}
BENCHMARK(PlaybinToPlaying)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PlayerToPlaying(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> runs;
        for (int i = 0; i < kStartRuns; ++i) {
            auto player = platform::makeGStreamerStreamPlayer();
            const auto start = SteadyClock::now();
            player->play(server().url());
            if (!runMainUntil([&] { return player->state() == platform::StreamPlayerState::playing; }, 10)) {
                state.SkipWithError("the player did not play");
                return;
            }
            runs.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
            player->dispose();
        }
        state.SetIterationTime(median(runs));
    }
}
BENCHMARK(PlayerToPlaying)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A loopback socket the pipeline's sink sends the decoded audio to: firstByte() says once its first byte came.
class DecodedAudioSocket {
public:
    DecodedAudioSocket() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback socket for the decoded audio");
        }
        port_ = ntohs(address.sin_port);
    }
    ~DecodedAudioSocket() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    std::string sinkDescription() const {
        return "tcpclientsink host=127.0.0.1 port=" + std::to_string(port_) + " sync=false";
    }
    bool firstByte() {
        if (peer_ < 0) peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        char byte = 0;
        return peer_ >= 0 && ::recv(peer_, &byte, 1, 0) == 1;
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

void PlayerToFirstAudio(benchmark::State& state) {
    const std::string sink = std::getenv("VEMORA_AUDIO_SINK");
    for (auto _ : state) {
        std::vector<double> runs;
        for (int i = 0; i < kStartRuns; ++i) {
            DecodedAudioSocket decoded;
            ::setenv("VEMORA_AUDIO_SINK", decoded.sinkDescription().c_str(), 1);
            auto player = platform::makeGStreamerStreamPlayer();
            const auto start = SteadyClock::now();
            player->play(server().url());
            // The socket is no loop's work: it is looked at every millisecond.
            bool heard = false;
            while (!(heard = decoded.firstByte()) && SteadyClock::now() - start < std::chrono::seconds(10)) {
                platform::RunLoop::main().runPass();
                platform::RunLoop::waitForWork(0.001);
            }
            const auto end = SteadyClock::now();
            player->dispose();
            if (!heard) {
                ::setenv("VEMORA_AUDIO_SINK", sink.c_str(), 1);
                state.SkipWithError("no decoded audio came");
                return;
            }
            runs.push_back(std::chrono::duration<double>(end - start).count());
        }
        state.SetIterationTime(median(runs));
    }
    ::setenv("VEMORA_AUDIO_SINK", sink.c_str(), 1);
}
BENCHMARK(PlayerToFirstAudio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PlaybinCpu(benchmark::State& state) {
    for (auto _ : state) {
        Playbin playbin;
        if (!readUntilPlaying(playbin)) {
            state.SkipWithError("playbin did not play");
            return;
        }
        const double before = playbin.cpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kCpuSeconds));
        const double used = playbin.cpuSeconds() - before;
        figures.playbinCpuPerMinute = used * 60.0 / kCpuSeconds;
        state.SetIterationTime(used * 60.0 / kCpuSeconds);
    }
    state.counters["cpu_s_per_min"] = figures.playbinCpuPerMinute;
}
BENCHMARK(PlaybinCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PlayerCpu(benchmark::State& state) {
    for (auto _ : state) {
        auto player = platform::makeGStreamerStreamPlayer();
        player->play(server().url());
        if (!runMainUntil([&] { return player->state() == platform::StreamPlayerState::playing; }, 10)) {
            state.SkipWithError("the player did not play");
            return;
        }
        const double before = processCpuSeconds() - server().cpuSeconds();
        const long wakeupsBefore = threadWakeups("stream player");
        const long decoderWakeupsBefore = threadWakeups("source:src");
        runMainUntil([] { return false; }, kCpuSeconds);
        const double used = processCpuSeconds() - server().cpuSeconds() - before;
        state.counters["player_thread_wakeups_per_s"] =
            static_cast<double>(threadWakeups("stream player") - wakeupsBefore) / kCpuSeconds;
        state.counters["decoder_thread_wakeups_per_s"] =
            static_cast<double>(threadWakeups("source:src") - decoderWakeupsBefore) / kCpuSeconds;
        player->dispose();
        figures.playerCpuPerMinute = used * 60.0 / kCpuSeconds;
        state.SetIterationTime(used * 60.0 / kCpuSeconds);
    }
    state.counters["cpu_s_per_min"] = figures.playerCpuPerMinute;
}
BENCHMARK(PlayerCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Plays `url` for kMemorySeconds and reports the peak resident memory over that time.
void playForMemory(benchmark::State& state, const std::string& url) {
    for (auto _ : state) {
        resetPeakResident();
        auto player = platform::makeGStreamerStreamPlayer();
        player->play(url);
        if (!runMainUntil([&] { return player->state() == platform::StreamPlayerState::playing; }, 10)) {
            state.SkipWithError("the player did not play");
            return;
        }
        runMainUntil([] { return false; }, kMemorySeconds);
        const double peakMB = static_cast<double>(peakResidentBytes()) / 1e6;
        state.counters["peak_rss_MB"] = peakMB;
        state.counters["peak_queued_kB"] = static_cast<double>(player->peakQueuedBytes()) / 1e3;
        state.counters["still_playing"] = player->state() == platform::StreamPlayerState::playing ? 1 : 0;
        player->dispose();
        state.SetIterationTime(peakMB / 1e3);
    }
}

void PlayerMemoryRealTime(benchmark::State& state) { playForMemory(state, server().url()); }
BENCHMARK(PlayerMemoryRealTime)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PlayerMemoryFast(benchmark::State& state) { playForMemory(state, server().fastUrl()); }
BENCHMARK(PlayerMemoryFast)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::makeCurrentThreadMain();
    if (!std::getenv("VEMORA_AUDIO_SINK")) ::setenv("VEMORA_AUDIO_SINK", "fakesink sync=true", 1);
    std::map<std::string, double> times;
    bench_support::BaselineReporter reporter("CopyReads", [&](const std::string& name, double time, double) {
        times[name] = time;
    });
    const int status = bench_support::runBenchmarks(argc, argv, reporter);
    const auto ratio = [&](const char* name, const char* base, const char* what) {
        if (times.count(name) && times.count(base) && times[base] > 0) {
            std::printf("%s / %s = %.3f (%s)\n", name, base, times[name] / times[base], what);
        }
    };
    const double streamMB = static_cast<double>(recordedStream().size()) / 1e6;
    if (times.count("DemuxAndParse")) {
        // Times are in the benchmarks' unit (ms).
        std::printf("DemuxAndParse: %.0f MB/s (target: above 500 MB/s)\n",
                    streamMB / (times["DemuxAndParse"] / 1e3));
    }
    ratio("PlayerToPlaying", "PlaybinToPlaying", "time to playing; target: at most 1");
    ratio("PlayerCpu", "PlaybinCpu", "CPU per minute of playback; target: at most 1");
    ratio("PlayerMemoryFast", "PlayerMemoryRealTime", "peak resident memory at 20x real time; target: under 1.5");
    return status;
}
