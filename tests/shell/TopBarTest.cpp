// The top bar: the channel logo and the podcast title, its buttons, the navigation bars' look around the cast
// device chooser, and car mode behind its segue.

#include <gtest/gtest.h>

#include "TopBarFixture.h"
#include "carmode/CarmodeVC.h"
#include "location/MapServices.h"
#include "location/LocationService.h"
#include "support/TestServices.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "ui/ImageLoader.h"
#include "support/Outlets.h"

using namespace platform;
using vemora::AppState;
using vemora::TopBarVC;

namespace {

// Tests load channels and podcasts through the fixture, play scripts on the fake cast sender, the
// recording server and the simulated run loop, and then read the bar's outlets, constraints and
// posted notifications. Some work the bar queues shows only after simulation.drain or advance, so
// several tests check the state both before and after a pass. Car-mode tests find the presented
// screen by walking presentedViewController from the content container. The URL opener, location
// authorization, image cache and interface idiom are shared singletons, so TearDown resets them.
class TopBar : public shell_testing::TopBarFixture {
protected:
    void TearDown() override {
        Application::shared().setURLOpener({});
        testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        vemora::ImageCaches::shared().images.removeAllObjects();
        Device::setUserInterfaceIdiomForTesting(std::nullopt);
        // The fixture's teardown runs last, after these shared settings are back to their
        // defaults; it also uninstalls the cast sender.
        TopBarFixture::TearDown();
    }

    // Collects every recorded request for the logo path. Tests compare the count taken before and
    // after a switch, so requests from earlier loop cases are not counted as new.
    std::vector<testing_support::RecordedRequest> logoRequests() const {
        std::vector<testing_support::RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path == "/logo.png") found.push_back(request);
        }
        return found;
    }

    // Follows the presentation chain to its last screen. With nothing presented it returns the
    // content container itself, which the car-mode loop uses to check that everything was
    // dismissed.
    std::shared_ptr<ViewController> topScreen() const {
        std::shared_ptr<ViewController> top = content;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    // Car mode as the top bar presents it: in a navigation controller on top.
    std::shared_ptr<vemora::CarmodeVC> carmodeOnTop() const {
        // Null while the top screen is not a navigation controller or its top is not car mode, for
        // example while the location alert is still up.
        auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(topScreen());
        return navigation ? std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController()) : nullptr;
    }
};

}  // namespace

TEST_F(TopBar, TheLogoComesFromTheCacheUnderItsBareAddressOrIsAskedForAtTheLogoHeight) {
    // A 2x2 image at scale 1, used both as the cached logo and as the stale picture set before
    // each switch.
    const auto cached = std::make_shared<const Image>(2, 2, 1.0, std::vector<std::uint32_t>(4, 0xff00ff00));
    struct Case {
        const char* name;
        bool withLogo;
        bool inCache;
        bool requested;
    };
    // Without a logo address nothing is fetched and the image view stays empty; with the address
    // cached, the cached image is shown and nothing is fetched; otherwise a request goes out.
    for (const auto& c : {Case{"no logo address", false, false, false}, Case{"cached under the bare address", true, true, false},
                          Case{"not cached", true, false, true}}) {
        SCOPED_TRACE(c.name);
        // Emptied per case so that the entry from the cached case cannot serve the not-cached one.
        vemora::ImageCaches::shared().images.removeAllObjects();
        const std::string url = server.url("/logo.png");
        if (c.inCache) vemora::ImageCaches::shared().images.setObject(cached, url);
        storeChannels({{"aac", "low", server.url("/stream/1-low")}}, c.withLogo ? std::optional(url) : std::nullopt);
        // A stale picture is cleared first.
        testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->setImage(cached);
        const auto before = logoRequests().size();
        switchTo(1);

        EXPECT_FALSE(testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->isHidden());
        EXPECT_TRUE(bar->titleView()->isHidden());
        // The logo width is 40% of the bar's width in every case, whether or not a picture
        // arrives.
        EXPECT_DOUBLE_EQ(bar->logoImageWidthConstraint()->constant(), 0.4 * bar->view()->bounds().width());
        if (c.inCache) {
            EXPECT_EQ(testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->image(), cached);
        } else if (!c.requested) {
            EXPECT_EQ(testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->image(), nullptr);
        }
        if (c.requested) {
            // The fetch is asynchronous, so the test waits for a new request before checking that
            // its query is h= followed by the logo pixel size.
            ASSERT_TRUE(simulation.waitUntil([&] { return logoRequests().size() > before; }));
            EXPECT_EQ(logoRequests().back().query, "h=" + std::to_string(vemora::logoImagePixelSize()));
        } else {
            simulation.drain();
            EXPECT_EQ(logoRequests().size(), before);
        }
    }
    // At scale 2.9 the pixel size is 100, and at 3.0 it is 150.
    EXPECT_EQ(vemora::logoImagePixelSize(2.9), 100);
    EXPECT_EQ(vemora::logoImagePixelSize(3.0), 150);
}

