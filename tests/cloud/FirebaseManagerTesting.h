#pragma once
// What the cloud user record and push topic tests share: a simulation, a folder for the user defaults, the
// keychain and the messaging state, the cloud stand-in, the user settings, and a manager of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "feeds/Channel.h"
#include "feeds/Podcast.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"
#include "support/standins/CloudStandIn.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "telemetry/UsageLog.h"

namespace firebase_testing {

// A channel or podcast of the catalogues with only what a favourite needs.
inline vemora::Channel channel(std::int64_t id, std::string name) {
    vemora::Channel made;
    made.id = id;
    made.name = std::move(name);
    made.mainColor = "#000000";
    return made;
}

inline vemora::Podcast podcast(std::int64_t id, std::string title) {
    vemora::Podcast made;
    made.id = id;
    made.title = std::move(title);
    return made;
}

// The ids of a record's list, sorted; an absent list or one that is no text has none.
inline std::vector<std::string> sortedIds(const platform::Json& list) {
    auto ids = vemora::FirebaseManager::splitIds(list.is_string() ? list.get<std::string>() : "");
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The app's own channel is `mainChannel`, and its settings, read from `feedHost`, turn usage records on; they go
// to `deliveryStream`, stored in `folder` meanwhile.
inline void sendUsageRecords(testing_support::Simulation& sim, const std::filesystem::path& folder,
                             testing_support::LoopbackServer& feedHost,
                             testing_support::DeliveryStreamStandIn& deliveryStream, std::int64_t mainChannel) {
    vemora::Configuration::setInfoDictionaryForTesting(
        platform::Dictionary{{"ChannelId", mainChannel}, {"FeedHost", feedHost.url("")}});
    feedHost.serve("/services/appmetacontent.ashx", 200,
                   R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},)"
                   R"( "enableAwsKinesis": true})");
    platform::DeliveryStreamSettings delivery;
    delivery.endpoint = deliveryStream.endpoint();
    delivery.credentials = testing_support::DeliveryStreamStandIn::testCredentials();
    delivery.storeFile = folder / "DeliveryStream.sqlite";
    vemora::UsageLog::Dependencies usage;
    usage.recorder = std::make_shared<platform::DeliveryStreamRecorder>(delivery);
    usage.keychainFile = folder / "Keychain.json";
    testing_support::freshUsageLog(std::make_shared<vemora::UsageLog>(std::move(usage)));
    const auto before = vemora::SettingsManager::shared().appSettings();
    vemora::SettingsManager::shared().fetchSettings();
    ASSERT_TRUE(sim.waitUntil([&] { return vemora::SettingsManager::shared().appSettings() != before; }));
}

class FirebaseTest : public ::testing::Test {
protected:
    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    testing_support::CloudStandIn standIn;
    testing_support::LogCapture log;
    // What the managers of the test use (set before this fixture's SetUp).
    vemora::FirebaseManager::Dependencies dependencies;

    void SetUp() override {
        // Each test starts from the store and the manager of a fresh start (the composition made for the test), the
        // manager with what the test hands it.
        vemora::FirebaseManager::install(std::make_shared<vemora::FirebaseManager>(dependencies));
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"ChannelId", 4}});
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        setSetting(vemora::UserSettingIdentifier::NotifyPodcast, false);
        setSetting(vemora::UserSettingIdentifier::NotifyNewsBreak, false);
        setSetting(vemora::UserSettingIdentifier::NotifyLiveTV, false);
        configure(standIn.options(folder.path()));
    }

    void TearDown() override {
        manager.reset();
        vemora::SettingsManager::shared().setUserSettings({});
        testing_support::restoreBundleInformation();
    }

    void configure(const platform::CloudOptions& options) {
        platform::CloudApp::configure(options);
        manager = std::make_unique<vemora::FirebaseManager>(dependencies);
    }

    // A folder of the test's own inside its folder, private to the user as the push socket's must be.
    std::filesystem::path ownFolder(const std::string& name) const {
        const auto path = folder / name;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        return path;
    }

    static void setSetting(vemora::UserSettingIdentifier id, bool on) {
        vemora::SettingsManager::shared().userSetting(id)->setValue(on);
    }

    platform::Messaging& messaging() { return *platform::CloudApp::defaultApp()->messaging(); }

    // The subscribe and unsubscribe lines printed since the last call, in order.
    std::vector<std::string> topicLines() {
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            if (line.starts_with("subscribe(") || line.starts_with("unsubscribe(")) lines.push_back(line);
        }
        log.clear();
        return lines;
    }

    // Connects with the topic sequence and waits for the sequence to run (it always subscribes "app_allusers",
    // in the same step as the rest).
    void connect() {
        manager->connectToFcm();
        ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("subscribe(toTopic:) app_allusers") != std::string::npos; }))
            << "the topic sequence never ran";
    }

    std::unique_ptr<vemora::FirebaseManager> manager;
};

}  // namespace firebase_testing
