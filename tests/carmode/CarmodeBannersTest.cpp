// Car mode's map-marker banners over the content container, opened from the top bar as in the app, on the
// animation clock: where the banner settles, the 10 s a banner stays, the run over the markers in view with its
// pauses and flags, tapped markers, and the runs that end when a marker gives no banner or the banner is taken
// away without its slide.

#include <gtest/gtest.h>

#include "carmode/CarmodeVC.h"
#include "location/LocationService.h"
#include "platform/maps/Marker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "support/TestServices.h"
#include "shell/TopBarFixture.h"
#include "CarmodeTesting.h"

namespace {

using carmode_testing::outlet;
using platform::AuthorizationStatus;
using platform::Device;
using platform::DeviceOrientation;
using platform::Marker;
using vemora::CarmodeVC;

// Builds a marker whose snippet is the banner text the tests read back and whose 4x4 icon is the
// image the banner is expected to show; an empty snippet gives a marker that yields no banner.
std::shared_ptr<Marker> marker(const std::string& snippet) {
    auto made = std::make_shared<Marker>();
    made->title = "Sted " + snippet;
    made->snippet = snippet;
    made->icon = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF2E8B57));
    return made;
}

// Fixture over the top bar fixture's content; each test opens car mode through open() and then
// drives the banner with posted notes and the simulation's clock.
class CarmodeBanners : public shell_testing::TopBarFixture {
protected:
    // Clears the location service's shared marker list, drops car mode, and puts back device
    // orientation, the requested orientation and the screen's landscape flag before the base
    // fixture tears down its own state; all of these are process-wide, so one test's markers or
    // orientation would otherwise carry into the next.
    void TearDown() override {
        vemora::LocationService::shared().visibleMarkers.clear();
        carmode.reset();
        Device::setOrientationForTesting(std::nullopt);
        Device::resetRequestedOrientationForTesting();
        platform::Screen::main().setLandscape(false);
        shell_testing::TopBarFixture::TearDown();
    }

    // Opens car mode as the top bar's button does with permission while in use (or `status`), and sets the banner
    // up as the map does each time it comes on screen.
    void open(AuthorizationStatus status = AuthorizationStatus::AuthorizedWhenInUse) {
        // Permission is set before the open notification, so car mode comes up under the status
        // the test asked for.
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(status);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        // One simulated second lets the presentation settle before topScreen() is read.
        simulation.advance(1.0);
        // Car mode is expected on top of a navigation controller presented over content; a failed
        // ASSERT here returns from open() early and leaves carmode empty.
        auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(topScreen());
        ASSERT_TRUE(navigation);
        carmode = std::dynamic_pointer_cast<CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
        // The same set-up the map posts when it appears; it places the banner above the top edge,
        // as the first test checks with frame().maxY() <= 0.
        vemora::post<vemora::notes::SetupMarkerNotificationView>();
        simulation.drain();
    }

    // Follows presentedViewController from content down to the last presented screen, which is
    // where car mode's navigation controller sits.
    std::shared_ptr<platform::ViewController> topScreen() const {
        std::shared_ptr<platform::ViewController> top = content;
        while (top->presentedViewController()) top = top->presentedViewController();
        return top;
    }

    // Posts the typed tap note and drains, so the banner already has its text and image and has
    // started its slide when the test reads it.
    void tapMarker(const std::shared_ptr<Marker>& tapped) {
        vemora::post(vemora::notes::ShowMarkerInfo{.marker = tapped});
        simulation.drain();
    }

    // The list is stored on the shared location service before the note is posted, because the
    // note carries no markers and the banner reads them from there; the drain lets the run start.
    void announceVisible(std::vector<std::shared_ptr<Marker>> markers) {
        vemora::LocationService::shared().visibleMarkers = std::move(markers);
        vemora::post<vemora::notes::ShowInfoForVisibleMarkers>();
        simulation.drain();
    }

    // Monotonic time of the simulated clock, the base that presentationFrame's look-ahead is
    // measured from.
    double now() { return simulation.clock().monotonicNow(); }
    // The banner's top edge as drawn `later` seconds from now.
    double shownTop(double later = 0) { return outlet<platform::View>(*carmode, "markerNotificationView")->presentationFrame(now() + later).minY(); }
    std::string text() const { return outlet<platform::Label>(*carmode, "markerNotificationLabel")->text(); }
    // On screen: not hidden, the top edge drawn inside the screen.
    bool onScreen() { return !outlet<platform::View>(*carmode, "markerNotificationView")->isHidden() && shownTop() >= 0; }

