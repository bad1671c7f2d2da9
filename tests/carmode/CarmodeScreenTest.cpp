// Car mode over the content container, opened from the top bar as in the app: its life cycle (the car-mode flag,
// location updates, the screen lock), the playback button, the now-playing area, the button row's layout and
// the exit.

#include <gtest/gtest.h>

#include "app/AppState.h"
#include "carmode/CarmodeVC.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "playback/AudioClipService.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "ui/ImageLoader.h"
#include "support/TestServices.h"
#include "support/LogCapture.h"
#include "platform/ui/AlertController.h"
#include "ui/UIHelper.h"
#include "shell/TopBarFixture.h"
#include "CarmodeTesting.h"

namespace {

using carmode_testing::constraint;
using carmode_testing::outlet;
using platform::Application;
using platform::AuthorizationStatus;
using platform::Device;
using platform::DeviceOrientation;
using platform::NavigationController;
using vemora::AppState;
using vemora::CarmodeVC;

// Builds an element with only its two lines set. The now-playing cases below tell an absent line
// (nullopt) apart from an empty string, so both are passed through unchanged.
vemora::OnairElement element(std::optional<std::string> title, std::optional<std::string> subtitle) {
    vemora::OnairElement made;
    made.title = std::move(title);
    made.subtitle = std::move(subtitle);
    return made;
}

// Runs car mode over the top-bar fixture, whose content container, bar, simulated clock and record
// of posted notifications the tests use. `carmode` holds the screen the last call to open() found.
class Carmode : public shell_testing::TopBarFixture {
protected:
    void TearDown() override {
        // The screen is released before the orientation overrides are lifted. The content type
        // goes back to channel because several tests switch the shared AppState to podcast.
        carmode.reset();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        vemora::AppState::shared().setContentType(vemora::ContentType::channel);
        shell_testing::TopBarFixture::TearDown();
    }

    // Opens car mode as the top bar's button does with permission while in use (or `status`).
    void open(AuthorizationStatus status = AuthorizationStatus::AuthorizedWhenInUse) {
        // The permission status is set before the open notification is posted, so it is already in
        // place when car mode appears. The Denied calls check the map replacer right after
        // opening.
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(status);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        // One simulated second lets the presentation finish before the top screen is read.
        simulation.advance(1.0);
        // The top screen is found through topScreen(). If anything else were presented over car
        // mode, this cast would fail.
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
        ASSERT_TRUE(navigation) << "car mode comes in a navigation controller";
        carmode = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
        // Posts made while opening are dropped, so postedNames() in a test counts only what
        // follows the open.
        clearPosts();
    }

    void announce(const vemora::OnairElement& made) {
        // This drains at once, so callers see the laid-out result. The NowPlaying cases post by
        // hand instead, because they look at the faded-out moment in between.
        made.setAsCurrent();
        vemora::notificationCenter().post("updateNowPlaying");
        simulation.drain();
    }

    void tap(const std::shared_ptr<platform::View>& view) {
        auto* window = view->window();
        ASSERT_TRUE(window);
        // The view's bounds are taken into window coordinates (a null target). The touch then goes
        // through the window at their centre instead of calling the button's handler. The
        // assertion means the view must be in a window.
        const auto frame = view->convertTo(view->bounds(), nullptr);
        const platform::Point centre{frame.midX(), frame.midY()};
        window->sendTouch(platform::TouchPhase::Began, centre);
        window->sendTouch(platform::TouchPhase::Ended, centre);
        simulation.drain();
    }

    std::shared_ptr<platform::ViewController> topScreen() const {
        // Follows the chain of presented screens up from the content container. With nothing
        // presented, the result is the content itself, which several tests compare against after
        // the exit.
        std::shared_ptr<platform::ViewController> top = content;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    // A podcast with an image the cache holds, shown as the content.
    std::shared_ptr<const platform::Image> showPodcastWithImage() {
        // Podcast 12 is stored, its image is put in the image cache under the podcast's own URL,
        // and the podcast is then made the content by id. The returned image is compared by
        // pointer, so tests can tell it from any other image.
        vemora::Podcast podcast;
        podcast.id = 12;
        podcast.title = "Morgenpraten";
        podcast.imageUrl = "http://127.0.0.1:1/podcast-12.png";
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
        simulation.drain();
        auto art = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF2E8B57));
        vemora::ImageCaches::shared().images.setObject(art, *podcast.imageUrl);
        vemora::notificationCenter().post("setPodcast", nullptr, platform::Dictionary{{"podcastId", std::int64_t{12}}});
        simulation.drain();
        return art;
    }

