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
#include "TopBarFixture.h"

namespace {

using platform::Application;
using platform::AuthorizationStatus;
using platform::Device;
using platform::DeviceOrientation;
using platform::NavigationController;
using vemora::AppState;
using vemora::CarmodeVC;

// Builds an element from optional texts; an absent text and an empty one are distinct inputs that
// car mode treats differently in the now-playing tests.
vemora::OnairElement element(std::optional<std::string> title, std::optional<std::string> subtitle) {
    vemora::OnairElement made;
    made.title = std::move(title);
    made.subtitle = std::move(subtitle);
    return made;
}

// Each test opens car mode through `open`, which sets `carmode` to the screen on top of its
// navigation controller.
class Carmode : public shell_testing::TopBarFixture {
protected:
    void TearDown() override {
        // Car mode is dropped first, then the forced and requested orientations and the content
        // type that single tests change, so the next test starts upright in channel content.
        carmode.reset();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        vemora::AppState::setContentType("channel");
        shell_testing::TopBarFixture::TearDown();
    }

    // Opens car mode as the top bar's button does with permission while in use (or `status`).
    void open(AuthorizationStatus status = AuthorizationStatus::AuthorizedWhenInUse) {
        // The location service starts before the provider reports `status`, so car mode opens with
        // that permission already in place.
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(status);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        // A simulated second lets the presentation finish before the screen stack is read.
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
        ASSERT_TRUE(navigation) << "car mode comes in a navigation controller";
        carmode = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
        // Posts made while opening are cleared, so later checks see only what the test itself
        // causes.
        clearPosts();
    }

    void announce(const vemora::OnairElement& made) {
        made.setAsCurrent();
        vemora::notificationCenter().post("updateNowPlaying");
        // Draining runs car mode's handling of the post before the caller looks at the labels.
        simulation.drain();
    }

    void tap(const std::shared_ptr<platform::View>& view) {
        auto* window = view->window();
        ASSERT_TRUE(window);
        // The touch goes through the window at the view's centre in window coordinates, as a
        // finger would, so a view that cannot take the touch there gets no tap.
        const auto frame = view->convertTo(view->bounds(), nullptr);
        const platform::Point centre{frame.midX(), frame.midY()};
        window->sendTouch(platform::TouchPhase::Began, centre);
        window->sendTouch(platform::TouchPhase::Ended, centre);
        simulation.drain();
    }

    std::shared_ptr<platform::ViewController> topScreen() const {
        // Walks the chain of presented screens from the content container up to the last one.
        std::shared_ptr<platform::ViewController> top = content;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    // A podcast with an image the cache holds, shown as the content.
    std::shared_ptr<const platform::Image> showPodcastWithImage() {
        vemora::Podcast podcast;
        podcast.id = 12;
        podcast.title = "Morgenpraten";
        podcast.imageUrl = "http://127.0.0.1:1/podcast-12.png";
        // The podcast is stored first so that the `setPodcast` post below can find it by id 12.
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
        simulation.drain();
        auto art = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF2E8B57));
        // The cache holds the art under the podcast's image URL, so the test can compare car
        // mode's logo with this very image object.
        vemora::ImageCaches::shared().images.setObject(art, *podcast.imageUrl);
        vemora::notificationCenter().post("setPodcast", nullptr, platform::Dictionary{{"podcastId", std::int64_t{12}}});
        simulation.drain();
        return art;
    }

    void startEpisode() {
        vemora::PodcastService::shared().setUrl(platform::URL::make("http://127.0.0.1:1/episode.mp3"));
        vemora::PodcastService::shared().play();
        simulation.drain();
        // The tests that follow rely on a playing episode, so a start that failed stops the test
        // here.
        ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
    }

    std::shared_ptr<CarmodeVC> carmode;
};