    // Set by open(); reset in TearDown and between the cases of a loop, so the next open() finds a
    // fresh car mode.
    std::shared_ptr<CarmodeVC> carmode;
};

// For each orientation the test opens car mode afresh and taps a marker. It expects the banner to
// settle with its top at 20 in portrait either way up and at 0 in landscape, 10 points in from
// each side. Layout passes must leave the banner where the slide left it.
TEST_F(CarmodeBanners, TheBannerSlidesInTo20InPortraitAndToTheTopInLandscapeAndLayoutNeverMovesIt) {
    struct Case {
        DeviceOrientation orientation;
        double top;
    };
    for (const auto& [orientation, top] : {Case{DeviceOrientation::Portrait, 20.0},
                                           Case{DeviceOrientation::LandscapeLeft, 0.0},
                                           Case{DeviceOrientation::PortraitUpsideDown, 20.0},
                                           Case{DeviceOrientation::LandscapeRight, 0.0}}) {
        SCOPED_TRACE(static_cast<int>(orientation));
        // Turned before open(), so car mode is created in that orientation rather than rotated
        // afterwards.
        Device::turn(orientation);
        open();
        const auto banner = outlet<platform::View>(*carmode, "markerNotificationView");
        EXPECT_LE(banner->frame().maxY(), 0) << "set up out of sight";
        EXPECT_FALSE(carmode->markerBanner().isShowingNotification());

        const auto tapped = marker("Sommerkonsert i parken");
        tapMarker(tapped);
        EXPECT_TRUE(carmode->markerBanner().userTappedOnMarker());
        EXPECT_TRUE(carmode->markerBanner().isShowingNotification());
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(text(), "Sommerkonsert i parken");
        EXPECT_EQ(outlet<platform::ImageView>(*carmode, "markerNotificationImage")->image(), tapped->icon);
        // Read at the tap instant, the banner is still above the view; 0.15 s later it has moved
        // down, so the move is an animated slide and not a jump.
        EXPECT_LT(shownTop(), 0) << "a tap slides in at once, from above";
        EXPECT_GT(shownTop(0.15), shownTop()) << "sliding";
        // 0.3 s covers the whole slide, so the frame now rests at the orientation's top.
        simulation.advance(0.3);
        EXPECT_DOUBLE_EQ(shownTop(), top);
        const double width = carmode->view()->frame().width();
        // A width 20 less than the view's, starting at x 10, gives a 10 point margin on each side;
        // a 375 wide view gives a 355 wide banner from 10 to 365.
        EXPECT_DOUBLE_EQ(banner->frame().width(), width - 20);
        EXPECT_DOUBLE_EQ(banner->frame().minX(), 10);
        // The label starts right of the image's edge, so the text never covers the icon.
        EXPECT_GT(outlet<platform::Label>(*carmode, "markerNotificationLabel")->frame().minX(), outlet<platform::ImageView>(*carmode, "markerNotificationImage")->frame().maxX());

        // A layout pass keeps the banner where the slide put it, on screen and out of sight alike.
        carmode->view()->setNeedsLayout();
        carmode->view()->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(banner->frame().minY(), top);
        // false asks for no slide, so after the drain the frame is already above the view before
        // the layout pass is checked.
        carmode->markerBanner().hideMarkerInfoNotification(false);
        simulation.drain();
        carmode->view()->setNeedsLayout();
        carmode->view()->layoutIfNeeded();
        EXPECT_LE(banner->frame().maxY(), 0);

        // Leaves car mode and waits a second so the next case's open() starts from content again;
        // the reset drops the test's own reference.
        carmode->exitTapHandler();
        simulation.advance(1.0);
        carmode.reset();
    }
}

