/*
 * Checks how the manager drives push messaging: a device token handed over starts a connection
 * through the local push listener, each connection subscribes a fixed sequence of topics, the
 * messaging token is written into the user's record, and only messages from the messaging client's
 * own channel are printed. Each test starts from the FirebaseTest fixture, stores the favourite
 * lists when topics matter, launches or sets up the manager, and lets the simulation run until the
 * expected log lines or record values appear.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <variant>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "platform/cloud/LocalPush.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Application.h"

using namespace vemora;
using firebase_testing::FirebaseTest;

namespace {

// The order of one connection's subscriptions: the main channel, the two app topics, then the
// stored channel and audience lists; the stored podcast list adds no topic.
const std::vector<std::string> kSequence = {"subscribe(toTopic:) channel_4", "subscribe(toTopic:) app_ios",
                                            "subscribe(toTopic:) app_allusers", "subscribe(toTopic:) channel_3",
                                            "subscribe(toTopic:) audience_5"};

}  // namespace

class FirebaseManagerMessagingTest : public FirebaseTest {
protected:
    void storeLists() {
        FirebaseManager::storeSubscriptions(FIRDataKey::channels, "3");
        FirebaseManager::storeSubscriptions(FIRDataKey::podcasts, "8");
        FirebaseManager::storeSubscriptions(FIRDataKey::audiences, "5");
    }

    // The audience topic comes last in kSequence, so its line marks a sequence that has run to its
    // end.
    bool sequenceRan() { return log.text().find("subscribe(toTopic:) audience_5") != std::string::npos; }
};

TEST_F(FirebaseManagerMessagingTest, ADeviceTokenIsHandedOverThenTheConnectionSubscribesTheTopicsInOrder) {
    struct Case {
        const char* name;
        bool listening;
    };
    for (const auto& c : {Case{"connected", true}, Case{"connect failed", false}}) {
        SCOPED_TRACE(c.name);
        // Messaging only: this run signs in nowhere.
        auto options = standIn.options(ownFolder(c.name));
        options.identityEndpoint.reset();
        options.databaseURL.reset();
        // The connection rides on the program's push listener; without one it fails.
        std::variant<std::unique_ptr<platform::LocalPushListener>, platform::Error> listener =
            platform::Error{};
        // Only the "connected" case starts a listener; the other keeps the error, so the
        // connection fails, yet the same topics are still subscribed.
        if (c.listening) listener = platform::LocalPushListener::start(options.pushSocket, ::getuid(), {});
        configure(options);
        storeLists();
        auto& application = platform::Application::shared();
        EXPECT_TRUE(manager->applicationDidFinishLaunchingWithOptions(application, std::nullopt));
        // Reading the topic lines here takes the launch's lines out of the comparison below,
        // leaving only those after the hand-over.
        topicLines();

        manager->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, platform::Data{1, 2, 3});
        EXPECT_TRUE(messaging().token().has_value());
        // The connection after the hand-over, and the one after the token refresh the first hand-over posts:
        // each runs the whole sequence, whatever the connection's outcome.
        ASSERT_TRUE(sim.waitUntil([&] { return log.lines().size() >= 2 * kSequence.size() && sequenceRan(); }));
        std::vector<std::string> twice = kSequence;
        twice.insert(twice.end(), kSequence.begin(), kSequence.end());
        const auto printed = log.text();
        EXPECT_EQ(topicLines(), twice);
        EXPECT_EQ(messaging().isConnected(), c.listening) << printed;
        // Each topic appears once here, in alphabetical order, though the log shows every
        // subscription twice.
        EXPECT_EQ(messaging().subscribedTopics(),
                  (std::vector<std::string>{"app_allusers", "app_ios", "audience_5", "channel_3", "channel_4"}));
    }
}

TEST_F(FirebaseManagerMessagingTest, TheRefreshedTokenReachesTheRecordAlsoWhenItComesBeforeTheRecordOpens) {
    auto& application = platform::Application::shared();
    manager->applicationDidFinishLaunchingWithOptions(application, std::nullopt);
    manager->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, platform::Data{7, 7});
    const auto token = messaging().token();
    ASSERT_TRUE(token);
    // The token reaches the record's instanceIdToken child only after the sign-in has given a user
    // id, so the wait checks both.
    ASSERT_TRUE(sim.waitUntil([&] {
        return manager->userId() && standIn.value("/users/" + *manager->userId() + "/instanceIdToken") == *token;
    }));
    EXPECT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::instanceIdToken) == token; }));

    // A new device token makes a new messaging token, written over the old one.
    manager->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, platform::Data{8, 8});
    const auto renewed = messaging().token();
    // A second device token must give a different messaging token, or the wait below would pass on
    // the old value.
    ASSERT_NE(renewed, token);
    EXPECT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::instanceIdToken) == renewed; }));
}

TEST_F(FirebaseManagerMessagingTest, AReconnectionSubscribesNothingAndMessagesOfTheClientsChannelArePrinted) {
    const auto socket = standIn.options(folder.path()).pushSocket;
    auto listener = platform::LocalPushListener::start(socket, ::getuid(), {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::LocalPushListener>>(listener));
    storeLists();
    manager->setup();
    manager->reconnectToFCM();
    sim.drain();
    // Setup followed by reconnectToFCM connects without subscribing: no topic line appears even
    // with lists stored.
    EXPECT_TRUE(messaging().isConnected());
    EXPECT_TRUE(topicLines().empty());

    // A payload handed to the running app is the application's (its delegate stores it); the manager prints
    // only what comes through the messaging client's own channel.
    ASSERT_EQ(platform::sendPushPayload(R"({"a": 1})", socket), std::nullopt);
    // A payload sent over the socket goes to the application, so no "Message received:" line may
    // appear.
    sim.drain();
    EXPECT_EQ(log.text().find("Message received:"), std::string::npos) << log.text();
    manager->didReceiveRemoteMessage(platform::Dictionary{{"a", 1}});
    // The dictionary is printed in the form ["a": 1] after the prefix.
    EXPECT_NE(log.text().find("Message received: [\"a\": 1]\n"), std::string::npos) << log.text();
}
