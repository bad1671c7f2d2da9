// How a page menu pages: swipes, title taps and programmatic moves, which pages are loaded on the way, what
// its delegate hears, the underline and the titles.

#include <gtest/gtest.h>

#include <functional>

#include "FanrullTesting.h"
#include "platform/ui/Application.h"
#include "shell/ContentVC.h"

using fanrull_testing::FanrullTest;
using platform::Point;
using platform::Rect;
using vemora::Fanrull;
namespace o = vemora::fanrull_option;

namespace {

using Events = std::vector<std::string>;
using Loaded = std::set<int>;

// Offsets from one step past `from` up to `to` inclusive, with `from` left out: stepsTo(0, 250,
// 50) gives 50, 100, 150, 200, 250. A negative step walks downwards, and a step that does not land
// on `to` exactly stops short of it.
std::vector<Point> stepsTo(double from, double to, double step) {
    std::vector<Point> offsets;
    for (double x = from + step; step > 0 ? x <= to : x >= to; x += step) offsets.push_back({x, 0});
    return offsets;
}

class FanrullPagingTest : public FanrullTest {
protected:
    // Five pages with short titles, all of which fit on the bar, shown with the channel pages' options.
    std::shared_ptr<Fanrull> channelMenu(int pages = 5) {
        // Widths are keyed by title text, P0 up to P4 for five pages.
        std::map<std::string, double> widths;
        for (int i = 0; i < pages; ++i) widths["P" + std::to_string(i)] = 30;
        measureTitles(widths);
        // The options are the ones ContentVC gives its channel pages, with a black colour.
        return build(pages, vemora::ContentVC::menuOptions(platform::Color::black()));
    }
};

}  // namespace

TEST_F(FanrullPagingTest, ASwipePastHalfAPageLoadsTheNextPageOnceAndReportsItAtRest) {
    auto menu = channelMenu();
    // Ending at 250, past half of the 390-point page, makes page 1 current during the drag. The
    // delegate hears "will 1" at once, and "did 1" only after a second lets the scroll settle on
    // 390.
    menu->controllerScrollView()->playDrag(stepsTo(0, 250, 50), {0, 0});
    EXPECT_EQ(menu->currentPageIndex(), 1);
    EXPECT_EQ(takeEvents(), (Events{"will 1"}));
    sim.advance(1);
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{390, 0}));
    EXPECT_EQ(takeEvents(), (Events{"did 1"}));
    // Once page 1 is at rest, page 0 is unloaded, and the tap bookkeeping and scroll flag are
    // cleared.
    EXPECT_EQ(record->loaded, (Loaded{1}));
    EXPECT_TRUE(menu->pagesAddedDictionary().empty());
    EXPECT_FALSE(menu->didScrollAlready());
    EXPECT_EQ(menu->startingPageForScroll(), 1);
}

TEST_F(FanrullPagingTest, ADragReleasedWherePagesRestEndsTheSwipeAsADecelerationDoes) {
    struct Case {
        const char* name;
        std::function<void(platform::ScrollView&)> drag;
        std::int64_t page;
        Events events;
    };
    // Each drag is released at a resting offset, 0 or 390, so no deceleration is left. Returning
    // to the start reports only "did 0", because no other page became current.
    const Case cases[] = {
        {"one page width, released still", [](auto& pages) { pages.playDrag(stepsTo(0, 390, 65), {0, 0}); }, 1,
         {"will 1", "did 1"}},
        {"out and back to the start", [](auto& pages) { pages.playDrag({{100, 0}, {0, 0}}, {0, 0}); }, 0,
         {"did 0"}},
        {"a wheel's swipe of one page width", [](auto& pages) { pages.scrollWheel({390, 0}); }, 1,
         {"will 1", "did 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record and menu per case keep earlier loads and events from being counted.
        record = std::make_shared<fanrull_testing::LoadRecord>();
        auto menu = channelMenu();
        c.drag(*menu->controllerScrollView());
        sim.advance(1);
        EXPECT_FALSE(menu->controllerScrollView()->isDecelerating()) << "nothing was left to settle";
        EXPECT_EQ(menu->currentPageIndex(), c.page);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(record->loaded, (Loaded{static_cast<int>(c.page)})) << "only the page at rest stays loaded";
        EXPECT_TRUE(menu->pagesAddedDictionary().empty());
        EXPECT_FALSE(menu->didScrollAlready());
        EXPECT_EQ(menu->startingPageForScroll(), c.page);
        menu->view()->removeFromSuperview();
    }
}

TEST_F(FanrullPagingTest, ASwipeThatComesBackReportsItsOwnPageAndUnloadsTheNeighbour) {
    auto menu = channelMenu();
    // At 120, less than half a page, the drag loads page 1 as soon as it begins. The delegate
    // still hears "will 1", then "did 0" when the scroll falls back, and page 1 is unloaded again.
    menu->controllerScrollView()->playDrag(stepsTo(0, 120, 40), {0, 0});
    EXPECT_EQ(record->loaded, (Loaded{0, 1})) << "the next page is loaded as the swipe begins";
    sim.advance(1);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "did 0"}));
    EXPECT_EQ(record->loaded, (Loaded{0}));
}

