// The root screen's push messages: the arrival and its usage record, the banner's texts and timing, the route
// 2.0 s after a message that opened the app, and the routes by "px-type".

#include <gtest/gtest.h>

#include "platform/render/Snapshot.h"
#include "shell/TopBarVC.h"
#include "support/Pixels.h"

#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "platform/foundation/Logger.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/UsageLog.h"
#include "ui/HexColor.h"
#include "ui/WebBrowserViewController.h"
#include "MainVCFixture.h"
#include "RadioRecords.h"

using platform::Application;
using platform::Dictionary;
using platform::Point;
using platform::StatusBarStyle;
using platform::Value;
using vemora::AppState;
using vemora::MainVC;

// A process analytics environment is registered with gtest at static initialisation; gtest takes
// ownership of it and runs its set-up once before the first test, so every test here shares one
// tracker and collector.
[[maybe_unused]] static auto* const pushAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

// Builds the nested shape the banner reads its texts from; for example, alert("A", "B") gives
// {"aps": {"alert": {"title": "A", "body": "B"}}}.
Dictionary alert(const std::string& title, const std::string& body) {
    return {{"aps", Dictionary{{"alert", Dictionary{{"title", title}, {"body", body}}}}}};
}

// The payload is taken by value and each key of `more` is set on the copy, overwriting one already
// there; with(alert("A", "B"), {{"px-type", "channel"}}) keeps "aps" and adds "px-type".
Dictionary with(Dictionary payload, const Dictionary& more) {
    for (const auto& [key, value] : more) payload[key] = value;
    return payload;
}

// Each URL the app asks to open outside itself is recorded in `opened`, and each test starts with
// the default status bar, so the banner's switch to light content can be seen.
class MainScreenPush : public shell_testing::MainVCFixture {
protected:
    void SetUp() override {
        MainVCFixture::SetUp();
        // The opener reports success every time, so routes that open an outside link carry on as
        // if it opened.
        Application::shared().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Set without animation, so a later animated change seen by
        // statusBarStyleChangeWasAnimated can only come from the banner.
        Application::shared().setStatusBarStyle(StatusBarStyle::Default, false);
    }

    void TearDown() override {
        // The opener is removed and the state made active again so neither carries into the next
        // test.
        Application::shared().setURLOpener(nullptr);
        Application::shared().setApplicationState(Application::State::Active);
        MainVCFixture::TearDown();
    }

    // A message handed to the app while it is in the state given.
    void arrive(const Dictionary& payload, Application::State state = Application::State::Active) {
        // The state is set before the data is stored, so the screen sees the message arrive while
        // inactive or in the background; setting active afterwards leaves each test in the
        // foreground.
        Application::shared().setApplicationState(state);
        AppState::shared().setNotificationData(payload);
        Application::shared().setApplicationState(Application::State::Active);
    }

    bool bannerShown() const {
        const auto banner = mainView("notificationView");
        // A banner still sliding fails this check: it must be visible and resting exactly at
        // kNotificationFrame.
        return !banner->isHidden() && banner->frame() == MainVC::kNotificationFrame;
    }
    bool bannerHidden() const {
        const auto banner = mainView("notificationView");
        // Both the hidden flag and the hidden frame are needed, so a banner mid-slide counts as
        // neither shown nor hidden.
        return banner->isHidden() && banner->frame() == MainVC::hiddenNotificationFrame();
    }

    // The route's posts in order, each with its user information.
    std::vector<std::pair<std::string, Dictionary>> routePosts() {
        // Draining first counts posts that were queued on the simulation but not yet delivered.
        simulation.drain();
        std::vector<std::pair<std::string, Dictionary>> found;
        for (const auto& post : posts()) {
            const auto& name = post.notification.name;
            // Only the four names the routes post are kept, so an empty result means nothing was
            // routed even if the screen posted other things.
            if (name == "setPodcast" || name == "setChannel" || name == "hideMenu" || name == "playliveVideo") {
                found.emplace_back(name, post.notification.userInfo);
            }
        }
        return found;
    }

