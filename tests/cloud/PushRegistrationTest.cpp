// The application's registration for remote notifications, as the program wires it: the messaging client's
// device token of the local hand-over reaches the cloud services, which connect and subscribe the topics.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "composition/AppDelegate.h"
#include "platform/cloud/LocalPush.h"
#include "platform/ui/Application.h"

using firebase_testing::FirebaseTest;

class PushRegistration : public FirebaseTest {
protected:
    void TearDown() override {
        application.setRemoteNotificationHandlers({});
        application.setDeviceTokenSource({});
        FirebaseTest::TearDown();
    }

    platform::Application& application = platform::Application::shared();
};

TEST_F(PushRegistration, TheLocalHandOversDeviceTokenConnectsMessagingAndSubscribesTheTopics) {
    auto delegate = std::make_shared<vemora::AppDelegate>();
    delegate->observeRemoteNotifications(application);

    // Before the program listens on the push socket there is nothing to register.
    application.registerForRemoteNotifications();
    sim.drain();
    EXPECT_NE(log.text().find("Could not register for remote notifications:"), std::string::npos) << log.text();
    EXPECT_EQ(messaging().token(), std::nullopt);

    auto listener = platform::LocalPushListener::start(standIn.options(folder.path()).pushSocket, ::getuid(), {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::LocalPushListener>>(listener));
    const auto registration = messaging().registerForRemoteNotifications();
    ASSERT_TRUE(std::holds_alternative<platform::Data>(registration));
    log.clear();
    application.registerForRemoteNotifications();
    ASSERT_TRUE(sim.waitUntil([&] {
        return log.text().find("subscribe(toTopic:) app_allusers") != std::string::npos;
    })) << log.text();
    EXPECT_TRUE(messaging().token().has_value());
    EXPECT_TRUE(messaging().isConnected());
    const auto topics = messaging().subscribedTopics();
    for (const char* topic : {"app_ios", "app_allusers", "channel_4"}) {
        EXPECT_NE(std::find(topics.begin(), topics.end(), topic), topics.end()) << topic;
    }

    // Registering again hands over the same device token: the installation keeps its token.
    const auto token = messaging().token();
    application.registerForRemoteNotifications();
    sim.drain();
    EXPECT_EQ(messaging().token(), token);
}
