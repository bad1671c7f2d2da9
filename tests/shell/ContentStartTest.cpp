/*
 * Drives the program's start-up through its screens and the local feed server. It checks the order
 * of the start notices, the disclaimer splash, the offline alert and the ways out of it (OK, the
 * settings button, a return to the foreground), failed fetches, every outcome of the podcasts
 * request, the remembered channel, when the app counts as ready, and the splash decision table.
 * The ContentStart fixture extends the listener start fixture and records every URL the app opens,
 * which the settings button's cases check. Table-driven cases reset their screens and flags with
 * endCase between rows.
 */
#include <gtest/gtest.h>

#include "feeds/UserSetting.h"
#include "ProgramScreensFixture.h"
#include "cloud/FirebaseManager.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "playback/AudioService.h"
#include "shell/ContentVC.h"
#include "shell/SplashScreenVC.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::AppState;
using vemora::ContentVC;
using vemora::SplashScreenVC;

namespace {

// The start-up sequence in the screens as the program nests them.
class ContentStart : public shell_testing::ListenerStartFixture {
protected:
    // The opener records each URL and reports success; a case that needs a refusal installs its
    // own.
    void SetUp() override {
        ListenerStartFixture::SetUp();
        Application::shared().setURLOpener([this](const std::string& url) {
            openedUrls.push_back(url);
            return true;
        });
    }

    // The opener is cleared once the base fixture is torn down, so later cases do not record into
    // this fixture's list.
    void TearDown() override {
        ListenerStartFixture::TearDown();
        Application::shared().setURLOpener({});
    }

    // Returns whether the condition was reached, then always runs one more second. The extra
    // second is not part of the result.
    bool waitUntil(const std::function<bool()>& done) {
        const bool reached = settle(done);
        simulation.advance(1.0);  // lets presentations and dismissals finish
        return reached;
    }

    // Counts the requests for the settings feed the server has seen, so the offline cases can show
    // that no fetch happened.
    std::size_t settingsRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == kSettingsPath ? 1 : 0;
        return count;
    }

    // Ends one case of a table: the screens down, the flags back at their launch values.
    void endCase() {
        // Any stream or episode started in the row is stopped along with the screens.
        vemora::AudioService::shared().stop();
        closeScreens();
        testing_support::freshAppState();
        clearPosts();
    }

    // The offline alert stands on top of the window's presentations: over the splash while it shows.
    void expectOfflineAlert(bool overSplash = true) {
        auto shown = alert();
        ASSERT_TRUE(shown) << "the offline alert is up";
        EXPECT_EQ(splash() != nullptr, overSplash);
        if (overSplash) {
            EXPECT_EQ(shown->presentingViewController(), splash()) << "over the splash";
        }
        // The alert must be in a window and done presenting, not merely created.
        EXPECT_TRUE(shown->view()->window()) << "on screen";
        EXPECT_FALSE(shown->isBeingPresented());
        EXPECT_EQ(shown->alertTitle(), std::optional<std::string>("Klarer ikke å få kontakt med tjeneren"));
        EXPECT_EQ(shown->message(), std::optional<std::string>("Vennligst se til at du er tilkoblet internett"));
        // The settings action comes first and OK second; the cases tap them by title.
        ASSERT_EQ(shown->actions().size(), 2u);
        EXPECT_EQ(shown->actions()[0].title, "Innstillinger");
        EXPECT_EQ(shown->actions()[1].title, "OK");
        EXPECT_TRUE(AppState::shared().isOffline());
    }

    // The program's delegate, following the window as the desktop host and the automation move it; the case
    // ends it with Application::shared().setStateObserver({}).
    static std::shared_ptr<testing_support::ScriptedServicesDelegate> followTheWindow() {
        auto delegate = std::make_shared<testing_support::ScriptedServicesDelegate>();
        // Once observed, the delegate moves with the app's state until the state observer is
        // cleared.
        delegate->observeApplicationState(Application::shared());
        return delegate;
    }