TEST_F(TopBar, APodcastShowsItsTitleHidesTheCastButtonAndEndsCastingAndAChannelBringsBothBack) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
    cast->start();
    simulation.drain();
    ASSERT_TRUE(cast->isCasting());

    // Choosing a podcast both hides the cast button and ends the session. endCalls counts one
    // call, and the fake's end() clears the session and posts the not-connected state.
    choosePodcast(13);
    EXPECT_EQ(testing_support::outlet<platform::Label>(*bar, "topBarPodcastTitle")->text(), "Kveldsprat");
    EXPECT_TRUE(testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->isHidden());
    EXPECT_FALSE(bar->titleView()->isHidden());
    EXPECT_FALSE(bar->podcastIconImage()->isHidden());
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
    EXPECT_EQ(cast->endCalls, 1);
    EXPECT_EQ(cast->session, nullptr);
    EXPECT_FALSE(cast->isCasting());

    // Switching back to a channel restores the logo and the cast button but starts no new session.
    switchTo(2);
    EXPECT_FALSE(testing_support::outlet<platform::ImageView>(*bar, "topBarLogo")->isHidden());
    EXPECT_TRUE(bar->titleView()->isHidden());
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
}

TEST_F(TopBar, TheCastButtonChangesAreQueuedForTheNextPass) {
    // The change applies only on the next pass, so right after each call the button still has its
    // old visibility.
    bar->hideGoogleCastButton();
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
    simulation.drain();
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
    bar->showGoogleCastButton();
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
    simulation.drain();
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden());
}

TEST_F(TopBar, TheMenuButtonTogglesTheMenuOnTheNextPassOnly) {
    // The tap posts nothing at once; after one drain there is exactly one post, on the main queue,
    // with empty userInfo.
    testing_support::outlet<platform::Button>(*bar, "menuButton")->sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(postCount("ToggleMenuNotification"), 0u);
    simulation.drain();
    EXPECT_EQ(postCount("ToggleMenuNotification"), 1u);
    EXPECT_TRUE(lastPost("ToggleMenuNotification")->onMainQueue);
    EXPECT_TRUE(lastPost("ToggleMenuNotification")->notification.userInfo.empty());
}

TEST_F(TopBar, OnATabletTheCarModeButtonIsHiddenAndTakesNoWidth) {
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*bar, "carModeButton")->isHidden());
    // On a phone the car-mode button keeps a 44-point width.
    EXPECT_EQ(bar->carmodeButtonWidthConstraint()->constant(), 44);

    // A new bar is built and loaded after the idiom is set, because the fixture's bar was already
    // laid out as a phone. TearDown puts the idiom back.
    Device::setUserInterfaceIdiomForTesting(UserInterfaceIdiom::Pad);
    auto pad = std::make_shared<TopBarVC>(testing_support::screenServices());
    pad->loadViewIfNeeded();
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*pad, "carModeButton")->isHidden());
    EXPECT_EQ(pad->carmodeButtonWidthConstraint()->constant(), 0);
}

TEST_F(TopBar, TheChooserGetsSolidNavigationBarsAndTheBarMakesThemClearAgainWhenItShows) {
    auto& look = NavigationBar::appearance();
    // Tapping the cast button sets the shared navigation bar appearance to opaque white for the
    // chooser; the bar's viewWillAppear sets it back to translucent and clear.
    testing_support::outlet<platform::Button>(*bar, "castButton")->sendActions(ControlEvent::TouchUpInside);
    EXPECT_EQ(look.translucent, std::optional(false));
    EXPECT_EQ(look.backgroundColor, std::optional(Color::white()));
    bar->viewWillAppear(false);
    EXPECT_EQ(look.translucent, std::optional(true));
    EXPECT_EQ(look.backgroundColor, std::optional(Color::clear()));
}