TEST_F(FanrullPagingTest, AFastSwipeKeepsAtMostThreePagesAndEndsWithOne) {
    auto menu = channelMenu();
    // 1500 / 390 is about 3.85, which rounds to page 4. The drag crosses four boundaries, each
    // announced with "will", and `most` stays at 3, so earlier pages are unloaded as later ones
    // load.
    menu->controllerScrollView()->playDrag(stepsTo(0, 1500, 60), {0, 0});
    EXPECT_LE(record->most, 3u);
    sim.advance(1);
    EXPECT_EQ(menu->currentPageIndex(), 4);
    EXPECT_EQ(record->loaded, (Loaded{4}));
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2", "will 3", "will 4", "did 4"}));
}

TEST_F(FanrullPagingTest, ATitleTapLoadsThePagesOnTheWayAndUnloadsThemWhenItsTimerFires) {
    auto menu = channelMenu();
    tapTitle(*menu, 1);
    sim.advance(0.5);
    takeEvents();
    ASSERT_EQ(record->loaded, (Loaded{1}));

    // From page 1, a tap on title 4 loads pages 2 to 4 at once. It records the pages passed, 1 to
    // 3, in pagesAddedDictionary, each mapped to itself.
    tapTitle(*menu, 4);
    EXPECT_EQ(takeEvents(), (Events{"will 2", "will 3", "will 4"}));
    EXPECT_EQ(record->loaded, (Loaded{1, 2, 3, 4}));
    EXPECT_EQ(menu->pagesAddedDictionary(), (std::map<std::int64_t, std::int64_t>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_TRUE(menu->didTapMenuItemToScroll());
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{4 * 390, 0})) << "the model offset moves at once";
    const double now = sim.clock().monotonicNow();
    // The offset jumps to 4 * 390, while the drawn bounds start from page 1 and animate for 0.5 s;
    // the underline animates for about 0.1 s.
    EXPECT_EQ(menu->controllerScrollView()->presentationBounds(now).origin, (Point{390, 0})) << "the drawing follows";
    EXPECT_TRUE(menu->controllerScrollView()->isAnimating(now + 0.45));
    EXPECT_FALSE(menu->controllerScrollView()->isAnimating(now + 0.5));
    EXPECT_TRUE(menu->selectionIndicatorView()->isAnimating(now + 0.1));
    EXPECT_FALSE(menu->selectionIndicatorView()->isAnimating(now + 0.15));
    EXPECT_EQ(menu->lastPageIndex(), 1);

    // The tap's timer fires at 0.5 s: nothing at 0.499, then "did 4". After that only page 4 stays
    // loaded and the tap state is cleared.
    sim.advance(0.499);
    EXPECT_TRUE(takeEvents().empty());
    sim.advance(0.002);
    EXPECT_EQ(takeEvents(), (Events{"did 4"}));
    EXPECT_EQ(record->loaded, (Loaded{4}));
    EXPECT_FALSE(menu->didTapMenuItemToScroll());
    EXPECT_TRUE(menu->pagesAddedDictionary().empty());
}