    // The alerts presented over the root screen, one over the other.
    std::size_t alertsUp() const {
        std::size_t count = 0;
        // Follows the chain of presentations up from the root screen, so two stacked alerts count
        // 2.
        for (auto shown = main->presentedViewController(); shown; shown = shown->presentedViewController()) {
            count += std::dynamic_pointer_cast<AlertController>(shown) ? 1 : 0;
        }
        return count;
    }

    // Fake stream players; the last one holds the URLs the play button played.
    testing_support::FakePlayers players;
    std::vector<std::string> openedUrls;
};

}  // namespace

// A first start with the demo feeds. The splash shows at once. Settings, ad and channel notices
// come in order on the right queues, and approving the terms closes the splash and stores the
// approval.
TEST_F(ContentStart, AFirstStartRunsSettingsChannelsAndPodcastsInOrderAcrossQueuesAndAsksForApproval) {
    serveDemoFeeds();
    start();
    ASSERT_TRUE(splash()) << "the splash is presented at once";
    // It covers the whole window from the first frame, rather than sliding in over the empty page.
    const auto splashView = splash()->view();
    // The splash view, converted into window coordinates, must equal the window, and must have no
    // running animation, so it never slides in.
    EXPECT_EQ(splashView->convertTo(splashView->bounds(), nullptr), window->bounds());
    EXPECT_FALSE(splashView->isAnimating(simulation.clock().monotonicNow()));
    EXPECT_EQ(splashView->presentationFrame(simulation.clock().monotonicNow()), splashView->frame());
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));

    // Only these four names are compared, and they must appear in this order.
    const std::vector<std::string> sequence{"LoadContentNotification", "forceLoader", "setupAd", "setChannel"};
    EXPECT_EQ(postedNames(sequence), sequence);
    EXPECT_EQ(postCount("setupAd"), 1u);
    // Only the settings notice comes from the network session's queue. The three after it must be
    // posted on the main queue.
    EXPECT_FALSE(lastPost("LoadContentNotification")->onMainQueue) << "the settings are announced on the network session's queue";
    for (const char* name : {"forceLoader", "setupAd", "setChannel"}) {
        EXPECT_TRUE(lastPost(name)->onMainQueue) << name;
    }
    EXPECT_EQ(lastPost("forceLoader")->notification.userInfo, (Dictionary{{"forceLoader", false}}));
    EXPECT_EQ(lastPost("setChannel")->notification.userInfo, (Dictionary{{"channelId", 1}}));

    // The listener who never approved sees the disclaimer; the channel's now-playing page waits below.
    auto shown = splash();
    ASSERT_TRUE(shown);
    // Terms waiting for approval: the spinner is stopped and the approve button shows.
    EXPECT_TRUE(testing_support::outlet<platform::ActivityIndicator>(*shown, "activityIndicator")->isAnimating() == false && !testing_support::outlet<platform::Button>(*shown, "approveButton")->isHidden());
    auto page = std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
    ASSERT_TRUE(page);
    // Below the splash, the first page of channel 1 is already its now-playing page, titled
    // "Direkte" and tied to tab 0.
    EXPECT_EQ(page->title(), std::optional<std::string>("Direkte"));
    EXPECT_EQ(page->tabIndex(), std::optional<std::int64_t>(0));
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);

    testing_support::outlet<platform::Button>(*shown, "approveButton")->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    EXPECT_FALSE(main->presentedViewController());
    EXPECT_EQ(UserDefaults::standard().boolForKey(ContentVC::kDisclaimerApprovedKey), true);
    EXPECT_FALSE(AppState::shared().isShowingSplashScreen());
}

// Approved, with a stored terms version of 7.0. The splash is dismissed once the content has
// loaded.
TEST_F(ContentStart, AnApprovedListenerSeesTheSplashCloseOnceTheContentHasLoaded) {
    UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, true);
    UserDefaults::standard().set(ContentVC::kDisclaimerVersionKey, 7.0);
    serveDemoFeeds();
    start();
    ASSERT_TRUE(splash());
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    EXPECT_EQ(postCount("dismissSplashScreen"), 1u) << "whatever the terms' version";
    EXPECT_FALSE(main->presentedViewController());
    EXPECT_FALSE(AppState::shared().isShowingSplashScreen());
}