    void startEpisode() {
        // The assertion makes the later pause and resume checks start from a playing episode.
        vemora::PodcastService::shared().setUrl(platform::URL::make("http://127.0.0.1:1/episode.mp3"));
        vemora::PodcastService::shared().play();
        simulation.drain();
        ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
    }

    // Set by each open(); a second open() replaces it, and TearDown releases it.
    std::shared_ptr<CarmodeVC> carmode;
};

TEST_F(Carmode, OpensFullScreenWithAHiddenBarAndTheScreenLockOffAndExitsUpright) {
    // The idle timer is left enabled first, so the check below shows that opening car mode
    // disabled it.
    Application::shared().setIdleTimerDisabled(false);
    open();
    auto navigation = carmode->navigationController();
    // A hidden navigation bar of zero height and a hidden toolbar leave the whole screen to car
    // mode, as the size check against the screen's bounds confirms.
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::HiddenNavbar>(navigation->navigationBar()));
    EXPECT_EQ(navigation->navigationBar()->frame().height(), 0);
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_TRUE(AppState::shared().carmodeIsActive());
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(carmode->view()->frame().size, platform::Screen::main().bounds());
    EXPECT_EQ(outlet<platform::View>(*carmode, "mainWrapper")->frame().height(), 145);
    EXPECT_EQ(carmode->logoWidth(), std::optional<double>(constraint(*carmode, "logoWidthConstraint")->constant()));
    // The observer count is pinned, so adding or dropping one of car mode's observers fails here.
    EXPECT_EQ(carmode->observedNotificationCount(), 14u);

    auto shown = std::make_shared<platform::Marker>();
    shown->snippet = "Konsert";
    vemora::post(vemora::notes::ShowMarkerInfo{.marker = shown});
    // A marker banner is shown and given 0.3 s to slide in. Its top at or below zero shows it is
    // on screen before the exit.
    simulation.advance(0.3);
    ASSERT_GE(outlet<platform::View>(*carmode, "markerNotificationView")->frame().minY(), 0);
    // A marker is put in the visible set so that the exit's clearing of it can be seen.
    vemora::LocationService::shared().visibleMarkers = {std::make_shared<platform::Marker>()};
    tap(outlet<platform::View>(*carmode, "exitButton"));
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());
    EXPECT_LE(outlet<platform::View>(*carmode, "markerNotificationView")->frame().maxY(), 0) << "the banner goes at once";
    EXPECT_TRUE(vemora::LocationService::shared().visibleMarkers.empty());
    // Upright is requested at once, before the dismissal's second has passed. Only after that does
    // the content come back to the top.
    EXPECT_EQ(Device::requestedOrientation(), std::optional(DeviceOrientation::Portrait));
    simulation.advance(1.0);
    // Once dismissed, the content is the top screen again and the car-mode flag is cleared.
    EXPECT_EQ(topScreen(), content);
    EXPECT_FALSE(AppState::shared().carmodeIsActive());
}

TEST_F(Carmode, ATapOnTheCarButtonDuringTheExitOpensCarModeAgainOnceTheOldOneHasGone) {
    open();
    // Kept so that, after the second open, the test can check that a new screen was made and that
    // this one left its window.
    const auto leaving = carmode;
    // The captured log must hold no "Attempt to present" line. So the second open has to wait for
    // the first screen to go, not present over it.
    testing_support::LogCapture log;
    tap(outlet<platform::View>(*carmode, "exitButton"));
    // Within the exit's slide, the top bar's button is tapped again.
    simulation.advance(0.1);
    // Tapped 0.1 s into the exit, while the leaving screen is still presented.
    bar->carModeButtonTapped();
    simulation.advance(1.0);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
    ASSERT_TRUE(navigation) << "car mode opened again";
    auto again = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
    ASSERT_TRUE(again);
    EXPECT_NE(again, leaving);
    EXPECT_FALSE(leaving->view()->window()) << "the old one has gone";
    EXPECT_TRUE(AppState::shared().carmodeIsActive());
    EXPECT_EQ(log.text().find("Attempt to present"), std::string::npos) << log.text();
    again->exitTapHandler();
    simulation.advance(1.0);
}

