// What comes over the root screen in the screens as the program builds them, when something else is or was
// presented there: car mode after the location alert (and the hint the alert's "Innstillinger" may show), and an
// interstitial ad that comes due while another screen is presented over everything.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "carmode/CarmodeVC.h"
#include "location/MapServices.h"
#include "cloud/FirebaseManager.h"
#include "feeds/UserSetting.h"
#include "location/LocationService.h"
#include "menu/SettingsVC.h"
#include "platform/ads/InterstitialViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "playback/AudioService.h"
#include "shell/InterstitialAd.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"
#include "support/TestServices.h"
#include "support/standins/InterstitialStandIn.h"
#include "ui/UIHelper.h"
#include "ui/WebBrowserViewController.h"
#include "platform/ui/Label.h"

using namespace platform;

namespace {

class RootPresentations : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
    }

    void TearDown() override {
        Application::shared().setURLOpener({});
        testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        ListenerStartFixture::TearDown();
    }

    // Car mode, when it is what the window's presentations show on top.
    std::shared_ptr<vemora::CarmodeVC> carmodeOnTop() const {
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        return navigation ? std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController()) : nullptr;
    }

    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

}  // namespace

// Without the location permission the car-mode button shows the location alert; car mode comes once the alert
// has gone, whichever button closed it. Where "Innstillinger" cannot open the desktop's settings, the hint
// saying where the location is given shows first, and car mode comes once that hint has gone too: never a
// presentation refused because an alert still stood over the root screen.
TEST_F(RootPresentations, CarModeOpensOnceTheLocationAlertAndItsHintHaveGone) {
    struct Case {
        const char* name;
        const char* button;
        // Whether the desktop's settings open; false: the hint shows.
        bool settingsOpen;
    };
    const std::vector<Case> cases = {
        {"OK", "OK", true},
        {"Innstillinger, the settings open", "Innstillinger", true},
        {"Innstillinger, the hint shows", "Innstillinger", false},
    };
    start(false);
    content->startup().appIsReady = true;
    vemora::LocationService::shared().start();
    testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::Denied);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> opened;
        Application::shared().setURLOpener([&opened, open = c.settingsOpen](const std::string& url) {
            opened.push_back(url);
            return open;
        });
        log.clear();

        testing_support::outlet<Button>(*content->topBar(), "carModeButton")->sendActions(ControlEvent::TouchUpInside);
        simulation.advance(1.0);
        auto alert = std::dynamic_pointer_cast<AlertController>(topPresented());
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->alertTitle(), std::optional<std::string>(vemora::UIHelper::kLocationAlertTitle));
        ASSERT_TRUE(alert->tapAction(c.button));
        simulation.advance(1.0);

        if (!c.settingsOpen) {
            auto hint = std::dynamic_pointer_cast<AlertController>(topPresented());
            ASSERT_TRUE(hint) << "the hint where the location is given";
            EXPECT_EQ(hint->alertTitle(), std::optional<std::string>(vemora::UIHelper::kLocationSettingsAlertTitle));
            EXPECT_EQ(hint->presentingViewController(), main);
            EXPECT_FALSE(carmodeOnTop());
            ASSERT_TRUE(hint->tapAction("OK"));
            simulation.advance(1.0);
        }

        EXPECT_EQ(opened.size(), std::string(c.button) == "Innstillinger" ? 1u : 0u);
        auto carmode = carmodeOnTop();
        ASSERT_TRUE(carmode) << "car mode opens; " << log.text();
        EXPECT_EQ(main->presentedViewController()->presentedViewController(), nullptr) << "nothing left over it";
        EXPECT_EQ(log.text().find("Attempt to present"), std::string::npos) << log.text();
        EXPECT_TRUE(vemora::AppState::shared().carmodeIsActive());

        carmode->exitTapHandler();
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), main);
    }
}