// Started offline, the alert stands over the splash and nothing is fetched. Once the network is
// back, OK runs the set-up again, with a single init and a single settings request.
TEST_F(ContentStart, OfflineStartShowsTheAlertAndOkRunsTheSetUpAgain) {
    serveDemoFeeds();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    start();
    simulation.advance(1.0);
    expectOfflineAlert();
    EXPECT_EQ(settingsRequests(), 0u) << "no fetch while offline";
    EXPECT_TRUE(AppState::shared().isShowingSplashScreen()) << "the alert stands over the splash";

    // The network is reported back before OK, so the set-up run by OK finds it.
    Reachability::setStatusForTesting(NetworkStatus::wifi);
    ASSERT_TRUE(alert()->tapAction("OK"));
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    EXPECT_EQ(postCount("init"), 1u);
    EXPECT_FALSE(AppState::shared().isOffline());
    EXPECT_EQ(settingsRequests(), 1u);
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);
}

// An approved listener offline at start. The first OK, still offline, closes the splash and brings
// the alert back over the root screen. The second OK, online, reaches the now-playing page.
TEST_F(ContentStart, AnApprovedListenerOfflineAtStartReachesTheRadioPageAfterOk) {
    UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, true);
    serveDemoFeeds();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    start();
    simulation.advance(1.0);
    expectOfflineAlert();

    // Still offline: "OK" runs the set-up again, which closes the approved listener's splash, and the alert
    // comes again over what is left.
    ASSERT_TRUE(alert()->tapAction("OK"));
    simulation.advance(1.0);
    expectOfflineAlert(false);
    EXPECT_EQ(alert()->presentingViewController(), main);

    Reachability::setStatusForTesting(NetworkStatus::wifi);
    ASSERT_TRUE(alert()->tapAction("OK"));
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    EXPECT_EQ(topPresented(), main) << "nothing over the root screen";
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage()));
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);
}

// The settings action hands the app's settings URL to the opener and runs nothing. Going to the
// background and back runs the set-up again.
TEST_F(ContentStart, OfflineSettingsButtonOpensTheAppsPageAndTheReturnToTheForegroundRunsTheSetUpAgain) {
    serveDemoFeeds();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    start();
    simulation.advance(1.0);
    expectOfflineAlert();

    ASSERT_TRUE(alert()->tapAction("Innstillinger"));
    simulation.advance(1.0);
    EXPECT_EQ(openedUrls, std::vector<std::string>{Application::kOpenSettingsURLString});
    EXPECT_EQ(postCount("init"), 0u) << "the button itself posts nothing";

    Reachability::setStatusForTesting(NetworkStatus::wifi);
    // Background then foreground, with the network already back, is what starts the set-up here.
    AppState::shared().setIsInBackground(true);
    AppState::shared().setIsInBackground(false);
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    EXPECT_EQ(postCount("init"), 1u);
    EXPECT_FALSE(AppState::shared().isOffline());
}

// The opener refuses the URL, so the settings action raises a one-action alert titled
// "Innstillinger". Its OK runs the set-up again. Once online, the same path reaches a ready app
// with a second init.
TEST_F(ContentStart, WhereTheSettingsCannotOpenTheAlertSayingWhereTheyAreKeptRunsTheSetUpAgain) {
    // A desktop without a settings page for the app: the opener refuses it.
    Application::shared().setURLOpener([this](const std::string& url) {
        openedUrls.push_back(url);
        return false;
    });
    serveDemoFeeds();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    start();
    simulation.advance(1.0);
    expectOfflineAlert();

    // Still offline: its "OK" runs the set-up again, and the offline alert comes back over the splash.
    ASSERT_TRUE(alert()->tapAction("Innstillinger"));
    simulation.advance(1.0);
    EXPECT_EQ(openedUrls, std::vector<std::string>{Application::kOpenSettingsURLString});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), std::optional<std::string>("Innstillinger"));
    ASSERT_EQ(alert()->actions().size(), 1u);
    EXPECT_EQ(postCount("init"), 0u);
    ASSERT_TRUE(alert()->tapAction("OK"));
    simulation.advance(1.0);
    EXPECT_EQ(postCount("init"), 1u);
    expectOfflineAlert();

    // The connection is back: through the same two alerts, the app gets ready without leaving the foreground.
    Reachability::setStatusForTesting(NetworkStatus::wifi);
    ASSERT_TRUE(alert()->tapAction("Innstillinger"));
    simulation.advance(1.0);
    ASSERT_TRUE(alert()->tapAction("OK"));
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    EXPECT_EQ(postCount("init"), 2u);
    EXPECT_FALSE(AppState::shared().isOffline());
    EXPECT_FALSE(alert());
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);
}

