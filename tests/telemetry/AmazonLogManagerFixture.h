#pragma once
// The usage log's test set-up: a signed-in user that a test can take away, settings with the usage log on or
// off (served from a loopback feed host), a fixed device, zone, connection and app version, the device id in a
// keychain file of the test's own, and a recorder on a loopback delivery stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Device.h"
#include "playback/AudioService.h"
#include "podcasts/PodcastManager.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/UsageLog.h"
#include "telemetry/UsageLogHeld.h"

namespace usage_log_testing {

inline constexpr const char* kSettingsPath = "/services/appmetacontent.ashx";
inline constexpr const char* kUserId = "user-1";
// 2017-05-04T11:45:12.345Z, as seconds since the reference date.
inline constexpr double kWallTime = 1493898312.345 - platform::kReferenceDateUnixOffset;

inline vemora::Channel channel(std::int64_t id, std::string name) {
    vemora::Channel made;
    made.id = id;
    made.name = std::move(name);
    return made;
}

class UsageLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{
            {"CFBundleShortVersionString", "3.2.1"},
            {"CFBundleVersion", "57"},
            {"ChannelId", 7},
            {"FeedHost", feedHost.url("")},
        });
        platform::TimeZone::setCurrentForTesting(platform::TimeZone::fixed(7200));
        platform::Device::setCurrentForTesting(platform::Device{"Phone", "17.1", std::nullopt});
        platform::Reachability::setStatusForTesting(platform::NetworkStatus::wifi);
        sim.clock().setWallTime(kWallTime);

        freshDelivery();

        vemora::clearOnairElements();
        // The favourites and the cloud record are those of a fresh start: the composition made for the test.
        testing_support::freshRadio();
        vemora::PodcastManager::shared().setCurrentPodcast(std::nullopt);
        vemora::PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
        vemora::LocationService::shared().setCurrentLocation(std::nullopt);
        testing_support::freshAppState();
        // Channels A (1) and B (2); B is current and A the one before.
        vemora::ChannelManager::shared().setChannels({channel(1, "Kanal A"), channel(2, "Kanal B")});
        vemora::ChannelManager::shared().setCurrentChannel(1);
        vemora::ChannelManager::shared().setCurrentChannel(2);
        setUsageLog(true);
        // Each test starts as the first start of this version: no version remembered, no record waiting for a
        // sign-in (the fetch above made its installation record without a user).
        platform::UserDefaults::standard().remove("appInstallVersion");
        installUsageLog(/*scriptedUser=*/true);
        sim.drain();
        log.clear();
    }

    void TearDown() override {
        sim.drain();
        // A usage log of the app's own, so the test's recorder goes now.
        testing_support::freshUsageLog(vemora::UsageLog::make());
        recorder.reset();
        platform::TimeZone::setCurrentForTesting(std::nullopt);
        platform::Device::setCurrentForTesting(std::nullopt);
        platform::Reachability::setStatusForTesting(std::nullopt);
        vemora::LocationService::shared().setCurrentLocation(std::nullopt);
        vemora::clearOnairElements();
        testing_support::freshAppState();
        testing_support::restoreBundleInformation();
    }

    // A new usage log: a new, empty store on a new loopback stream, the test's user and keychain file, and no
    // times kept.
    void freshDelivery(double uploadInterval = 300.0) {
        sim.drain();
        testing_support::freshUsageLog(vemora::UsageLog::make());
        recorder.reset();
        stream_ = std::make_unique<testing_support::DeliveryStreamStandIn>();
        recorder = makeRecorder(folder / ("DeliveryStream-" + std::to_string(++stores_) + ".sqlite"), uploadInterval);
        installUsageLog(/*scriptedUser=*/true);
        log.clear();
    }

    // The app started again on the store `storeFile` (and what lies beside it) as an earlier run left it: a new
    // recorder on it, sending to the same stream, and a new usage log over it that finds what that run held.
    void restartOn(const std::filesystem::path& storeFile) {
        sim.drain();
        testing_support::freshUsageLog(nullptr);
        recorder = makeRecorder(storeFile, 300.0);
        vemora::UsageLog::Dependencies dependencies;
        dependencies.recorder = recorder;
        dependencies.userId = [this] { return userId; };
        dependencies.keychainFile = folder / "Keychain.json";
        testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(dependencies)));
    }

    std::shared_ptr<platform::DeliveryStreamRecorder> makeRecorder(const std::filesystem::path& storeFile,
                                                                   double uploadInterval) {
        platform::DeliveryStreamSettings chosen;
        chosen.endpoint = stream_->endpoint();
        chosen.credentials = testing_support::DeliveryStreamStandIn::testCredentials();
        chosen.storeFile = storeFile;
        chosen.diskByteLimit = 4 * 1024 * 1024;
        chosen.uploadInterval = uploadInterval;
        return std::make_shared<platform::DeliveryStreamRecorder>(chosen);
    }

    // Installs a new usage log with the test's recorder and keychain file, reading the user from `userId`, or,
    // without a scripted user, from the cloud user's manager.
    // The new one starts with nothing held: what the one before held in the store goes with it.
    void installUsageLog(bool scriptedUser) {
        testing_support::freshUsageLog(nullptr);
        sim.drain();
        recorder->dropRecordsAside();
        sim.drain();
        vemora::UsageLog::Dependencies dependencies;
        dependencies.recorder = recorder;
        if (scriptedUser) {
            dependencies.userId = [this] {
                if (whenUserRead) whenUserRead();
                return userId;
            };
        }
        dependencies.keychainFile = folder / "Keychain.json";
        testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(dependencies)));
    }

    testing_support::DeliveryStreamStandIn& stream() { return *stream_; }

    // Stores a settings feed with the usage-log switch as given (missing: no switch at all). The fetch's own
    // usage-log calls run without a signed-in user: their records wait for a sign-in, which only the tests that
    // call AmazonLogManager::userSignedIn() announce.
    void setUsageLog(std::optional<bool> on) {
        std::string body = R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"})";
        if (on) body += std::string(R"(, "enableAwsKinesis": )") + (*on ? "true" : "false");
        body += "}";
        fetchSettings(body, /*signedIn=*/false);
    }

    // Serves `body` as the settings feed and waits until the fetch has stored it.
    void fetchSettings(const std::string& body, bool signedIn) {
        const auto saved = userId;
        if (!signedIn) userId.reset();
        feedHost.serve(kSettingsPath, 200, body);
        const auto before = vemora::SettingsManager::shared().appSettings();
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(sim.waitUntil([&] { return vemora::SettingsManager::shared().appSettings() != before; }));
        sim.drain();
        userId = saved;
    }

    // The records handed to delivery since the last call, in order, as JSON.
    std::vector<platform::Json> handed();
    // The "action" of each of those records (empty where it has none); like handed(), it takes them.
    std::vector<std::string> handedActions();

    // Runs the queues until `done` holds: waits for the stream's answers (real I/O) and moves the clock through
    // every back-off the recorder waits.
    void runUntil(const std::function<bool()>& done) {
        for (int step = 0; step < 200; ++step) {
            const bool progressed =
                sim.waitUntil([&] { return done() || recorder->queue().loop().nextDeadline().has_value(); }, 20);
            ASSERT_TRUE(progressed) << "neither done nor waiting for a retry";
            if (done()) return;
            sim.advance(std::max(0.0, *recorder->queue().loop().nextDeadline() - sim.clock().monotonicNow()));
        }
        FAIL() << "not done after 200 back-offs";
    }

    bool printed(const std::string& line) const { return log.text().find(line) != std::string::npos; }

    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    testing_support::LogCapture log;
    testing_support::LoopbackServer feedHost;
    std::unique_ptr<testing_support::DeliveryStreamStandIn> stream_;
    int stores_ = 0;
    std::shared_ptr<platform::DeliveryStreamRecorder> recorder;
    std::optional<std::string> userId = std::string(kUserId);
    // Runs each time the usage log reads the scripted user, before it gets it.
    std::function<void()> whenUserRead;
};

}  // namespace usage_log_testing
