// A message that starts the app: its "notification_received" record is made as the root screen loads, before the
// start-up has read the settings feed. Through the screens as the program launches them, the record waits for the
// settings and goes, or is dropped when they turn the usage log off.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/JSON.h"
#include "shell/ProgramScreensFixture.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "telemetry/UsageLog.h"

namespace {

class PushedStart : public shell_testing::ListenerStartFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        platform::DeliveryStreamSettings settings;
        settings.endpoint = "http://127.0.0.1:1";
        settings.storeFile = folder / "DeliveryStream.sqlite";
        vemora::UsageLog::Dependencies usageLog;
        usageLog.recorder = std::make_shared<platform::DeliveryStreamRecorder>(settings);
        usageLog.userId = [] { return std::optional<std::string>("user-1"); };
        usageLog.keychainFile = folder / "Keychain.json";
        testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(usageLog)));
    }

    void TearDown() override {
        ListenerStartFixture::TearDown();
        simulation.drain();
        testing_support::freshUsageLog(vemora::UsageLog::make());
    }

    // The actions of the records handed to the recorder so far, with their message id when they carry one.
    std::vector<std::string> recordsHanded() const {
        std::vector<std::string> records;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            const auto json = platform::parseJson(lines[i + 1]).value_or(platform::Json::object());
            std::string record = json.value("action", "");
            if (json.contains("notificationId")) record += " " + json.value("notificationId", "");
            if (json.value("userId", "") != "user-1") record += " without the user";
            records.push_back(record);
        }
        return records;
    }

    testing_support::LogCapture log;
};

// With the log on the record goes, with the user; with it off it is dropped.
TEST_P(PushedStart, TheArrivalRecordWaitsForTheSettings) {
    const bool logOn = GetParam();
    std::string settings = demoFeed("settings.json");
    if (!logOn) {
        settings = shell_testing::replaceAll(settings, R"("enableAwsKinesis": true)", R"("enableAwsKinesis": false)");
        ASSERT_NE(settings.find(R"("enableAwsKinesis": false)"), std::string::npos);
    }
    serveDemoFeeds();
    server.serve(kSettingsPath, 200, settings);
    // The program hands the message over before the root screen loads; the settings are not read yet.
    vemora::AppState::shared().setNotificationData(platform::Dictionary{
        {"aps", platform::Dictionary{{"alert", platform::Dictionary{{"title", "Nyhet"}, {"body", "Fra meldingen"}}}}},
        {"px-type", "message"},
        {"px-notification", "push-7"}});
    ASSERT_FALSE(vemora::SettingsManager::shared().appSettings());
    start();
    EXPECT_FALSE(testing_support::outlet(*main, "notificationView")->isHidden()) << "the banner shows";
    ASSERT_TRUE(settle([&] { return content->appIsReady(); }));
    simulation.drain();
    std::vector<std::string> arrivals;
    for (const auto& record : recordsHanded()) {
        if (record.starts_with("notification_received")) arrivals.push_back(record);
    }
    EXPECT_EQ(arrivals, logOn ? std::vector<std::string>{"notification_received push-7"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UsageLog, PushedStart, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "On" : "Off");
                         });

}  // namespace
