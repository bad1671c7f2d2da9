/*
 * Drives the app delegate through launch, window-state changes, termination, touches and push
 * messages, and checks the notifications and log lines each one produces. RecordingDelegate and
 * SettingsDelegate replace launch steps so that a launch can run without the outside services. The
 * Launch fixture keeps every notification posted during a test in posts, and names() filters them
 * into readable strings. Much of the state lives in shared singletons: the application, AppState,
 * SettingsManager, the remote command centre, user defaults and the cast logger. Tests and
 * TearDown therefore put back what they change, and they drain the simulation so queued work from
 * one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "location/MapServices.h"
#include "composition/AppDelegate.h"
#include "composition/RadioApplication.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/foundation/UserDefaults.h"
#include "playback/CastSender.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "telemetry/BackgroundFetch.h"

using platform::Application;
using platform::Dictionary;
using State = platform::Application::State;

namespace {

// A delegate whose launch steps that reach other services only say that they ran.
class RecordingDelegate : public vemora::AppDelegate {
public:
    // The hooks append here in the order didFinishLaunching calls them, which the first test
    // compares with the fixed order.
    std::vector<std::string> steps;

protected:
    void startCrashReporting() override { steps.push_back("crash reports"); }
    void setupNavigationBar() override { steps.push_back("navigation bar"); }
    void setupGoogleCast() override { steps.push_back("cast context"); }
    void loadUserSettings() override { steps.push_back("user settings"); }
    void startNetworkManager() override { steps.push_back("network manager"); }
    void startAudioManager() override { steps.push_back("audio manager"); }
    void startAnalytics() override { steps.push_back("analytics"); }
    void startBackgroundFetch() override { steps.push_back("background fetch"); }
    // Answers true, and the launch test expects didFinishLaunching to give the same answer.
    bool startCloudServices(Application&, const std::optional<Dictionary>&) override {
        steps.push_back("cloud services");
        return true;
    }
};

// A delegate whose launch reaches only the user settings and, when a test asks, the cast step.
class SettingsDelegate : public vemora::AppDelegate {
protected:
    // The hooks left out here, loadUserSettings among them, run as AppDelegate defines them, so
    // the screen-lock test sees the real settings step.
    void startCrashReporting() override {}
    void setupGoogleCast() override {}
    void startNetworkManager() override {}
    void startAudioManager() override {}
    void startBackgroundFetch() override {}
    bool startCloudServices(Application&, const std::optional<Dictionary>&) override { return true; }
};

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        application.setApplicationState(State::Active);
        // The observer takes every name from every sender. At the moment updateAppIsActive is
        // posted it notes whether remote controls are on, which lets a test check that they come
        // on before that post.
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            posts.push_back(posted);
            if (posted.name == "updateAppIsActive") receivingWhenActivePosted = platform::RemoteCommandCenter::shared().isReceiving();
        });
    }
    void TearDown() override {
        // The state observer is dropped first so that restoring the state below runs no life-cycle
        // steps. The notification observer is removed before the drain, so queued posts cannot
        // reach this fixture through the captured this pointer after the test ends.
        application.setStateObserver({});
        vemora::notificationCenter().removeObserver(*token_);
        simulation.drain();
        application.setApplicationState(State::Active);
        platform::RemoteCommandCenter::shared().endReceivingRemoteControlEvents();
    }

    // Keeps the posts in the order they were made and adds the userInfo description when there is
    // one. For example, an isActive false dictionary gives the same string the state test builds
    // as inactive.
    std::vector<std::string> names(const std::vector<std::string>& interesting) const {
        std::vector<std::string> found;
        for (const auto& post : posts) {
            for (const auto& name : interesting) {
                if (post.name == name) found.push_back(name + (post.userInfo.empty() ? "" : " " + platform::Value(post.userInfo).description()));
            }
        }
        return found;
    }

    testing_support::Simulation simulation;
    Application& application = Application::shared();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<vemora::PostedNotification> posts;
    bool receivingWhenActivePosted = false;

private:
    // Optional because the token is only obtained in SetUp.
    std::optional<platform::ObserverToken> token_;
};

}  // namespace

TEST_F(Launch, RunsItsStepsInTheFixedOrderAndAnswersWhatTheCloudServicesAnswer) {
    // The capture starts before the launch, so the build-mode line must be the very first line
    // logged.
    testing_support::LogCapture log;
    EXPECT_TRUE(delegate->didFinishLaunching(application, std::nullopt));
    const std::vector<std::string> expected{"crash reports",   "navigation bar",   "cast context",  "user settings",
                                            "network manager", "audio manager",    "analytics",
                                            "background fetch", "cloud services"};
    EXPECT_EQ(delegate->steps, expected);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front(), "App is running in RELEASE mode");
}

TEST_F(Launch, EveryChangeOfTheWindowsStateRunsTheLifeCycleStepsInOrder) {
    delegate->observeApplicationState(application);
    const std::string inactive = "updateAppIsActive " + platform::Value(Dictionary{{"isActive", false}}).description();
    const std::string active = "updateAppIsActive " + platform::Value(Dictionary{{"isActive", true}}).description();
    struct Case {
        State from;
        State to;
        std::vector<std::string> posted;
        bool inBackground;
    };
    // Moves between Inactive and Background post nothing, yet the background flag still follows
    // the target state. Going from Active to Active is no change and posts nothing.
    const Case cases[] = {
        {State::Active, State::Inactive, {inactive, "stopTimers"}, false},  // focus lost
        {State::Inactive, State::Active, {active}, false},                  // focus back
        {State::Active, State::Background, {inactive, "stopTimers"}, true}, // minimised
        {State::Background, State::Active, {active}, false},                // shown again
        {State::Inactive, State::Background, {}, true},
        {State::Background, State::Inactive, {}, false},
        {State::Active, State::Active, {}, false},                          // no change, nothing runs
    };
    for (const auto& c : cases) {
        // The observer is cleared before the starting state is set, so reaching that state posts
        // nothing. The background flag is then aligned with it, observation resumes, and remote
        // controls are turned off. That way the check below proves the transition turned them on.
        application.setStateObserver({});
        application.setApplicationState(c.from);
        vemora::AppState::shared().setIsInBackground(c.from == State::Background);
        delegate->observeApplicationState(application);
        platform::RemoteCommandCenter::shared().endReceivingRemoteControlEvents();
        posts.clear();

        application.setApplicationState(c.to);
        EXPECT_EQ(names({"updateAppIsActive", "stopTimers"}), c.posted)
            << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
        EXPECT_EQ(vemora::AppState::shared().isInBackground(), c.inBackground);
        for (const auto& post : posts) {
            if (post.name == "updateAppIsActive") {
                EXPECT_EQ(post.object, delegate.get()) << "sent by the delegate";
            }
        }
        // The remote-control order is checked only on the way into Active.
        if (c.to == State::Active && c.from != State::Active) {
            EXPECT_TRUE(receivingWhenActivePosted) << "remote controls are on before the app says it is active";
        }
        // Draining after each case stops queued work from one transition landing in the next
        // case's posts.
        simulation.drain();
    }
}

TEST_F(Launch, TerminationEndsRemoteControlsAndQueuesTheOverlay) {
    platform::RemoteCommandCenter::shared().beginReceivingRemoteControlEvents();
    // Remote controls end at once, while the overlay post is only queued. It appears after the
    // drain with showOverlay true.
    delegate->applicationWillTerminate(application);
    EXPECT_FALSE(platform::RemoteCommandCenter::shared().isReceiving());
    EXPECT_TRUE(names({"toggleOverlay"}).empty()) << "queued, not posted at once";
    simulation.drain();
    EXPECT_EQ(names({"toggleOverlay"}),
              std::vector<std::string>{"toggleOverlay " + platform::Value(Dictionary{{"showOverlay", true}}).description()});
}

TEST_F(Launch, ATouchNoViewTookPostsStatusBarTappedOnlyInsideTheStatusBar) {
    // Only the bar's size is used for the points. (width-1, height-1) is the last point inside the
    // bar, and a point at y equal to the height is just outside it. A touch in any phase other
    // than Began posts nothing.
    const auto bar = vemora::AppDelegate::statusBarFrame();
    struct Case {
        platform::Point at;
        platform::TouchPhase phase;
        bool posts;
    };
    const Case cases[] = {
        {{10, 2}, platform::TouchPhase::Began, true},
        {{bar.size.width - 1, bar.size.height - 1}, platform::TouchPhase::Began, true},
        {{10, bar.size.height}, platform::TouchPhase::Began, false},  // just below
        {{10, 2}, platform::TouchPhase::Ended, false},
    };
    for (const auto& c : cases) {
        posts.clear();
        platform::Touch touch;
        touch.phase = c.phase;
        touch.windowLocation = c.at;
        delegate->touchesBegan(touch);
        EXPECT_EQ(names({"statusBarTapped"}).size(), c.posts ? 1u : 0u) << c.at.x << "," << c.at.y;
    }
}

TEST_F(Launch, APushMessageThroughEitherCallbackIsStoredAndAnnouncedOnce) {
    const Dictionary payload{{"px-type", "channel"}, {"px-id", "2"}};
    int completions = 0;
    // The first pass uses the callback without a completion and the second the one with it. Each
    // pass must store the payload in AppState and post once. The completion runs only in the
    // second pass, so one completion in all, answering NewData.
    for (int callback = 0; callback < 2; ++callback) {
        posts.clear();
        if (callback == 0) {
            delegate->didReceiveRemoteNotification(application, payload);
        } else {
            delegate->didReceiveRemoteNotification(application, payload, [&](auto result) {
                EXPECT_EQ(result, vemora::AppDelegate::FetchResult::NewData);
                ++completions;
            });
        }
        EXPECT_EQ(vemora::AppState::shared().notificationData(), std::optional<Dictionary>(payload));
        EXPECT_EQ(names({"remoteNotificationReceived"}).size(), 1u);
    }
    EXPECT_EQ(completions, 1);
}

TEST(RadioApplication, EveryEventCountsAsActivityOnceTheSettingsAreStored) {
    testing_support::Simulation simulation;
    int posted = 0;
    auto token = vemora::addNotificationObserver("restartActivityTimer", nullptr, nullptr, [&](const auto&) { ++posted; });
    auto window = std::make_shared<platform::Window>();
    window->setRootViewController(std::make_shared<platform::ViewController>());
    window->makeKeyAndVisible();
    simulation.drain();
    vemora::RadioApplication::shared().attach(*window);
    auto touch = [&] {
        window->sendTouch(platform::TouchPhase::Began, {100, 300});
        window->sendTouch(platform::TouchPhase::Ended, {100, 300});
    };

    // The settings may already be stored by an earlier test in the same process. Only when they
    // are not, the test checks that nothing counts before they exist. It then serves the settings
    // feed from a local server, points FeedHost at it, and waits until the fetch has stored them.
    if (!vemora::SettingsManager::shared().appSettings()) {
        touch();
        vemora::RadioApplication::shared().sendEvent();
        EXPECT_EQ(posted, 0) << "nothing before the settings feed is stored";

        testing_support::LoopbackServer server;
        server.serve("/services/appmetacontent.ashx", 200,
                     R"({"feedUrls": {"radioChannels": "http://h/c.json", "podcasts": "http://h/p.json"}})");
        vemora::Configuration::setInfoDictionaryForTesting(Dictionary{{"FeedHost", server.url("")}});
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(simulation.waitUntil([] { return vemora::SettingsManager::shared().appSettings() != nullptr; }));
        // Puts back the bundle information replaced above, so later tests do not read the local
        // server's address.
        testing_support::restoreBundleInformation();
    }
    // Counting starts again so that only the events below are measured: a touch is two events,
    // Began and Ended, giving 2; the remote-control event gives 3; the key press gives 4.
    posted = 0;
    touch();
    EXPECT_EQ(posted, 2) << "each touch event";
    vemora::RadioApplication::shared().sendEvent();
    EXPECT_EQ(posted, 3) << "a remote control too";
    window->sendKeyPress();
    EXPECT_EQ(posted, 4) << "a key press too";
    // The counting observer goes before the ordering check below, so only the order observer
    // answers the posts there.
    vemora::notificationCenter().removeObserver(token);

    // The event is handled first, then counted: the view sees the touch before the post is made.
    std::vector<std::string> order;
    // The view covers the whole window, 390 by 844, so the touch at (100, 300) reaches it.
    struct Recording : platform::View {
        std::vector<std::string>* order = nullptr;
        void touchesBegan(const platform::Touch&) override { order->push_back("began"); }
        void touchesEnded(const platform::Touch&) override { order->push_back("ended"); }
    };
    auto view = std::make_shared<Recording>();
    view->order = &order;
    view->setFrame({0, 0, 390, 844});
    window->rootViewController()->view()->addSubview(view);
    token = vemora::addNotificationObserver("restartActivityTimer", nullptr, nullptr,
                                            [&](const auto&) { order.push_back("activity"); });
    touch();
    // Each event is handled by the view first and counted after, which interleaves the two: began,
    // activity, ended, activity.
    EXPECT_EQ(order, (std::vector<std::string>{"began", "activity", "ended", "activity"}));
    vemora::notificationCenter().removeObserver(token);
}

TEST(BackgroundFetchInterval, ComesFromTheDeploymentSettingsWithinItsBounds) {
    const double standard = vemora::BackgroundFetch::kMinimumInterval;
    struct Case {
        std::optional<Dictionary> info;
        double seconds;
    };
    // A missing dictionary, a missing key, zero, a negative number and a string "5" all fall back
    // to kMinimumInterval. The positive numbers 5 and 2.5 are taken as given.
    const Case cases[] = {
        {std::nullopt, standard},
        {Dictionary{}, standard},
        {Dictionary{{"BackgroundFetchInterval", 5}}, 5},
        {Dictionary{{"BackgroundFetchInterval", 2.5}}, 2.5},
        {Dictionary{{"BackgroundFetchInterval", 0}}, standard},
        {Dictionary{{"BackgroundFetchInterval", -3}}, standard},
        {Dictionary{{"BackgroundFetchInterval", "5"}}, standard},
    };
    for (const auto& c : cases) {
        // A present dictionary is passed by address, an absent one as nullptr.
        EXPECT_EQ(vemora::AppDelegate::backgroundFetchInterval(c.info ? &*c.info : nullptr), c.seconds);
    }
}

TEST_F(Launch, TheMapsKeyIsHandedOverOnceWhenCarModeFirstOpens) {
    auto plain = std::make_shared<vemora::AppDelegate>();
    auto& maps = vemora::MapServices::shared();
    // The key is cleared first, so the first setup call is seen to hand over mapsApiKey and to set
    // the flag.
    maps.provideApiKey("");
    EXPECT_FALSE(plain->googleKeysSet());
    plain->setupGoogleMaps();
    EXPECT_TRUE(plain->googleKeysSet());
    EXPECT_EQ(maps.apiKey(), vemora::mapsApiKey());
    maps.provideApiKey("taken over elsewhere");
    // A second call leaves a key provided elsewhere in place, so the hand-over happens only once.
    // The empty key is restored afterwards for other tests.
    plain->setupGoogleMaps();
    EXPECT_EQ(maps.apiKey(), "taken over elsewhere");
    maps.provideApiKey("");
}

TEST_F(Launch, TheCastSendersLogGoesThroughTheDelegatesLogCallbackOnceItIsTheLogDelegate) {
    testing_support::LogCapture log;
    // Before: the sender writes its own line.
    platform::CastLogger::log("the search for devices on the network failed", "browse");
    auto realDelegate = std::make_shared<vemora::AppDelegate>();
    platform::CastLogger::setDelegate(realDelegate);
    // Through the delegate the line reads "CastLoggerDelegate", then the message, then the tag.
    platform::CastLogger::log("the session with Stue ended: gone", "close");
    // Once the only shared_ptr is reset, the next line is expected to use the logger's own prefix
    // again. The logger therefore does not keep the delegate alive.
    realDelegate.reset();
    // A delegate that went away leaves the sender's own line again.
    platform::CastLogger::log("the session with Stue started", "joined");
    const std::vector<std::string> expected{"Cast: the search for devices on the network failed",
                                            "CastLoggerDelegate the session with Stue ended: gone close",
                                            "Cast: the session with Stue started"};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(Launch, TheStoredScreenLockIsAppliedToTheIdleTimerAtLaunch) {
    const std::string key = "setting-preventscreenlock";
    struct Case {
        const char* what;
        std::optional<bool> stored;
        bool idleBefore;  // the idle timer's disabled state before the launch
        bool disabled;
        const char* line;  // the idle-timer line the launch prints, if any
    };
    // Storing on disables the idle timer and storing off enables it, each with one idle-timer
    // line. With nothing stored the setting defaults to off, the timer starts enabled, and no
    // idle-timer line is expected.
    const Case cases[] = {
        {"stored on", true, false, true, "Idle timer disabled: the screen saver is kept away while the app runs"},
        {"stored off", false, true, false, "Idle timer enabled: the screen saver may start again"},
        {"nothing stored: the default, off", std::nullopt, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            // The value is stored before the launch, so the settings step of didFinishLaunching
            // reads it.
            platform::UserDefaults::standard().set(key, *c.stored);
        } else {
            platform::UserDefaults::standard().remove(key);
        }
        // The idle timer starts opposite to the stored value in the first two cases, so the launch
        // has to change it.
        application.setIdleTimerDisabled(c.idleBefore);
        testing_support::LogCapture log;
        auto launching = std::make_shared<SettingsDelegate>();
        EXPECT_TRUE(launching->didFinishLaunching(application, std::nullopt));

        const auto setting =
            vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::PreventScreenLock);
        ASSERT_TRUE(setting);
        EXPECT_EQ(setting->value(), vemora::UserSettingValue(c.disabled)) << "what the switch shows";
        EXPECT_EQ(application.isIdleTimerDisabled(), c.disabled) << "what the idle timer does";
        const auto& lines = log.lines();
        // rfind with position 0 is a prefix test, so this counts every line that starts with "Idle
        // timer ".
        const auto printed = std::count_if(lines.begin(), lines.end(),
                                           [](const std::string& line) { return line.rfind("Idle timer ", 0) == 0; });
        EXPECT_EQ(printed, c.line ? 1 : 0);
        if (c.line) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        }
    }
    // Puts back the shared defaults, the idle timer and the user settings the launches filled in.
    platform::UserDefaults::standard().remove(key);
    application.setIdleTimerDisabled(false);
    vemora::SettingsManager::shared().setUserSettings({});
}

TEST_F(Launch, EveryLineOfTheCastSenderFromItsSetUpOnGoesThroughTheLogCallback) {
    struct Case {
        const char* what;
        Dictionary info;
        bool castSetUp;
    };
    // CastDevices holds a number where a list belongs, so setting up the sender writes a line.
    // Without ReceiverApplicationID nothing is set up at all.
    const Case cases[] = {
        // A device list that is no list, read while the cast step sets the sender up, says so in a line; the search
        // for devices may write one too.
        {"a receiver named", Dictionary{{"ReceiverApplicationID", "A1B2C3D4"}, {"CastDevices", 12345}}, true},
        {"no receiver: no cast at all", Dictionary{{"CastDevices", 12345}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::LogCapture log;
        auto real = std::make_shared<vemora::AppDelegate>();
        // The dictionary is given directly, so neither the bundle nor the other launch steps are
        // involved.
        real->setupCastFrom(&c.info);
        EXPECT_EQ(platform::CastContext::shared() != nullptr, c.castSetUp);
        EXPECT_EQ(vemora::CastSender::shared() != nullptr, c.castSetUp);
        platform::CastLogger::log("a later line", "later");

        const auto& lines = log.lines();
        const std::string ownTag = "Cast: ";
        // A line that passes through the callback reads this tag, a space, the message, a space
        // and the log's tag, e.g. the message then "fromDeployment".
        const std::string callbackTag = std::string(vemora::AppDelegate::kCastLogTag) + " ";
        if (c.castSetUp) {
            // No line may begin with the logger's own prefix. Even the lines written while the
            // sender was being set up must have gone through the callback.
            for (const auto& line : lines) EXPECT_NE(line.rfind(ownTag, 0), 0u) << "escaped the callback: " << line;
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                callbackTag + "the setting \"CastDevices\" is no list; ignored fromDeployment"),
                      lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), callbackTag + "a later line later"), lines.end());
        } else {
            // With nothing set up, the only line is the later one, written by the logger itself.
            EXPECT_EQ(lines, std::vector<std::string>{ownTag + "a later line"}) << "nothing set up, no delegate set";
        }
        // The cast context, sender and log delegate are shared, so they are cleared before the
        // next case and the next test.
        platform::CastContext::shutDown();
        vemora::CastSender::install(nullptr);
        platform::CastLogger::setDelegate(nullptr);
    }
}
