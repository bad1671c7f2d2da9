/*
 * Tests the notification centre's observer lists and its typed notifications. Screens keep a
 * vector of Notification entries and register or remove the whole list against a weak pointer to
 * themselves; each test posts through notificationCenter() and then checks counters that the
 * handlers bump. The typed half checks three things: a plain observer (Heard) sees a typed post's
 * name, dictionary and sender exactly as if they were posted by hand; typed entries read plain
 * posts; and queued posts wait until a Simulation is drained. Closure observers are identified by
 * the token they return, which the test must pass back to removeObserver.
 */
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
    // Kept as a member so registerAll and removeAll hand the centre the same entries, names and
    // senders.
    std::vector<Notification> notifications;

    // The handlers capture a raw this, so they may only run while the Screen is alive;
    // AReleasedScreenReceivesNothing checks that the weak pointer given at registration stops
    // delivery once the Screen is gone.
    explicit Screen(const void* sender) {
        notifications = {
            {"updateNowPlaying", [this](const PostedNotification&) { ++updates; }},
            {"senderOnly", [this](const PostedNotification&) { ++fromSender; }, sender},
        };
    }
    // weak_from_this is empty unless the Screen is owned by a shared_ptr, so every test builds it
    // with make_shared before registering.
    void registerAll() { registerNotifications(notifications, weak_from_this()); }
    void removeAll() { removeNotifications(notifications, weak_from_this()); }
};

}  // namespace

// The second registerAll must not add a second delivery: each counter ends at 1, not 2.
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

// A post from another sender and a post with no sender both miss the sender-bound entry, while the
// unbound entry still hears the post from &other.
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

// Empty lists are no-ops: the earlier registration survives, so the one post still counts once.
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

// The closure runs synchronously on whichever thread calls post, not on a main queue; after
// removeObserver the second post is not delivered, so calls stays at 1.
TEST(ObserverLists, ClosureObserversRunOnThePostingThreadUntilRemoved) {
    testing_support::Simulation sim;
    std::thread::id ranOn;
    int calls = 0;
    auto token = addNotificationObserver("statusBarTapped", nullptr, nullptr, [&](const PostedNotification&) {
        ranOn = std::this_thread::get_id();
        ++calls;
    });
    std::thread poster([] { notificationCenter().post("statusBarTapped"); });
    // The id must be read before join, because a joined std::thread no longer represents a thread
    // and its get_id returns a default id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(ranOn, posterId);
    notificationCenter().removeObserver(token);
    notificationCenter().post("statusBarTapped");
    EXPECT_EQ(calls, 1);
}

// ----- Typed posts and observers: the wire stays the plain name and dictionary

namespace {

// What a plain observer of `name` saw.
struct Heard {
    std::vector<PostedNotification> posts;
    // Removed in the destructor so the closure, which captures this, cannot run after the Heard is
    // destroyed.
    platform::ObserverToken token;

    explicit Heard(const std::string& name)
        : token(addNotificationObserver(name, nullptr, nullptr,
                                        [this](const PostedNotification& posted) { posts.push_back(posted); })) {}
    ~Heard() { notificationCenter().removeObserver(token); }
};

// A screen with typed entries, one per handler form.
struct TypedScreen : std::enable_shared_from_this<TypedScreen> {
    // An optional per post, so a post whose payload cannot be read as UpdateView shows up as
    // nullopt rather than being skipped.
    std::vector<std::optional<std::int64_t>> tabIndexes;
    std::vector<const void*> endedItems;
    int resets = 0;
    std::vector<Notification> notifications;

    // One entry per handler form: a member taking the decoded payload, a member taking nothing,
    // and a plain closure filtered to posts whose sender is item.
    explicit TypedScreen(const void* item) {
        notifications = {
            Notification::of<notes::UpdateView>(this, &TypedScreen::updateView),
            Notification::of<notes::ResetView>(this, &TypedScreen::resetView),
            Notification::of<notes::MediaPlayerItemDidPlayToEndTime>(
                [this](const PostedNotification& posted) { endedItems.push_back(posted.object); }, item),
        };
    }
    void updateView(const notes::UpdateView& note) { tabIndexes.push_back(note.tabIndex); }
    void resetView() { ++resets; }
};

}  // namespace