TEST_F(Carmode, OpensFullScreenWithAHiddenBarAndTheScreenLockOffAndExitsUpright) {
    // The idle timer starts enabled, so the check below sees car mode itself turn the screen lock
    // off.
    Application::shared().setIdleTimerDisabled(false);
    open();
    auto navigation = carmode->navigationController();
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::HiddenNavbar>(navigation->navigationBar()));
    EXPECT_EQ(navigation->navigationBar()->frame().height(), 0);
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_TRUE(AppState::carmodeIsActive());
    EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
    EXPECT_EQ(carmode->view()->frame().size, platform::Screen::main().bounds());
    EXPECT_EQ(carmode->mainWrapper->frame().height(), 145);
    EXPECT_EQ(carmode->logoWidth, std::optional<double>(carmode->logoWidthConstraint->constant()));
    // The count of entries in car mode's `notifications` after opening.
    EXPECT_EQ(carmode->notifications.size(), 14u);

    auto shown = std::make_shared<platform::Marker>();
    shown->snippet = "Konsert";
    vemora::post(vemora::notes::ShowMarkerInfo{.marker = shown});
    // 0.3 s lets the marker banner slide down far enough that its top lies on screen.
    simulation.advance(0.3);
    ASSERT_GE(carmode->markerNotificationView->frame().minY(), 0);
    vemora::LocationService::shared().visibleMarkers = {std::make_shared<platform::Marker>()};
    tap(carmode->exitButton);
    EXPECT_FALSE(carmode->isShowingNotification);
    EXPECT_LE(carmode->markerNotificationView->frame().maxY(), 0) << "the banner goes at once";
    // Leaving car mode empties the location service's visible markers and asks for portrait before
    // the slide out ends.
    EXPECT_TRUE(vemora::LocationService::shared().visibleMarkers.empty());
    EXPECT_EQ(Device::requestedOrientation(), std::optional(DeviceOrientation::Portrait));
    simulation.advance(1.0);
    EXPECT_EQ(topScreen(), content);
    EXPECT_FALSE(AppState::carmodeIsActive());
}

TEST_F(Carmode, ATapOnTheCarButtonDuringTheExitOpensCarModeAgainOnceTheOldOneHasGone) {
    open();
    const auto leaving = carmode;
    testing_support::LogCapture log;
    tap(carmode->exitButton);
    // Within the exit's slide, the top bar's button is tapped again.
    simulation.advance(0.1);
    bar->carModeButtonTapped();
    simulation.advance(1.0);
    auto navigation = std::dynamic_pointer_cast<NavigationController>(topScreen());
    ASSERT_TRUE(navigation) << "car mode opened again";
    auto again = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
    ASSERT_TRUE(again);
    EXPECT_NE(again, leaving);
    EXPECT_FALSE(leaving->view()->window()) << "the old one has gone";
    EXPECT_TRUE(AppState::carmodeIsActive());
    // No "Attempt to present" in the log means the new car mode was not presented over a screen
    // that was still leaving.
    EXPECT_EQ(log.text().find("Attempt to present"), std::string::npos) << log.text();
    // The second car mode is closed so teardown starts from the content.
    again->exitTapHandler();
    simulation.advance(1.0);
}

TEST_F(Carmode, TheLocationHandOffOverCarModeSaysWhereThePermissionIsGivenAndPresentsNothingTwice) {
    // An empty URL opener means the system settings cannot be opened, which is what leads to the
    // second alert on the "Innstillinger" answer.
    Application::shared().setURLOpener({});
    for (const std::string answer : {"Innstillinger", "OK"}) {
        SCOPED_TRACE(answer);
        // Each answer gets a fresh car mode opened with location denied, which shows the map
        // replacer instead of the map.
        open(AuthorizationStatus::Denied);
        simulation.drain();
        ASSERT_FALSE(carmode->mapReplacer->isHidden());
        const auto shownCarmode = topScreen();
        testing_support::LogCapture log;
        tap(carmode->mapReplacerButtonView);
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
        // Each pass ends back on the content, so the next pass opens car mode from the same place.
        carmode->exitTapHandler();
        simulation.advance(1.0);
        EXPECT_EQ(topScreen(), content);
    }
}