// An ad that comes due while the settings are presented over everything is refused there: it has not shown (no
// impression, the mini player left alone, no "time after ad load"), the schedule goes on, and once the settings
// have closed the next ad comes at the regular interval, over the window, and closes as any ad does. The
// schedule is the one a normal start sets up, for a listener who approved the terms before.
TEST_F(RootPresentations, AnAdRefusedUnderAnotherScreenLeavesTheScheduleGoingOn) {
    testing_support::InterstitialStandIn standIn;
    testing_support::TestServices::current().app().adMaker = [&](const std::string& adUnitId) {
        return vemora::InterstitialAd::makePlatform(adUnitId, {platform::URL::make(standIn.server())});
    };
    serveDemoFeeds();
    {
        auto feed = platform::parseJson(demoFeed("settings.json"));
        ASSERT_TRUE(feed);
        (*feed)["enableAds"] = true;
        (*feed)["ads"]["firstRequestDelay"] = 30000;
        (*feed)["ads"]["requestDelay"] = 60000;
        server.serve(kSettingsPath, 200, feed->dump());
    }
    UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
    start();
    ASSERT_TRUE(settle([&] { return content->appIsReady() && !splash(); }));
    ASSERT_EQ(postCount("setupAd"), 1u);
    ASSERT_TRUE(standIn.requests().empty());

    // The settings over everything before the first ad is due.
    vemora::notificationCenter().post("setSettings");
    simulation.advance(1.0);
    auto settings = std::dynamic_pointer_cast<NavigationController>(topPresented());
    ASSERT_TRUE(settings);
    auto settingsScreen = std::dynamic_pointer_cast<vemora::SettingsVC>(settings->topViewController());
    ASSERT_TRUE(settingsScreen);
    content->toggleMiniPlayerVisibilityWithShow(true);
    simulation.advance(1.0);
    ASSERT_TRUE(stripOnScreen());
    clearPosts();
    log.clear();

    // Due 30 s after "setupAd": asked for, received, and refused under the settings.
    const auto asked = [&] { return log.text().find("ad.loadRequest") != std::string::npos; };
    for (int second = 0; second < 40 && !asked(); ++second) simulation.advance(1.0);
    ASSERT_TRUE(asked()) << log.text();
    ASSERT_TRUE(simulation.waitUntil([&] { return log.text().find("Attempt to present") != std::string::npos; }, 20))
        << log.text();
    const double refusedAt = Clock::current().now();
    simulation.advance(0.5);
    EXPECT_EQ(standIn.requests().size(), 1u);
    EXPECT_EQ(topPresented(), settings);
    EXPECT_TRUE(standIn.impressions().empty());
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 0u);
    EXPECT_TRUE(stripOnScreen());
    EXPECT_EQ(log.text().find("time after ad load"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("requestDelay: 60.0"), std::string::npos) << "the schedule goes on; " << log.text();

    settingsScreen->closeButton()->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    ASSERT_EQ(topPresented(), main);
    simulation.advance(refusedAt + 59.5 - Clock::current().now());
    EXPECT_EQ(standIn.requests().size(), 1u) << "not before the regular interval";
    clearPosts();
    simulation.advance(0.5);
    ASSERT_TRUE(simulation.waitUntil([&] { return main->presentedViewController() != nullptr; }, 20));
    simulation.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(standIn.requests().size(), 2u);
    const auto screen = std::dynamic_pointer_cast<InterstitialViewController>(main->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 1u) << "the mini player makes way for the ad";
    EXPECT_FALSE(stripOnScreen());
    ASSERT_TRUE(simulation.waitUntil([&] { return standIn.impressions().size() == 1u; }, 20));

    screen->close();
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), main);
    const auto back = lastPost("constrainMiniPlayerVisible");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->notification.userInfo.at("constrainVisible").asBool(), std::optional<bool>(true));
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 2u);
}

// A message's page ("url", "newsbreak") opened while the in-app browser shows another: the browser on screen
// shows the new page (handed to the desktop's browser here, as without a display), never a refusal that leaves
// the old page up. Closing it leaves nothing saying a browser shows.
TEST_F(RootPresentations, AMessagesPageOpensOverTheInAppBrowser) {
    std::vector<std::string> opened;
    Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    start(false);
    const auto openedFromMessage = [&](const std::string& type, const std::string& url) {
        Application::shared().setApplicationState(Application::State::Inactive);
        vemora::AppState::shared().setNotificationData(
            {{"aps", Dictionary{{"alert", Dictionary{{"title", "Sak"}, {"body", "Les"}}}}}, {"px-type", type}, {"px-url", url}});
        Application::shared().setApplicationState(Application::State::Active);
        simulation.advance(3.0);
    };
    const auto browser = [&] { return std::dynamic_pointer_cast<vemora::WebBrowserViewController>(topPresented()); };

    openedFromMessage("url", "https://vemora.no/sak-en");
    const auto first = browser();
    ASSERT_TRUE(first);
    EXPECT_EQ(opened, std::vector<std::string>{"https://vemora.no/sak-en"});

    openedFromMessage("url", "https://vemora.no/sak-to");
    ASSERT_TRUE(browser());
    EXPECT_EQ(browser()->url().absoluteString(), "https://vemora.no/sak-to");
    openedFromMessage("newsbreak", "https://vemora.no/brudd");
    ASSERT_TRUE(browser());
    EXPECT_EQ(browser()->url().absoluteString(), "https://vemora.no/brudd");
    EXPECT_EQ(testing_support::outlet<platform::Label>(*browser(), "addressLabel")->text(), "https://vemora.no/brudd");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://vemora.no/sak-en", "https://vemora.no/sak-to",
                                                "https://vemora.no/brudd"}));
    EXPECT_EQ(main->presentedViewController(), browser()) << "one browser, over the root screen";
    EXPECT_TRUE(vemora::AppState::shared().isShowingWebView());

    ASSERT_TRUE(testing_support::outlet<platform::Button>(*browser(), "doneButton"));
    browser()->close();
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), main);
    EXPECT_FALSE(vemora::AppState::shared().isShowingWebView());
}
