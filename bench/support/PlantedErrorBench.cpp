// A benchmark program with a planted error, for the check that a benchmark that stops with an error makes its
// program exit 1 (bench/CMakeLists.txt). It ends as every benchmark program does.

#include <benchmark/benchmark.h>

#include "support/RunBenchmarks.h"

namespace {

void Sound(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(Sound);

void Planted(benchmark::State& state) {
    state.SkipWithError("the planted error");
    for (auto _ : state) {
    }
}
BENCHMARK(Planted);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
