/*
 * Tests the debug logging helpers. debugLog writes its items' descriptions joined by one space and
 * ending in a newline, while debugLogWith takes its own separator and terminator, and each call is
 * a single write. Logger::error writes a framed block as one write per line. The global
 * isDebugLoggingEnabled switch silences both. Calls from several threads must each leave one whole
 * line. LogCapture collects the writes, the text and the lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/DebugLog.h"
#include "platform/foundation/Value.h"
#include "support/LogCapture.h"

using testing_support::LogCapture;
using vemora::debugLog;
using vemora::debugLogWith;
using vemora::Logger;

// Doubles keep a decimal point (10.0, 1.0), the largest uint64 prints in full, and an empty
// optional or empty Value prints as nil. A dictionary prints in brackets with quoted keys.
TEST(DebugLog, ItemsAreWrittenByTheirStandardDescriptionOnOneLine) {
    LogCapture capture;
    const std::string text = "channel";
    const std::optional<int> some = 7;
    const std::optional<std::string> none;
    const platform::Value dictionary = platform::Dictionary{{"isActive", false}, {"page", 2}};
    debugLog(text, "literal", std::string_view("view"), true, false, 42, std::int64_t{-7},
             std::numeric_limits<std::uint64_t>::max(), 10.0, 30.0, 0.1, -2.5, some, none, dictionary,
             platform::Value(1.0), platform::Value());
    EXPECT_EQ(capture.writes(),
              std::vector<std::string>{"channel literal view true false 42 -7 18446744073709551615 10.0 30.0 0.1 "
                                       "-2.5 7 nil [\"isActive\": false, \"page\": 2] 1.0 nil\n"});
}

// The defaults are a space and a newline. Empty items still get separators, so two empty strings
// give " \n" while one gives "\n".
TEST(DebugLog, SeparatorAndTerminator) {
    struct Case {
        std::string written;
        std::string expected;
    };
    // Runs one call under its own capture, checks that it made exactly one write, and returns the
    // text.
    auto capture = [](auto write) {
        LogCapture c;
        write();
        const auto writes = c.writes();
        EXPECT_EQ(writes.size(), 1u) << "one write per call";
        return c.text();
    };
    const Case cases[] = {
        {capture([] { debugLog(); }), "\n"},
        {capture([] { debugLogWith(" ", "\n"); }), "\n"},
        {capture([] { debugLogWith(", ", "!"); }), "!"},
        {capture([] { debugLogWith(", ", ".", "a", 1, 2.0); }), "a, 1, 2.0."},
        {capture([] { debugLogWith("", "", "a", "b"); }), "ab"},
        {capture([] { debugLog(""); }), "\n"},
        {capture([] { debugLog("", ""); }), " \n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].written, cases[i].expected) << "case " << i;
}

// The switch is turned back on before asserting, so later output from this or other tests is not
// hidden.
TEST(DebugLog, TheSwitchSilencesEverything) {
    LogCapture capture;
    vemora::isDebugLoggingEnabled = false;
    debugLog("hidden", 1);
    Logger::error(platform::Error{"net", 1, "offline"}, "hidden");
    vemora::isDebugLoggingEnabled = true;
    EXPECT_EQ(capture.text(), "");
    debugLog("shown");
    EXPECT_EQ(capture.text(), "shown\n");
}

// After the header comes "Error:  " plus the description when the description is not empty.
// Otherwise the message comes there when there is one, even an empty one, and if not the line is
// left out. The bare description always follows, then "---". So a description hides the message
// entirely, and an empty description with no message gives three lines.
TEST(DebugLog, ErrorFrame) {
    struct Case {
        const char* name;
        std::string description;
        std::optional<std::string> message;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"description and message", "The network connection was lost.", "while loading the channels",
         {"--- ERROR ---", "Error:  The network connection was lost.", "The network connection was lost.", "---"}},
        {"description without message", "Timed out", std::nullopt,
         {"--- ERROR ---", "Error:  Timed out", "Timed out", "---"}},
        {"empty description and message", "", "could not decode the settings",
         {"--- ERROR ---", "could not decode the settings", "", "---"}},
        {"empty description and empty message", "", "", {"--- ERROR ---", "", "", "---"}},
        {"empty description without message", "", std::nullopt, {"--- ERROR ---", "", "---"}},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        Logger::error(platform::Error{"domain", 3, c.description}, c.message);
        EXPECT_EQ(capture.lines(), c.lines) << c.name;
        EXPECT_EQ(capture.writes().size(), c.lines.size()) << c.name << ": each line is its own write";
    }
}

// Six threads each write 300 numbered lines, 1800 in all. Equal counts and an equal set show that
// every line arrived once and whole. callsPerThread is static so the worker lambdas can use it
// without capturing it.
TEST(DebugLog, CallsFromSeveralThreadsNeverMixWithinALine) {
    constexpr int threads = 6;
    static constexpr int callsPerThread = 300;
    LogCapture capture;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < callsPerThread; ++i) debugLog("thread", t, "call", i, "of", callsPerThread);
        });
    }
    for (auto& worker : workers) worker.join();

    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < callsPerThread; ++i) {
            expected.insert("thread " + std::to_string(t) + " call " + std::to_string(i) + " of 300");
        }
    }
    const auto lines = capture.lines();
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
}
