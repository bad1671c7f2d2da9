// The local channels: the side menu asks for them on the main thread, so the whole choice must stay short.
//
//   ParseFootprints   every footprint text read into a path, nothing else (the baseline)
//   LocalChannels     LocationService::getLocalChannels() as the side menu asks it again and again: every
//                     footprint tested against the fix, the covering ones measured and ordered (the stored list's
//                     footprints were read at its first ask); target: under 2 ms
//   FirstAskAfterStore the first ask after a new list was stored (the store itself not timed), which reads every
//                     footprint as well
//
// The catalogue holds 150 channels, each with a footprint of 500 points: a ring of 20 to 60 km around a town of
// southern Norway, written as the channels feed writes it. The fix lies in Oslo, inside about a third of them.
// No settings are stored, so the limit is 0 and no channel passes it: the limit is the last, cheapest test, so the
// work is that of a real choice.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/Footprint.h"
#include "location/LocationService.h"
#include "platform/location/LocationManager.h"

namespace {

constexpr int kChannels = 150;
constexpr int kPoints = 500;

std::string footprint(int n) {
    // Centres spread over southern Norway; every third one around Oslo.
    const double centreLatitude = n % 3 == 0 ? 59.91 : 58.5 + (n % 11) * 0.25;
    const double centreLongitude = n % 3 == 0 ? 10.75 : 5.5 + (n % 13) * 0.5;
    const double radius = (20 + n % 41) / 111.0;  // degrees of latitude
    std::string text;
    char point[64];
    for (int k = 0; k < kPoints; ++k) {
        const double angle = 2 * std::numbers::pi * k / kPoints;
        const double latitude = centreLatitude + radius * std::sin(angle);
        const double longitude =
            centreLongitude + radius * std::cos(angle) / std::cos(centreLatitude * std::numbers::pi / 180);
        std::snprintf(point, sizeof point, "%s%.6f %.6f", k ? ", " : "", latitude, longitude);
        text += point;
    }
    return text;
}

std::vector<vemora::Channel> catalogue() {
    std::vector<vemora::Channel> channels;
    for (int n = 0; n < kChannels; ++n) {
        vemora::Channel channel;
        channel.id = 1000 + n;
        channel.name = "Vemora Lokal " + std::to_string(n);
        channel.geoFootprint = footprint(n);
        channels.push_back(std::move(channel));
    }
    return channels;
}

struct Stage {
    Stage() {
        vemora::SettingsManager::install(vemora::SettingsManager::make());
        vemora::ChannelManager::install(vemora::ChannelManager::make());
        vemora::ChannelManager::shared().setChannels(catalogue());
        vemora::LocationService::install(vemora::LocationService::make(
            platform::LocationManager::make(std::make_shared<platform::ScriptableLocationProvider>())));
        vemora::LocationService::shared().setCurrentLocation(platform::Location{{59.91, 10.75}});
    }
};

Stage& stage() {
    static Stage made;
    return made;
}

void ParseFootprints(benchmark::State& state) {
    stage();
    const auto channels = vemora::ChannelManager::shared().channelsUngrouped();
    for (auto _ : state) {
        for (const auto& channel : *channels) benchmark::DoNotOptimize(vemora::parseFootprintPath(*channel.geoFootprint));
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(ParseFootprints)->Unit(benchmark::kMillisecond);

void LocalChannels(benchmark::State& state) {
    stage();
    const auto& service = vemora::LocationService::shared();
    for (auto _ : state) {
        auto local = service.getLocalChannels();
        if (!local) state.SkipWithError("no footprints");
        benchmark::DoNotOptimize(local);
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(LocalChannels)->Unit(benchmark::kMillisecond);

void FirstAskAfterStore(benchmark::State& state) {
    stage();
    const auto& service = vemora::LocationService::shared();
    const auto channels = catalogue();
    for (auto _ : state) {
        state.PauseTiming();
        vemora::ChannelManager::shared().setChannels(channels);
        state.ResumeTiming();
        auto local = service.getLocalChannels();
        if (!local) state.SkipWithError("no footprints");
        benchmark::DoNotOptimize(local);
    }
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(FirstAskAfterStore)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_support::BaselineReporter reporter("ParseFootprints", [](const std::string& name, double time, double base) {
        std::printf("%s: %.3f ms, %.2f x ParseFootprints%s\n", name.c_str(), time, time / base,
                    name == "LocalChannels" ? " (target: under 2 ms)" : "");
    });
    return bench_support::runBenchmarks(argc, argv, reporter);
}