TEST_F(FanrullPagingTest, TwoQuickTitleTapsReportOnlyTheSecondAfterItsOwnDelay) {
    auto menu = channelMenu();
    tapTitle(*menu, 2);
    sim.advance(0.1);
    // The second tap restarts the 0.5 s delay from its own time, 0.1 s after the first. So "did 3"
    // arrives at 0.6 s, and "did 2" never comes.
    tapTitle(*menu, 3);
    sim.advance(0.499);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2", "will 3"}));
    sim.advance(0.002);
    EXPECT_EQ(takeEvents(), (Events{"did 3"}));
    sim.advance(2);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(record->loaded, (Loaded{3}));
}

TEST_F(FanrullPagingTest, ATapOnTheCurrentTitleLoadsNothingButStillReportsTheMove) {
    auto menu = channelMenu();
    // Tapping the title already shown loads and announces nothing, but its timer still reports
    // "did 0" after 0.5 s.
    tapTitle(*menu, 0);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(menu->didTapMenuItemToScroll());
    ASSERT_TRUE(menu->tapTimer());
    sim.advance(0.5);
    EXPECT_EQ(takeEvents(), (Events{"did 0"}));
    EXPECT_EQ(record->loaded, (Loaded{0}));
}

TEST_F(FanrullPagingTest, TapsPickTitlesByMode) {
    struct Case {
        const char* name;
        std::vector<vemora::FanrullOption> options;
        double x;
        // The page shown after the tap; -1: the tap was ignored (page 1 stays).
        int page;
    };
    // Three pages; the tap comes while page 1 is shown. Positions are on the bar's content.
    const std::vector<Case> cases = {
        {"fixed: the third title", {}, 267 + 50, 2},
        {"fixed: left of the first title", {}, 5, -1},
        {"fixed: the first title", {}, 15 + 2, 0},
        {"segmented: the last third", {o::useMenuLikeSegmentedControl{true}}, 389, 2},
        {"title widths: the third span", {o::menuItemWidthBasedOnTitleTextWidth{true}}, 120, 2},
        {"title widths: beyond every span", {o::menuItemWidthBasedOnTitleTextWidth{true}}, 380, 0},
        {"title widths centred: beside the titles",
         {o::menuItemWidthBasedOnTitleTextWidth{true}, o::centerMenuItems{true}},
         2,
         0},
    };
    // With 30-point titles in three fixed tabs, 317 lies in the third tab (267 to 378), and 5 lies
    // in the margin before the first, so that tap is ignored. Segmented tabs take thirds of 390,
    // and 389 falls in the last. Measured title spans begin at 15, 60 and 105, so 120 lies in the
    // third.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measureTitles({{"P0", 30}, {"P1", 30}, {"P2", 30}});
        auto menu = build(3, c.options);
        menu->moveToPage(1, true);
        // Case positions are on the bar's content; subtracting the bar's scroll offset gives the
        // touch point in the window.
        const double x = c.x - menu->menuScrollView()->contentOffset().x;
        window->sendTouch(platform::TouchPhase::Began, {x, 10});
        window->sendTouch(platform::TouchPhase::Ended, {x, 10});
        EXPECT_EQ(menu->currentPageIndex(), c.page < 0 ? 1 : c.page);
        // A tap that picks a title leaves a running tap timer; an ignored tap leaves none.
        EXPECT_EQ(menu->tapTimer() != nullptr, c.page >= 0);
        menu->view()->removeFromSuperview();
    }
}