TEST_F(Carmode, LocationUpdatesRunOnlyWithPermissionWhileInUseAndStopWhenCarModeGoes) {
    for (const auto status : {AuthorizationStatus::AuthorizedWhenInUse, AuthorizationStatus::AuthorizedAlways}) {
        SCOPED_TRACE(static_cast<int>(status));
        open(status);
        const auto& manager = vemora::LocationService::shared().locationManager();
        // Updates are stopped first, so the state checked after `viewWillAppear` is the one that
        // call set.
        manager->stopUpdatingLocation();
        carmode->viewWillAppear(false);
        simulation.drain();
        // Only permission while in use starts updates; with permission always they stay off and
        // the replacer shows.
        EXPECT_EQ(manager->isUpdatingLocation(), status == AuthorizationStatus::AuthorizedWhenInUse);
        EXPECT_EQ(carmode->mapReplacer->isHidden(), status == AuthorizationStatus::AuthorizedWhenInUse)
            << "the replacer stands in for the map without permission while in use";

        manager->stopUpdatingLocation();
        // Clearing the flag by hand shows that coming back to the foreground sets it again while
        // car mode is on screen.
        AppState::setCarmodeIsActive(false);
        vemora::notificationCenter().post(platform::applicationWillEnterForegroundNotification);
        EXPECT_TRUE(AppState::carmodeIsActive());
        EXPECT_EQ(manager->isUpdatingLocation(), status == AuthorizationStatus::AuthorizedWhenInUse);

        tap(carmode->exitButton);
        simulation.advance(1.0);
        EXPECT_FALSE(AppState::carmodeIsActive());
        EXPECT_FALSE(manager->isUpdatingLocation());
    }
}

TEST_F(Carmode, LeavingSetsTheScreenLockFromTheSettingAndKeepsItOffWithoutOne) {
    struct Case {
        const char* name;
        std::optional<vemora::UserSettingValue> value;
        bool disabledAfter;
    };
    auto setting = vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::PreventScreenLock);
    ASSERT_TRUE(setting);
    const auto before = setting->value();
    // A bool true keeps the lock off after leaving, false turns it back on, and a whole number 0
    // keeps it off as true does.
    for (const auto& c : {Case{"on", true, true}, Case{"off", false, false},
                          Case{"a whole number", std::int64_t{0}, true}}) {
        SCOPED_TRACE(c.name);
        setting->setValue(*c.value);
        open();
        EXPECT_TRUE(Application::shared().isIdleTimerDisabled());
        tap(carmode->exitButton);
        simulation.advance(1.0);
        EXPECT_EQ(Application::shared().isIdleTimerDisabled(), c.disabledAfter);
    }
    // The earlier value is restored so the setting does not leak into other tests.
    setting->setValue(before);

    // Without the setting the screen lock stays off.
    const auto settings = vemora::SettingsManager::shared().userSettings();
    // With no user settings at all, leaving keeps the screen lock off.
    vemora::SettingsManager::shared().setUserSettings({});
    open();
    tap(carmode->exitButton);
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
    // Per the table, "STOP" gets the stop icon but the caption "Spill", so the icon's match
    // ignores case where the caption's does not; an empty or unknown word leaves no icon and
    // "Spill".
    for (const auto& c : {Case{"play", "cmPlay", "Spill"}, Case{"pause", "cmPause", "Pause"},
                          Case{"stop", "cmStop", "Stopp"}, Case{"STOP", "cmStop", "Spill"}, Case{"", nullptr, "Spill"},
                          Case{"spol", nullptr, "Spill"}}) {
        SCOPED_TRACE(c.word);
        vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                          platform::Dictionary{{"newButtonState", std::string(c.word)}});
        simulation.drain();
        EXPECT_EQ(carmode->playbackButtonLabel->text(), c.caption);
        const auto expected = c.icon ? platform::Image::named(c.icon) : nullptr;
        EXPECT_EQ(carmode->playbackButtonIcon->image(), expected);
        EXPECT_EQ(carmode->navPlaybackButtonIcon->image(), expected);
    }
    // A dictionary with a value of another kind is ignored whole.
    vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                      platform::Dictionary{{"newButtonState", std::string("stop")}, {"x", true}});
    simulation.drain();
    // The extra bool value makes the whole post ignored, so the caption stays "Spill" from the
    // "spol" case instead of turning to "Stopp".
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Spill");

    vemora::notificationCenter().post("togglePlaybackButtonEnabled", nullptr, platform::Dictionary{{"enabled", false}});
    EXPECT_FALSE(carmode->playbackButton->isUserInteractionEnabled());
    // Disabling touches only the main playback button; the one in the navigation row stays usable.
    EXPECT_TRUE(carmode->navPlaybackButton->isUserInteractionEnabled());
}

