#pragma once
// The radio's usage records as the screen tests read them: a signed-in listener's usage log whose records the
// delivery-stream recorder prints (to a LogCapture), and those records read back.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "telemetry/UsageLog.h"

namespace shell_testing {

// The usage log on for the signed-in "user-1", its recorder's store in `folder` and its endpoint closed.
inline void useSignedInUsageLog(const std::filesystem::path& folder) {
    platform::DeliveryStreamSettings settings;
    settings.endpoint = "http://127.0.0.1:1";
    settings.storeFile = folder / "DeliveryStream.sqlite";
    vemora::UsageLog::Dependencies usageLog;
    usageLog.recorder = std::make_shared<platform::DeliveryStreamRecorder>(settings);
    usageLog.userId = [] { return std::optional<std::string>("user-1"); };
    testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(usageLog)));
}

// The radio's records ("play_radio", "switch_radio", "stop_radio") printed to `log` since it was last cleared,
// as "action channel item" (the item of the record's last channel entry, "-" without one); clears `log`.
inline std::vector<std::string> radioRecords(testing_support::LogCapture& log) {
    std::vector<std::string> seen;
    const auto lines = log.lines();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != "--- AWS Kinesis Record ---") continue;
        const auto json = platform::parseJson(lines[i + 1]);
        if (!json || !json->contains("channels")) continue;
        const std::string action = json->value("action", "");
        if (action != "play_radio" && action != "switch_radio" && action != "stop_radio") continue;
        const auto& entry = json->at("channels").back();
        std::string item = "-";
        if (entry.contains("metadataElement")) item = entry.at("metadataElement").value("title", "-");
        seen.push_back(action + " " + entry.value("name", "") + " " + item);
    }
    log.clear();
    return seen;
}

}  // namespace shell_testing