TEST_F(FanrullPagingTest, AProgrammaticMoveLoadsWithoutReportingAndLeavesSwipesWithoutPreloading) {
    auto menu = channelMenu();
    // -1 and 5 lie outside the five pages and are ignored, animated or not.
    for (const std::int64_t outside : {std::int64_t{-1}, std::int64_t{5}}) {
        menu->moveToPage(outside, true);
        menu->moveToPage(outside, false);
    }
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{0, 0}));

    // A move to the page already shown does nothing.
    menu->moveToPage(0, false);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(menu->didTapMenuItemToScroll());

    // An animated move to page 3 announces each page it passes with "will" but never "did". It
    // keeps 0 to 3 loaded and starts no tap timer.
    menu->moveToPage(3, true);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2", "will 3"}));
    EXPECT_EQ(menu->currentPageIndex(), 3);
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{3 * 390, 0}));
    sim.advance(2);
    EXPECT_TRUE(takeEvents().empty()) << "a programmatic move is never reported";
    EXPECT_EQ(record->loaded, (Loaded{0, 1, 2, 3}));
    EXPECT_FALSE(menu->tapTimer());

    // The next swipe neither preloads a neighbour nor records the page it leaves; its end unloads the rest.
    menu->controllerScrollView()->playDrag(stepsTo(3 * 390, 3 * 390 - 250, -50), {0, 0});
    EXPECT_EQ(menu->currentPageIndex(), 2);
    sim.advance(1);
    EXPECT_EQ(takeEvents(), (Events{"did 2"}));
    // Pages 0 and 1 are unloaded when the swipe ends, while page 3, the page it left, stays
    // loaded.
    EXPECT_EQ(record->loaded, (Loaded{2, 3}));
    EXPECT_TRUE(menu->didTapMenuItemToScroll()) << "only a title tap's timer clears it";
}

TEST_F(FanrullPagingTest, ThePageChangesAtHalfAPage) {
    auto menu = channelMenu(3);
    // Below 1.5 page widths the index is 1. At 1.5 * 390 = 585 it becomes 2, and lastPageIndex
    // keeps the previous 1.
    menu->controllerScrollView()->setContentOffset({1.49 * 390, 0});
    EXPECT_EQ(menu->currentPageIndex(), 1);
    menu->controllerScrollView()->setContentOffset({1.5 * 390, 0});
    EXPECT_EQ(menu->currentPageIndex(), 2);
    EXPECT_EQ(menu->lastPageIndex(), 1);
}

TEST_F(FanrullPagingTest, TheWiderUnderlineReachesFivePointsLeftAndTenBeyondATitle) {
    measureTitles({{"P0", 70}, {"P1", 60}});
    auto menu = build(2, {o::menuItemWidthBasedOnTitleTextWidth{true}, o::menuItemHasWiderUnderline{true}});
    // With titles of 70 and 60 the second tab starts at 15 + 70 + 15 = 100. The wider underline
    // begins 5 points before it, at 95, and ends 10 past its end, at 100 + 60 + 10 = 170.
    ASSERT_EQ(menu->menuItems()[1]->frame().minX(), 100);
    menu->moveSelectionIndicator(1);
    const Rect indicator = menu->selectionIndicatorView()->frame();
    EXPECT_EQ(indicator.minX(), 95);
    EXPECT_EQ(indicator.maxX(), 170);
    EXPECT_EQ(indicator.minY(), 31);
}

TEST_F(FanrullPagingTest, TheWiderUnderlineDoesNotGrowFromMoveToMoveWithFixedWidths) {
    auto menu = build(3, {o::menuItemHasWiderUnderline{true}});
    for (const double x : {100.0, 200.0, 390.0, 500.0}) menu->controllerScrollView()->setContentOffset({x, 0});
    // After several scrolls the underline still starts at 141 - 5 = 136 and is 111 + 15 = 126
    // wide, so repeated moves do not add up.
    EXPECT_EQ(menu->selectionIndicatorView()->frame(), (Rect{111 + 2 * 15 - 5, 31, 111 + 15, 3}));
}

