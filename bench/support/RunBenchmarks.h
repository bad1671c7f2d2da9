#pragma once
// How every benchmark program ends: its main runs the benchmarks named on the command line through a reporter
// that notes errors, and returns 1 when one of them stopped with an error (or an argument was not understood),
// 0 otherwise. A program that compares its benchmarks with a baseline passes a BaselineReporter (BaselineReporter.h).

#include <benchmark/benchmark.h>

#include <vector>

namespace bench_support {

// The console's reporter, noting whether a benchmark stopped with an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) failed_ = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // True when a benchmark stopped with an error.
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

inline int runBenchmarks(int argc, char** argv, ErrorNotingReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

inline int runBenchmarks(int argc, char** argv) {
    ErrorNotingReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}

}  // namespace bench_support
