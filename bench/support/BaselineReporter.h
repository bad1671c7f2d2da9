#pragma once
// A reporter that, once every benchmark has run and the report has ended, compares each one's mean time with a
// baseline benchmark's and hands each comparison to the program, which prints one line for it (on standard
// error, as everything but the report: RunBenchmarks.h). It reports and notes errors as every benchmark program's
// reporter does.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/RunBenchmarks.h"

namespace bench_support {

class BaselineReporter : public ErrorNotingReporter {
public:
    // `compare(name, time, baselineTime)` prints the line for one benchmark (mean real times).
    using Compare = std::function<void(const std::string& name, double time, double baselineTime)>;

    BaselineReporter(std::string baseline, Compare compare)
        : baseline_(std::move(baseline)), compare_(std::move(compare)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto& [total, count] = times_[run.run_name.function_name];
            total += run.GetAdjustedRealTime();
            ++count;
        }
        ErrorNotingReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ErrorNotingReporter::Finalize();
        const auto baseline = times_.find(baseline_);
        if (baseline == times_.end()) return;
        const double base = baseline->second.first / baseline->second.second;
        for (const auto& [name, time] : times_) {
            if (name != baseline_) compare_(name, time.first / time.second, base);
        }
    }

private:
    std::string baseline_;
    Compare compare_;
    std::map<std::string, std::pair<double, int>> times_;
};

}  // namespace bench_support