TEST_F(Carmode, TheLocationHandOffOverCarModeSaysWhereThePermissionIsGivenAndPresentsNothingTwice) {
    // An empty URL opener leaves the settings answer nothing to open. That is the path that leads
    // to the second alert checked below.
    Application::shared().setURLOpener({});
    for (const std::string answer : {"Innstillinger", "OK"}) {
        SCOPED_TRACE(answer);
        // With permission denied, car mode shows the map replacer in place of the map. Its button
        // brings up the alert that offers both answers.
        open(AuthorizationStatus::Denied);
        simulation.drain();
        ASSERT_FALSE(outlet<platform::View>(*carmode, "mapReplacer")->isHidden());
        // Remembered so that, after either answer and any follow-up alert, the same car mode is
        // the top screen and nothing else was presented over it.
        const auto shownCarmode = topScreen();
        testing_support::LogCapture log;
        tap(outlet<platform::View>(*carmode, "mapReplacerButtonView"));
        simulation.advance(1.0);
        auto alert = std::dynamic_pointer_cast<platform::AlertController>(topScreen());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "Ingen stedstjenester");
        EXPECT_TRUE(alert->tapAction(answer));
        simulation.advance(1.0);
        if (answer == "Innstillinger") {
            // The desktop's settings cannot be opened here: the answer says where the permission is given.
            auto told = std::dynamic_pointer_cast<platform::AlertController>(topScreen());
            ASSERT_TRUE(told);
            EXPECT_EQ(told->alertTitle(), vemora::UIHelper::kLocationSettingsAlertTitle);
            EXPECT_NE(told->message().value_or("").find("geoclue"), std::string::npos);
            EXPECT_TRUE(told->tapAction("OK"));
            simulation.advance(1.0);
        }
        EXPECT_EQ(topScreen(), shownCarmode) << "car mode shows, once";
        EXPECT_EQ(log.text().find("Attempt to present"), std::string::npos) << log.text();
        carmode->exitTapHandler();
        simulation.advance(1.0);
        // Each round ends with the content on top, so the next round opens car mode afresh.
        EXPECT_EQ(topScreen(), content);
    }
}

TEST_F(Carmode, LocationUpdatesRunOnlyWithPermissionWhileInUseAndStopWhenCarModeGoes) {
    for (const auto status : {AuthorizationStatus::AuthorizedWhenInUse, AuthorizationStatus::AuthorizedAlways}) {
        SCOPED_TRACE(static_cast<int>(status));
        open(status);
        const auto& manager = vemora::LocationService::shared().locationManager();
        // Updates are stopped by hand so that a restart by viewWillAppear can be seen. With
        // AuthorizedAlways they stay stopped and the map replacer shows.
        manager->stopUpdatingLocation();
        carmode->viewWillAppear(false);
        simulation.drain();
        EXPECT_EQ(manager->isUpdatingLocation(), status == AuthorizationStatus::AuthorizedWhenInUse);
        EXPECT_EQ(outlet<platform::View>(*carmode, "mapReplacer")->isHidden(), status == AuthorizationStatus::AuthorizedWhenInUse)
            << "the replacer stands in for the map without permission while in use";

        manager->stopUpdatingLocation();
        // The flag is cleared and the foreground notification posted with no drain after it. Car
        // mode, still open, sets the flag again right away and, with the while-in-use grant,
        // restarts updates.
        AppState::shared().setCarmodeIsActive(false);
        vemora::notificationCenter().post(platform::applicationWillEnterForegroundNotification);
        EXPECT_TRUE(AppState::shared().carmodeIsActive());
        EXPECT_EQ(manager->isUpdatingLocation(), status == AuthorizationStatus::AuthorizedWhenInUse);

        // The exit clears the flag and stops updates under either grant.
        tap(outlet<platform::View>(*carmode, "exitButton"));
        simulation.advance(1.0);
        EXPECT_FALSE(AppState::shared().carmodeIsActive());
        EXPECT_FALSE(manager->isUpdatingLocation());
    }
}