TEST_F(FanrullPagingTest, TitlesFollowTheLastAndTheCurrentPageNotTheIndicator) {
    auto menu = channelMenu(3);
    const auto selected = menu->selectedMenuItemFont();
    const auto unselected = menu->unselectedMenuItemFont();
    menu->controllerScrollView()->setContentOffset({390, 0});
    EXPECT_EQ(menu->menuItems()[0]->titleLabel->font(), unselected);
    EXPECT_EQ(menu->menuItems()[1]->titleLabel->font(), selected);

    // Only the underline moves, to 5 points left of tab 2. The fonts still mark the last and
    // current pages, and after setPageIndicesForTesting(1, 1) tab 1 stays selected.
    menu->moveSelectionIndicator(2);
    EXPECT_EQ(menu->menuItems()[2]->titleLabel->font(), unselected) << "the titles follow the pages, not the argument";
    EXPECT_EQ(menu->menuItems()[1]->titleLabel->font(), selected);
    EXPECT_EQ(menu->selectionIndicatorView()->frame().minX(), menu->menuItems()[2]->frame().minX() - 5);

    menu->setPageIndicesForTesting(1, 1);
    menu->moveSelectionIndicator(1);
    EXPECT_EQ(menu->menuItems()[1]->titleLabel->font(), selected);
}

TEST_F(FanrullPagingTest, WithOnePageEveryScrollIsABounce) {
    auto menu = channelMenu(1);
    // With a single page every offset, negative or past the end, leaves the page at 0. No scroll
    // is marked, and the bar does not move.
    for (const double x : {30.0, -30.0, 100.0}) {
        menu->controllerScrollView()->setContentOffset({x, 0});
        EXPECT_EQ(menu->currentPageIndex(), 0);
        EXPECT_FALSE(menu->didScrollAlready());
        EXPECT_EQ(menu->menuScrollView()->contentOffset(), (Point{0, 0}));
    }
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(FanrullPagingTest, TheTitleBarFollowsThePagesWhenItIsWiderThanTheView) {
    auto menu = build(6, {});  // six fixed tabs: 6 * 126 + 15 = 771 points of bar
    ASSERT_EQ(menu->menuScrollView()->contentSize().width, 771);
    menu->controllerScrollView()->setContentOffset({5 * 390, 0});
    // At the last page the bar scrolls to its end, 771 - 390 = 381. In between it moves in
    // proportion, 381 / (5 * 390) of the page offset, so page 1 puts it at 76.2.
    EXPECT_EQ(menu->menuScrollView()->contentOffset().x, 771 - 390);
    menu->controllerScrollView()->setContentOffset({390, 0});
    EXPECT_DOUBLE_EQ(menu->menuScrollView()->contentOffset().x, (771.0 - 390) / (5 * 390) * 390);
}

TEST_F(FanrullPagingTest, AMenuWhosePagesWereTakenAwayStaysQuietWhenItsMovementsEnd) {
    auto menu = channelMenu();
    tapTitle(*menu, 3);
    takeEvents();
    // Removing all pages during a tap's animation, or while a swipe settles, means no delegate
    // event follows. Later scrolls and moves produce none either.
    menu->removeAllPages();
    sim.advance(1);
    EXPECT_TRUE(takeEvents().empty());

    auto swiped = channelMenu();
    swiped->controllerScrollView()->playDrag(stepsTo(0, 300, 50), {0, 0});
    takeEvents();
    swiped->removeAllPages();
    sim.advance(1);
    EXPECT_TRUE(takeEvents().empty());
    swiped->controllerScrollView()->setContentOffset({100, 0});
    swiped->moveToPage(1, true);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(FanrullPagingTest, TheTapTimerEndsWithItsPageMenu) {
    auto menu = channelMenu();
    tapTitle(*menu, 2);
    // Held weakly so the test can tell whether the timer outlives the menu; if something still
    // holds it, it must be invalid.
    const std::weak_ptr<platform::Timer> timer = menu->tapTimer();
    menu->view()->removeFromSuperview();
    menu.reset();
    if (auto left = timer.lock()) {
        EXPECT_FALSE(left->isValid());
    }
    sim.advance(1);
    // The "will" events came with the tap; with the menu gone, no "did 2" follows.
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2"}));
}

TEST_F(FanrullPagingTest, SwipesCanBeSwitchedOffWhileTitleTapsGoOn) {
    auto menu = channelMenu();
    // With scrolling off, a drag does not move the pages, yet a title tap still moves them and is
    // reported.
    menu->enableScroll(false);
    menu->controllerScrollView()->playDrag(stepsTo(0, 250, 50), {0, 0});
    sim.advance(1);
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(takeEvents().empty());
    tapTitle(*menu, 1);
    sim.advance(0.5);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "did 1"}));
}

