// The root screen: its start-up, the side menu opened and closed by tap, notification and drag, and the flags
// and requests it keeps for the other screens.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "MainVCFixture.h"

using platform::Point;
using platform::Value;
using vemora::closedDragViewWidth;
using vemora::MainVC;
using vemora::sidebarWidth;

// Registers the analytics environment once for the whole test binary at static initialisation;
// gtest takes ownership of the pointer, and the variable exists only so the call runs.
[[maybe_unused]] static auto* const mainAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

using MainScreen = shell_testing::MainVCFixture;

// The screen width the fixture lays out at. The open drag strip spans all of it, and the scroll
// content is this plus sidebarWidth wide.
constexpr double kScreenWidth = 390;

}  // namespace

TEST_F(MainScreen, StartsClosedWithTheContentRightOfTheMenuAndTheOverlayHidden) {
    // The content is one screen plus the menu wide, so the scroll offset runs from 0 (menu fully
    // shown) to sidebarWidth (menu hidden). Every offset() check below reads that range.
    EXPECT_EQ(mainView<platform::ScrollView>("mainScrollView")->contentSize().width, kScreenWidth + sidebarWidth);
    EXPECT_FALSE(mainView<platform::ScrollView>("mainScrollView")->isScrollEnabled()) << "only the drag and the menu move it";
    EXPECT_EQ(mainView("mainContentView")->frame().origin.x, sidebarWidth);
    // The menu's container sits at the far left of the scroll content, full height (844), so a
    // closed offset of sidebarWidth scrolls it entirely out of view.
    EXPECT_EQ(main->sidebar()->view()->superview()->frame(), platform::Rect(0, 0, sidebarWidth, 844));
    EXPECT_EQ(offset(), sidebarWidth);
    EXPECT_FALSE(main->sidebarIsOpen());
    EXPECT_EQ(mainView("blurView")->alpha(), 0);
    EXPECT_EQ(main->dragViewWidth(), closedDragViewWidth);
    EXPECT_EQ(dragWidth(), closedDragViewWidth);
    // The spacings were recorded before the start-up block closed the menu.
    EXPECT_EQ(main->dragViewTopSpacing(), MainVC::kDragViewTopSpacing);
    EXPECT_EQ(main->dragViewBottomSpacing(), MainVC::kDragViewBottomSpacing);
    EXPECT_EQ(mainView("dragView")->frame().origin.y, MainVC::kDragViewTopSpacing);
    EXPECT_TRUE(mainView("overlayView")->isHidden());
    EXPECT_TRUE(mainView("notificationView")->isHidden());
    EXPECT_EQ(platform::Device::requestedOrientation(), platform::DeviceOrientation::Portrait);
    EXPECT_EQ(main->supportedInterfaceOrientations(), platform::InterfaceOrientationMask::Portrait);
    EXPECT_TRUE(analyticsEvents().empty()) << "closing is no opening";
}