TEST_F(Carmode, LeavingSetsTheScreenLockFromTheSettingAndKeepsItOffWithoutOne) {
    // Each case gives the stored setting and whether the idle timer is still disabled after the
    // exit. The integer 0 shows that a value which is not a bool is not read as off.
    struct Case {
        const char* name;
        std::optional<vemora::UserSettingValue> value;
        bool disabledAfter;
    };
    auto setting = vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::PreventScreenLock);
    ASSERT_TRUE(setting);
    // Saved so the shared setting can be put back once the cases have run.
    const auto before = setting->value();
    for (const auto& c : {Case{"on", true, true}, Case{"off", false, false},
                          Case{"a whole number", std::int64_t{0}, true}}) {
        SCOPED_TRACE(c.name);
        setting->setValue(*c.value);
        open();
        // Whatever the setting, the idle timer is disabled while car mode shows.
        EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
        tap(outlet<platform::View>(*carmode, "exitButton"));
        simulation.advance(1.0);
        EXPECT_EQ(Application::shared().isIdleTimerDisabled(), c.disabledAfter);
    }
    setting->setValue(before);

    // Without the setting the screen lock stays off.
    const auto settings = vemora::SettingsManager::shared().userSettings();
    // The list is emptied here and restored afterwards from the copy taken just before.
    vemora::SettingsManager::shared().setUserSettings({});
    open();
    tap(outlet<platform::View>(*carmode, "exitButton"));
    simulation.advance(1.0);
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    vemora::SettingsManager::shared().setUserSettings(settings);
}

TEST_F(Carmode, TheStateWordSetsTheIconsAndTheCaption) {
    open();
    struct Case {
        const char* word;
        const char* icon;  // none: no image of that name
        const char* caption;
    };
    // Upper-case "STOP" still picks the stop icon but not its caption. An empty or unknown word
    // leaves no icon and the caption "Spill".
    for (const auto& c : {Case{"play", "cmPlay", "Spill"}, Case{"pause", "cmPause", "Pause"},
                          Case{"stop", "cmStop", "Stopp"}, Case{"STOP", "cmStop", "Spill"}, Case{"", nullptr, "Spill"},
                          Case{"spol", nullptr, "Spill"}}) {
        SCOPED_TRACE(c.word);
        vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                          platform::Dictionary{{"newButtonState", std::string(c.word)}});
        simulation.drain();
        EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), c.caption);
        const auto expected = c.icon ? platform::Image::named(c.icon) : nullptr;
        // The playback icon and the one in the navigation row take the same image, checked against
        // the named image or none.
        EXPECT_EQ(outlet<platform::ImageView>(*carmode, "playbackButtonIcon")->image(), expected);
        EXPECT_EQ(outlet<platform::ImageView>(*carmode, "navPlaybackButtonIcon")->image(), expected);
    }
    // A dictionary with a value of another kind is ignored whole.
    vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                      platform::Dictionary{{"newButtonState", std::string("stop")}, {"x", true}});
    simulation.drain();
    // The "spol" case left "Spill", while a plain "stop" would give "Stopp". So "Spill" here shows
    // that the extra key made the whole post be ignored.
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Spill");

    // No drain follows: the flag is applied as the post is handled. Only the main playback button
    // is disabled, not the one in the navigation row.
    vemora::notificationCenter().post("togglePlaybackButtonEnabled", nullptr, platform::Dictionary{{"enabled", false}});
    EXPECT_FALSE(outlet<platform::View>(*carmode, "playbackButton")->isUserInteractionEnabled());
    EXPECT_TRUE(outlet<platform::View>(*carmode, "navPlaybackButton")->isUserInteractionEnabled());
}

TEST_F(Carmode, ThePlaybackTapStartsTheRadioThroughTheContentOrStopsIt) {
    // One channel with one stream is stored and switched to, so the playback tap has a radio to
    // start through the content.
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    open();
    // The autostart flag's observers have run before "playRadio" is posted.
    std::optional<std::size_t> playRadiosWhenFlagged;
    // The observer records how many "playRadio" posts had been made when the autostart flag went
    // out. Zero shows the flag is posted first.
    const auto flagged = vemora::addNotificationObserver("updateAutostartRadioFlag", nullptr, nullptr,
                                                         [&](const auto&) { playRadiosWhenFlagged = postCount("playRadio"); });
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    vemora::notificationCenter().removeObserver(flagged);
    EXPECT_EQ(playRadiosWhenFlagged, std::optional<std::size_t>(0));
    // postedNames keeps only the named posts, in the order they were made.
    EXPECT_EQ(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}),
              (std::vector<std::string>{"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}));
    ASSERT_FALSE(players.streamPlayers.empty()) << "the content started the stream";
    // The stream is moved to playing by hand; only then does the caption change to "Stopp".
    players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
    simulation.drain();
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Stopp");

    clearPosts();
    // A second tap on a playing radio stops it and posts only the mini-player notice, with no new
    // flag and no "playRadio".
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    EXPECT_EQ(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}),
              (std::vector<std::string>{"constrainMiniPlayerVisible"}));
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Spill");

    // Podcast content without an episode player: nothing at all.
    AppState::shared().setContentType(vemora::ContentType::podcast);
    clearPosts();
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_TRUE(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}).empty());
}