// For both approval states, a set-up run again by minimising and restoring the window, while the
// offline alert stands, reuses that alert instead of stacking a second one. Once the alert is
// answered, the next run raises a new one.
TEST_F(ContentStart, ASetUpRunAgainWhileTheOfflineAlertStandsShowsNoSecondOne) {
    const auto delegate = followTheWindow();
    // The window is minimised and restored through the automation channel; the delegate from
    // followTheWindow turns that into background and foreground.
    const auto minimiseAndRestore = [&] {
        ASSERT_EQ(automate("window minimise"), "ok");
        ASSERT_EQ(automate("window restore"), "ok");
    };
    struct Case {
        const char* what;
        bool approved;
    };
    const Case cases[] = {
        {"never approved: the alert over the splash", false},
        {"approved: after one OK, the alert over the root screen", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, c.approved);
        serveDemoFeeds();
        Reachability::setStatusForTesting(NetworkStatus::notReachable);
        start();
        simulation.advance(1.0);
        // Approved: the first OK, still offline, closes the splash, so the alert expected below
        // stands over the root screen.
        if (c.approved) {
            ASSERT_TRUE(alert()->tapAction("OK"));
            simulation.advance(1.0);
        }
        expectOfflineAlert(!c.approved);
        // Kept so the next checks can tell whether the alert after a new run is the same instance.
        const auto first = alert();
        const auto inits = postCount("init");

        // Still offline, the app leaves the screen and comes back: the set-up runs again under the same alert.
        minimiseAndRestore();
        EXPECT_EQ(postCount("init"), inits + 1) << "the set-up ran again";
        EXPECT_EQ(alertsUp(), 1u);
        EXPECT_EQ(alert(), first);
        expectOfflineAlert(!c.approved);
        minimiseAndRestore();
        EXPECT_EQ(alertsUp(), 1u);

        // Once the listener has answered it, the next run shows a new one, again one (over the splash, which
        // that run presents again where it had closed).
        ASSERT_TRUE(alert()->tapAction("OK"));
        simulation.advance(1.0);
        EXPECT_EQ(alertsUp(), 1u);
        EXPECT_NE(alert(), first);
        expectOfflineAlert();
        minimiseAndRestore();
        EXPECT_EQ(alertsUp(), 1u);

        // Back online, "OK" leads to the content with no alert left.
        Reachability::setStatusForTesting(NetworkStatus::wifi);
        ASSERT_TRUE(alert()->tapAction("OK"));
        ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
        EXPECT_EQ(alertsUp(), 0u);
        endCase();
        // The approval is removed so the next row, and later cases, start without it.
        UserDefaults::standard().remove(ContentVC::kDisclaimerApprovedKey);
    }
    // Ends the state observation installed by followTheWindow.
    Application::shared().setStateObserver({});
}

