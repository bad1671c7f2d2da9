// Reading the channels feed: the cost of the app's reading rule on top of the JSON parse.
//
//   Parse            the bare parse of the feed bytes (the baseline)
//   ParseAndRead     the parse, then every key a channel reads (with its logos, tabs, streams and group
//                    members) through the reading rule into plain records; target: at most 1.30 x Parse
//   ParseReadWrite   as ParseAndRead, plus each channel object written back as compact JSON text, as the
//                    channel record keeps it for the cast receiver (for information; no target)
//
//   Flatten          the catalogue's flat list of playable channels made from the fixture's channel tree
//   FlattenScaled/k  the same for k copies of the tree (without the records' JSON texts), every name made
//                    distinct; the time per channel stays the same as k grows (the fitted complexity is printed
//                    as FlattenScaled_BigO)
//
// The fixture is tests/fixtures/channels-150.json (150 channels, groups with members). The ratios to Parse are
// printed at the end of the run.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/FeedJson.h"
#include "platform/foundation/JSON.h"
#include "SourcePaths.h"

namespace {

using platform::Json;
using vemora::FeedObject;

const std::string& feedText() {
    static const std::string text = [] {
        std::ifstream file(std::string(VEMORA_FIXTURES) + "/channels-150.json", std::ios::binary);
        if (!file) throw std::runtime_error("missing fixture channels-150.json");
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }();
    return text;
}

// Plain records shaped like the channel records, local to this benchmark.
struct TabRecord {
    std::string title, type;
    std::optional<std::string> url, gaEventName, supportText;
    double timeout = 0;
    bool miniPlayer = false;
};

struct StreamRecord {
    std::string type, quality, url;
};

struct ChannelRecord {
    std::int64_t id = 0;
    std::string name, mainColor;
    std::optional<std::string> primaryLogo, secondaryLogo, geoFootprint, json;
    bool hasLogo = false, adsEnabled = false, liveVideoEnabled = false, metaContentEnabled = false, isGroup = false;
    std::optional<std::vector<ChannelRecord>> channels;
    std::optional<std::vector<TabRecord>> tabs;
    std::optional<std::vector<StreamRecord>> streams;
};

std::optional<TabRecord> readTab(const Json& json) {
    const FeedObject object(json);
    auto title = object.text("title");
    auto type = object.text("type");
    if (!title || !type) return std::nullopt;
    TabRecord tab{std::move(*title), std::move(*type), object.text("url"), object.text("gaEventName"),
                  object.text("supportText")};
    tab.timeout = object.real("timeout").value_or(0);
    tab.miniPlayer = object.flag("miniplayer").value_or(false);
    return tab;
}

std::optional<StreamRecord> readStream(const Json& json) {
    const FeedObject object(json);
    auto type = object.text("type");
    auto quality = object.text("quality");
    auto url = object.text("url");
    if (!type || !quality || !url) return std::nullopt;
    return StreamRecord{std::move(*type), std::move(*quality), std::move(*url)};
}

std::optional<ChannelRecord> readChannel(const Json& json, bool writeBack) {
    const FeedObject object(json);
    ChannelRecord channel;
    auto id = object.integer("id");
    auto name = object.text("name");
    if (!id || !name) return std::nullopt;
    channel.id = *id;
    channel.name = std::move(*name);
    if (const Json* images = object.objectList("images")) {
        channel.hasLogo = true;
        for (const auto& entry : *images) {
            const FeedObject image(entry);
            const auto type = image.text("type");
            if (type == "LogoPrimary") channel.primaryLogo = image.text("url");
            else if (type == "LogoSecondary") channel.secondaryLogo = image.text("url");
        }
    }
    channel.isGroup = object.flag("isGroup").value_or(false);
    if (!channel.isGroup && !channel.hasLogo) return std::nullopt;
    if (const Json* members = object.objectList("channels")) {
        channel.channels = vemora::readList<ChannelRecord>(
            *members, [writeBack](const Json& member) { return readChannel(member, writeBack); });
    }
    channel.mainColor = object.text("mainColor").value_or("#000000");
    channel.geoFootprint = object.text("geoFootprint");
    channel.adsEnabled = object.flag("adsEnabled").value_or(false);
    channel.liveVideoEnabled = object.flag("liveVideoEnabled").value_or(false);
    channel.metaContentEnabled = object.flag("metaContentEnabled").value_or(false);
    if (const Json* tabs = object.objectList("tabs")) channel.tabs = vemora::readList<TabRecord>(*tabs, readTab);
    if (const Json* streams = object.objectList("streams")) {
        channel.streams = vemora::readList<StreamRecord>(*streams, readStream);
    }
    if (writeBack) channel.json = platform::compactJson(json);
    return channel;
}

template <class Record>
std::size_t countChannels(const std::vector<Record>& channels) {
    std::size_t count = channels.size();
    for (const auto& channel : channels) {
        if (channel.channels) count += countChannels(*channel.channels);
    }
    return count;
}

void parseAndRead(benchmark::State& state, bool writeBack) {
    const std::string& text = feedText();
    std::size_t channels = 0;
    for (auto _ : state) {
        auto feed = platform::parseJson(text);
        if (!feed || !vemora::isArrayOfObjects(*feed)) {
            state.SkipWithError("the fixture does not parse");
            return;
        }
        auto list = vemora::readList<ChannelRecord>(
            *feed, [writeBack](const Json& item) { return readChannel(item, writeBack); });
        channels = countChannels(list);
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.counters["channels"] = static_cast<double>(channels);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Parse(benchmark::State& state) {
    const std::string& text = feedText();
    for (auto _ : state) {
        Json feed = Json::parse(text);
        benchmark::DoNotOptimize(feed);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseAndRead(benchmark::State& state) { parseAndRead(state, false); }
void ParseReadWrite(benchmark::State& state) { parseAndRead(state, true); }

// The fixture's tree read by the app's reader, `copies` times over, each copy's names made its own.
std::vector<vemora::Channel> channelTree(int copies) {
    const auto feed = platform::parseJson(feedText());
    if (!feed) throw std::runtime_error("the fixture does not parse");
    const auto tree = vemora::Channel::list(*feed);
    std::vector<vemora::Channel> out;
    for (int copy = 0; copy < copies; ++copy) {
        const std::string suffix = " #" + std::to_string(copy);
        const auto rename = [&](auto& self, vemora::Channel channel) -> vemora::Channel {
            channel.name += suffix;
            // The record's copy of its JSON object weighs on the memory traffic of the copies, not on the
            // flattening.
            channel.jsonStringRepresentable.reset();
            if (channel.channels) {
                for (auto& member : *channel.channels) member = self(self, std::move(member));
            }
            return channel;
        };
        for (const auto& channel : tree) out.push_back(rename(rename, channel));
    }
    return out;
}

std::size_t flattenRun(benchmark::State& state, int copies) {
    const std::optional<std::vector<vemora::Channel>> tree = channelTree(copies);
    // A catalogue of the bench's own: the flattening reads nothing of the app's installed one.
    const vemora::ChannelManager catalogue;
    std::size_t playable = 0;
    for (auto _ : state) {
        auto flat = catalogue.flattenChannels(tree);
        playable = flat.size();
        benchmark::DoNotOptimize(flat.data());
        benchmark::ClobberMemory();
    }
    const std::size_t channels = countChannels(*tree);
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["playable"] = static_cast<double>(playable);
    state.counters["per_channel"] = benchmark::Counter(static_cast<double>(channels),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    return channels;
}

void Flatten(benchmark::State& state) { flattenRun(state, 1); }

void FlattenScaled(benchmark::State& state) {
    const auto channels = flattenRun(state, static_cast<int>(state.range(0)));
    state.SetComplexityN(static_cast<std::int64_t>(channels));
}

BENCHMARK(Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseReadWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(Flatten)->Unit(benchmark::kMicrosecond);
BENCHMARK(FlattenScaled)->RangeMultiplier(4)->Range(1, 64)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
    // Each benchmark's time as a ratio to the bare parse.
    bench_support::BaselineReporter reporter("Parse", [](const std::string& name, double time, double parse) {
        if (name == "FlattenScaled") return;  // several sizes: see its time per channel
        std::printf("%s / Parse = %.3f%s\n", name.c_str(), time / parse,
                    name == "ParseAndRead" ? "  (target: at most 1.30)" : "");
    });
    return bench_support::runBenchmarks(argc, argv, reporter);
}