TEST_F(Carmode, ThePlaybackTapPausesOrResumesAClipOrAnEpisodeWithoutTheRadiosPosts) {
    open();
    const std::vector<std::string> radioPosts{"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"};
    // A clip loaded in channel content: the tap pauses it, the next one resumes it.
    vemora::Element clip;
    clip.title = "Nyheter kl. 9";
    // A clip is loaded with a channel id, so the tap works on the clip and not the radio. Across
    // all three parts, the radio's posts never appear.
    vemora::AudioClipService::shared().setAudioClipElement(clip);
    vemora::AudioClipService::shared().setAudioClipChannelId(1);
    vemora::AudioClipService::shared().setAudioClipUrl("http://127.0.0.1:1/clip.mp3");
    vemora::AudioClipService::shared().play();
    simulation.drain();
    ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying());
    clearPosts();
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_FALSE(vemora::AudioClipService::shared().isPlaying());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Spill");
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_TRUE(vemora::AudioClipService::shared().isPlaying());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Pause");
    EXPECT_TRUE(postedNames(radioPosts).empty());

    // Podcast content: the tap pauses a playing episode and plays a paused one.
    showPodcastWithImage();
    startEpisode();
    clearPosts();
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Spill");
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_TRUE(vemora::PodcastService::shared().isPlaying());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Pause");
    EXPECT_TRUE(postedNames(radioPosts).empty());

    // A channel's content shown while the episode is held: the episode the screen names is what the tap
    // pauses and resumes, not the channel's radio.
    AppState::shared().setContentType(vemora::ContentType::channel);
    clearPosts();
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());
    tap(outlet<platform::View>(*carmode, "playbackButton"));
    EXPECT_TRUE(vemora::PodcastService::shared().isPlaying());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "playbackButtonLabel")->text(), "Pause");
    EXPECT_TRUE(postedNames(radioPosts).empty());
}

TEST_F(Carmode, ThePodcastsImageTakesTheLogoOnlyWhileAnEpisodePlays) {
    open();
    // The returned image is what the logo must hold while an episode plays.
    const auto art = showPodcastWithImage();
    auto post = [&](const char* word) {
        vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                          platform::Dictionary{{"newButtonState", std::string(word)}});
        simulation.drain();
    };
    // The logo is emptied before each post, so any image in it afterwards was put there by that
    // post.
    outlet<platform::ImageView>(*carmode, "logo")->setImage(nullptr);
    post("pause");
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "logo")->image()) << "no episode player";
    startEpisode();
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "logo")->image(), art) << "the episode's start posts its state";
    // Pausing leaves the player at rate 0. A later "play" word then does not bring the image back,
    // as checked below.
    vemora::PodcastService::shared().pause();
    simulation.drain();
    outlet<platform::ImageView>(*carmode, "logo")->setImage(nullptr);
    post("play");
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "logo")->image()) << "a paused episode (rate 0) leaves the logo";

    // In landscape the logo gives its room to the titles while an episode player exists, and comes back upright.
    carmode->viewWillTransition({844, 390});
    carmode->deviceRotated();
    carmode->view()->layoutIfNeeded();
    EXPECT_TRUE(outlet<platform::ImageView>(*carmode, "logo")->isHidden());
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "logo")->frame().width(), 0);
    carmode->viewWillTransition({390, 844});
    carmode->deviceRotated();
    carmode->view()->layoutIfNeeded();
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "logo")->isHidden());
    EXPECT_EQ(constraint(*carmode, "logoWidthConstraint")->constant(), *carmode->logoWidth());
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "logo")->frame().width(), *carmode->logoWidth());
}

