/*
 * Collects the records handed to delivery from the captured log, parsing the line after each
 * record marker as JSON, then clears the log so the next call sees only newer records.
 */
#include "telemetry/AmazonLogManagerFixture.h"

#include "platform/foundation/JSON.h"

namespace usage_log_testing {

std::vector<platform::Json> UsageLogTest::handed() {
    std::vector<platform::Json> records;
    const auto lines = log.lines();
    // The bound stops one line short, so a marker on the last line, with no record after it, is
    // ignored.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == "--- AWS Kinesis Record ---") {
            auto json = platform::parseJson(lines[i + 1]);
            EXPECT_TRUE(json.has_value()) << lines[i + 1];
            if (json) records.push_back(std::move(*json));
        }
    }
    log.clear();
    return records;
}

std::vector<std::string> UsageLogTest::handedActions() {
    std::vector<std::string> actions;
    for (const auto& record : handed()) actions.push_back(record.value("action", ""));
    return actions;
}

}  // namespace usage_log_testing
