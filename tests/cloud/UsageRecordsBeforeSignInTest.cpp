// A start with the cloud out of reach. A first start cannot sign in, and the usage records made meanwhile (the
// installation, a channel played, a favourite added) wait for it; once the cloud answers, the sign-in is tried
// again and succeeds, and the records reach the delivery stream with the user's id, each once and in the order
// made; the favourite shows in the record and its usage record. The app may end before that: the records wait
// for the next start's sign-in. An installation that signed in before is that user while the cloud is away: its
// records go as any other, and the cloud, once back, knows it as the same user.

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

class UsageRecordsFixture : public FirebaseTest {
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

class UsageRecordsBeforeSignInTest : public UsageRecordsFixture, public ::testing::WithParamInterface<bool> {};
using UsageRecordsAcrossStarts = UsageRecordsFixture;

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
    sim.drain();

    // The listener plays a channel and makes it a favourite.
    AmazonLogManager::logPlayRadio(LogMode::main);
    FavoriteManager::shared().add(5, FavoriteGroup::channel);
    AmazonLogManager::submitRecordsInBackground();
    if (signedInBefore) {
        // The same user as before, known while the cloud is away: the records go as any other.
        EXPECT_EQ(FirebaseManager::shared().userId(), earlierUid);
        ASSERT_TRUE(sim.waitUntil([&] { return deliveryStream.acceptedRecords().size() >= 3; }));
    } else {
        // The background upload finds nothing to send.
        sim.drain();
        EXPECT_TRUE(deliveryStream.acceptedRecords().empty());
        EXPECT_FALSE(FirebaseManager::shared().userId().has_value());
    }

    // The cloud answers again at its address: the next try of the sign-in gets through.
    cloud.emplace(cloudPort, folder / "cloud.json");
    ASSERT_EQ(cloud->stateFileError(), "");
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
    // The favourite reaches the record too, in agreement with its usage record, once the record's next try gets
    // through.
    const auto recordHoldsIt = [&] {
        const auto ids = sortedIds(cloud->value("/users/" + *uid + "/channels"));
        return std::find(ids.begin(), ids.end(), "5") != ids.end();
    };
    for (int tries = 0; tries < 30 && !recordHoldsIt(); ++tries) {
        sim.waitUntil(recordHoldsIt, 2);
        if (!recordHoldsIt()) sim.advance(5);
    }
    ASSERT_TRUE(recordHoldsIt()) << cloud->value("/users/" + *uid).dump();
    // Each once: a later upload sends none of them again.
    AmazonLogManager::submitRecordsInBackground();
    sim.drain();
    EXPECT_EQ(recordsAccepted(*uid),
              (std::vector<std::string>{"installed_app", "play_radio 5 false", "favorited 5 true", "stop_radio 5 true"}));
}

// The cloud never answers during a run of an installation that signed in before: its records reach the stream
// with its user's id, each once and in the order made, and the end of the app leaves none behind.
TEST_F(UsageRecordsAcrossStarts, AReturningInstallationWhoseCloudNeverAnswersSendsItsRecords) {
    configure(cloudOptions);
    std::string earlierUid;
    bool done = false;
    platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
        done = true;
        if (user) earlierUid = user->uid;
    });
    ASSERT_TRUE(sim.waitUntil([&] { return done; }));
    ASSERT_FALSE(earlierUid.empty());
    cloud.reset();

    configure(cloudOptions);
    ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 4));
    FavoriteManager::install(std::make_shared<FavoriteManager>(AppServices::favoritesRecordWriter()));
    FirebaseManager::install(std::make_shared<FirebaseManager>());
    ChannelManager::shared().setChannels({channel(4, "Vemora"), channel(5, "Vemora Nyheter"), channel(3, "Kanal 3")});
    ChannelManager::shared().setCurrentChannel(5);
    sim.drain();
    FirebaseManager::shared().setup();
    AmazonLogManager::logPlayRadio(LogMode::main);
    FavoriteManager::shared().add(5, FavoriteGroup::channel);
    ChannelManager::shared().setCurrentChannel(3);
    AmazonLogManager::logSwitchRadio(LogMode::main);
    ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().userId().has_value(); }));
    EXPECT_EQ(FirebaseManager::shared().userId(), earlierUid);

    AmazonLogManager::submitRecordsInBackground();
    ASSERT_TRUE(sim.waitUntil([&] { return deliveryStream.acceptedRecords().size() >= 4; }));
    log.clear();
    AmazonLogManager::shutDownDelivery();
    EXPECT_EQ(log.text().find("made before the"), std::string::npos) << log.text();
    EXPECT_EQ(recordsAccepted(earlierUid),
              (std::vector<std::string>{"installed_app", "play_radio 5 false", "favorited 5 true", "switch_radio 3 false"}));
}

// A first start ends before the cloud has ever answered: its records are kept, and the next start, with the cloud
// back, sends them with the user it signs up, before its own and each once; the favourite reaches the record too.
TEST_F(UsageRecordsAcrossStarts, RecordsOfAFirstStartThatEndsBeforeAnySignInGoAtTheNextStart) {
    cloud.reset();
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
    AmazonLogManager::logPlayRadio(LogMode::main);
    FavoriteManager::shared().add(5, FavoriteGroup::channel);
    sim.drain();
    AmazonLogManager::shutDownDelivery();
    EXPECT_NE(log.text().find("3 usage records made before the settings and the cloud sign-in are kept for the next "
                              "start"),
              std::string::npos)
        << log.text();

    // The next start, with the cloud back at its address.
    cloud.emplace(cloudPort, folder / "cloud.json");
    ASSERT_EQ(cloud->stateFileError(), "");
    configure(cloudOptions);
    ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 4));
    FavoriteManager::install(std::make_shared<FavoriteManager>(AppServices::favoritesRecordWriter()));
    FirebaseManager::install(std::make_shared<FirebaseManager>());
    sim.drain();
    FirebaseManager::shared().setup();
    AmazonLogManager message(LogMode::main);
    message._action = LogAction::notificationReceived;
    message._notificationId = "push-1";
    AmazonLogManager::send(message);
    ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().userId().has_value(); }));
    const auto uid = *FirebaseManager::shared().userId();
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto ids = sortedIds(cloud->value("/users/" + uid + "/channels"));
        return std::find(ids.begin(), ids.end(), "5") != ids.end();
    })) << cloud->value("/users/" + uid).dump();
    sim.drain();
    AmazonLogManager::submitRecordsInBackground();
    ASSERT_TRUE(sim.waitUntil([&] { return deliveryStream.acceptedRecords().size() >= 5; }));
    AmazonLogManager::submitRecordsInBackground();
    sim.drain();
    // A bundle without a version records its installation at every start.
    EXPECT_EQ(recordsAccepted(uid), (std::vector<std::string>{"installed_app", "play_radio 5 false", "favorited 5 true",
                                                              "installed_app", "notification_received"}));
}

INSTANTIATE_TEST_SUITE_P(Starts, UsageRecordsBeforeSignInTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SignedInBefore" : "FirstStart");
                         });

}  // namespace
