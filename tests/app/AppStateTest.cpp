/*
 * Tests the shared AppState store, where each setter prints a framed line such as "\nisOffline:
 * true\n\n" and some setters also post notifications, either at once or queued until the
 * simulation is drained. The fixture makes the application Active and registers one observer that
 * appends every post to `posts`. Each test then checks what a store printed (through LogCapture),
 * what it posted at once, and what only appeared after simulation.drain(). TearDown removes the
 * observer before draining, so work a test left queued cannot reach a finished fixture, and
 * restores Active for the next test. A last test checks that a second thread only ever reads one
 * of the written values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "platform/ui/Application.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using platform::Application;
using platform::Dictionary;
using testing_support::LogCapture;
using testing_support::Simulation;
using vemora::AppState;
using vemora::AudioType;
using vemora::ContentType;

namespace {

// Every test works on AppState::shared(), so the fixture only resets the application state and the
// observer, not AppState's own members.
class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Active first, so a push posts appIsInBackground false unless a test sets another state.
        Application::shared().setApplicationState(Application::State::Active);
        // Registered with no name and no object, so posts of every name land in `posts`, in the
        // order they are posted.
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            posts.push_back(posted);
        });
    }
    void TearDown() override {
        // Removed before the drain, so posts a test left queued run without touching this
        // fixture's `posts`.
        vemora::notificationCenter().removeObserver(*token_);
        // Runs whatever the test queued, so none of it fires inside the next test.
        simulation.drain();
        Application::shared().setApplicationState(Application::State::Active);
    }

    // Only the names, in post order, for comparing whole sequences in one assertion.
    std::vector<std::string> postedNames() const {
        std::vector<std::string> names;
        for (const auto& posted : posts) names.push_back(posted.name);
        return names;
    }

    Simulation simulation;
    std::vector<vemora::PostedNotification> posts;

private:
    std::optional<platform::ObserverToken> token_;
};

// Pairs a member's printed name with its setter and getter, so one loop can store into and read
// back each plain flag.
struct FlagMember {
    std::string name;
    void (AppState::*store)(bool);
    bool (AppState::*read)() const;
};

// Every Bool member whose only reaction is its print.
const FlagMember plainFlags[] = {
    {"isShowingWebView", &AppState::setIsShowingWebView, &AppState::isShowingWebView},
    {"podcastPlaybackStarted", &AppState::setPodcastPlaybackStarted, &AppState::podcastPlaybackStarted},
    {"isOffline", &AppState::setIsOffline, &AppState::isOffline},
    {"isShowingSplashScreen", &AppState::setIsShowingSplashScreen, &AppState::isShowingSplashScreen},
    {"adWaitsForLocation", &AppState::setAdWaitsForLocation, &AppState::adWaitsForLocation},
    {"carmodeIsActive", &AppState::setCarmodeIsActive, &AppState::carmodeIsActive},
};

// Calls the getter through the member pointer on the shared instance.
bool read(const FlagMember& member) { return (AppState::shared().*member.read)(); }
void store(const FlagMember& member, bool value) { (AppState::shared().*member.store)(value); }

}  // namespace

// Reads the shared instance without storing anything first, and checks the value of each flag in
// the table plus the non-flag members.
TEST_F(AppStateTest, LaunchValues) {
    for (const auto& member : plainFlags) EXPECT_FALSE(read(member)) << member.name;
    EXPECT_FALSE(AppState::shared().isInBackground());
    EXPECT_TRUE(AppState::shared().pageMenuEnabled());
    EXPECT_EQ(AppState::shared().audioType(), AudioType::stream);
    EXPECT_EQ(AppState::shared().contentType(), ContentType::channel);
    EXPECT_FALSE(AppState::shared().notificationData()) << "no push payload before the first push message";
}

// Stores true, true, false, false into each flag, so four writes are expected and repeated equal
// values must print again. The drain at the end shows that no flag, and no true store into
// isInBackground, posts anything, even after queued work has run.
TEST_F(AppStateTest, EveryBoolMemberPrintsItsLineOnEveryStoreAndPostsNothing) {
    for (const auto& member : plainFlags) {
        LogCapture capture;
        // The equal stores print as well.
        for (bool value : {true, true, false, false}) {
            store(member, value);
            EXPECT_EQ(read(member), value) << member.name;
        }
        // The printed form is a newline, "name: value", then two newlines, so each write begins
        // and ends with a blank line.
        const std::string on = "\n" + member.name + ": true\n\n";
        const std::string off = "\n" + member.name + ": false\n\n";
        EXPECT_EQ(capture.writes(), (std::vector<std::string>{on, on, off, off})) << member.name;
    }
    // Storing true into isInBackground runs only its print.
    LogCapture capture;
    // Only true is stored here, because storing false runs the return-to-foreground reaction
    // tested further down.
    AppState::shared().setIsInBackground(true);
    AppState::shared().setIsInBackground(true);
    EXPECT_TRUE(AppState::shared().isInBackground());
    EXPECT_EQ(capture.writes(), (std::vector<std::string>{"\nisInBackground: true\n\n", "\nisInBackground: true\n\n"}));

    // A post queued for later would only appear after this drain, so the empty check covers both
    // kinds of post.
    simulation.drain();
    EXPECT_TRUE(posts.empty());
}

// The two helpers are static so the captureless case lambdas can call them, and those lambdas then
// convert to the plain function pointer `Store`.
TEST_F(AppStateTest, TextMembersPrintTheirValueOnEveryStore) {
    // Stores the value, then tells whether the member reads as it.
    using Store = bool (*)();
    struct Case {
        Store store;
        std::string line;
    };
    static constexpr auto audio = [](AudioType value) {
        AppState::shared().setAudioType(value);
        return AppState::shared().audioType() == value;
    };
    static constexpr auto content = [](ContentType value) {
        AppState::shared().setContentType(value);
        return AppState::shared().contentType() == value;
    };
    // Each value is stored twice in a row at least once, so the cases also show that an unchanged
    // value prints again.
    const Case cases[] = {
        {[] { return audio(AudioType::podcast); }, "\naudioType: podcast\n\n"},
        {[] { return audio(AudioType::podcast); }, "\naudioType: podcast\n\n"},
        {[] { return audio(AudioType::stream); }, "\naudioType: stream\n\n"},
        {[] { return content(ContentType::podcast); }, "\ncontentType: podcast\n\n"},
        {[] { return content(ContentType::channel); }, "\ncontentType: channel\n\n"},
        {[] { return content(ContentType::channel); }, "\ncontentType: channel\n\n"},
    };
    // One capture per case, so each store must make exactly its own single line.
    for (const auto& c : cases) {
        LogCapture capture;
        EXPECT_TRUE(c.store());
        EXPECT_EQ(capture.writes(), std::vector<std::string>{c.line});
    }
    simulation.drain();
    EXPECT_TRUE(posts.empty());
}

// The printed dictionary lists its keys sorted ("aps", "px-id", "px-type"), not in the order the
// payload was written. The push posts remoteNotificationReceived at once and queues
// closeMenuViaNotification, which only shows after the drain.
TEST_F(AppStateTest, APushIsPrintedAndAnnouncedBeforeTheMenuCloses) {
    const Dictionary payload{{"px-type", "channel"}, {"px-id", 3}, {"aps", Dictionary{{"alert", "Nyheter"}}}};
    LogCapture capture;
    AppState::shared().setNotificationData(payload);

    EXPECT_EQ(capture.writes(),
              std::vector<std::string>{
                  "\nnotificationData: [\"aps\": [\"alert\": \"Nyheter\"], \"px-id\": 3, \"px-type\": \"channel\"]\n\n"});
    EXPECT_EQ(AppState::shared().notificationData(), payload);

    // The announcement is synchronous and carries only the application's state; the payload is read from
    // AppState by the observer.
    ASSERT_EQ(postedNames(), std::vector<std::string>{"remoteNotificationReceived"});
    // With the application Active, appIsInBackground is false.
    EXPECT_EQ(posts[0].userInfo, (Dictionary{{"appIsInBackground", false}}));
    EXPECT_EQ(posts[0].object, nullptr);

    simulation.drain();
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"remoteNotificationReceived", "closeMenuViaNotification"}));
    // The close-menu post carries an empty userInfo.
    EXPECT_TRUE(posts[1].userInfo.empty());
}

// Only Active counts as foreground: Inactive reports appIsInBackground true, just as Background
// does.
TEST_F(AppStateTest, APushTellsWhetherTheAppWasInTheForeground) {
    struct Case {
        Application::State state;
        bool appIsInBackground;
    };
    const Case cases[] = {
        {Application::State::Active, false},
        {Application::State::Inactive, true},
        {Application::State::Background, true},
    };
    for (const auto& c : cases) {
        posts.clear();
        Application::shared().setApplicationState(c.state);
        // Swallows the print of the push so it does not clutter the test output.
        LogCapture quiet;
        AppState::shared().setNotificationData(Dictionary{{"px-type", "podcast"}});
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].userInfo, (Dictionary{{"appIsInBackground", c.appIsInBackground}}))
            << "state " << static_cast<int>(c.state);
        // Drains each case's queued close-menu post before the next case clears `posts`.
        simulation.drain();
    }
}

// The table gives, for each offline value and stored value, the posts left after the drain.
// Storing false (the return) prints its line and then "audioPlaying: false\n", and posts
// showOnairOverlay at once. Only while offline does it also queue init. Storing true posts nothing
// in either case.
TEST_F(AppStateTest, ReturningToTheForegroundRunsTheStartUpAgainOnlyWhileOffline) {
    // Nothing plays here: the return also asks for the on-air overlay at once and lets the element reset print.
    struct Case {
        bool offline;
        bool stored;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {true, false, {"showOnairOverlay", "init"}},
        {false, false, {"showOnairOverlay"}},
        {true, true, {}},
        {false, true, {}},
    };
    for (const auto& c : cases) {
        {
            // A separate scope, so the print of setIsOffline ends up in this quiet capture and not
            // in `capture`.
            LogCapture quiet;
            AppState::shared().setIsOffline(c.offline);
        }
        posts.clear();
        LogCapture capture;
        AppState::shared().setIsInBackground(c.stored);
        std::vector<std::string> writes{std::string("\nisInBackground: ") + (c.stored ? "true" : "false") + "\n\n"};
        // The element reset's print only follows a return to the foreground (stored false).
        if (!c.stored) writes.push_back("audioPlaying: false\n");
        EXPECT_EQ(capture.writes(), writes);
        // One post at once on a return, none on true; init comes only from the queue.
        EXPECT_EQ(posts.size(), c.stored ? 0u : 1u) << "only the overlay is posted at once; the start-up post is queued";
        simulation.drain();
        EXPECT_EQ(postedNames(), c.queued) << "offline " << c.offline << ", stored " << c.stored;
        for (const auto& posted : posts) EXPECT_TRUE(posted.userInfo.empty());
    }
}

// Each store posts togglePageMenuEnabled at once with the stored value under "enabled", repeats
// included, and prints nothing. Five stores give exactly five posts, so the drain adds none.
TEST_F(AppStateTest, ThePageMenuSwitchPostsOnEveryStoreAndNeverPrints) {
    LogCapture capture;
    const bool stores[] = {true, true, false, false, true};
    for (bool value : stores) {
        const auto before = posts.size();
        AppState::shared().setPageMenuEnabled(value);
        EXPECT_EQ(AppState::shared().pageMenuEnabled(), value);
        ASSERT_EQ(posts.size(), before + 1) << "posted at once";
        EXPECT_EQ(posts.back().name, "togglePageMenuEnabled");
        EXPECT_EQ(posts.back().userInfo, (Dictionary{{"enabled", value}}));
    }
    simulation.drain();
    EXPECT_EQ(posts.size(), std::size(stores));
    EXPECT_TRUE(capture.writes().empty());
}

// A reader thread polls both members while the main thread alternates each between two values 2000
// times. Any value that is neither of the two written counts as torn. The pushes also queue
// close-menu posts, which TearDown drains.
TEST_F(AppStateTest, OtherThreadsReadWholeValuesWhileTheMainThreadWrites) {
    const Dictionary first{{"px-type", "channel"}, {"px-id", 1}};
    const Dictionary second{{"px-type", "url"}, {"px-url", "https://example.invalid/a-long-enough-address"}};
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing.load()) {
            const auto audio = AppState::shared().audioType();
            // An enum value outside the two stored ones could only come from a partly written
            // value.
            if (audio != AudioType::stream && audio != AudioType::podcast) ++torn;
            const auto data = AppState::shared().notificationData();
            // An empty optional is allowed, because nothing may have been stored yet when the
            // reader starts.
            if (data && *data != first && *data != second) ++torn;
        }
    });
    {
        LogCapture quiet;
        for (int i = 0; i < 2000; ++i) {
            AppState::shared().setAudioType(i % 2 ? AudioType::stream : AudioType::podcast);
            AppState::shared().setNotificationData(i % 2 ? first : second);
        }
    }
    // Stops the reader only after every write, and join waits for it before `torn` is read.
    writing = false;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