// A default-constructed payload posts an empty dictionary and a null sender, so fields left unset
// are not written to the wire.
TEST(TypedNotifications, APostPutsTheNameTheDictionaryAndTheSenderOnTheCentre) {
    Heard heard("setChannel");
    int sender = 0;
    post(notes::SetChannel{.channelId = 3, .autostart = true}, &sender);
    post<notes::SetChannel>();
    ASSERT_EQ(heard.posts.size(), 2u);
    EXPECT_EQ(heard.posts[0].object, &sender);
    EXPECT_EQ(heard.posts[0].userInfo, (platform::Dictionary{{"channelId", 3}, {"autostart", true}}));
    EXPECT_EQ(heard.posts[1].object, nullptr);
    EXPECT_TRUE(heard.posts[1].userInfo.empty());
}

// The observer has no name and hears every post, so it filters to the three names queued here;
// nothing arrives until sim.drain() runs, and then posts arrive in the order they were queued.
TEST(TypedNotifications, QueuedPostsArriveOnALaterPassInTheirOrder) {
    testing_support::Simulation sim;
    std::vector<std::string> order;
    auto token = addNotificationObserver(std::nullopt, nullptr, nullptr, [&](const PostedNotification& posted) {
        if (posted.name == "setPodcast" || posted.name == "hideMenu" || posted.name == "init") {
            order.push_back(posted.name);
        }
    });
    queuePosts({postOf(notes::SetPodcast{.podcastId = 1}), postOf<notes::HideMenu>()});
    queuePost<notes::Init>();
    EXPECT_TRUE(order.empty());
    sim.drain();
    notificationCenter().removeObserver(token);
    EXPECT_EQ(order, (std::vector<std::string>{"setPodcast", "hideMenu", "init"}));
}

// The first post reads as tabIndex 2, but the second, with an extra "other" key, reaches
// updateView as nullopt; resetView ignores its dictionary, and only the post from &item reaches
// the closure.
TEST(TypedNotifications, TypedEntriesHearPlainPostsAndReadTheirPayload) {
    int item = 0, otherItem = 0;
    auto screen = std::make_shared<TypedScreen>(&item);
    registerNotifications(screen->notifications, screen);
    notificationCenter().post("updateView", nullptr, {{"tabIndex", 2}});
    notificationCenter().post("updateView", nullptr, {{"tabIndex", 2}, {"other", "x"}});
    notificationCenter().post("resetView", nullptr, {{"ignored", true}});
    notificationCenter().post(notes::MediaPlayerItemDidPlayToEndTime::name, &otherItem);
    notificationCenter().post(notes::MediaPlayerItemDidPlayToEndTime::name, &item);
    EXPECT_EQ(screen->tabIndexes, (std::vector<std::optional<std::int64_t>>{2, std::nullopt}));
    EXPECT_EQ(screen->resets, 1);
    EXPECT_EQ(screen->endedItems, std::vector<const void*>{&item});
}

TEST(TypedNotifications, AClosureObserverGetsThePayloadUntilRemoved) {
    std::vector<std::optional<bool>> seen;
    auto token = observe<notes::ToggleMiniPlayer>(
        nullptr, nullptr, [&](const notes::ToggleMiniPlayer& note) { seen.push_back(note.show); });
    post(notes::ToggleMiniPlayer{.show = true});
    // The string "yes" is not a bool, so show reads as nullopt; the post made after removeObserver
    // is not seen.
    notificationCenter().post("toggleMiniPlayer", nullptr, {{"show", "yes"}});
    notificationCenter().removeObserver(token);
    post(notes::ToggleMiniPlayer{.show = false});
    EXPECT_EQ(seen, (std::vector<std::optional<bool>>{true, std::nullopt}));
}
