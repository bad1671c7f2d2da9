#pragma once
// How every benchmark program ends: its main runs the benchmarks named on the command line through a reporter
// that notes errors, and returns 1 when one of them stopped with an error (or an argument was not understood),
// 0 otherwise. A program that compares its benchmarks with a baseline passes a BaselineReporter (BaselineReporter.h).
//
// The report is the library's display reporter's, so the library's options choose it: --benchmark_format
// (console, json or csv), --benchmark_color and --benchmark_counters_tabular. Standard output carries that report
// alone: from the program's start it is kept for the report, and the process's standard output points at
// standard error, for everything else written there: the lines a program prints of its own (its comparisons with
// a baseline, targets, figures measured outside the benchmarks), the app's diagnostics, the programs a benchmark
// starts, the library's help.

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ios>
#include <memory>
#include <ostream>
#include <vector>

namespace bench_support {

namespace detail {

// The program's standard output, kept for the report before anything of the program can write there (the
// programs it starts do not inherit it); -1 when the program was started without one.
inline const int reportOutput = [] {
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return kept;
}();

}  // namespace detail

// Hands every report to the display reporter, noting whether a benchmark stopped with an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
public:
    void forwardTo(benchmark::BenchmarkReporter& display) { display_ = &display; }

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) failed_ = true;
        }
        display_->ReportRuns(runs);
    }

    // Ends the report and sends it out, so that what the program prints after it comes after it.
    void Finalize() override {
        display_->Finalize();
        display_->GetOutputStream().flush();
    }

    // True when a benchmark stopped with an error.
    bool failed() const { return failed_; }

private:
    benchmark::BenchmarkReporter* display_ = nullptr;
    bool failed_ = false;
};

// Once in a program: the report's output is closed at the end.
inline int runBenchmarks(int argc, char** argv, ErrorNotingReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Made once the options are read. Whether standard output is a terminal chooses the colours, so the library
    // looks while the report's output is in its place.
    std::fflush(stdout);
    ::dup2(detail::reportOutput, STDOUT_FILENO);
    const std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    __gnu_cxx::stdio_filebuf<char> output(detail::reportOutput, std::ios::out);
    std::ostream report(&output);
    display->SetOutputStream(&report);
    // The library lists the benchmarks (--benchmark_list_tests) on this reporter's output.
    reporter.SetOutputStream(&report);
    reporter.forwardTo(*display);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

inline int runBenchmarks(int argc, char** argv) {
    ErrorNotingReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}

}  // namespace bench_support
