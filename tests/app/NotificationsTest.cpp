#include <gtest/gtest.h>

#include <thread>

#include "app/Notifications.h"
#include "support/Simulation.h"

using namespace vemora;

namespace {

// A screen-like observer that keeps its registrations as a list, as the app's screens do.
struct Screen : std::enable_shared_from_this<Screen> {
    int updates = 0;
    int fromSender = 0;
    std::vector<Notification> notifications;

    explicit Screen(const void* sender) {
        notifications = {
            {"updateNowPlaying", [this](const PostedNotification&) { ++updates; }},
            {"senderOnly", [this](const PostedNotification&) { ++fromSender; }, sender},
        };
    }
    void registerAll() { registerNotifications(notifications, weak_from_this()); }
    void removeAll() { removeNotifications(notifications, weak_from_this()); }
};

}  // namespace

TEST(ObserverLists, RegisteringAListTwiceStillDeliversEachPostOnce) {
    int sender = 0;
    auto screen = std::make_shared<Screen>(&sender);
    screen->registerAll();
    screen->registerAll();
    notificationCenter().post("updateNowPlaying");
    notificationCenter().post("senderOnly", &sender);
    EXPECT_EQ(screen->updates, 1);
    EXPECT_EQ(screen->fromSender, 1);
}

TEST(ObserverLists, AnEntryWithASenderHearsOnlyThatSender) {
    int sender = 0, other = 0;
    auto screen = std::make_shared<Screen>(&sender);
    screen->registerAll();
    notificationCenter().post("senderOnly", &other);
    notificationCenter().post("senderOnly");
    EXPECT_EQ(screen->fromSender, 0);
    notificationCenter().post("updateNowPlaying", &other);
    EXPECT_EQ(screen->updates, 1) << "an entry without a sender hears every sender";
}

TEST(ObserverLists, RemovingAListSilencesEveryNameForEverySender) {
    int sender = 0;
    auto screen = std::make_shared<Screen>(&sender);
    screen->registerAll();
    // A second registration of one name for another sender goes too: removal is by name only.
    int other = 0;
    notificationCenter().setObserver(screen, [&](const PostedNotification&) { ++screen->fromSender; }, "senderOnly",
                                     &other);
    screen->removeAll();
    notificationCenter().post("updateNowPlaying");
    notificationCenter().post("senderOnly", &sender);
    notificationCenter().post("senderOnly", &other);
    EXPECT_EQ(screen->updates, 0);
    EXPECT_EQ(screen->fromSender, 0);
}

TEST(ObserverLists, AnEmptyListRegistersAndRemovesNothing) {
    int sender = 0;
    auto screen = std::make_shared<Screen>(&sender);
    screen->registerAll();
    registerNotifications({}, screen);
    removeNotifications({}, screen);
    notificationCenter().post("updateNowPlaying");
    EXPECT_EQ(screen->updates, 1);
}

TEST(ObserverLists, AReleasedScreenReceivesNothing) {
    int sender = 0;
    auto screen = std::make_shared<Screen>(&sender);
    screen->registerAll();
    std::weak_ptr<Screen> weak = screen;
    screen.reset();
    ASSERT_TRUE(weak.expired());
    notificationCenter().post("updateNowPlaying");  // would touch freed memory if it were delivered
    SUCCEED();
}

TEST(ObserverLists, ClosureObserversRunOnThePostingThreadUntilRemoved) {
    testing_support::Simulation sim;
    std::thread::id ranOn;
    int calls = 0;
    auto token = addNotificationObserver("statusBarTapped", nullptr, nullptr, [&](const PostedNotification&) {
        ranOn = std::this_thread::get_id();
        ++calls;
    });
    std::thread poster([] { notificationCenter().post("statusBarTapped"); });
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(ranOn, posterId);
    notificationCenter().removeObserver(token);
    notificationCenter().post("statusBarTapped");
    EXPECT_EQ(calls, 1);
}