TEST_F(Carmode, ThePlaybackTapStartsTheRadioThroughTheContentOrStopsIt) {
    // One low-quality AAC stream on channel 1, so the content has a stream to start when asked.
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    open();
    // The autostart flag's observers have run before "playRadio" is posted.
    std::optional<std::size_t> playRadiosWhenFlagged;
    const auto flagged = vemora::addNotificationObserver("updateAutostartRadioFlag", nullptr, nullptr,
                                                         [&](const auto&) { playRadiosWhenFlagged = postCount("playRadio"); });
    tap(carmode->playbackButton);
    vemora::notificationCenter().removeObserver(flagged);
    // Zero `playRadio` posts counted when the flag's observers ran proves the flag is posted and
    // handled before the radio is told to play.
    EXPECT_EQ(playRadiosWhenFlagged, std::optional<std::size_t>(0));
    EXPECT_EQ(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}),
              (std::vector<std::string>{"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}));
    ASSERT_FALSE(players.streamPlayers.empty()) << "the content started the stream";
    // The caption follows the stream player's state, so it turns to "Stopp" only once the player
    // reports playing.
    players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
    simulation.drain();
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Stopp");

    clearPosts();
    tap(carmode->playbackButton);
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    // Stopping posts only `constrainMiniPlayerVisible`, neither the flag nor `playRadio`.
    EXPECT_EQ(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}),
              (std::vector<std::string>{"constrainMiniPlayerVisible"}));
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Spill");

    // Podcast content without an episode player: nothing at all.
    AppState::setContentType("podcast");
    clearPosts();
    tap(carmode->playbackButton);
    // In podcast content with no episode player the tap posts none of the three.
    EXPECT_TRUE(postedNames({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"}).empty());
}

TEST_F(Carmode, ThePlaybackTapPausesOrResumesAClipOrAnEpisodeWithoutTheRadiosPosts) {
    open();
    const std::vector<std::string> radioPosts{"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"};
    // A clip loaded in channel content: the tap pauses it, the next one resumes it.
    vemora::Element clip;
    clip.title = "Nyheter kl. 9";
    vemora::setAudioClipElement(clip);
    vemora::setAudioClipChannelId(1);
    vemora::setAudioClipUrl("http://127.0.0.1:1/clip.mp3");
    vemora::AudioClipService::play();
    simulation.drain();
    ASSERT_TRUE(vemora::AudioClipService::isPlaying());
    clearPosts();
    tap(carmode->playbackButton);
    EXPECT_FALSE(vemora::AudioClipService::isPlaying());
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Spill");
    tap(carmode->playbackButton);
    EXPECT_TRUE(vemora::AudioClipService::isPlaying());
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Pause");
    // Pausing and resuming a clip goes to the clip service only, never through the radio's posts.
    EXPECT_TRUE(postedNames(radioPosts).empty());

    // Podcast content: the tap pauses a playing episode and plays a paused one.
    showPodcastWithImage();
    startEpisode();
    clearPosts();
    tap(carmode->playbackButton);
    EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Spill");
    tap(carmode->playbackButton);
    EXPECT_TRUE(vemora::PodcastService::shared().isPlaying());
    EXPECT_EQ(carmode->playbackButtonLabel->text(), "Pause");
    // The same holds for an episode in podcast content: paused and played again, with no radio
    // posts.
    EXPECT_TRUE(postedNames(radioPosts).empty());
}

TEST_F(Carmode, ThePodcastsImageTakesTheLogoOnlyWhileAnEpisodePlays) {
    open();
    const auto art = showPodcastWithImage();
    auto post = [&](const char* word) {
        vemora::notificationCenter().post("toggleCarmodePlaybackButton", nullptr,
                                          platform::Dictionary{{"newButtonState", std::string(word)}});
        simulation.drain();
    };
    carmode->logo->setImage(nullptr);
    // A state post alone does not set the podcast's art while no episode player exists.
    post("pause");
    EXPECT_FALSE(carmode->logo->image()) << "no episode player";
    startEpisode();
    EXPECT_EQ(carmode->logo->image(), art) << "the episode's start posts its state";
    vemora::PodcastService::shared().pause();
    simulation.drain();
    carmode->logo->setImage(nullptr);
    post("play");
    // After a pause the episode player's rate is 0, so even a "play" state leaves the logo empty.
    EXPECT_FALSE(carmode->logo->image()) << "a paused episode (rate 0) leaves the logo";

    // In landscape the logo gives its room to the titles while an episode player exists, and comes back upright.
    carmode->isPortrait = false;
    // In landscape with an episode player the logo hides and its width falls to 0; upright it
    // shows again at the stored `logoWidth`.
    carmode->deviceRotated();
    carmode->view()->layoutIfNeeded();
    EXPECT_TRUE(carmode->logo->isHidden());
    EXPECT_EQ(carmode->logo->frame().width(), 0);
    carmode->isPortrait = true;
    carmode->deviceRotated();
    carmode->view()->layoutIfNeeded();
    EXPECT_FALSE(carmode->logo->isHidden());
    EXPECT_EQ(carmode->logoWidthConstraint->constant(), *carmode->logoWidth);
    EXPECT_EQ(carmode->logo->frame().width(), *carmode->logoWidth);
}

TEST_F(Carmode, NowPlayingShowsTwoLinesOrOneLargeLineAndFadesIn) {
    open();
    struct Case {
        const char* name;
        std::optional<std::string> title, subtitle;
        bool twoLines;
        std::string shown;  // the title line, or the one large line
    };
    // A present title with a non-empty subtitle gives two lines; an empty subtitle or an empty
    // title gives the one large line; an absent title with a subtitle still gives two lines, the
    // title line empty.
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
        // The title line fades out at once when the update is posted, before the run loop turns.
        EXPECT_EQ(carmode->titleLabel->alpha(), 0) << "faded out until the next turn";
        simulation.drain();
        EXPECT_EQ(carmode->largeTitleLabel->isHidden(), c.twoLines);
        EXPECT_EQ(carmode->titleLabel->isHidden(), !c.twoLines);
        EXPECT_EQ(carmode->subtitleLabel->isHidden(), !c.twoLines);
        EXPECT_EQ((c.twoLines ? carmode->titleLabel : carmode->largeTitleLabel)->text(), c.shown);
        if (c.twoLines) {
            EXPECT_EQ(carmode->subtitleLabel->text(), c.subtitle.value_or(""));
        }
        // After the fade-in time the line and the image are fully opaque.
        simulation.advance(CarmodeVC::kNowPlayingFadeIn);
        EXPECT_EQ(carmode->titleLabel->alpha(), 1);
        EXPECT_EQ(carmode->metadataImageView->alpha(), 1);
    }

    // Straight after a clearing, an element without a title still shows its subtitle.
    for (int twice = 0; twice < 2; ++twice) {
        vemora::notificationCenter().post("clearNowPlaying");
        announce(element(std::nullopt, "Direkte fra studio i Bergen"));
        simulation.advance(CarmodeVC::kNowPlayingFadeIn);
        // Either the subtitle line or the large line may carry the text; what counts is that the
        // one shown holds it, fully opaque, each time.
        const auto& shown = carmode->largeTitleLabel->isHidden() ? carmode->subtitleLabel : carmode->largeTitleLabel;
        EXPECT_FALSE(shown->isHidden());
        EXPECT_EQ(shown->text(), "Direkte fra studio i Bergen");
        EXPECT_EQ(shown->alpha(), 1);
    }
}

TEST_F(Carmode, AnElementAlreadyShownStaysAndTheLineOnScreenDecides) {
    open();
    const auto art = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF3A6EA5));
    auto x = element("Kveldssol", "Sigrid Aune");
    x.setImage(art);
    announce(x);
    EXPECT_EQ(carmode->metadataImageView->image(), art);
    // The same title again with another image changes nothing.
    auto again = element("Kveldssol", "Sigrid Aune");
    announce(again);
    // An element with the same title and subtitle counts as already shown, so the image from the
    // first one stays although the new one has none.
    EXPECT_EQ(carmode->metadataImageView->image(), art);

    // X with a subtitle, Y without, then X again: X is shown again (the hidden line still holds X's title).
    announce(element("Vemora P1", std::nullopt));
    EXPECT_EQ(carmode->largeTitleLabel->text(), "Vemora P1");
    // After X, then Y without a subtitle, X shows again on two lines, because the hidden title
    // line still held X's title.
    announce(element("Kveldssol", "Sigrid Aune"));
    EXPECT_TRUE(carmode->largeTitleLabel->isHidden());
    EXPECT_EQ(carmode->titleLabel->text(), "Kveldssol");

    vemora::notificationCenter().post("clearNowPlaying");
    for (const auto& line : {carmode->titleLabel, carmode->subtitleLabel, carmode->largeTitleLabel}) {
        // Clearing empties all three lines, makes them transparent and removes the image.
        EXPECT_EQ(line->text(), "");
        EXPECT_EQ(line->alpha(), 0);
    }
    EXPECT_FALSE(carmode->metadataImageView->image());
}