    std::shared_ptr<vemora::WebBrowserViewController> browser() const {
        // Null unless the controller the root screen presents right now is the in-app browser.
        return std::dynamic_pointer_cast<vemora::WebBrowserViewController>(main->presentedViewController());
    }
    void closeBrowser() {
        if (auto shown = browser()) {
            // The second of time lets the dismissal finish, so the next case starts with nothing
            // presented.
            shown->close();
            simulation.advance(1);
        }
    }

    std::vector<std::string> opened;
};

using Posts = std::vector<std::pair<std::string, Dictionary>>;

}  // namespace

TEST_F(MainScreenPush, TheBannerShowsTheAlertsTextsOrTheTopLevelTitleAndNothingWithoutText) {
    struct Case {
        const char* name;
        Dictionary payload;
        bool shows;
        std::string title;
        std::string message;
    };
    // The alert's own title wins over the top-level one even when empty, and a banner needs some
    // text after that choice; an alert given as plain text, or texts that are not strings, show
    // nothing.
    const Case cases[] = {
        {"alert title and body", alert("A", "B"), true, "A", "B"},
        {"top-level title only", {{"title", "T"}}, true, "T", ""},
        {"an empty alert title wins", with(alert("", "B"), {{"title", "T"}}), true, "", "B"},
        {"empty alert title, no body", {{"title", "T"}, {"aps", Dictionary{{"alert", Dictionary{{"title", ""}}}}}},
         false, "", ""},
        {"alert as plain text", {{"aps", Dictionary{{"alert", "Hei"}}}}, false, "", ""},
        {"texts of another kind", {{"title", 5}, {"aps", Dictionary{{"alert", Dictionary{{"body", 7}}}}}}, false,
         "", ""},
        {"no text at all", {{"px-type", "channel"}, {"px-id", "5"}}, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrive(c.payload);
        EXPECT_EQ(bannerShown(), c.shows);
        // A message that shows no banner must also leave it at its hidden frame.
        if (!c.shows) {
            EXPECT_TRUE(bannerHidden());
        }
        // Checked in every case: a message that shows nothing leaves both labels empty instead of
        // keeping the previous case's texts.
        EXPECT_EQ(mainView<platform::Label>("notificationTitleLabel")->text(), c.title);
        EXPECT_EQ(mainView<platform::Label>("notificationMessageLabel")->text(), c.message);
        // The status bar is light while a banner is up and default when none shows.
        EXPECT_EQ(Application::shared().statusBarStyle(),
                  c.shows ? StatusBarStyle::LightContent : StatusBarStyle::Default);
        // In every case the colour is channel 1's mainColor as stored by the fixture, whatever the
        // message.
        EXPECT_EQ(mainView("notificationView")->backgroundColor(), vemora::colorFromHex("#D7263D")) << "the main channel's";
        // Half a second between cases keeps each banner well inside its ten seconds.
        simulation.advance(0.5);
    }
    // A foreground message is routed only by a tap: nothing was switched.
    simulation.advance(3);
    EXPECT_TRUE(routePosts().empty());
}

// The banner at rest covers the top bar and the tab strip under it whole: none of the strip's titles shows
// above its edge.
TEST_F(MainScreenPush, TheBannerCoversTheTabStripWhole) {
    // Where the content's tab titles lie: the strip under the top bar.
    const platform::Rect strip{0, vemora::TopBarVC::kBarHeight, 390, 24};
    // A green view covering the strip's rect; any green found in the snapshot under the banner
    // means the strip shows.
    auto titles = std::make_shared<platform::View>(strip);
    titles->setBackgroundColor(platform::Color{0, 0.8, 0, 1});
    // Inserted at index 0, then raised above every other subview; the banner is raised last, so
    // only the banner can cover it.
    main->view()->insertSubview(titles, 0);
    main->view()->bringSubviewToFront(*titles);
    main->view()->bringSubviewToFront(*mainView("notificationView"));

    arrive(alert("Nyhetsvarsel", "Stortinget har vedtatt budsjettet."));
    simulation.advance(1);
    ASSERT_TRUE(bannerShown());
    // Scale 1 on a white background, so one point maps to one pixel.
    const auto picture = platform::snapshot(*window, 1, platform::Color::white());
    ASSERT_TRUE(picture);
    // Every point of the strip within the banner's sides (clear of its rounded corners) is the banner's.
    const auto banner = MainVC::kNotificationFrame;
    int stripShowing = 0;
    // Rows are sampled at pixel centres every point; columns every 4 points, 14 points in from
    // each side of the banner to keep clear of its rounded corners.
    for (double y = strip.minY() + 0.5; y < strip.maxY(); y += 1) {
        for (double x = banner.minX() + 14; x < banner.maxX() - 14; x += 4) {
            // A green of 0.8 renders as 204, so a pixel within 30 of (0, 204, 0) counts as the
            // strip showing.
            if (testing_support::near(testing_support::pixelAt(*picture, x, y), {0, 204, 0}, 30)) ++stripShowing;
        }
    }
    EXPECT_EQ(stripShowing, 0);
    // At x 195, the middle of the 390-point width, the strip's top row is the banner's colour,
    // #D7263D as (0xD7, 0x26, 0x3D), within 12.
    EXPECT_TRUE(testing_support::near(testing_support::pixelAt(*picture, 195, strip.minY() + 1), {0xD7, 0x26, 0x3D}, 12));
}

TEST_F(MainScreenPush, TheArrivalIsRecordedBeforeAnythingShows) {
    testing_support::TempFolder store;
    // A signed-in usage log stored in the temporary folder, so arrivals carrying an id are
    // recorded.
    shell_testing::useSignedInUsageLog(store.path());
    struct Seen {
        bool bannerHidden = false;
        bool titleEmpty = false;
    };
    std::vector<Seen> records;
    // Every output text passes through here; when the record for push-42 goes by, the banner's
    // state at that moment is saved, and the previous interceptor is kept to be put back.
    const auto previous = platform::exchangeOutputInterceptor([&](std::string_view text) {
        if (text.find("notification_received") != std::string_view::npos &&
            text.find("push-42") != std::string_view::npos) {
            records.push_back({mainView("notificationView")->isHidden(),
                               mainView<platform::Label>("notificationTitleLabel")->text().empty()});
        }
    });
    arrive(with(alert("A", "B"), {{"px-notification", "push-42"}}));
    // Arrives while the first banner is up and has empty texts, so it shows no banner, but is
    // still recorded.
    arrive(with(alert("", ""), {{"px-notification", "push-42"}}));
    arrive(alert("A", "B"));  // no id: no record
    platform::exchangeOutputInterceptor(previous);
    simulation.drain();  // the stores finish before the recorder goes
    // A new usage log replaces the signed-in one before the temporary folder goes away at the end
    // of scope.
    testing_support::freshUsageLog(vemora::UsageLog::make());

    ASSERT_EQ(records.size(), 2u) << "one record per message with an id, with a banner or without";
    // Even for the second message, which comes while the first one's banner shows, the record sees
    // the banner hidden and the title empty.
    for (const auto& seen : records) EXPECT_TRUE(seen.bannerHidden && seen.titleEmpty) << "recorded first";
}

TEST_F(MainScreenPush, TheBannerStaysTenSecondsFromItsSlideAndASecondMessageStartsThemAgain) {
    arrive(alert("A", "B"));
    ASSERT_TRUE(bannerShown());
    // The dismiss timer exists as soon as the banner shows.
    ASSERT_TRUE(main->notificationDismissTimer());
    simulation.advance(5);
    // Five seconds in, a second message replaces the texts and restarts the timer.
    arrive(alert("C", "D"));
    EXPECT_EQ(mainView<platform::Label>("notificationTitleLabel")->text(), "C");
    // 9.9 s after the second message, 14.9 s after the first, the banner still shows.
    simulation.advance(9.9);
    EXPECT_TRUE(bannerShown()) << "the first message's 10 s are gone with it";
    // At 10.05 s the timer has fired and the slide has begun: the frame is already the hidden one
    // while the view stays visible, and the timer is gone.
    simulation.advance(0.15);
    EXPECT_FALSE(mainView("notificationView")->isHidden()) << "sliding up";
    EXPECT_EQ(mainView("notificationView")->frame(), MainVC::hiddenNotificationFrame());
    EXPECT_FALSE(main->notificationDismissTimer());
    // By 0.45 s after firing the slide has ended, and the status bar went back to default with
    // animation.
    simulation.advance(0.3);
    EXPECT_TRUE(bannerHidden());
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::Default);
    EXPECT_TRUE(Application::shared().statusBarStyleChangeWasAnimated());
}