TEST_F(Carmode, NowPlayingShowsTwoLinesOrOneLargeLineAndFadesIn) {
    open();
    struct Case {
        const char* name;
        std::optional<std::string> title, subtitle;
        bool twoLines;
        std::string shown;  // the title line, or the one large line
    };
    // Two lines show when the subtitle is non-empty and the title is not an empty string. A
    // missing title still gives two lines with an empty title line, whereas an empty title gives
    // one large empty line.
    for (const auto& c : {Case{"title and subtitle", "Kveldssol", "Sigrid Aune", true, "Kveldssol"},
                          Case{"title, empty subtitle", "Nyheter", "", false, "Nyheter"},
                          Case{"title only", "Vemora P1", std::nullopt, false, "Vemora P1"},
                          Case{"subtitle only", std::nullopt, "Ola Bremnes", true, ""},
                          Case{"empty title, subtitle", "", "Ola Bremnes", false, ""},
                          Case{"neither", std::nullopt, std::nullopt, false, ""}}) {
        SCOPED_TRACE(c.name);
        vemora::notificationCenter().post("clearNowPlaying");
        // An element that differs from the one before, so it is laid out.
        announce(element("forrige", "x"));
        element(c.title, c.subtitle).setAsCurrent();
        vemora::notificationCenter().post("updateNowPlaying");
        // The title is faded to 0 when the post is handled, but the new lines land only after the
        // drain. That is why the label checks follow it.
        EXPECT_EQ(outlet<platform::Label>(*carmode, "titleLabel")->alpha(), 0) << "faded out until the next turn";
        simulation.drain();
        EXPECT_EQ(outlet<platform::Label>(*carmode, "largeTitleLabel")->isHidden(), c.twoLines);
        EXPECT_EQ(outlet<platform::Label>(*carmode, "titleLabel")->isHidden(), !c.twoLines);
        EXPECT_EQ(outlet<platform::Label>(*carmode, "subtitleLabel")->isHidden(), !c.twoLines);
        EXPECT_EQ((c.twoLines ? outlet<platform::Label>(*carmode, "titleLabel") : outlet<platform::Label>(*carmode, "largeTitleLabel"))->text(), c.shown);
        if (c.twoLines) {
            EXPECT_EQ(outlet<platform::Label>(*carmode, "subtitleLabel")->text(), c.subtitle.value_or(""));
        }
        // Advancing by the fade-in constant brings the title and the image back to full alpha.
        simulation.advance(CarmodeVC::kNowPlayingFadeIn);
        EXPECT_EQ(outlet<platform::Label>(*carmode, "titleLabel")->alpha(), 1);
        EXPECT_EQ(outlet<platform::ImageView>(*carmode, "metadataImageView")->alpha(), 1);
    }

    // Straight after a clearing, an element without a title still shows its subtitle.
    for (int twice = 0; twice < 2; ++twice) {
        vemora::notificationCenter().post("clearNowPlaying");
        announce(element(std::nullopt, "Direkte fra studio i Bergen"));
        simulation.advance(CarmodeVC::kNowPlayingFadeIn);
        // Whichever of the large line and the subtitle line is visible must carry the text.
        const auto& shown = outlet<platform::Label>(*carmode, "largeTitleLabel")->isHidden() ? outlet<platform::Label>(*carmode, "subtitleLabel") : outlet<platform::Label>(*carmode, "largeTitleLabel");
        EXPECT_FALSE(shown->isHidden());
        EXPECT_EQ(shown->text(), "Direkte fra studio i Bergen");
        EXPECT_EQ(shown->alpha(), 1);
    }
}

TEST_F(Carmode, AnElementAlreadyShownStaysAndTheLineOnScreenDecides) {
    open();
    const auto art = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF3A6EA5));
    auto x = element("Kveldssol", "Sigrid Aune");
    // The image is set on the first element only. The second, with the same lines and no image,
    // must leave that image in place.
    x.setImage(art);
    announce(x);
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "metadataImageView")->image(), art);
    // The same title again with another image changes nothing.
    auto again = element("Kveldssol", "Sigrid Aune");
    announce(again);
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "metadataImageView")->image(), art);

    // X with a subtitle, Y without, then X again: X is shown again (the hidden line still holds X's title).
    announce(element("Vemora P1", std::nullopt));
    EXPECT_EQ(outlet<platform::Label>(*carmode, "largeTitleLabel")->text(), "Vemora P1");
    announce(element("Kveldssol", "Sigrid Aune"));
    EXPECT_TRUE(outlet<platform::Label>(*carmode, "largeTitleLabel")->isHidden());
    EXPECT_EQ(outlet<platform::Label>(*carmode, "titleLabel")->text(), "Kveldssol");

    // Clearing empties all three lines, fades them to 0 and drops the image.
    vemora::notificationCenter().post("clearNowPlaying");
    for (const auto& line : {outlet<platform::Label>(*carmode, "titleLabel"), outlet<platform::Label>(*carmode, "subtitleLabel"), outlet<platform::Label>(*carmode, "largeTitleLabel")}) {
        EXPECT_EQ(line->text(), "");
        EXPECT_EQ(line->alpha(), 0);
    }
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "metadataImageView")->image());
}

