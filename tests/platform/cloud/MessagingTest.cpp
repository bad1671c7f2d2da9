/*
 * Tests the messaging client. Topic names are checked against an allowed alphabet and length.
 * Subscriptions and the token are kept in a JSON state file that only its owner may read, and a
 * damaged file is tolerated on reload. The token is derived from the device token and announced by
 * notification on the main queue. Connecting and registering depend on a push listener answering
 * on the socket. Every instance is made over the same state file and socket in a temporary folder,
 * so a second make() acts as a later launch. The Simulation drains queued work, so state writes,
 * notifications and completions have happened before a check.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/cloud/LocalPush.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

// allOnMain turns false for good once any message arrives off the main queue.
struct RecordingDelegate : MessagingDelegate {
    std::vector<Dictionary> messages;
    bool allOnMain = true;

    void didReceiveRemoteMessage(Messaging&, const RemoteMessage& message) override {
        allOnMain = allOnMain && DispatchQueue::main().isCurrent();
        messages.push_back(message.appData);
    }
};

struct ConnectOutcome {
    bool done = false;
    std::optional<Error> error;
};

}  // namespace

class MessagingTest : public ::testing::Test {
protected:
    Simulation sim;
    TempFolder folder;

    // Each call makes a fresh instance over the same state file and socket.
    std::shared_ptr<Messaging> make() { return Messaging::make(folder / "state" / "Messaging.json", socket()); }
    std::filesystem::path socket() const { return folder / "push.socket"; }

    // The outcome lives in a shared_ptr, so a completion that runs later still has somewhere to
    // write. Draining runs all queued work before done is checked.
    ConnectOutcome connect(Messaging& messaging) {
        auto outcome = std::make_shared<ConnectOutcome>();
        messaging.connect([outcome](const std::optional<Error>& error) {
            outcome->done = true;
            outcome->error = error;
        });
        sim.drain();
        EXPECT_TRUE(outcome->done) << "connect never completed";
        return *outcome;
    }
};

TEST(TopicNames, OnlyTheServicesAlphabetUpTo900Characters) {
    struct Case {
        std::string topic;
        bool valid;
    };
    // Accepted are letters, digits and "_-.~%", from 1 to 900 characters, so "%20" passes as plain
    // characters. Spaces, slashes, non-ASCII letters, newlines, commas and an embedded NUL are
    // refused, and so are the empty name and 901 characters.
    const Case cases[] = {
        {"app_ios", true},
        {"channel_4", true},
        {"audience_a-b.c~d%20", true},
        {std::string(900, 'a'), true},
        {"", false},
        {std::string(901, 'a'), false},
        {"audience_ 3", false},
        {"/topics/newsbreak", false},
        {"kanal_æ", false},
        {"a\nb", false},
        {"3,5", false},
        {std::string("a\0b", 3), false},
    };
    // The size is streamed because a failing 900-character name is unreadable in the output.
    for (const auto& c : cases) EXPECT_EQ(Messaging::isValidTopicName(c.topic), c.valid) << c.topic.size();
}

TEST_F(MessagingTest, SubscriptionsAreKeptAcrossLaunchesAndBadNamesRefused) {
    LogCapture log;
    {
        const auto messaging = make();
        EXPECT_FALSE(messaging->isConnected());  // subscribing needs no connection
        messaging->subscribe("app_ios");
        messaging->subscribe("channel_4");
        // A second subscribe adds no duplicate, and unsubscribing a topic never subscribed is
        // silent.
        messaging->subscribe("channel_4");
        messaging->subscribe("audience_3");
        messaging->unsubscribe("audience_3");
        messaging->unsubscribe("never_subscribed");
        // Only the three invalid names below log, one line each. The 901-character name is
        // reported by its size.
        messaging->subscribe("audience_ 3");
        messaging->unsubscribe("app ios");
        messaging->subscribe(std::string(901, 'x'));
        EXPECT_EQ(messaging->subscribedTopics(), (std::vector<std::string>{"app_ios", "channel_4"}));
    }
    // A later instance reads the same topics back from the state file.
    const auto later = make();
    EXPECT_EQ(later->subscribedTopics(), (std::vector<std::string>{"app_ios", "channel_4"}));

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_EQ(lines[0].rfind("Messaging: cannot subscribe to the topic \"audience_ 3\"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Messaging: cannot unsubscribe from the topic \"app ios\"", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find("(901 bytes)"), std::string::npos) << lines[2];

    struct stat status {};
    ASSERT_EQ(::stat((folder / "state" / "Messaging.json").c_str(), &status), 0);
    // Only the owner may read or write the state file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A damaged state file is replaced, and one line says so: what still reads is kept, the rest is left out.
TEST_F(MessagingTest, ADamagedStateIsReplacedWithOneLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> topics;
        // lines is the number of log lines expected while the file loads.
        std::size_t lines;
    };
    // Unreadable text keeps nothing. A topics field of the wrong type drops all topics. Inside the
    // array, entries that are not strings and invalid names are dropped while valid ones stay. A
    // token of the wrong type is dropped while the topics stay. A sound file loads without a log
    // line.
    const std::vector<Case> cases = {
        {"no JSON", "\x01\x02garbage", {}, 1},
        {"topics of another kind", R"({"version":1,"topics":"app_ios"})", {}, 1},
        {"one bad topic among good ones", R"({"version":1,"topics":["app_ios",7,"bad topic"]})", {"app_ios"}, 1},
        {"a token of another kind", R"({"version":1,"topics":["app_ios"],"token":5})", {"app_ios"}, 1},
        {"sound state", R"({"version":1,"topics":["app_ios"]})", {"app_ios"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state folder may not exist yet for the first case.
        std::filesystem::create_directories(folder / "state");
        folder.write("state/Messaging.json", c.text);
        LogCapture log;
        const auto messaging = make();
        EXPECT_EQ(messaging->subscribedTopics(), c.topics);
        EXPECT_EQ(log.lines().size(), c.lines) << log.text();
        // The next change writes a sound state, which the next start reads without a word.
        messaging->subscribe("app_allusers");
        // Runs the queued writer, so the next instance reads what this change wrote.
        sim.drain();
        log.clear();
        const auto later = make();
        EXPECT_TRUE(log.lines().empty()) << log.text();
    }
}

TEST_F(MessagingTest, TokenComesWithTheDeviceTokenAndEachNewOneIsAnnounced) {
    // Records the object of each refresh notification, checking that it arrives on the main queue.
    auto posts = std::make_shared<std::vector<const void*>>();
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kMessagingTokenRefreshNotification, nullptr, nullptr, [posts](const PostedNotification& notification) {
            EXPECT_TRUE(DispatchQueue::main().isCurrent());
            posts->push_back(notification.object);
        });

    std::string first;
    {
        const auto messaging = make();
        EXPECT_EQ(messaging->token(), std::nullopt);
        messaging->setDeviceToken(Data{0xAB, 0x01}, DeviceTokenType::Production);
        sim.drain();
        ASSERT_TRUE(messaging->token());
        first = *messaging->token();
        // The token is 64 characters long.
        EXPECT_EQ(first.size(), 64u);
        ASSERT_EQ(posts->size(), 1u);
        // The notification's object is the Messaging instance that made the token.
        EXPECT_EQ(posts->back(), messaging.get());

        // The same device token again posts nothing and keeps the token.
        messaging->setDeviceToken(Data{0xAB, 0x01}, DeviceTokenType::Production);
        sim.drain();
        EXPECT_EQ(posts->size(), 1u);
        EXPECT_EQ(messaging->token(), first);
    }
    {
        // A later launch keeps the token and announces it once.
        const auto messaging = make();
        EXPECT_EQ(messaging->token(), first);
        // Two identical sets in a new launch post once between them, taking the count from 1 to 2.
        messaging->setDeviceToken(Data{0xAB, 0x01}, DeviceTokenType::Production);
        messaging->setDeviceToken(Data{0xAB, 0x01}, DeviceTokenType::Production);
        sim.drain();
        EXPECT_EQ(posts->size(), 2u);
        EXPECT_EQ(messaging->token(), first);

        // Another device token makes a new token.
        messaging->setDeviceToken(Data{0xCD}, DeviceTokenType::Production);
        sim.drain();
        EXPECT_EQ(posts->size(), 3u);
        ASSERT_TRUE(messaging->token());
        EXPECT_NE(*messaging->token(), first);
    }
    // Removes the observer, so later posts cannot reach this test's closure.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MessagingTest, ConnectionAndRegistrationNeedTheLocalPushListenerAndAlwaysComplete) {
    const auto messaging = make();
    const auto delegate = std::make_shared<RecordingDelegate>();
    messaging->setDelegate(delegate);

    // No listener on the push socket: connect completes with the reason, registration gives none.
    LogCapture log;
    const auto refused = connect(*messaging);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, static_cast<int>(LocalPushErrorCode::NotListening));
    EXPECT_FALSE(messaging->isConnected());
    EXPECT_NE(log.text().find("Messaging: not connected"), std::string::npos);
    // Registration answers at once with either the device token Data or an Error, here an Error
    // because nothing listens.
    EXPECT_TRUE(std::holds_alternative<Error>(messaging->registerForRemoteNotifications()));

    // With the program's listener on it, both succeed; the device token is made once and kept across launches.
    auto listener = LocalPushListener::start(socket(), ::getuid(), {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LocalPushListener>>(listener));
    EXPECT_FALSE(connect(*messaging).error);
    EXPECT_TRUE(messaging->isConnected());
    // Connecting again while connected also succeeds.
    EXPECT_FALSE(connect(*messaging).error);
    const auto registered = messaging->registerForRemoteNotifications();
    ASSERT_TRUE(std::holds_alternative<Data>(registered));
    // The device token is 32 bytes.
    EXPECT_EQ(std::get<Data>(registered).size(), 32u);
    const auto deviceToken = std::get<Data>(registered);
    sim.drain();  // the state file's writer runs
    // The same instance and a fresh one return the same device token, the fresh one reading it
    // from the state file.
    for (const auto& again : {messaging->registerForRemoteNotifications(), make()->registerForRemoteNotifications()}) {
        ASSERT_TRUE(std::holds_alternative<Data>(again));
        EXPECT_EQ(std::get<Data>(again), deviceToken);
    }

    // Payloads go to the application, not through the client's own channel.
    EXPECT_EQ(sendPushPayload(R"({"a":1})", socket()), std::nullopt);
    sim.drain();
    // The listener was started with empty handlers, and the delegate receives nothing from this
    // payload.
    EXPECT_TRUE(delegate->messages.empty());

    messaging->disconnect();
    EXPECT_FALSE(messaging->isConnected());
    std::get<std::unique_ptr<LocalPushListener>>(listener)->stop();
    // With the listener stopped, connecting fails again.
    EXPECT_TRUE(connect(*messaging).error);
}