TEST_F(MainScreenPush, TheDismissButtonSlidesTheBannerUpAndATapRoutesTheStoredMessageAtOnce) {
    arrive(alert("A", "B"));
    simulation.advance(0.5);
    const auto dismiss = mainView("dismissNotificationButton");
    // The button's bounds in window coordinates (a null target is the window); the tap lands 20
    // points in from its top-left corner.
    const auto button = dismiss->convertTo(dismiss->bounds(), nullptr);
    tap({button.origin.x + 20, button.origin.y + 20});
    EXPECT_FALSE(main->notificationDismissTimer());
    // The slide takes between 0.2 s and 0.35 s, and the status bar stays light throughout.
    simulation.advance(0.2);
    EXPECT_FALSE(mainView("notificationView")->isHidden());
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::LightContent) << "until the slide ends";
    simulation.advance(0.15);
    EXPECT_TRUE(bannerHidden());
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::Default);
    EXPECT_TRUE(routePosts().empty()) << "dismissing opens nothing";

    arrive(with(alert("A", "B"), {{"px-type", "channel"}, {"px-id", "12"}}));
    simulation.advance(0.5);
    // A tap on the banner routes the stored payload: "12" becomes channelId 12 with autostart
    // true, then hideMenu, and the banner hides with no slide.
    tap({100, 80});
    EXPECT_TRUE(bannerHidden()) << "at once, without animation";
    EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyle::Default);
    EXPECT_EQ(routePosts(), (Posts{{"setChannel", {{"channelId", 12}, {"autostart", true}}}, {"hideMenu", {}}}));
    EXPECT_FALSE(main->notificationDismissTimer());
    // Eleven seconds later it is still hidden: the tap left no timer to slide it again.
    simulation.advance(11);
    EXPECT_TRUE(bannerHidden());

    // "message" only hides, and a banner already hidden stays at its hidden place.
    clearPosts();
    arrive(with(alert("A", "B"), {{"px-type", "message"}}));
    simulation.advance(0.5);
    tap({100, 80});
    // Draining lets any queued post land before the check.
    simulation.drain();
    EXPECT_TRUE(bannerHidden());
    EXPECT_TRUE(routePosts().empty());
}