TEST_F(Carmode, TheButtonRowIsCentredForTheVisibleButtons) {
    open();
    // Portrait rows, and rows with no orientation, are centred in the screen's width. Landscape
    // rows are centred in the button wrapper's width and shifted by 2. Every button is taken to be
    // as wide as the channels button, w.
    const double screenWidth = platform::Screen::main().bounds().width;
    const double w = outlet<platform::View>(*carmode, "channelsButton")->frame().width();
    ASSERT_GT(w, 0);
    struct Case {
        const char* name;
        std::vector<bool> hidden;  // channels, navigation, playback, exit
        std::optional<std::string> orientation;
        std::vector<double> leading;  // of the visible ones, in order
    };
    // Read once before the loop, while the wrapper still has its opening layout.
    const double wrapper = outlet<platform::View>(*carmode, "mainMenuButtonsWrapper")->frame().width();
    for (const auto& c : {
             // For four portrait buttons, the first leading is (screenWidth - 4w)/2 and each next
             // one adds w. With one visible button it is (screenWidth - w)/2.
             Case{"four, portrait", {false, false, false, false}, "portrait",
                  {(screenWidth - 4 * w) / 2, (screenWidth - 4 * w) / 2 + w, (screenWidth - 4 * w) / 2 + 2 * w,
                   (screenWidth - 4 * w) / 2 + 3 * w}},
             Case{"one, portrait", {true, true, false, true}, "portrait", {(screenWidth - w) / 2}},
             Case{"two, landscape", {false, true, true, false}, "landscape",
                  {(wrapper - 2 * w) / 2 + 2, (wrapper - 2 * w) / 2 + w + 2}},
             Case{"three, no orientation", {false, false, false, true}, std::nullopt,
                  {(screenWidth - 3 * w) / 2, (screenWidth - 3 * w) / 2 + w, (screenWidth - 3 * w) / 2 + 2 * w}},
         }) {
        SCOPED_TRACE(c.name);
        const std::vector<std::pair<std::shared_ptr<platform::View>, std::shared_ptr<platform::LayoutConstraint>>> row{
            {outlet<platform::View>(*carmode, "channelsButton"), constraint(*carmode, "channelsButtonLeadingConstraint")},
            {outlet<platform::View>(*carmode, "navigationButton"), constraint(*carmode, "navigationButtonLeadingConstraint")},
            {outlet<platform::View>(*carmode, "playbackButton"), constraint(*carmode, "playbackButtonLeadingConstraint")},
            {outlet<platform::View>(*carmode, "exitButton"), constraint(*carmode, "exitButtonLeadingConstraint")}};
        for (std::size_t i = 0; i < row.size(); ++i) row[i].first->setHidden(c.hidden[i]);
        // The orientation is passed as a word or as none; none is laid out like portrait.
        carmode->configureButtonPositions(c.orientation);
        std::vector<double> leading;
        // Only visible buttons' constraints are collected, in row order, so hidden ones may keep
        // any constant.
        for (const auto& [button, constraint] : row) {
            if (!button->isHidden()) leading.push_back(constraint->constant());
        }
        EXPECT_EQ(leading, c.leading);
    }
    // All hidden: nothing changes.
    for (const auto& b : {outlet<platform::View>(*carmode, "channelsButton"), outlet<platform::View>(*carmode, "navigationButton"), outlet<platform::View>(*carmode, "playbackButton"), outlet<platform::View>(*carmode, "exitButton")}) {
        b->setHidden(true);
    }
    // 7 is a marker value. With every button hidden, the method leaves the constraints alone, so
    // the 7 survives.
    constraint(*carmode, "channelsButtonLeadingConstraint")->setConstant(7);
    carmode->configureButtonPositions("portrait");
    EXPECT_EQ(constraint(*carmode, "channelsButtonLeadingConstraint")->constant(), 7);
}