TEST_F(MainScreen, TapsAndTheToggleOpenAndCloseAnimatedAndSettleTheDragStrip) {
    struct Step {
        const char* how;
        bool opens;
    };
    // Each step starts from the state the step before it left, so the taps and toggles alternate
    // open, closed, open, closed, then open again by a tap at (5, 70).
    const Step steps[] = {{"tap", true}, {"tap", false}, {"toggle", true}, {"toggle", false}, {"toggleView", true}};
    int opens = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how + std::string(step.opens ? " opens" : " closes"));
        clearPosts();
        const std::string how = step.how;
        if (how == "toggle") {
            vemora::notificationCenter().post("ToggleMenuNotification");
        } else if (how == "toggleView") {
            tap({5, 70});
        } else {
            // The strip at the left edge while closed; anywhere on the dimmed content while open.
            tap(step.opens ? Point{5, 400} : Point{300, 400});
        }
        // The open flag flips as soon as the request arrives, before the animation has moved
        // anything.
        EXPECT_EQ(main->sidebarIsOpen(), step.opens) << "at once";
        simulation.advance(0.1);
        const double between = offset();
        // After 0.1 s the offset must lie strictly between 0 and sidebarWidth, which shows the
        // move is animated rather than a jump. The extra 0.3 s below must be enough for it to
        // finish.
        EXPECT_GT(between, 0);
        EXPECT_LT(between, sidebarWidth) << "the offset passes through the way";
        simulation.advance(0.3);
        EXPECT_EQ(offset(), step.opens ? 0 : sidebarWidth);
        EXPECT_EQ(mainView("blurView")->alpha(), step.opens ? 1.0 : 0.0);
        EXPECT_EQ(dragWidth(), step.opens ? kScreenWidth : closedDragViewWidth);
        EXPECT_EQ(mainView("dragView")->frame().origin.y, step.opens ? 0 : MainVC::kDragViewTopSpacing);
        // reloadFavorites is posted only when the menu opens. The count is per step because
        // clearPosts() ran at the top of the loop.
        EXPECT_EQ(postCount("reloadFavorites"), step.opens ? 1u : 0u);
        if (step.opens) ++opens;
    }
    // Three of the five steps open the menu, so exactly three "sidebar/open" events are expected,
    // in order, and no event for closing.
    EXPECT_EQ(analyticsEvents(), std::vector<std::string>(static_cast<std::size_t>(opens), "sidebar/open"));
    // The sidebar is a navigation controller whose first controller is the SidebarVC. Its reload
    // count must match the number of opens, just as the posted reloadFavorites did.
    EXPECT_EQ(std::dynamic_pointer_cast<vemora::SidebarVC>(
                  std::dynamic_pointer_cast<platform::NavigationController>(main->sidebar())->viewControllers().front())
                  ->favoritesReloads(),
              static_cast<std::size_t>(opens));
}

TEST_F(MainScreen, AToggleDuringTheOpeningAnimationOpensAgainAndAPushClosesIt) {
    vemora::notificationCenter().post("ToggleMenuNotification");
    simulation.advance(0.1);
    ASSERT_NE(offset(), 0);
    // A second toggle while the opening animation runs keeps the menu opening rather than
    // reversing it. Each toggle still logs its own open event.
    vemora::notificationCenter().post("ToggleMenuNotification");
    simulation.advance(0.5);
    EXPECT_EQ(offset(), 0);
    EXPECT_TRUE(main->sidebarIsOpen());
    EXPECT_EQ(analyticsEvents(), (std::vector<std::string>{"sidebar/open", "sidebar/open"}));

    vemora::notificationCenter().post("closeMenuViaNotification");
    simulation.advance(0.5);
    EXPECT_EQ(offset(), sidebarWidth);
    EXPECT_FALSE(main->sidebarIsOpen());
    EXPECT_EQ(dragWidth(), closedDragViewWidth);
}

TEST_F(MainScreen, ShowAndHideMenuAreQueuedAndUnanimatedWithTheirWidths) {
    // showMenu is handled on a later turn of the run loop: nothing moves until drain(), and then
    // the offset is set without animation.
    vemora::notificationCenter().post("showMenu");
    EXPECT_EQ(offset(), sidebarWidth) << "queued";
    simulation.drain();
    EXPECT_EQ(offset(), 0) << "without animation";
    EXPECT_TRUE(main->sidebarIsOpen());
    EXPECT_EQ(dragWidth(), kScreenWidth);
    EXPECT_EQ(postCount("reloadFavorites"), 1u);

    vemora::notificationCenter().post("hideMenu");
    EXPECT_EQ(offset(), 0);
    simulation.drain();
    EXPECT_EQ(offset(), sidebarWidth);
    EXPECT_FALSE(main->sidebarIsOpen());
    EXPECT_EQ(dragWidth(), closedDragViewWidth);
    // The offset is already final after drain(); the extra time lets the blur's alpha settle at 0.
    simulation.advance(0.5);
    EXPECT_EQ(mainView("blurView")->alpha(), 0);
    EXPECT_EQ(analyticsEvents(), std::vector<std::string>{"sidebar/open"});
}

