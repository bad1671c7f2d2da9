// A benchmark program with a planted error, for the check that a benchmark that stops with an error makes its
// program exit 1 (bench/CMakeLists.txt). It ends as every benchmark program does. The planted benchmark also
// writes a line to standard output, as the app's diagnostics do, which must stay out of the report.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/RunBenchmarks.h"

namespace {

void Sound(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(Sound);

void Planted(benchmark::State& state) {
    std::puts("a line that is not the report's");
    state.SkipWithError("the planted error");
    for (auto _ : state) {
    }
}
BENCHMARK(Planted);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