TEST_F(FanrullPagingTest, AfterARotationBackToPortraitTheBarIsLaidOutAgainAndTheNextScrollOnlyMovesTheUnderline) {
    measureTitles({});
    auto menu = build(3, {o::centerMenuItems{true}}, 414);
    menu->moveToPage(2, true);
    auto& application = platform::Application::shared();

    application.setStatusBarOrientationForTesting(platform::InterfaceOrientation::LandscapeLeft);
    menu->view()->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_FALSE(menu->currentOrientationIsPortrait());
    // In landscape the flag for a layout after rotation stays false.
    EXPECT_FALSE(menu->didLayoutSubviewsAfterRotation());

    // With the margin set to 0 and the underline moved back to x 0, the values checked next must
    // come from the portrait pass. That pass gives a margin of (414 - 393) / 2 = 10.5, the
    // underline at 2 * 111 + 3 * 15 + 10.5 = 277.5, and every page at x 2 * 414 below the 34-point
    // bar.
    menu->setStartingMenuMarginForTesting(0);
    menu->selectionIndicatorView()->setFrame({0, 31, 111, 3});
    application.setStatusBarOrientationForTesting(platform::InterfaceOrientation::Portrait);
    menu->view()->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_TRUE(menu->currentOrientationIsPortrait());
    EXPECT_TRUE(menu->didLayoutSubviewsAfterRotation());
    EXPECT_EQ(menu->startingMenuMargin(), 10.5);
    EXPECT_EQ(menu->selectionIndicatorView()->frame().minX(), 2 * 111 + 3 * 15 + 10.5);
    EXPECT_EQ(menu->menuItems()[1]->frame().minX(), 151.5);
    for (const auto& page : menu->controllerScrollView()->subviews()) {
        EXPECT_EQ(page->frame(), (Rect{2 * 414, 34, 414, 600 - 34}));
    }
    EXPECT_EQ(menu->controllerScrollView()->contentOffset(), (Point{2 * 414, 0}));

    // The next scroll event only moves the underline to the current page.
    menu->controllerScrollView()->setContentOffset({414, 0});
    // That scroll event clears the flag and changes nothing else: the page index stays 2 although
    // the offset now shows page 1.
    EXPECT_FALSE(menu->didLayoutSubviewsAfterRotation());
    EXPECT_EQ(menu->currentPageIndex(), 2);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2"})) << "only the programmatic move loaded pages";
}

TEST_F(FanrullPagingTest, ATitleTapEndsAfterTheDurationTheOptionsGive) {
    // A value of 200 makes the tap's report arrive between 0.199 s and 0.201 s, so the duration is
    // given in milliseconds.
    auto menu = build(3, {o::scrollAnimationDurationOnMenuItemTap{200}});
    tapTitle(*menu, 2);
    sim.advance(0.199);
    EXPECT_EQ(takeEvents(), (Events{"will 1", "will 2"}));
    sim.advance(0.002);
    EXPECT_EQ(takeEvents(), (Events{"did 2"}));
}

TEST_F(FanrullPagingTest, ScrollEventsWaitWhileTheStatusBarHasTurnedWithoutALayoutPass) {
    auto menu = build(3, {});
    platform::Application::shared().setStatusBarOrientationForTesting(platform::InterfaceOrientation::LandscapeRight);
    // While the status bar reports landscape and no layout pass has run, a scroll changes neither
    // the page nor the scroll flag. Once the bar is portrait again, the next scroll, to 400, picks
    // page 1.
    menu->controllerScrollView()->setContentOffset({390, 0});
    EXPECT_EQ(menu->currentPageIndex(), 0);
    EXPECT_FALSE(menu->didScrollAlready());
    platform::Application::shared().setStatusBarOrientationForTesting(platform::InterfaceOrientation::Portrait);
    menu->controllerScrollView()->setContentOffset({400, 0});
    EXPECT_EQ(menu->currentPageIndex(), 1);
}