TEST_F(MainScreen, ADragSettlesByHowFarItPulledAndOnlyAnOpeningEndSendsItsEvent) {
    struct Case {
        const char* name;
        bool startOpen;
        double pull;  // the finger's way from where the drag began; positive to the right
        double offsetBeforeRelease;
        bool endsOpen;
    };
    const Case cases[] = {
        {"right to 190 springs back closed", false, 75, 190, false},
        {"right to 180 opens", false, 85, 180, true},
        {"left to 70 springs back open", true, -70, 70, true},
        {"left to 80 closes", true, -80, 80, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.startOpen) {
            main->openMenu(false);
            main->scrollViewDidEndScrollingAnimation(*mainView<platform::ScrollView>("mainScrollView"));
            expected.push_back("sidebar/open");
        }
        simulation.advance(0.5);
        ASSERT_EQ(main->sidebarIsOpen(), c.startOpen);
        // The touch lands at 5 (the closed strip) or 300 (the dimmed content). The pan only begins
        // on the following move, to 15 or 290, so the pull is measured from that point.
        const double down = c.startOpen ? 300 : 5;
        const double began = c.startOpen ? 290 : 15;
        window->sendTouch(platform::TouchPhase::Began, {down, 400});
        simulation.advance(0.02);
        window->sendTouch(platform::TouchPhase::Moved, {began, 400});
        simulation.advance(0.02);
        window->sendTouch(platform::TouchPhase::Moved, {began + c.pull, 400});
        EXPECT_DOUBLE_EQ(offset(), c.offsetBeforeRelease);
        // The blur shows how far open the menu is. For example, (265 − 190) / 265 ≈ 0.28 just
        // before release.
        EXPECT_NEAR(mainView("blurView")->alpha(), (sidebarWidth - c.offsetBeforeRelease) / sidebarWidth, 1e-9);
        EXPECT_EQ(main->dragDirection(), c.pull > 0 ? "right" : "left");
        window->sendTouch(platform::TouchPhase::Ended, {began + c.pull, 400});
        // The open flag changes only when the settling animation ends. That animation takes at
        // most 0.1 s (see dragSettleDuration), so 0.11 s is enough.
        EXPECT_EQ(main->sidebarIsOpen(), c.startOpen) << "changes when the settling ends";
        simulation.advance(0.11);
        EXPECT_EQ(main->sidebarIsOpen(), c.endsOpen);
        EXPECT_EQ(offset(), c.endsOpen ? 0 : sidebarWidth);
        EXPECT_EQ(mainView("blurView")->alpha(), c.endsOpen ? 1.0 : 0.0);
        EXPECT_EQ(dragWidth(), c.endsOpen ? kScreenWidth : closedDragViewWidth);
        EXPECT_EQ(mainView("dragView")->frame().origin.y, c.endsOpen ? 0 : MainVC::kDragViewTopSpacing);
        // Any drag that ends open logs "sidebar/dragged-open", even when it started open and only
        // sprang back. Drags that end closed log nothing.
        if (c.endsOpen) expected.push_back("sidebar/dragged-open");
        // Each case is reset to closed, and the scroll-end callback is called by hand so the
        // closing is finished before the next case starts.
        if (main->sidebarIsOpen()) main->closeMenu(false);
        main->scrollViewDidEndScrollingAnimation(*mainView<platform::ScrollView>("mainScrollView"));
    }
    EXPECT_EQ(analyticsEvents(), expected);
}