TEST_F(Carmode, TurningTracksTheSizeAndTheDeviceAndKeepsOneGradientLayer) {
    open();
    // A square size counts as portrait, so landscape needs a width above the height.
    carmode->viewWillTransition({400, 400});
    EXPECT_TRUE(carmode->isPortrait()) << "a square is portrait";
    carmode->viewWillTransition({844, 390});
    EXPECT_FALSE(carmode->isPortrait());

    // FaceUp gives the estimated-time labels 25 points and the select button a corner radius of
    // 22. LandscapeLeft gives 23 points.
    Device::setOrientationForTesting(DeviceOrientation::FaceUp);
    carmode->setupEstimatedLabels();
    carmode->setupSelectDestinationButton();
    EXPECT_EQ(outlet<platform::Label>(*carmode, "estimatedTravelTimeValueLabel")->font().pointSize, 25);
    EXPECT_EQ(outlet<platform::View>(*carmode, "selectDestinationButton")->layer().cornerRadius(), 22);
    Device::setOrientationForTesting(DeviceOrientation::LandscapeLeft);
    carmode->setupEstimatedLabels();
    EXPECT_EQ(outlet<platform::Label>(*carmode, "estimatedArrivalTimeValueLabel")->font().pointSize, 23);

    // Five alternating turns end on LandscapeRight. However many layouts they cause, the gradient
    // view keeps exactly one sublayer.
    for (int i = 0; i < 5; ++i) Device::turn(i % 2 ? DeviceOrientation::Portrait : DeviceOrientation::LandscapeRight);
    simulation.drain();
    EXPECT_EQ(outlet<platform::View>(*carmode, "destinationHistoryListGradient")->layer().sublayers().size(), 1u);

    // The select view: the main area takes the whole height, the shadow shows in landscape only.
    carmode->navigationTapHandler();
    carmode->viewWillTransition({844, 390});
    carmode->deviceRotated();
    simulation.drain();
    EXPECT_EQ(constraint(*carmode, "mainWrapperHeightConstraint")->constant(), carmode->view()->frame().height());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "shadow")->isHidden());
    carmode->viewWillTransition({390, 844});
    carmode->deviceRotated();
    simulation.drain();
    EXPECT_TRUE(outlet<platform::View>(*carmode, "shadow")->isHidden());
}

TEST_F(Carmode, ATurnWhileTheSelectViewShowsLaysThePanelOutForTheNewSizeOnALaterPass) {
    open();
    carmode->navigationTapHandler();
    simulation.drain();
    const auto height = constraint(*carmode, "mainWrapperHeightConstraint");
    const double upright = carmode->view()->frame().height();
    ASSERT_EQ(height->constant(), upright);

    // The screen turns on its side: the view is as high as the upright one was wide.
    carmode->view()->setFrame({0, 0, upright, carmode->view()->frame().width()});
    carmode->viewWillTransition(carmode->view()->frame().size);
    carmode->deviceRotated();
    EXPECT_EQ(height->constant(), upright) << "the panel is laid out again from the main queue, not at once";
    simulation.drain();
    EXPECT_EQ(height->constant(), carmode->view()->frame().height());
    EXPECT_FALSE(outlet<platform::View>(*carmode, "shadow")->isHidden());

    // Without the select view a turn leaves the panel as it is.
    carmode->hideSelectView();
    simulation.drain();
    const double before = height->constant();
    carmode->view()->setFrame({0, 0, carmode->view()->frame().height(), upright});
    carmode->viewWillTransition(carmode->view()->frame().size);
    carmode->deviceRotated();
    simulation.drain();
    EXPECT_EQ(height->constant(), before);
}

TEST_F(Carmode, PodcastContentInLandscapeHidesTheLogoOnlyWithAnEpisodePlayer) {
    open();
    // With podcast content but no episode player, the rotation handler stops early. The logo
    // stays, and the marker view, unhidden by hand, stays shown.
    AppState::shared().setContentType(vemora::ContentType::podcast);
    outlet<platform::View>(*carmode, "markerNotificationView")->setHidden(false);
    carmode->viewWillTransition({844, 390});
    carmode->deviceRotated();
    EXPECT_FALSE(outlet<platform::ImageView>(*carmode, "logo")->isHidden()) << "no episode player: the logo stays";
    EXPECT_FALSE(outlet<platform::View>(*carmode, "markerNotificationView")->isHidden()) << "and the rotation ends early";
    AppState::shared().setContentType(vemora::ContentType::channel);
    // Back in channel content, the same call runs through and hides the marker view.
    carmode->deviceRotated();
    EXPECT_TRUE(outlet<platform::View>(*carmode, "markerNotificationView")->isHidden());

    // The replacer's controls are exactly as high as their label, the gap and the button.
    const auto wrapper = outlet<platform::View>(*carmode, "mapReplacerControlsWrapper")->frame().height();
    EXPECT_EQ(wrapper, outlet<platform::Label>(*carmode, "mapReplacerLabel")->frame().height() + 10 + outlet<platform::View>(*carmode, "mapReplacerButtonView")->frame().height());
}

}  // namespace