// Four ways to be offline: no connection at all, or a network whose feed host refuses. In each, a
// return to the foreground after the network is back must leave no alert over the loaded content
// or over the terms.
TEST_F(ContentStart, TheNetworksReturnLeavesNoOfflineAlertOverTheLoadedContent) {
    const auto delegate = followTheWindow();
    struct Case {
        const char* what;
        bool approved;
        bool hostDown;  // the network is there, the server is not (else no connection at all)
    };
    const Case cases[] = {
        {"never approved, no connection: the terms come with no alert over them", false, false},
        {"never approved, no server: the same", false, true},
        {"approved, after one OK: the radio page with no alert over it", true, false},
        {"approved, no server, after one OK: the same", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, c.approved);
        serveDemoFeeds();
        // hostDown points the feed host at an address where nothing listens while reachability
        // stays as it is; otherwise reachability reports no network.
        if (c.hostDown) {
            setInfo({{"FeedHost", testing_support::LoopbackServer::refusedUrl("")}});
        } else {
            Reachability::setStatusForTesting(NetworkStatus::notReachable);
        }
        start();
        // With a refusing host the alert comes only after the failed request, so it is awaited
        // rather than timed.
        ASSERT_TRUE(settle([&] { return alert() != nullptr; }));
        simulation.advance(1.0);
        if (c.approved) {
            // "OK" while still offline: the splash closes and the next alert stands over the root screen.
            ASSERT_TRUE(alert()->tapAction("OK"));
            ASSERT_TRUE(settle([&] { return alert() != nullptr && !splash(); }));
            simulation.advance(1.0);
        }
        expectOfflineAlert(!c.approved);

        // The network comes back while the app is away; back in the foreground the set-up runs again and loads.
        setInfo({});
        Reachability::setStatusForTesting(NetworkStatus::wifi);
        ASSERT_EQ(automate("window minimise"), "ok");
        ASSERT_EQ(automate("window restore"), "ok");
        ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
        simulation.advance(1.0);
        EXPECT_FALSE(AppState::shared().isOffline());
        EXPECT_EQ(alertsUp(), 0u) << "no alert left standing";
        // The channel is set only once, by the run that succeeded.
        EXPECT_EQ(postCount("setChannel"), 1u);
        if (c.approved) {
            EXPECT_TRUE(topPresented() == main) << "the loaded content itself";
        } else {
            ASSERT_TRUE(splash());
            EXPECT_TRUE(topPresented() == splash()) << "nothing over the terms";
            EXPECT_FALSE(testing_support::outlet<platform::Button>(*splash(), "approveButton")->isHidden())
                << "the terms, to approve";
        }
        endCase();
        UserDefaults::standard().remove(ContentVC::kDisclaimerApprovedKey);
    }
    Application::shared().setStateObserver({});
}