TEST_F(MainScreen, AReleaseAtTheLeftEdgeWithoutSpeedStillSettles) {
    // The finger comes to rest at x 0: no time left to the edge and no speed. (It went far enough on the way
    // to be no tap.)
    window->sendTouch(platform::TouchPhase::Began, {5, 400});
    simulation.advance(0.02);
    window->sendTouch(platform::TouchPhase::Moved, {25, 400});
    simulation.advance(0.02);
    window->sendTouch(platform::TouchPhase::Moved, {0, 400});
    simulation.advance(0.02);
    window->sendTouch(platform::TouchPhase::Moved, {0, 400});
    window->sendTouch(platform::TouchPhase::Ended, {0, 400});
    // Marking the menu open gives the settle a state to change, so the check below shows that the
    // settle did run and did close it.
    main->setSidebarIsOpenForTesting(true);  // as a drag from an open menu would leave it
    simulation.advance(0.11);
    EXPECT_FALSE(main->sidebarIsOpen());
    EXPECT_EQ(offset(), sidebarWidth);
    EXPECT_EQ(dragWidth(), closedDragViewWidth);

    struct Case {
        double x;
        double speed;
        double duration;
    };
    // The rows fit min(0.1, x / speed), clamped at 0: 20 / 400 gives 0.05, 200 / 400 gives 0.5
    // capped to 0.1, and −20 gives 0. A zero speed or an infinite x falls back to the 0.1 s
    // maximum.
    const Case cases[] = {
        {0, 0, 0.1},                                          // no number: the longest settling
        {-20, 400, 0},                                        // left of the container: at once
        {20, 400, 0.05},                                      // the time to the edge
        {200, 400, 0.1},                                      // at most 0.1 s
        {100, 0, 0.1},                                        // no speed
        {std::numeric_limits<double>::infinity(), 1, 0.1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(MainVC::dragSettleDuration(c.x, c.speed), c.duration) << c.x << " at " << c.speed;
    }
}

TEST_F(MainScreen, ADragNearTheLeftEdgeReloadsTheFavouritesAndASecondFingerIsIgnored) {
    // A short drag to x 49 posts one reloadFavorites, while one to x 50 posts none. Neither drag
    // is long enough to open, so the offset stays at sidebarWidth.
    for (const auto& [x, reloads] : std::vector<std::pair<double, std::size_t>>{{49, 1}, {50, 0}}) {
        SCOPED_TRACE(x);
        clearPosts();
        drag({5, 400}, {{x, 400}});
        simulation.advance(0.2);
        EXPECT_EQ(postCount("reloadFavorites"), reloads);
        EXPECT_EQ(offset(), sidebarWidth);
    }

    std::shared_ptr<platform::GestureRecognizer> pan;
    // Picks out the pan recognizer among the drag view's recognizers so that a second touch can be
    // simulated on it.
    for (const auto& recognizer : mainView("dragView")->gestureRecognizers()) {
        if (std::dynamic_pointer_cast<platform::PanGestureRecognizer>(recognizer)) pan = recognizer;
    }
    ASSERT_TRUE(pan);
    window->sendTouch(platform::TouchPhase::Began, {5, 400});
    simulation.advance(0.02);
    window->sendTouch(platform::TouchPhase::Moved, {20, 400});
    // While the recognizer counts an extra touch, moves are ignored: the move to 120 leaves the
    // offset where it was.
    pan->setExtraTouchesForTesting(1);
    simulation.advance(0.02);
    window->sendTouch(platform::TouchPhase::Moved, {120, 400});
    EXPECT_EQ(offset(), sidebarWidth) << "two fingers move nothing";
    pan->setExtraTouchesForTesting(0);
    window->sendTouch(platform::TouchPhase::Moved, {125, 400});
    // With one finger again, the offset reflects the whole way from where the pan began (20) to
    // 125: 105 points. The ignored move did not reset that origin.
    EXPECT_EQ(offset(), sidebarWidth - 105);
    window->sendTouch(platform::TouchPhase::Ended, {125, 400});
    simulation.advance(0.2);
    // A 105-point pull is past the 85 that opened the menu in the drag cases, so it settles open.
    EXPECT_TRUE(main->sidebarIsOpen());
}

TEST_F(MainScreen, FlagsAndRequestsTakeOnlyTheirValueOfTheRightKind) {
    struct Case {
        const char* name;
        platform::Dictionary userInfo;
        bool changes;
    };
    // Each case first sets the flag true, then posts its userInfo. Only a real bool false clears
    // it; the text "false", the number 0 and a missing key all leave it true.
    const Case activity[] = {
        {"false", {{"isActive", false}}, true},
        {"missing", {}, false},
        {"text", {{"isActive", "false"}}, false},
        {"number", {{"isActive", 0}}, false},
    };
    for (const auto& c : activity) {
        SCOPED_TRACE(std::string("isActive ") + c.name);
        vemora::notificationCenter().post("updateAppIsActive", nullptr, {{"isActive", true}});
        vemora::notificationCenter().post("updateAppIsActive", nullptr, c.userInfo);
        EXPECT_EQ(main->appIsActive(), !c.changes);
    }
    const Case overlay[] = {
        {"true", {{"showOverlay", true}}, true},
        {"missing", {}, false},
        {"text", {{"showOverlay", "true"}}, false},
    };
    for (const auto& c : overlay) {
        SCOPED_TRACE(std::string("showOverlay ") + c.name);
        mainView("overlayView")->setHidden(true);
        vemora::notificationCenter().post("toggleOverlay", nullptr, c.userInfo);
        EXPECT_EQ(mainView("overlayView")->isHidden(), !c.changes);
    }
    vemora::notificationCenter().post("toggleOverlay", nullptr, {{"showOverlay", false}});
    EXPECT_TRUE(mainView("overlayView")->isHidden());

    // The height is taken whether it is a whole number or a fraction, but not as text or when
    // missing. The constraint is reset to 0 before each case.
    const Case spacing[] = {
        {"whole", {{"height", 20}}, true},
        {"fraction", {{"height", 20.0}}, true},
        {"missing", {}, false},
        {"text", {{"height", "20"}}, false},
    };
    for (const auto& c : spacing) {
        SCOPED_TRACE(std::string("height ") + c.name);
        testing_support::namedConstraint(*main, "contentViewTopConstraint")->setConstant(0);
        vemora::notificationCenter().post("setContentViewTopSpacing", nullptr, c.userInfo);
        // The new constant reaches the frame only after a layout pass.
        mainView<platform::ScrollView>("mainScrollView")->layoutIfNeeded();
        EXPECT_EQ(mainView("mainContentView")->frame().origin.y, c.changes ? 20 : 0);
    }
    // While the splash screen shows, any spacing post hides the drag strip and the toggle. The
    // post after the splash has ended shows them again.
    vemora::AppState::shared().setIsShowingSplashScreen(true);
    vemora::notificationCenter().post("setContentViewTopSpacing", nullptr, {{"height", 0}});
    EXPECT_TRUE(mainView("dragView")->isHidden() && mainView("toggleView")->isHidden()) << "no menu over the splash";
    vemora::AppState::shared().setIsShowingSplashScreen(false);
    vemora::notificationCenter().post("setContentViewTopSpacing", nullptr, {{"height", 0}});
    EXPECT_FALSE(mainView("dragView")->isHidden() || mainView("toggleView")->isHidden());
}

// A run of events holds the flag up until 10 s after its last one, however long the run; a lone event for 10 s.
TEST_F(MainScreen, TheActivityFlagFallsTenSecondsAfterTheLastOfSeveralEvents) {
    EXPECT_FALSE(main->userIsInteracting());
    vemora::notificationCenter().post("restartActivityTimer");
    EXPECT_TRUE(main->userIsInteracting());
    simulation.advance(9.9);
    EXPECT_TRUE(main->userIsInteracting());
    simulation.advance(0.2);
    EXPECT_FALSE(main->userIsInteracting()) << "10 s after a lone event";

    // Events 2.5 to 4 s apart for a minute.
    const double gaps[] = {2.5, 4, 3, 3.5, 2.5, 4};
    double elapsed = 0;
    for (int event = 0; elapsed < 60; ++event) {
        vemora::notificationCenter().post("restartActivityTimer");
        const double gap = gaps[event % std::size(gaps)];
        simulation.advance(gap);
        elapsed += gap;
        ASSERT_TRUE(main->userIsInteracting()) << "at " << elapsed << " s, " << gap << " s after the last event";
    }
    // After the last event the flag holds for 10 s from that event, not from the start of the run,
    // and the next event raises it again at once.
    vemora::notificationCenter().post("restartActivityTimer");
    simulation.advance(9.9);
    EXPECT_TRUE(main->userIsInteracting()) << "until 10 s after the last event";
    simulation.advance(0.2);
    EXPECT_FALSE(main->userIsInteracting());
    vemora::notificationCenter().post("restartActivityTimer");
    EXPECT_TRUE(main->userIsInteracting()) << "the next event sets it again";
}
