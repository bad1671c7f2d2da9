// Push payloads handed to the application (as the program's local push listener does) take the application
// delegate's path: stored in the app state, then announced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "composition/AppDelegate.h"
#include "platform/ui/Application.h"
#include "support/Simulation.h"

using platform::Application;
using platform::Dictionary;
using State = platform::Application::State;

namespace {

// Records, for the two announcement names only, the name, the posted dictionary's description and
// the px-id found in AppState at the moment of the announcement, so each entry shows the order of
// storing and announcing.
class PushDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears any handlers left by an earlier test, so payloads handed over before a delegate
        // subscribes have to wait.
        application.setRemoteNotificationHandlers({});
        application.setApplicationState(State::Active);
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            if (posted.name != "remoteNotificationReceived" && posted.name != "closeMenuViaNotification") return;
            // What the observer finds stored when the announcement comes.
            const auto stored = vemora::AppState::shared().notificationData();
            // "-" stands for nothing stored, as in the first check before a delegate exists.
            const auto type = stored ? platform::stringValue(*stored, "px-id") : std::nullopt;
            seen.push_back(posted.name + " " + platform::Value(posted.userInfo).description() + " " +
                           type.value_or("-"));
        });
    }
    // The observer is removed before draining, so work still queued from the test can't add to
    // seen; the state then returns to Active for the next test.
    void TearDown() override {
        vemora::notificationCenter().removeObserver(*token_);
        application.setRemoteNotificationHandlers({});
        application.setDeviceTokenSource({});
        simulation.drain();
        application.setApplicationState(State::Active);
    }

    static Dictionary payload(const char* id) { return Dictionary{{"px-type", "channel"}, {"px-id", id}}; }

    testing_support::Simulation simulation;
    Application& application = Application::shared();
    std::vector<std::string> seen;

private:
    std::optional<platform::ObserverToken> token_;
};

}  // namespace

TEST_F(PushDelivery, PayloadsAreStoredThenAnnouncedOnTheMainQueueInTheOrderTheyCame) {
    // Built with the same description() call the observer uses, so the expected text matches
    // character for character.
    const std::string foreground = platform::Value(Dictionary{{"appIsInBackground", false}}).description();
    const std::string opened = platform::Value(Dictionary{{"appIsInBackground", true}}).description();
    const std::string none = platform::Value(Dictionary{}).description();

    // Handed over before the app's delegate takes them (the app still launching): they wait.
    application.deliverRemoteNotification(payload("1"));
    application.deliverRemoteNotification(payload("2"));
    simulation.drain();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(vemora::AppState::shared().notificationData(), std::nullopt);

    auto delegate = std::make_shared<vemora::AppDelegate>();
    delegate->observeRemoteNotifications(application);
    simulation.drain();
    // Each payload is stored and then announced with appIsInBackground false while Active; both
    // closeMenuViaNotification posts come after both receipts, carry an empty dictionary and find
    // payload 2 stored.
    EXPECT_EQ(seen, (std::vector<std::string>{"remoteNotificationReceived " + foreground + " 1",
                                              "remoteNotificationReceived " + foreground + " 2",
                                              "closeMenuViaNotification " + none + " 2",
                                              "closeMenuViaNotification " + none + " 2"}));
    EXPECT_EQ(vemora::AppState::shared().notificationData(), std::optional<Dictionary>(payload("2")));

    // The window without focus: the listener opened the app from the message.
    seen.clear();
    // Inactive makes the announcement carry appIsInBackground true.
    application.setApplicationState(State::Inactive);
    application.deliverRemoteNotification(payload("3"));
    EXPECT_TRUE(seen.empty()) << "delivered on the main queue, not on the sender's thread";
    simulation.drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"remoteNotificationReceived " + opened + " 3",
                                              "closeMenuViaNotification " + none + " 3"}));

    // A delegate that is gone takes nothing.
    seen.clear();
    // Once the delegate is released, a payload handed over later is neither stored nor announced.
    delegate.reset();
    application.deliverRemoteNotification(payload("4"));
    simulation.drain();
    EXPECT_TRUE(seen.empty());
}

// Twenty payloads are handed over before any delegate exists; only kMaximumWaitingNotifications
// are kept, so with 16 the four oldest are dropped and the first announced is 5.
TEST_F(PushDelivery, AtMostSixteenPayloadsWaitForTheDelegateTheOldestGiveWay) {
    for (int i = 1; i <= 20; ++i) application.deliverRemoteNotification(payload(std::to_string(i).c_str()));
    auto delegate = std::make_shared<vemora::AppDelegate>();
    delegate->observeRemoteNotifications(application);
    simulation.drain();
    std::vector<std::string> ids;
    for (const auto& line : seen) {
        // The id is the last space-separated word that the observer wrote.
        if (line.starts_with("remoteNotificationReceived")) ids.push_back(line.substr(line.rfind(' ') + 1));
    }
    ASSERT_EQ(ids.size(), Application::kMaximumWaitingNotifications);
    EXPECT_EQ(ids.front(), "5");
    EXPECT_EQ(ids.back(), "20");
}

// deliverRemoteNotificationNow announces before it returns; both Inactive and Background count as
// opened (appIsInBackground true).
TEST_F(PushDelivery, AMessageHandedOverNowIsAnnouncedBeforeTheCallReturnsWithTheStateOfThatMoment) {
    const std::string foreground = platform::Value(Dictionary{{"appIsInBackground", false}}).description();
    const std::string opened = platform::Value(Dictionary{{"appIsInBackground", true}}).description();
    auto delegate = std::make_shared<vemora::AppDelegate>();
    delegate->observeRemoteNotifications(application);
    simulation.drain();

    const struct {
        State state;
        const char* id;
        std::string announced;
    } cases[] = {
        {State::Active, "1", "remoteNotificationReceived " + foreground + " 1"},
        {State::Inactive, "2", "remoteNotificationReceived " + opened + " 2"},
        {State::Background, "3", "remoteNotificationReceived " + opened + " 3"},
    };
    for (const auto& c : cases) {
        seen.clear();
        application.setApplicationState(c.state);
        application.deliverRemoteNotificationNow(payload(c.id));
        // The state changes right after: the announcement already carried the one it was handed over in.
        application.setApplicationState(State::Active);
        EXPECT_EQ(seen, (std::vector<std::string>{c.announced})) << c.id;
        EXPECT_EQ(vemora::AppState::shared().notificationData(), std::optional<Dictionary>(payload(c.id)));
        // Drains the queued closeMenuViaNotification so it cannot reach the next case's seen after
        // that case clears it.
        simulation.drain();
    }
}