// A failed fetch is met like a missing connection: a refused host, a settings error page, or a
// channels address that refuses. Each gives the offline alert and no ready app, and OK after the
// repair reaches the terms over the radio page.
TEST_F(ContentStart, AFailedSettingsOrChannelsFetchIsMetLikeAMissingConnection) {
    struct Case {
        const char* what;
        std::function<void()> breakFeeds;
    };
    const Case cases[] = {
        {"a feed host where nothing listens",
         [this] { setInfo({{"FeedHost", testing_support::LoopbackServer::refusedUrl("")}}); }},
        {"settings refused by the server",
         [this] { server.serve(kSettingsPath, 500, "<html>down</html>", "text/html"); }},
        {"channels feed on a port where nothing listens",
         [this] {
             // The demo settings are served with the channels feed's address rewritten to a port
             // where nothing listens.
             server.serve(kSettingsPath, 200,
                          shell_testing::replaceAll(demoFeed("settings.json"), server.url("/feeds/channels.json"),
                                                    testing_support::LoopbackServer::refusedUrl("/feeds/channels.json")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serveDemoFeeds();
        // Run after the demo feeds are served, so each break overrides the working route.
        c.breakFeeds();
        start();
        ASSERT_TRUE(settle([&] { return alert() != nullptr; }));
        simulation.advance(1.0);
        expectOfflineAlert();
        EXPECT_FALSE(content->appIsReady());
        EXPECT_EQ(postCount("setChannel"), 0u);

        // The host and its feeds are back: "OK" runs the whole set-up again, and the terms come over the radio page.
        setInfo({});
        serveDemoFeeds();
        ASSERT_TRUE(alert()->tapAction("OK"));
        ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
        EXPECT_FALSE(AppState::shared().isOffline());
        EXPECT_EQ(postCount("setChannel"), 1u);
        EXPECT_FALSE(alert());
        ASSERT_TRUE(splash());
        EXPECT_FALSE(testing_support::outlet<platform::Button>(*splash(), "approveButton")->isHidden()) << "the terms, to approve";
        EXPECT_TRUE(std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage())) << "the radio page below";

        endCase();
    }
}

// The podcasts request may return a catalogue, an unreadable body or a 404, or lose its
// connection. Each of these endings must still make the app ready.
TEST_F(ContentStart, EveryEndingOfThePodcastsRequestMakesTheAppReady) {
    struct Case {
        const char* what;
        std::function<void(testing_support::LoopbackServer&)> serve;
    };
    const Case cases[] = {
        {"a catalogue", [](auto& s) { s.serve("/feeds/podcasts.json", 200, shell_testing::readDemoFeed("podcasts.json")); }},
        {"an unreadable body", [](auto& s) { s.serve("/feeds/podcasts.json", 200, "not json"); }},
        {"a missing page", [](auto& s) { s.serve("/feeds/podcasts.json", 404, "{}"); }},
        {"a dropped connection", [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serveDemoFeeds();
        std::string settings = demoFeed("settings.json");
        // The rewrite to a dropping address is keyed on the row's text, so that text and this
        // comparison must change together.
        if (std::string(c.what) == "a dropped connection") {
            settings = shell_testing::replaceAll(settings, server.url("/feeds/podcasts.json"),
                                                 server.droppingUrl("/feeds/podcasts.json"));
        }
        server.serve(kSettingsPath, 200, settings);
        c.serve(server);
        start();
        EXPECT_TRUE(waitUntil([&] { return content->appIsReady(); }));
        endCase();
    }
}

TEST_F(ContentStart, ARememberedChannelWinsOnlyUntilTheAppIsReady) {
    auto remember = vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::RememberChannel);
    ASSERT_TRUE(remember);
    remember->setValue(true);
    remember->setChannelId(3);
    serveDemoFeeds();
    // The podcasts feed answers only after 1.5 s, which keeps the app not ready while the pages
    // are already up.
    server.delayHeaders("/feeds/podcasts.json", 1.5, 200, shell_testing::readDemoFeed("podcasts.json"));
    start();
    ASSERT_TRUE(settle([&] { return content->currentPage() != nullptr; }));
    EXPECT_FALSE(content->appIsReady());
    // Remembered channel 3 is shown instead of start channel 1 before the app is ready.
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 3) << "the start channel 1 gives way";

    // Not ready yet: a channel asked for with autostart and a tab is not read at all.
    vemora::notificationCenter().post("setChannel", nullptr,
                                      Dictionary{{"channelId", 5}, {"autostart", true}, {"tabId", "Nyheter"}});
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 3);
    EXPECT_FALSE(content->autostartRadio());

    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    // Once ready, the same notice switches the channel and stores it, in the setting and in the
    // user defaults.
    vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 5}});
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 5);
    EXPECT_EQ(remember->channelId(), std::optional<std::int64_t>(5)) << "every change is remembered";
    EXPECT_EQ(UserDefaults::standard().integerForKey("setting-channelid"), std::optional<std::int64_t>(5));
}

