// What a change of the user's settings costs the thread that makes it (at start, the main thread), against the
// atomic write of the same file that every change cost that thread when changes were written through.
//
//   AtomicWrite          the baseline: Files::writeFileAtomically of the settings file (temporary file,
//                        flush, rename, the folder flushed), as one change used to cost its caller
//   SetOnCallersThread   UserDefaults::set of one value in settings holding what a start leaves (some thirty
//                        values); the settings' writer writes the file on its own thread meanwhile.
//                        Target: at most a tenth of AtomicWrite
//   BurstThenSynchronize the twelve changes of a first start made in a row and then synchronize(), which waits until
//                        the file holds them all: the writer writes them together (for information: a few writes
//                        rather than twelve)
//
// Real time throughout: the disk's flushes are what the caller no longer waits for.

#include <benchmark/benchmark.h>

#include "support/BaselineReporter.h"
#include "support/RunBenchmarks.h"
#include "support/Scratch.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using bench_support::ScratchFolder;

// Settings as a start leaves them: the user settings, the subscriptions, the favourites and the app's state.
void fillAsAStartDoes(platform::UserDefaults& defaults) {
    for (int i = 0; i < 10; ++i) defaults.set("setting-" + std::to_string(i), i % 2 == 0);
    for (int i = 0; i < 10; ++i) defaults.set("subscriptions-" + std::to_string(i), "channel_1,app_ios,app_allusers");
    defaults.set("favorites", platform::Array{1, 4, 7, 12});
    defaults.set("disclaimerApproved", true);
    for (int i = 0; i < 8; ++i) defaults.set("state-" + std::to_string(i), static_cast<std::int64_t>(i) * 1000);
    defaults.synchronize();
}

void AtomicWrite(benchmark::State& state) {
    ScratchFolder folder;
    const auto file = folder.path() / "UserDefaults.json";
    std::string contents;
    {
        platform::UserDefaults defaults(file);
        fillAsAStartDoes(defaults);
        std::error_code error;
        contents = *platform::Files::readFile(file, error);
    }
    for (auto _ : state) {
        std::error_code error;
        if (!platform::Files::writeFileAtomically(file, contents, error)) state.SkipWithError("write failed");
    }
}

void SetOnCallersThread(benchmark::State& state) {
    ScratchFolder folder;
    platform::UserDefaults defaults(folder.path() / "UserDefaults.json");
    fillAsAStartDoes(defaults);
    std::int64_t value = 0;
    for (auto _ : state) defaults.set("lastChannel", ++value);
    // Not timed: the loop is over.
    defaults.synchronize();
}

void BurstThenSynchronize(benchmark::State& state) {
    ScratchFolder folder;
    platform::UserDefaults defaults(folder.path() / "UserDefaults.json");
    fillAsAStartDoes(defaults);
    std::int64_t value = 0;
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) defaults.set("state-" + std::to_string(i % 8), ++value);
        defaults.synchronize();
    }
}

BENCHMARK(AtomicWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SetOnCallersThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BurstThenSynchronize)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench_support::BaselineReporter reporter("AtomicWrite", [](const std::string& name, double time, double write) {
        std::printf("%s / AtomicWrite = %.3f%s\n", name.c_str(), time / write,
                    name == "SetOnCallersThread" ? "  (target: at most 0.10)" : "");
    });
    return bench_support::runBenchmarks(argc, argv, reporter);
}