TEST_F(CarmodeBanners, ASecondTapWithinTenSecondsReplacesTheBannerAndCountsTenSecondsAgain) {
    open();
    tapMarker(marker("Loppemarked"));
    simulation.advance(6.0);
    const auto second = marker("Konsert");
    tapMarker(second);
    EXPECT_EQ(text(), "Konsert");
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "markerNotificationImage")->image(), second->icon);
    // A replacement does not slide: the banner stays at 20 while its text and image change.
    EXPECT_DOUBLE_EQ(shownTop(), 20) << "replaced in place";

    // No slide-out at 10 s from the first tap; the second's 10 s run from its own tap.
    simulation.advance(9.9);
    // At 15.9 s, well past the 10 s where the first tap's timer would have ended, the banner is
    // still in.
    EXPECT_DOUBLE_EQ(shownTop(), 20);
    EXPECT_TRUE(carmode->markerBanner().isShowingNotification());
    simulation.advance(0.1);
    // At 16 s the slide-out has begun: 0.3 s ahead the banner is above the screen, yet
    // isShowingNotification stays true until the slide ends.
    EXPECT_LT(shownTop(0.3), 0) << "the slide-out starts 10 s after the second tap";
    EXPECT_TRUE(carmode->markerBanner().isShowingNotification()) << "until the slide-out ends";
    simulation.advance(0.3);
    // Once the slide ends, both the showing flag and the tap flag clear, which is what lets a
    // later run start.
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());
    EXPECT_FALSE(carmode->markerBanner().userTappedOnMarker());
    EXPECT_LE(outlet<platform::View>(*carmode, "markerNotificationView")->frame().maxY(), 0);
}

// Within each step the text is set at once. The banner waits above for 0.5 s, slides in by 0.8 s,
// and the flag is set once the slide-out has ended 10.3 s after the step began, when the next
// marker's step starts. The loop therefore advances 10.3 s per marker.
TEST_F(CarmodeBanners, ThreeFreshMarkersAreShownInTurnEachAfterAPauseThenAllFlagged) {
    open();
    const auto markers = std::vector{marker("Første"), marker("Andre"), marker("Tredje")};
    announceVisible(markers);
    ASSERT_TRUE(carmode->markerBanner().isRunningSequence());

    for (std::size_t i = 0; i < markers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(carmode->markerBanner().markerIndex(), static_cast<int>(i));
        EXPECT_EQ(text(), markers[i]->snippet);
        // 0.49 s ahead is still inside the 0.5 s pause, so the banner has not begun to come down.
        EXPECT_LT(shownTop(0.49), 0) << "still above during the 0.5 s pause";
        EXPECT_DOUBLE_EQ(shownTop(0.8), 20) << "in after the pause and the slide";
        // Flagged only once the banner has slid out.
        simulation.advance(10.0);
        EXPECT_FALSE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[i]));
        simulation.advance(0.3);
        EXPECT_TRUE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[i]));
        // The flag replaces whatever the marker held: a map of text to bool with that one key.
        const auto* flags = std::any_cast<std::map<std::string, bool>>(&markers[i]->userData);
        ASSERT_TRUE(flags);
        EXPECT_EQ(*flags, (std::map<std::string, bool>{{"isDisplayed", true}}));
    }
    // After the last marker the run resets: it is no longer running, the index is back to 0 and no
    // banner is up.
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    EXPECT_EQ(carmode->markerBanner().markerIndex(), 0);
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());

    // Announced again, the flagged markers are passed over: nothing shows, the run stays idle.
    vemora::post<vemora::notes::ShowInfoForVisibleMarkers>();
    // A full second, longer than the 0.5 s pause, so a banner would already be moving if any
    // marker had been picked.
    simulation.advance(1.0);
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());
    EXPECT_LT(shownTop(), 0);
}

TEST_F(CarmodeBanners, TheListShrinkingUnderTheBannerEndsTheRunWithoutAFlag) {
    open();
    const auto markers = std::vector{marker("Første"), marker("Andre"), marker("Tredje")};
    announceVisible(markers);
    // 10.3 s ends the first step, flags the first marker and shows the second.
    simulation.advance(10.3);
    ASSERT_EQ(carmode->markerBanner().markerIndex(), 1);
    ASSERT_EQ(text(), "Andre");

    // The map empties its list (zoomed out) while the second banner is up.
    vemora::LocationService::shared().visibleMarkers.clear();
    // Another 10.3 s runs out the second banner with the list empty: the second marker stays
    // unflagged though its banner was shown, and the third is never reached.
    simulation.advance(10.3);
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    EXPECT_EQ(carmode->markerBanner().markerIndex(), 0);
    EXPECT_TRUE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[0]));
    EXPECT_FALSE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[1]));
    EXPECT_FALSE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[2]));
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());
}