// "Husk forrige spilte kanal" on, its channel stored, and a channels feed that no longer holds that channel: the
// start keeps the main channel, with its pages, what is on air there and a play button that starts its stream.
// A remembered channel the feed still holds wins as before.
TEST_F(ContentStart, ARememberedChannelGoneFromTheFeedLeavesTheStartOnTheMainChannel) {
    // What is on air, served for the now-playing page to show as its title.
    server.serve("/services/AppMetaContent.ashx", 200, R"({"title": "Dagsnytt", "subTitle": "Direkte"})");
    // The demo's channels without Vemora Pop (2).
    auto channels = platform::parseJson(demoFeed("channels.json"));
    ASSERT_TRUE(channels && channels->is_array());
    platform::Json withoutPop = platform::Json::array();
    for (const auto& channel : *channels) {
        if (channel.value("id", 0) != 2) withoutPop.push_back(channel);
    }
    struct Case {
        const char* what;
        std::int64_t remembered;
        std::int64_t startsOn;
        const char* channelName;
    };
    const Case cases[] = {
        {"gone from the feed", 2, 1, "Vemora"},
        {"still in the feed", 3, 3, "Vemora Klassisk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As a listener left it at the last run.
        UserDefaults::standard().set("setting-channel", Value(true));
        UserDefaults::standard().set("setting-channelid", Value(c.remembered));
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        serveDemoFeeds();
        // Served after the demo feeds, so this channels list replaces theirs.
        server.serve("/feeds/channels.json", 200, withoutPop.dump());
        start();
        ASSERT_TRUE(waitUntil([&] { return content->appIsReady() && content->currentPage() != nullptr; }));

        const auto current = vemora::ChannelManager::shared().currentChannel();
        ASSERT_TRUE(current) << "a channel to show";
        EXPECT_EQ(current->id, c.startsOn);
        EXPECT_FALSE(content->tabTypes().empty()) << "the channel's own pages";
        auto page = std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
        ASSERT_TRUE(page);
        // The now-playing page's title must come from the served meta content.
        EXPECT_TRUE(waitUntil([&] { return testing_support::outlet<Label>(*page, "titleLabel")->text() == "Dagsnytt"; }))
            << "what is on air there";

        testing_support::outlet<Button>(*page, "playbackButton")->sendActions(ControlEvent::TouchUpInside);
        simulation.drain();
        ASSERT_TRUE(players.lastStreamPlayer()) << "the play button starts a stream";
        ASSERT_FALSE(players.lastStreamPlayer()->playedUrls.empty());
        // The played URL must start with the local server's address, so the stream belongs to the
        // channel shown.
        EXPECT_EQ(players.lastStreamPlayer()->playedUrls.front().find(server.url("")), 0u);
        EXPECT_EQ(vemora::AudioService::shared().playingChannel()->name, c.channelName);
        endCase();
        // Cleared so the next row's last stream player is its own.
        players.streamPlayers.clear();
    }
}

// The app becomes ready only when both the podcasts answer and the presentation of the content
// have happened, in either order. Without a podcasts feed, the channels' arrival covers both. The
// remembered channel 3 is kept, and exactly one ad is set up.
TEST_F(ContentStart, TheAppIsReadyOnlyAfterThePresentationWhicheverComesFirst) {
    auto remember = vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::RememberChannel);
    ASSERT_TRUE(remember);
    remember->setValue(true);
    remember->setChannelId(3);
    enum class Order { PodcastsThenPresentation, PresentationThenPodcasts, NoPodcastsFeed };
    for (const Order order : {Order::PodcastsThenPresentation, Order::PresentationThenPodcasts, Order::NoPodcastsFeed}) {
        SCOPED_TRACE(static_cast<int>(order));
        serveDemoFeeds();
        if (order == Order::NoPodcastsFeed) {
            // The settings' podcasts address is replaced with an empty text, which the next
            // assertion reads as no podcasts feed.
            server.serve(kSettingsPath, 200, shell_testing::replaceAll(demoFeed("settings.json"), server.url("/feeds/podcasts.json"), ""));
        }
        storeSettings();
        ASSERT_EQ(vemora::SettingsManager::shared().appSettings()->feeds.podcasts.empty(), order == Order::NoPodcastsFeed);
        storeDemoChannels();
        ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);
        // The start-up steps below are called directly, so each order is under the case's control.
        start(false);
        clearPosts();
        auto& sequence = content->startup();
        switch (order) {
            case Order::PodcastsThenPresentation:
                // The podcasts feed answers on the network queue before the main queue presents the content.
                sequence.podcastsDidLoad();
                sequence.presentLoadedContent();
                break;
            case Order::PresentationThenPodcasts:
                sequence.presentLoadedContent();
                // After the presentation alone, the app is not ready yet.
                EXPECT_FALSE(content->appIsReady());
                simulation.drain();
                sequence.podcastsDidLoad();
                break;
            case Order::NoPodcastsFeed:
                // Settings that name no podcasts feed: the channels' arrival both queues the presentation and
                // ends the sequence.
                sequence.channelsDidLoad(true);
                break;
        }
        simulation.drain();
        EXPECT_TRUE(content->appIsReady());
        EXPECT_EQ(postCount("setupAd"), 1u);
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 3) << "the remembered channel is kept";

        // Once ready, a further presentation sets up no further ad.
        clearPosts();
        // A presentation after ready must not set up a second ad.
        sequence.presentLoadedContent();
        simulation.drain();
        EXPECT_EQ(postCount("setupAd"), 0u);
        endCase();
    }
    // The demo settings again, for what follows.
    serveDemoFeeds();
    storeSettings();
}

