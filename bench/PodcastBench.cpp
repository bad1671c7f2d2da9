// Resuming an episode: the time from the episode player's play() with a saved position of 8 minutes to the first
// audio at that position reaching the sink, on a 10-minute episode from a loopback podcast host, against a bare
// playbin that prerolls, seeks and plays the same file in the same program. Both play into the same tap sink
// (synchronised like a sound card). Each run is one iteration; the medians and their ratio are printed at the end.

#include <gst/gst.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "composition/AppServices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/BaselineReporter.h"
#include "support/Brief.h"
#include "support/RunBenchmarks.h"
#include "support/standins/AudioTap.h"
#include "support/standins/EpisodeServer.h"

using Clock = std::chrono::steady_clock;
using testing_support::AudioTap;

namespace {

constexpr double savedSeconds = 8 * 60;
constexpr int episodeSeconds = 10 * 60;
constexpr std::int64_t episodeId = 1;

testing_support::EpisodeServer& server() {
    static auto* const made = new testing_support::EpisodeServer(episodeSeconds);
    return *made;
}

std::map<std::string, std::vector<double>>& runs() {
    static std::map<std::string, std::vector<double>> kept;
    return kept;
}

// Arms the tap for the first audio at the saved position.
struct FirstAudio {
    std::atomic<bool> heard{false};
    Clock::time_point at;

    void arm() {
        heard = false;
        AudioTap::setObserver([this](const AudioTap::Chunk& chunk) {
            if (heard || chunk.streamTime < savedSeconds - 0.5) return;
            at = chunk.arrived;
            heard = true;
        });
    }

    // Waits up to 20 s, running the main queue meanwhile; the seconds since `start`, or a negative number.
    double waitSince(Clock::time_point start) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!heard && Clock::now() < deadline) {
            platform::RunLoop::main().runPass();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        AudioTap::setObserver(nullptr);
        return heard ? std::chrono::duration<double>(at - start).count() : -1;
    }
};

// One resume through the episode player; the seconds to the first audio at the saved position.
double resumeEpisode() {
    auto& service = vemora::PodcastService::shared();
    service.stop();
    vemora::PodcastItem episode;
    episode.id = episodeId;
    episode.url = server().episodeUrl();
    episode.duration = episodeSeconds;
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    vemora::PodcastManager::shared().savePlaybackPosition(savedSeconds * 1000, episodeId);
    service.setUrl(platform::URL::make(episode.url));
    FirstAudio first;
    first.arm();
    const auto start = Clock::now();
    service.play();
    const double seconds = first.waitSince(start);
    service.stop();
    platform::RunLoop::main().runPass();
    return seconds;
}

// Waits for the pipeline's preroll (or a seek) to finish; false on an error or after 20 s.
bool waitForAsyncDone(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    return done;
}

// One bare playbin: preroll, seek, play; the seconds to the first audio at the saved position.
double resumeBarePlaybin() {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("vemoratap", nullptr);
    if (!playbin || !sink) return -1;
    g_object_set(sink, "sync", TRUE, nullptr);
    // Audio only, as an episode is.
    g_object_set(playbin, "uri", server().episodeUrl().c_str(), "audio-sink", sink, "flags", 0x2, nullptr);
    FirstAudio first;
    first.arm();
    const auto start = Clock::now();
    double seconds = -1;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (waitForAsyncDone(playbin) &&
        gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                static_cast<gint64>(savedSeconds * GST_SECOND)) &&
        waitForAsyncDone(playbin)) {
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        seconds = first.waitSince(start);
    }
    AudioTap::setObserver(nullptr);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return seconds;
}

void measure(benchmark::State& state, const char* name, double (*run)()) {
    for (auto _ : state) {
        const double seconds = run();
        if (seconds < 0) {
            state.SkipWithError("no audio at the saved position");
            break;
        }
        state.SetIterationTime(seconds);
        runs()[name].push_back(seconds);
    }
}

void BarePlaybinPrerollSeekPlay(benchmark::State& state) { measure(state, "BarePlaybinPrerollSeekPlay", resumeBarePlaybin); }
void EpisodePlayerResume(benchmark::State& state) { measure(state, "EpisodePlayerResume", resumeEpisode); }

BENCHMARK(BarePlaybinPrerollSeekPlay)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(bench_support::fullOrBrief(9, 1))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EpisodePlayerResume)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(bench_support::fullOrBrief(9, 1))
    ->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("VEMORA_AUDIO_SINK", AudioTap::sinkDescription, 1);
    // The app's services as the program installs them (the episode player and the podcast catalogue among
    // them), ended with the run however it ends within main.
    vemora::AppServices services;
    if (!AudioTap::install() || server().episode().empty()) {
        std::fprintf(stderr, "GStreamer cannot encode or play the episode\n");
        return 1;
    }
    // One untimed run of each, so neither pays for loading plugins.
    resumeBarePlaybin();
    resumeEpisode();
    bench_support::BaselineReporter reporter("BarePlaybinPrerollSeekPlay", [](const std::string&, double, double) {});
    const int result = bench_support::runBenchmarks(argc, argv, reporter);
    const double bare = median(runs()["BarePlaybinPrerollSeekPlay"]);
    const double episode = median(runs()["EpisodePlayerResume"]);
    if (bare > 0 && episode > 0) {
        std::printf("Resume at 8:00 to first audio, median: episode player %.1f ms, bare playbin %.1f ms, ratio %.2f "
                    "(target at most 1.20)\n",
                    episode * 1000, bare * 1000, episode / bare);
    }
    return result;
}