// With permission always, an announcement starts no run, while a tap still brings its banner on
// screen 0.3 s later.
TEST_F(CarmodeBanners, WithPermissionAlwaysNoRunStartsButTappedMarkersShow) {
    open(AuthorizationStatus::AuthorizedAlways);
    announceVisible({marker("Første"), marker("Andre")});
    simulation.advance(1.0);
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());

    tapMarker(marker("Konsert"));
    simulation.advance(0.3);
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(text(), "Konsert");
}

// Timeline: the run starts at 0 s, and a tap at 3 s replaces the first marker's banner in place.
// The tap's timer ends at 13 s and its slide-out at 13.3 s. After that the first marker is flagged
// and index 1 is shown.
TEST_F(CarmodeBanners, ATappedBannerTakesTheRunsPlaceAndTheRunGoesOnAfterIt) {
    open();
    const auto markers = std::vector{marker("Første"), marker("Andre")};
    announceVisible(markers);
    simulation.advance(3.0);
    tapMarker(marker("Konsert"));
    EXPECT_EQ(text(), "Konsert");
    EXPECT_DOUBLE_EQ(shownTop(), 20) << "in the run's banner, in place";

    // Ten seconds from the tap it slides out; the run's current marker is flagged and the next one comes.
    simulation.advance(9.9);
    EXPECT_EQ(text(), "Konsert");
    simulation.advance(0.4);
    EXPECT_FALSE(carmode->markerBanner().userTappedOnMarker());
    EXPECT_TRUE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[0]));
    EXPECT_EQ(carmode->markerBanner().markerIndex(), 1);
    EXPECT_EQ(text(), "Andre");
    EXPECT_TRUE(carmode->markerBanner().isShowingNotification());
}

// An empty snippet still records the tap but shows no banner, and that recorded tap keeps runs
// from starting.
TEST_F(CarmodeBanners, AMarkerWithoutTextShowsNothingAndATapOnOneHoldsBackRuns) {
    open();
    tapMarker(marker(""));
    EXPECT_TRUE(carmode->markerBanner().userTappedOnMarker());
    EXPECT_FALSE(carmode->markerBanner().isShowingNotification());

    // Until a tapped banner has slid out by its timer, no run starts; an unanimated hide leaves the tap set.
    announceVisible({marker("Første")});
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    tapMarker(marker("Konsert"));
    // After this unanimated hide, userTappedOnMarker is still set 11 s later, so the next
    // announcement still starts no run.
    carmode->markerBanner().hideMarkerInfoNotification(false);
    simulation.advance(11.0);
    EXPECT_TRUE(carmode->markerBanner().userTappedOnMarker());
    announceVisible({marker("Første")});
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());

    tapMarker(marker("Konsert"));
    // 10.3 s lets the tapped banner time out and slide away, which clears the tap; only then does
    // an announcement start a run.
    simulation.advance(10.3);
    EXPECT_FALSE(carmode->markerBanner().userTappedOnMarker());
    announceVisible({marker("Første")});
    EXPECT_TRUE(carmode->markerBanner().isRunningSequence());
    EXPECT_EQ(text(), "Første");

    // A dictionary that is not all markers is no tap.
    ASSERT_FALSE(carmode->markerBanner().userTappedOnMarker());
    // Posted by name with a dictionary whose "from" entry is text and not a marker; the tap flag
    // stays clear and the run's banner keeps its text.
    vemora::notificationCenter().post("showMarkerInfo", nullptr,
                                      platform::Dictionary{{"marker", platform::Value::object(marker("Konsert"))},
                                                           {"from", "kart"}});
    simulation.drain();
    EXPECT_FALSE(carmode->markerBanner().userTappedOnMarker());
    EXPECT_EQ(text(), "Første");
}