TEST_F(Carmode, TheButtonRowIsCentredForTheVisibleButtons) {
    open();
    const double screenWidth = platform::Screen::main().bounds().width;
    const double w = carmode->channelsButton->frame().width();
    ASSERT_GT(w, 0);
    struct Case {
        const char* name;
        std::vector<bool> hidden;  // channels, navigation, playback, exit
        std::optional<std::string> orientation;
        std::vector<double> leading;  // of the visible ones, in order
    };
    // The wrapper's width is read once, before any case lays the row out, and the landscape case
    // centres within it.
    const double wrapper = carmode->mainMenuButtonsWrapper->frame().width();
    // Portrait and no orientation centre on the screen: the first leading is (screen width - n·w)
    // / 2 and each next one adds w, so a 390-point screen with 80-point buttons and all four shown
    // gives 35, 115, 195 and 275. Landscape centres in the wrapper and adds 2.
    for (const auto& c : {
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
            {carmode->channelsButton, carmode->channelsButtonLeadingConstraint},
            {carmode->navigationButton, carmode->navigationButtonLeadingConstraint},
            {carmode->playbackButton, carmode->playbackButtonLeadingConstraint},
            {carmode->exitButton, carmode->exitButtonLeadingConstraint}};
        // The four flags map in row order: channels, navigation, playback, exit.
        for (std::size_t i = 0; i < row.size(); ++i) row[i].first->setHidden(c.hidden[i]);
        carmode->configureButtonPositions(c.orientation);
        std::vector<double> leading;
        for (const auto& [button, constraint] : row) {
            // Only the visible buttons' constants are compared, so hidden buttons may keep any
            // value.
            if (!button->isHidden()) leading.push_back(constraint->constant());
        }
        EXPECT_EQ(leading, c.leading);
    }
    // All hidden: nothing changes.
    for (const auto& b : {carmode->channelsButton, carmode->navigationButton, carmode->playbackButton, carmode->exitButton}) {
        b->setHidden(true);
    }
    carmode->channelsButtonLeadingConstraint->setConstant(7);
    carmode->configureButtonPositions("portrait");
    // With every button hidden the layout returns early, and the constant set by hand stays at 7.
    EXPECT_EQ(carmode->channelsButtonLeadingConstraint->constant(), 7);
}