TEST_F(TopBar, OpeningCarModeHandsOverTheMapsKeyFirstAndCarModeIsActiveWhileShown) {
    // Each hand-over records whether car mode was already presented at that moment.
    std::vector<std::string> steps;
    vemora::MapServices::shared().setKeyHandOver([&] {
        steps.push_back(std::string("maps key, car mode ") + (content->presentedViewController() ? "open" : "closed"));
    });
    vemora::notificationCenter().post("OpenCarmodeNotification");
    simulation.advance(1.0);
    // The hand-over closure captures locals by reference, so it is removed before they go out of
    // scope.
    vemora::MapServices::shared().setKeyHandOver({});

    // Exactly one hand-over, made before car mode was presented.
    EXPECT_EQ(steps, std::vector<std::string>{"maps key, car mode closed"});
    auto carmode = carmodeOnTop();
    ASSERT_TRUE(carmode);
    EXPECT_TRUE(AppState::shared().carmodeIsActive());

    // Exiting dismisses car mode and clears the active flag after one simulated second.
    carmode->exitTapHandler();
    simulation.advance(1.0);
    EXPECT_FALSE(content->presentedViewController());
    EXPECT_FALSE(AppState::shared().carmodeIsActive());
}

TEST_F(TopBar, TheCarModeButtonOpensCarModeAtOnceOnlyWithPermissionWhileInUseAndAfterTheAlertOtherwise) {
    struct Case {
        const char* name;
        AuthorizationStatus status;
        // The alert's button pressed; none: no alert expected.
        const char* button;
    };
    // Only when-in-use authorization opens car mode at once. Every other status first puts up the
    // location alert, and of its buttons only "Innstillinger" opens a URL. After the alert, car
    // mode still opens with one key hand-over.
    for (const auto& c : {Case{"while in use", AuthorizationStatus::AuthorizedWhenInUse, nullptr},
                          Case{"always", AuthorizationStatus::AuthorizedAlways, "OK"},
                          Case{"denied", AuthorizationStatus::Denied, "Innstillinger"},
                          Case{"restricted", AuthorizationStatus::Restricted, "OK"},
                          Case{"not determined", AuthorizationStatus::NotDetermined, "OK"}}) {
        SCOPED_TRACE(c.name);
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(c.status);
        std::vector<std::string> opened;
        // Records each URL that is opened and reports it as opened.
        Application::shared().setURLOpener([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        int keyHandOvers = 0;
        vemora::MapServices::shared().setKeyHandOver([&] { ++keyHandOvers; });

        testing_support::outlet<platform::Button>(*bar, "carModeButton")->sendActions(ControlEvent::TouchUpInside);
        simulation.advance(1.0);
        if (c.button) {
            auto alert = std::dynamic_pointer_cast<AlertController>(topScreen());
            ASSERT_TRUE(alert) << "the location alert is up";
            EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Ingen stedstjenester"));
            EXPECT_EQ(alert->message(),
                      std::optional<std::string>("Tilgang til stedstjenester må være tillatt for å bruke karttjenestene."));
            // No key is handed over while the alert is up; the hand-over waits until car mode
            // opens.
            EXPECT_EQ(keyHandOvers, 0);
            ASSERT_TRUE(alert->tapAction(c.button));
            simulation.advance(1.0);
            EXPECT_EQ(opened.size(), std::string(c.button) == "Innstillinger" ? 1u : 0u);
        }
        auto carmode = carmodeOnTop();
        ASSERT_TRUE(carmode) << "car mode opens";
        EXPECT_EQ(keyHandOvers, 1);
        EXPECT_TRUE(AppState::shared().carmodeIsActive());
        carmode->exitTapHandler();
        simulation.advance(1.0);
        EXPECT_FALSE(AppState::shared().carmodeIsActive());
        // Car mode is fully dismissed so that the next case starts from the content container.
        EXPECT_EQ(topScreen(), content);
    }
}
