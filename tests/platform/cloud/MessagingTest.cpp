#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/LocalPush.h"
#include "platform/cloud/Messaging.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using namespace platform;
using testing_support::LogCapture;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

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

// Writes `bytes` to the socket as a sender would and returns the answer.
std::string sendRaw(const std::filesystem::path& socket, const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

}  // namespace

class MessagingTest : public ::testing::Test {
protected:
    Simulation sim;
    TempFolder folder;

    std::shared_ptr<Messaging> make() { return Messaging::make(folder / "state" / "Messaging.json", socket()); }
    std::filesystem::path socket() const { return folder / "push.socket"; }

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
    for (const auto& c : cases) EXPECT_EQ(Messaging::isValidTopicName(c.topic), c.valid) << c.topic.size();
}

TEST_F(MessagingTest, SubscriptionsAreKeptAcrossLaunchesAndBadNamesRefused) {
    LogCapture log;
    {
        const auto messaging = make();
        EXPECT_FALSE(messaging->isConnected());  // subscribing needs no connection
        messaging->subscribe("app_ios");
        messaging->subscribe("channel_4");
        messaging->subscribe("channel_4");
        messaging->subscribe("audience_3");
        messaging->unsubscribe("audience_3");
        messaging->unsubscribe("never_subscribed");
        messaging->subscribe("audience_ 3");
        messaging->unsubscribe("app ios");
        messaging->subscribe(std::string(901, 'x'));
        EXPECT_EQ(messaging->subscribedTopics(), (std::vector<std::string>{"app_ios", "channel_4"}));
    }
    const auto later = make();
    EXPECT_EQ(later->subscribedTopics(), (std::vector<std::string>{"app_ios", "channel_4"}));

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_EQ(lines[0].rfind("Messaging: cannot subscribe to the topic \"audience_ 3\"", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Messaging: cannot unsubscribe from the topic \"app ios\"", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find("(901 bytes)"), std::string::npos) << lines[2];

    struct stat status {};
    ASSERT_EQ(::stat((folder / "state" / "Messaging.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(MessagingTest, TokenComesWithTheDeviceTokenAndEachNewOneIsAnnounced) {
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
        EXPECT_EQ(first.size(), 64u);
        ASSERT_EQ(posts->size(), 1u);
        EXPECT_EQ(posts->back(), messaging.get());

        messaging->setDeviceToken(Data{0xAB, 0x01}, DeviceTokenType::Production);
        sim.drain();
        EXPECT_EQ(posts->size(), 1u);
        EXPECT_EQ(messaging->token(), first);
    }
    {
        // A later launch keeps the token and announces it once.
        const auto messaging = make();
        EXPECT_EQ(messaging->token(), first);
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
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MessagingTest, PayloadHandedToTheRunningAppReachesTheDelegateAsADictionary) {
    const auto messaging = make();
    const auto delegate = std::make_shared<RecordingDelegate>();
    messaging->setDelegate(delegate);
    const auto connected = connect(*messaging);
    ASSERT_FALSE(connected.error) << connected.error->description;
    EXPECT_TRUE(messaging->isConnected());
    EXPECT_TRUE(std::filesystem::exists(socket()));

    EXPECT_EQ(sendPushPayload(R"({"px-type":"update","aps":{"alert":"Hei på deg"},"id":12,"on":true})", socket()),
              std::nullopt);
    ASSERT_TRUE(sim.waitUntil([&] { return delegate->messages.size() == 1; }));
    EXPECT_EQ(delegate->messages[0], (Dictionary{{"px-type", "update"},
                                                 {"aps", Dictionary{{"alert", "Hei på deg"}}},
                                                 {"id", 12},
                                                 {"on", true}}));
    EXPECT_TRUE(delegate->allOnMain);

    // Connecting again keeps the one listener.
    EXPECT_FALSE(connect(*messaging).error);

    messaging->disconnect();
    EXPECT_FALSE(messaging->isConnected());
    EXPECT_FALSE(std::filesystem::exists(socket()));
    const auto error = sendPushPayload(R"({"a":1})", socket());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::NotListening));
}

TEST_F(MessagingTest, ConnectAlwaysCompletesAndSaysWhyItFailed) {
    const auto running = make();
    ASSERT_FALSE(connect(*running).error);

    LogCapture log;
    const auto second = Messaging::make(folder / "other.json", socket());
    const auto refused = connect(*second);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, static_cast<int>(LocalPushErrorCode::AlreadyListening));
    EXPECT_FALSE(second->isConnected());
    EXPECT_NE(log.text().find("Messaging: not connected"), std::string::npos);

    // A socket file left behind by an instance that is gone is taken over.
    running->disconnect();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_FALSE(connect(*second).error);

    // A folder others may enter is not used.
    TempFolder shared;
    ::chmod(shared.path().c_str(), 0755);
    const auto exposed = Messaging::make(shared / "Messaging.json", shared / "push.socket");
    const auto unsafe = connect(*exposed);
    ASSERT_TRUE(unsafe.error);
    EXPECT_EQ(unsafe.error->code, static_cast<int>(LocalPushErrorCode::UnsafeLocation));
    EXPECT_FALSE(std::filesystem::exists(shared / "push.socket"));
}

TEST_F(MessagingTest, OversizedMalformedAndForeignPayloadsAreRefused) {
    auto taken = std::make_shared<std::vector<Dictionary>>();
    auto started = LocalPushListener::start(socket(), ::getuid(), [taken](Dictionary d) { taken->push_back(d); });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LocalPushListener>>(started));

    LogCapture log;
    struct Case {
        const char* name;
        std::string payload;
        const char* reason;
    };
    const std::string big = R"({"a":")" + std::string(kMaximumPushPayloadBytes, 'x') + R"("})";
    const Case cases[] = {
        {"too large", big, "larger than 65536 bytes"},
        {"no JSON", "not json", "no JSON object"},
        {"an array", "[1,2]", "no JSON object"},
        {"a text", "\"text\"", "no JSON object"},
        {"not UTF-8", "{\"a\":\"\xFF\"}", "no JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = sendRaw(socket(), c.payload);
        EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
        // The sender checks before it sends.
        const auto error = sendPushPayload(c.payload, socket());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::PayloadRefused));
    }
    EXPECT_TRUE(taken->empty());
    EXPECT_EQ(log.lines().size(), std::size(cases));
    EXPECT_EQ(log.text().find("xxxx"), std::string::npos);

    // A listener for another user takes nothing from this one.
    started = {};
    auto foreign = LocalPushListener::start(socket(), ::getuid() + 1, [taken](Dictionary d) { taken->push_back(d); });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LocalPushListener>>(foreign));
    log.clear();
    const auto error = sendPushPayload(R"({"a":1})", socket());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<int>(LocalPushErrorCode::PayloadRefused));
    EXPECT_NE(error->description.find("another user"), std::string::npos) << error->description;
    EXPECT_TRUE(taken->empty());
    EXPECT_NE(log.text().find("Push: refused a payload: it comes from another user"), std::string::npos);
}

TEST(LocalPush, SocketPathFollowsTheRuntimeFolder) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(defaultPushSocketPath(), "/run/user/1234/vemora/push.socket");
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(defaultPushSocketPath(), "/tmp/vemora-" + std::to_string(::getuid()) + "/push.socket");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(defaultPushSocketPath(), "/tmp/vemora-" + std::to_string(::getuid()) + "/push.socket");
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}
