// A start with the cloud out of reach: the sign-in fails, and the usage records made meanwhile (the installation,
// a channel played, a favourite added) wait for it. Once the cloud answers, the sign-in is tried again and
// succeeds, and the records reach the delivery stream with the user's id, each once and in the order made; the
// favourite shows in the record and its usage record. The same for a first start and for a later start of an
// installation that signed in before, as the same user.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "composition/AppServices.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/JSON.h"
#include "support/LoopbackServer.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/UsageLog.h"

using namespace vemora;
using firebase_testing::FirebaseTest;
using firebase_testing::channel;
using firebase_testing::sortedIds;
using platform::Json;

namespace {

class UsageRecordsBeforeSignInTest : public FirebaseTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FirebaseTest::SetUp();
        // The cloud's address, kept for the whole test; what it knows survives its stops.
        cloud.emplace();
        ASSERT_EQ(cloud->keepStateIn(folder / "cloud.json"), "");
        cloudPort = cloud->port();
        cloudOptions = cloud->options(folder.path());
        // Channel 4, the main one, was made a favourite at an earlier start.
        platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    }

    void TearDown() override {
        ChannelManager::shared().setChannels({});
        sim.drain();
        testing_support::freshUsageLog(UsageLog::make());
        FirebaseTest::TearDown();
    }

    // The usage records that reached the delivery stream: "favorited 5 true" (the action, the channel's id and
    // whether the record shows it as a favourite), or the action alone for a record without a channel.
    std::vector<std::string> recordsAccepted(const std::string& uid) const {
        std::vector<std::string> records;
        for (const auto& text : deliveryStream.acceptedRecords()) {
            const auto json = platform::parseJson(text).value_or(Json::object());
            EXPECT_EQ(json.value("userId", ""), uid) << text;
            std::string record = json.value("action", "");
            const auto channels = json.value("channels", Json::array());
            if (!channels.empty()) {
                record += " " + channels[0].value("id", Json()).dump() + " " +
                          channels[0].value("favorited", Json()).dump();
            }
            records.push_back(record);
        }
        return records;
    }

    testing_support::LoopbackServer feedHost;
    testing_support::DeliveryStreamStandIn deliveryStream;
    std::optional<testing_support::CloudStandIn> cloud;
    int cloudPort = 0;
    platform::CloudOptions cloudOptions;
};

TEST_P(UsageRecordsBeforeSignInTest, RecordsMadeWhileTheCloudIsOutOfReachArriveOnceItAnswers) {
    const bool signedInBefore = GetParam();
    std::string earlierUid;
    if (signedInBefore) {
        configure(cloudOptions);
        bool done = false;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) earlierUid = user->uid;
        });
        ASSERT_TRUE(sim.waitUntil([&] { return done; }));
        ASSERT_FALSE(earlierUid.empty());
    }
    // The cloud is gone before the start; nothing listens at its address.
    cloud.reset();

    // The start: the settings turn the usage log on and ask for the installation record, then the sign-in fails.
    configure(cloudOptions);
    ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 4));
    FavoriteManager::install(std::make_shared<FavoriteManager>(AppServices::favoritesRecordWriter()));
    FirebaseManager::install(std::make_shared<FirebaseManager>());
    ChannelManager::shared().setChannels({channel(4, "Vemora"), channel(5, "Vemora Nyheter")});
    ChannelManager::shared().setCurrentChannel(5);
    sim.drain();
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("Could not connect to the server") != std::string::npos; }))
        << log.text();

    // The listener plays a channel and makes it a favourite; the background upload finds nothing to send.
    AmazonLogManager::logPlayRadio(LogMode::main);
    FavoriteManager::shared().add(5, FavoriteGroup::channel);
    AmazonLogManager::submitRecordsInBackground();
    sim.drain();
    EXPECT_TRUE(deliveryStream.acceptedRecords().empty());
    EXPECT_FALSE(FirebaseManager::shared().userId().has_value());

    // The cloud answers again at its address: the next try of the sign-in gets through.
    cloud.emplace(cloudPort);
    ASSERT_EQ(cloud->keepStateIn(folder / "cloud.json"), "");
    for (int tries = 0; tries < 20 && !FirebaseManager::shared().userId(); ++tries) {
        sim.advance(5);
        sim.waitUntil([&] { return FirebaseManager::shared().userId().has_value(); }, 2);
    }
    const auto uid = FirebaseManager::shared().userId();
    ASSERT_TRUE(uid.has_value()) << "never signed in";
    if (signedInBefore) {
        EXPECT_EQ(*uid, earlierUid) << "the same user as before";
    }

    AmazonLogManager::logStopRadio(LogMode::main);
    sim.drain();
    AmazonLogManager::submitRecordsInBackground();
    ASSERT_TRUE(sim.waitUntil([&] { return deliveryStream.acceptedRecords().size() >= 4; }));
    // The favourite reaches the record too, in agreement with its usage record.
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto ids = sortedIds(cloud->value("/users/" + *uid + "/channels"));
        return std::find(ids.begin(), ids.end(), "5") != ids.end();
    })) << cloud->value("/users/" + *uid).dump();
    // Each once: a later upload sends none of them again.
    AmazonLogManager::submitRecordsInBackground();
    sim.drain();
    EXPECT_EQ(recordsAccepted(*uid),
              (std::vector<std::string>{"installed_app", "play_radio 5 false", "favorited 5 true", "stop_radio 5 true"}));
}

INSTANTIATE_TEST_SUITE_P(Starts, UsageRecordsBeforeSignInTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SignedInBefore" : "FirstStart");
                         });

}  // namespace