TEST_F(MainScreenPush, AMessageWaitingWhenTheScreenLoadsShowsItsBanner) {
    AppState::shared().setNotificationData(alert("Start", "Fra meldingen"));
    // Made directly rather than from the storyboard and never put in a window; loading its view
    // alone shows the message already stored.
    auto second = std::make_shared<MainVC>(testing_support::screenServices());
    second->loadViewIfNeeded();
    EXPECT_FALSE(testing_support::outlet(*second, "notificationView")->isHidden());
    EXPECT_EQ(testing_support::outlet<platform::Label>(*second, "notificationTitleLabel")->text(), "Start");
    EXPECT_EQ(testing_support::outlet<platform::Label>(*second, "notificationMessageLabel")->text(), "Fra meldingen");
}

TEST_F(MainScreenPush, AMessageThatOpenedTheAppIsRouted2SecondsLaterWithItsOwnPayload) {
    testing_support::LogCapture log;
    // An inactive arrival shows no banner and schedules the route 2.0 s later.
    arrive(with(alert("A", "B"), {{"px-type", "podcast"}, {"px-id", "7"}}), Application::State::Inactive);
    EXPECT_TRUE(bannerHidden()) << "no banner";
    simulation.advance(1.0);
    // Arrives 1.0 s in from the background, so its route is due at 3.0 s.
    arrive(with(alert("C", "D"), {{"px-type", "channel"}, {"px-id", "12"}}), Application::State::Background);
    arrive({{"px-notification", "x"}}, Application::State::Inactive);  // no type: nothing scheduled
    // At 1.9 s nothing is routed; at 2.1 s the podcast route has run, "7" becoming podcastId 7.
    simulation.advance(0.9);
    EXPECT_TRUE(routePosts().empty());
    simulation.advance(0.2);
    EXPECT_EQ(routePosts(), (Posts{{"setPodcast", {{"podcastId", 7}}}, {"hideMenu", {}}}));
    simulation.advance(1.0);
    // At 3.1 s the channel route follows with its own payload: each scheduled route keeps the
    // message it came with.
    EXPECT_EQ(routePosts(), (Posts{{"setPodcast", {{"podcastId", 7}}},
                                   {"hideMenu", {}},
                                   {"setChannel", {{"channelId", 12}, {"autostart", true}}},
                                   {"hideMenu", {}}}));
    simulation.advance(3);
    EXPECT_EQ(routePosts().size(), 4u);
    std::size_t printed = 0;
    // Exact lines are counted: one print per routed message, two in all, and none for the message
    // without a type.
    for (const auto& line : log.lines()) printed += line == "notification was tapped" ? 1 : 0;
    EXPECT_EQ(printed, 2u);
    EXPECT_TRUE(bannerHidden());
}