TEST_F(Carmode, TurningTracksTheSizeAndTheDeviceAndKeepsOneGradientLayer) {
    open();
    carmode->viewWillTransition({400, 400});
    // A square size counts as portrait, because it is not wider than it is high.
    EXPECT_TRUE(carmode->isPortrait) << "a square is portrait";
    carmode->viewWillTransition({844, 390});
    EXPECT_FALSE(carmode->isPortrait);

    // Face up counts as upright for the labels and the button: 25-point values and a corner radius
    // of 22, while landscape left gives 23-point values.
    Device::setOrientationForTesting(DeviceOrientation::FaceUp);
    carmode->setupEstimatedLabels();
    carmode->setupSelectDestinationButton();
    EXPECT_EQ(carmode->estimatedTravelTimeValueLabel->font().pointSize, 25);
    EXPECT_EQ(carmode->selectDestinationButton->layer().cornerRadius(), 22);
    Device::setOrientationForTesting(DeviceOrientation::LandscapeLeft);
    carmode->setupEstimatedLabels();
    EXPECT_EQ(carmode->estimatedArrivalTimeValueLabel->font().pointSize, 23);

    // Five turns back and forth must not pile up gradient layers; only one stays.
    for (int i = 0; i < 5; ++i) Device::turn(i % 2 ? DeviceOrientation::Portrait : DeviceOrientation::LandscapeRight);
    simulation.drain();
    EXPECT_EQ(carmode->destinationHistoryListGradient->layer().sublayers().size(), 1u);

    // The select view: the main area takes the whole height, the shadow shows in landscape only.
    carmode->isShowingSelectView = true;
    carmode->isPortrait = false;
    carmode->deviceRotated();
    simulation.drain();
    // In the select view the main area takes the view's full height, and the shadow shows only in
    // landscape.
    EXPECT_EQ(carmode->mainWrapperHeightConstraint->constant(), carmode->view()->frame().height());
    EXPECT_FALSE(carmode->shadow->isHidden());
    carmode->isPortrait = true;
    carmode->deviceRotated();
    simulation.drain();
    EXPECT_TRUE(carmode->shadow->isHidden());
}

TEST_F(Carmode, PodcastContentInLandscapeHidesTheLogoOnlyWithAnEpisodePlayer) {
    open();
    AppState::setContentType("podcast");
    // The banner is shown by hand so the test can see whether rotation gets as far as hiding it.
    carmode->markerNotificationView->setHidden(false);
    carmode->isPortrait = false;
    carmode->deviceRotated();
    EXPECT_FALSE(carmode->logo->isHidden()) << "no episode player: the logo stays";
    // In podcast content without an episode player the rotation returns before it reaches the
    // banner, so both the logo and the banner stay.
    EXPECT_FALSE(carmode->markerNotificationView->isHidden()) << "and the rotation ends early";
    AppState::setContentType("channel");
    carmode->deviceRotated();
    // In channel content the same rotation goes on and hides the banner.
    EXPECT_TRUE(carmode->markerNotificationView->isHidden());

    // The replacer's controls are exactly as high as their label, the gap and the button.
    const auto wrapper = carmode->mapReplacerControlsWrapper->frame().height();
    // The replacer's controls are as high as the label, a 10-point gap and the button together.
    EXPECT_EQ(wrapper, carmode->mapReplacerLabel->frame().height() + 10 + carmode->mapReplacerButtonView->frame().height());
}

}  // namespace