// All cases run in one car mode. flaggedBefore seeds userData with the same flag map the banner
// writes, and shown lists the texts expected in order.
TEST_F(CarmodeBanners, AMarkerThatGivesNoBannerIsFlaggedAndPassedOverAndNoneLeftEndsTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> snippets;
        std::vector<bool> flaggedBefore;
        // The texts shown in turn.
        std::vector<std::string> shown;
    };
    // Taken together, the cases show that a flag skips a marker at the start of a run but not at a
    // later step, that a marker without text is skipped anywhere, and that no marker left to show
    // ends the run.
    const std::vector<Case> cases = {
        {"flagged first at the start", {"A", "B"}, {true, false}, {"B"}},
        {"without text at the start", {"", "B"}, {false, false}, {"B"}},
        {"without text at a step", {"A", "", "C"}, {false, false, false}, {"A", "C"}},
        {"flagged at a step is shown again", {"A", "B"}, {false, true}, {"A", "B"}},
        {"none gives a banner", {"A", ""}, {true, false}, {}},
        {"the last without text", {"A", ""}, {false, false}, {"A"}},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Marker>> markers;
        for (std::size_t i = 0; i < c.snippets.size(); ++i) {
            markers.push_back(marker(c.snippets[i]));
            if (c.flaggedBefore[i]) markers.back()->userData = std::map<std::string, bool>{{"isDisplayed", true}};
        }
        announceVisible(markers);
        std::vector<std::string> shown;
        // 10.8 s is longer than one step, so each pass lands inside the next step's banner; the
        // size bound stops the loop if a run never ends.
        while (carmode->markerBanner().isRunningSequence() && shown.size() <= markers.size()) {
            ASSERT_TRUE(carmode->markerBanner().isShowingNotification()) << "a running run always has a banner up";
            shown.push_back(text());
            simulation.advance(10.8);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
        EXPECT_EQ(carmode->markerBanner().markerIndex(), 0);
        // Every marker ends flagged, whether its banner was shown or it was skipped.
        for (const auto& m : markers) EXPECT_TRUE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*m)) << m->snippet;
        // A second between cases before the next announcement.
        simulation.advance(1.0);
    }
}

// An unanimated hide, as the destination panel's opening does, ends the run at once and resets its
// index without flagging the marker that was up.
TEST_F(CarmodeBanners, ABannerTakenAwayWithoutItsSlideEndsTheRunSoThatTheNextCanStart) {
    open();
    const auto markers = std::vector{marker("Første"), marker("Andre")};
    announceVisible(markers);
    simulation.advance(1.0);
    ASSERT_TRUE(onScreen());

    // As opening the destination panel does.
    carmode->markerBanner().hideMarkerInfoNotification(false);
    EXPECT_FALSE(carmode->markerBanner().isRunningSequence());
    EXPECT_EQ(carmode->markerBanner().markerIndex(), 0);
    EXPECT_FALSE(carmode->markerBanner().userTappedOnMarker());
    // 11 s is past the point where the banner's 10 s would have run out; the banner stays off
    // screen and the first marker stays unflagged.
    simulation.advance(11.0);
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(vemora::CarmodeMarkerBanner::isMarkerDisplayed(*markers[0]));

    // The next announcement runs again, from the first marker.
    vemora::post<vemora::notes::ShowInfoForVisibleMarkers>();
    simulation.drain();
    EXPECT_TRUE(carmode->markerBanner().isRunningSequence());
    EXPECT_EQ(text(), "Første");
    // 0.8 s is the pause plus the slide, so the banner is back at 20.
    simulation.advance(0.8);
    EXPECT_DOUBLE_EQ(shownTop(), 20);
}

// Each set-up note moves the banner up by its height plus 20 from where it is, and clears its text
// and image. From the rest top of 20, two notes leave minY at 20 - 2*(h + 20); a height of 60
// gives -140. Alpha stays 1, and the next tap still slides the banner to 20.
TEST_F(CarmodeBanners, SetUpTwiceMovesTheBannerUpTwiceAndTheNextBannerComesBackToTheTop) {
    open();
    tapMarker(marker("Konsert"));
    simulation.advance(0.3);
    const double height = outlet<platform::View>(*carmode, "markerNotificationView")->frame().height();
    vemora::post<vemora::notes::SetupMarkerNotificationView>();
    vemora::post<vemora::notes::SetupMarkerNotificationView>();
    simulation.drain();
    EXPECT_DOUBLE_EQ(outlet<platform::View>(*carmode, "markerNotificationView")->frame().minY(), 20 - 2 * (height + 20));
    EXPECT_EQ(text(), "");
    EXPECT_EQ(outlet<platform::ImageView>(*carmode, "markerNotificationImage")->image(), nullptr);
    EXPECT_DOUBLE_EQ(outlet<platform::View>(*carmode, "markerNotificationView")->alpha(), 1.0);
    tapMarker(marker("Loppemarked"));
    simulation.advance(0.3);
    EXPECT_DOUBLE_EQ(shownTop(), 20);
}

}  // namespace