TEST_F(MainScreenPush, EachTypeRoutesToWhatItNames) {
    // Installed as the audio service's player only in cases where the stream plays; the others use
    // no player.
    auto playing = std::make_shared<testing_support::FakeStreamPlayer>();
    playing->moveTo(platform::StreamPlayerState::playing);
    struct Case {
        const char* name;
        std::string type;
        Dictionary payload;
        bool streamPlays;
        Posts posts;
        std::vector<std::string> browser;
        std::vector<std::string> outside;
    };
    const auto id = [](Value value) { return Dictionary{{"px-id", value}}; };
    // An id must be text holding an optional sign and digits that fit 64 bits; "tab" takes a
    // numeric px-channelid, autostarting only while the stream plays; links open in the browser
    // except empty or file ones; type names match case by case.
    const Case cases[] = {
        {"podcast", "podcast", id("7"), false, {{"setPodcast", {{"podcastId", 7}}}, {"hideMenu", {}}}, {}, {}},
        {"channel", "channel", id("12"), false,
         {{"setChannel", {{"channelId", 12}, {"autostart", true}}}, {"hideMenu", {}}}, {}, {}},
        {"signed id", "channel", id("+5"), false,
         {{"setChannel", {{"channelId", 5}, {"autostart", true}}}, {"hideMenu", {}}}, {}, {}},
        {"letters in the id", "channel", id("1a"), false, {}, {}, {}},
        {"an id beyond 64 bits", "podcast", id("99999999999999999999"), false, {}, {}, {}},
        {"an id as a number", "channel", id(12), false, {}, {}, {}},
        {"tab while the stream plays", "tab", {{"px-channelid", 5}, {"px-id", "Nyheter"}}, true,
         {{"setChannel", {{"channelId", 5}, {"tabId", "Nyheter"}, {"autostart", true}}}, {"hideMenu", {}}}, {}, {}},
        {"tab while it does not", "tab", {{"px-channelid", 5}, {"px-id", "Nyheter"}}, false,
         {{"setChannel", {{"channelId", 5}, {"tabId", "Nyheter"}, {"autostart", false}}}, {"hideMenu", {}}}, {}, {}},
        {"tab with the channel as text", "tab", {{"px-channelid", "5"}, {"px-id", "Nyheter"}}, false, {}, {}, {}},
        {"url", "url", {{"px-url", "https://vemora.no/sak"}}, false, {}, {"https://vemora.no/sak"}, {}},
        {"newsbreak", "newsbreak", {{"px-url", "https://vemora.no/brudd"}}, false, {}, {"https://vemora.no/brudd"}, {}},
        {"url empty", "url", {{"px-url", ""}}, false, {}, {}, {}},
        {"url of a file", "url", {{"px-url", "file:///etc/passwd"}}, false, {}, {}, {}},
        {"newsbreak of a file", "newsbreak", {{"px-url", "file:///etc/passwd"}}, false, {}, {}, {}},
        {"appversion", "appversion", {}, false, {}, {}, {"https://store.test/no/app/id1473920586"}},
        {"update", "update", {}, false, {}, {}, {}},
        {"unknown", "Channel", id("12"), false, {}, {}, {}},
    };
    setInfo({{"AppId", "1473920586"}, {"StoreWebHost", "store.test"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearPosts();
        opened.clear();
        vemora::AudioService::shared().setPlayerForTesting(c.streamPlays ? playing : nullptr);
        main->route(c.type, c.payload);
        EXPECT_EQ(routePosts(), c.posts);
        // The second lets a browser be presented before it is checked.
        simulation.advance(1);
        EXPECT_EQ(browser() ? std::vector<std::string>{browser()->url().absoluteString()} : std::vector<std::string>{},
                  c.browser);
        closeBrowser();
        // The outside opener is checked only where no browser is expected.
        if (c.browser.empty()) {
            EXPECT_EQ(opened, c.outside) << "opened outside the app";
        }
    }
    // Without the app's id there is no store page.
    setInfo({{"StoreWebHost", "store.test"}});
    opened.clear();
    main->route("appversion", {});
    EXPECT_TRUE(opened.empty());
}

TEST_F(MainScreenPush, ALiveBroadcastPlaysWhenLiveOrAfterTheLoadForThePushedChannelWithoutABrowser) {
    // Channel 1 is live and channel 5 is not.
    server.serve("/feeds/livetv.json", 200, R"([
        {"channelId": 1, "isLive": true, "streamUrl": "https://video.test/1.m3u8"},
        {"channelId": 5, "isLive": false, "streamUrl": "https://video.test/5.m3u8"}])");
    auto& manager = testing_support::screenServices()->liveTV();
    manager.load();
    // Waits until the load has stored channel 1's state.
    ASSERT_TRUE(settle([&] { return manager.liveTV() && manager.liveTV()->channelId == 1; }));
    // The broadcast is the now-playing page's to play: no browser, nothing handed to the desktop.
    const auto noBrowser = [&] {
        simulation.advance(1);
        EXPECT_FALSE(browser());
        EXPECT_FALSE(vemora::AppState::shared().isShowingWebView());
        // gtest builds the message only when the check fails, so front() is reached only when
        // something was opened.
        EXPECT_TRUE(opened.empty()) << opened.front();
    };

    // The current channel, live: "playliveVideo" only; no switch.
    clearPosts();
    // The current channel is live: only "playliveVideo" is posted, with no switch.
    main->route("livevideo", {{"px-id", "1"}});
    EXPECT_EQ(routePosts(), (Posts{{"playliveVideo", {}}}));
    noBrowser();

    // No number, or no current channel: nothing.
    clearPosts();
    main->route("livevideo", {{"px-id", "1a"}});
    EXPECT_TRUE(routePosts().empty());

    // Another channel while the stored state (channel 1's) is live: switch first, then the load asks for the
    // pushed channel, whose answer is not live; the announcement plays its broadcast.
    clearPosts();
    // The menu is opened first, and half a second lets it finish opening.
    vemora::notificationCenter().post("ToggleMenuNotification");  // the menu is open when the message comes
    simulation.advance(0.5);
    // Makes the posted channel current, as a channel switch would, so the following live load asks
    // for channel 5.
    const auto token = vemora::addNotificationObserver("setChannel", nullptr, nullptr, [](const auto& posted) {
        vemora::ChannelManager::shared().setCurrentChannel(*vemora::intOf(posted, "channelId"));
    });
    main->route("livevideo", {{"px-id", "5"}});
    ASSERT_TRUE(settle([&] { return manager.liveTV() && manager.liveTV()->channelId == 5; }));
    // Three posts: setChannel carrying only channelId 5, hideMenu, then playliveVideo once the
    // load answers.
    ASSERT_TRUE(settle([&] { return routePosts().size() == 3; }));
    vemora::notificationCenter().removeObserver(token);
    EXPECT_EQ(routePosts(),
              (Posts{{"setChannel", {{"channelId", 5}}}, {"hideMenu", {}}, {"playliveVideo", {}}}));
    // The route closed the menu that was open.
    EXPECT_FALSE(main->sidebarIsOpen());
    noBrowser();

    // Any announcement plays.
    clearPosts();
    // The announcement plays whatever its id.
    vemora::notificationCenter().post("ShowLiveVideoNotification", nullptr, {{"id", 1}});
    EXPECT_EQ(routePosts(), (Posts{{"playliveVideo", {}}}));
    noBrowser();

    // A new manager has no current channel, so the route posts nothing.
    vemora::ChannelManager::install(vemora::ChannelManager::make());  // no current channel
    clearPosts();
    main->route("livevideo", {{"px-id", "5"}});
    simulation.advance(1);
    EXPECT_TRUE(routePosts().empty());
    noBrowser();
}
