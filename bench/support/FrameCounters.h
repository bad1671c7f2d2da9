#pragma once
// The counters of the drawing benchmarks: "fps", pictures per second at the measured speed, and "area", the
// share of the screen a picture drew.

#include <benchmark/benchmark.h>

inline void setFrameCounters(benchmark::State& state, double areaShare) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["area"] = areaShare;
}