// With the app ready and the feed's terms at version 1.0, each row sets the stored approval and
// version, the splash flag and forceLoader. It then checks whether showSplashScreen presents the
// splash, posts forceLoader (with true or false), posts a dismissal, or does nothing.
TEST_F(ContentStart, TheSplashDecisionTable) {
    UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, true);
    serveDemoFeeds();
    start();
    ASSERT_TRUE(waitUntil([&] { return content->appIsReady(); }));
    ASSERT_FALSE(main->presentedViewController());
    ASSERT_EQ(vemora::SettingsManager::shared().appSettings()->disclaimer.version, std::optional<double>(1.0));

    enum class Outcome { Present, PostLoader, PostDisclaimer, PostDismiss, Nothing };
    struct Case {
        // approved is written as given, so the text "true" can be tried. storedVersion is compared
        // with the feed's 1.0.
        std::optional<Value> approved;
        bool forceLoader;
        bool showing;
        std::optional<double> storedVersion;
        Outcome expected;
    };
    // Traced: not showing, approved, no forceLoader, version 1.0 equal to the feed → nothing; the
    // same with 2.0 or no version → present. Showing and approved → dismiss, whatever the version.
    // Showing and not approved → forceLoader, carrying whether it was forced.
    const Case cases[] = {
        {std::nullopt, true, false, std::nullopt, Outcome::Present},
        {false, false, false, 1.0, Outcome::Present},
        {Value("true"), true, false, 1.0, Outcome::Present},  // a text is no approval
        {false, true, true, 1.0, Outcome::PostLoader},
        {false, false, true, 1.0, Outcome::PostDisclaimer},
        {true, true, false, 1.0, Outcome::Present},
        {true, true, true, 1.0, Outcome::PostDismiss},
        {true, false, true, 2.0, Outcome::PostDismiss},
        {true, false, false, 1.0, Outcome::Nothing},
        {true, false, false, 2.0, Outcome::Present},
        {true, false, false, std::nullopt, Outcome::Present},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++));
        auto& defaults = UserDefaults::standard();
        // A row without a value writes an empty Value for each key.
        defaults.set(ContentVC::kDisclaimerApprovedKey, c.approved ? *c.approved : Value());
        defaults.set(ContentVC::kDisclaimerVersionKey, c.storedVersion ? Value(*c.storedVersion) : Value());
        AppState::shared().setIsShowingSplashScreen(c.showing);
        clearPosts();

        content->showSplashScreen(c.forceLoader);
        const auto names = postedNames({"forceLoader", "dismissSplashScreen"});
        const bool presented = splash() != nullptr;
        switch (c.expected) {
            case Outcome::Present:
                EXPECT_TRUE(presented);
                EXPECT_TRUE(names.empty());
                // Each presentation stores the feed's version 1.0, whatever the row stored before.
                EXPECT_EQ(defaults.doubleForKey(ContentVC::kDisclaimerVersionKey), std::optional<double>(1.0))
                    << "the feed's version is stored with the presentation";
                break;
            case Outcome::PostLoader:
            case Outcome::PostDisclaimer:
                EXPECT_FALSE(presented);
                ASSERT_EQ(names, std::vector<std::string>{"forceLoader"});
                EXPECT_EQ(lastPost("forceLoader")->notification.userInfo,
                          (Dictionary{{"forceLoader", c.expected == Outcome::PostLoader}}));
                break;
            case Outcome::PostDismiss:
                EXPECT_FALSE(presented);
                EXPECT_EQ(names, std::vector<std::string>{"dismissSplashScreen"});
                break;
            case Outcome::Nothing:
                EXPECT_FALSE(presented);
                EXPECT_TRUE(names.empty());
                break;
        }
        simulation.advance(1.0);
        // Whatever the row presented is dismissed, and the splash flag reset, so the next row
        // starts from the root screen.
        if (main->presentedViewController()) {
            main->dismiss(false);
            simulation.advance(1.0);
        }
        AppState::shared().setIsShowingSplashScreen(false);
    }
}
