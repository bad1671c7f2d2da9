// How a page menu builds its title bar: tab frames, the bar's content, the underline, and the options.

#include <gtest/gtest.h>

#include "FanrullTesting.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

using fanrull_testing::FanrullTest;
using platform::Rect;
using platform::Size;
using vemora::Fanrull;
using vemora::FanrullOption;
using vemora::MenuItemView;
namespace o = vemora::fanrull_option;

namespace {

// One layout case. A view width, a page count, options and title widths go in. Expected out are
// the tab frames (each at y 0 and 34 high), the bar's content size, the underline frame and the
// starting menu margin.
struct GeometryCase {
    const char* name;
    double viewWidth;
    int pages;
    std::vector<FanrullOption> options;
    // Title widths keyed by title text, handed to measureTitles before the build. The fixed-width
    // and segmented cases leave the map empty.
    std::map<std::string, double> measured;
    // Each tab's x and width.
    std::vector<std::pair<double, double>> tabs;
    Size content;
    Rect indicator;
    double startingMenuMargin;
};

}  // namespace

TEST_F(FanrullTest, BuildsItsTabsBarAndUnderlineByMode) {
    // Fixed tabs are 111 wide with 15-point gaps: x is 15, 141 and 267, and the content is 3 * 111
    // + 4 * 15 = 393. Centring in 414 adds half the spare width, (414 - 393) / 2 = 10.5, giving
    // 25.5; at 375 the content is wider than the view, so nothing shifts. Segmented tabs split 320
    // into 4 * 80 with no gaps. Measured titles keep their widths, so the second tab sits at 15 +
    // 40 + 15 = 70 and the content is 145. Centred in 390 that becomes (390 - 145) / 2 + 15 =
    // 137.5, but 270 points in a 200-point view stay at the margin.
    const std::vector<GeometryCase> cases = {
        {"fixed widths", 390, 3, {}, {}, {{15, 111}, {141, 111}, {267, 111}}, {393, 34}, {15, 31, 111, 3}, 0},
        {"fixed widths centred in 414",
         414,
         3,
         {o::centerMenuItems{true}},
         {},
         {{25.5, 111}, {151.5, 111}, {277.5, 111}},
         {393, 34},
         {25.5, 31, 111, 3},
         10.5},
        {"fixed widths centred in 375, too narrow to centre",
         375,
         3,
         {o::centerMenuItems{true}},
         {},
         {{15, 111}, {141, 111}, {267, 111}},
         {393, 34},
         {15, 31, 111, 3},
         0},
        {"segmented",
         320,
         4,
         {o::useMenuLikeSegmentedControl{true}},
         {},
         {{0, 80}, {80, 80}, {160, 80}, {240, 80}},
         {320, 34},
         {0, 31, 80, 3},
         0},
        {"title widths",
         390,
         2,
         {o::menuItemWidthBasedOnTitleTextWidth{true}},
         {{"P0", 40}, {"P1", 60}},
         {{15, 40}, {70, 60}},
         {145, 34},
         {15, 31, 40, 3},
         0},
        {"title widths with the wider underline",
         390,
         2,
         {o::menuItemWidthBasedOnTitleTextWidth{true}, o::menuItemHasWiderUnderline{true}},
         {{"P0", 40}, {"P1", 60}},
         {{15, 45}, {70, 65}},
         {165, 34},
         // Widened from the first frame as every later move widens it: 5 points to the left, 15 wider.
         {10, 31, 55, 3},
         0},
        {"title widths centred in a view wider than the titles",
         390,
         2,
         {o::menuItemWidthBasedOnTitleTextWidth{true}, o::centerMenuItems{true}},
         {{"P0", 40}, {"P1", 60}},
         {{137.5, 40}, {192.5, 60}},
         {145, 34},
         {137.5, 31, 40, 3},
         0},
        {"title widths centred, wider together than the view: under the first title at the margin",
         200,
         3,
         {o::menuItemWidthBasedOnTitleTextWidth{true}, o::centerMenuItems{true}},
         {{"P0", 60}, {"P1", 70}, {"P2", 80}},
         {{15, 60}, {90, 70}, {175, 80}},
         {270, 34},
         {15, 31, 60, 3},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed before each build, so the measured cases get these widths during construction.
        measureTitles(c.measured);
        auto menu = build(c.pages, c.options, c.viewWidth);
        // Stops this case before indexing tabs that are not there.
        ASSERT_EQ(menu->menuItems().size(), c.tabs.size());
        for (std::size_t i = 0; i < c.tabs.size(); ++i) {
            EXPECT_EQ(menu->menuItems()[i]->frame(), (Rect{c.tabs[i].first, 0, c.tabs[i].second, 34})) << "tab " << i;
        }
        EXPECT_EQ(menu->menuScrollView()->contentSize(), c.content);
        // The underline is 3 points high at y 31, so it sits on the bottom edge of the 34-point
        // bar.
        EXPECT_EQ(menu->selectionIndicatorView()->frame(), c.indicator);
        EXPECT_EQ(menu->startingMenuMargin(), c.startingMenuMargin);
        EXPECT_EQ(menu->selectionIndicatorView()->superview(), menu->menuScrollView()) << "the underline is on the bar";
        EXPECT_FALSE(menu->menuScrollView()->isHidden());
        EXPECT_EQ(menu->selectionIndicatorView()->backgroundColor(), platform::Color::white());
        // The first page is loaded, no other; the bar stands over the paged area at its height.
        EXPECT_EQ(record->loaded, (std::set<int>{0}));
        // The bar and the paged area both start at the view's origin. The paged content is one
        // view width per page and 600 - 34 = 566 high: the view's height less the bar's.
        EXPECT_EQ(menu->menuScrollView()->frame(), (Rect{0, 0, c.viewWidth, 34}));
        EXPECT_EQ(menu->controllerScrollView()->frame(), (Rect{0, 0, c.viewWidth, 600}));
        EXPECT_EQ(menu->controllerScrollView()->contentSize(), (Size{c.viewWidth * c.pages, 600 - 34}));
        // Detaching the view and clearing the record keep one case's menu and loads out of the
        // next case.
        menu->view()->removeFromSuperview();
        record->loaded.clear();
    }
}

TEST_F(FanrullTest, SegmentedTabsShowSeparatorsBetweenThemAndTheBarDoesNotScroll) {
    auto menu = build(4, {o::useMenuLikeSegmentedControl{true}}, 320);
    // Segmented tabs have no margin, and the bar cannot scroll because they fill the view.
    EXPECT_EQ(menu->menuMargin(), 0);
    EXPECT_FALSE(menu->menuScrollView()->isScrollEnabled());
    // Every tab except the last shows its separator, so with four tabs only index 3 hides it.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(menu->menuItems()[i]->menuItemSeparator->isHidden(), i == 3) << i;
}

TEST_F(FanrullTest, TitleWidthsAreKeptAndTheLastIsLeftInTheTabWidth) {
    measureTitles({{"P0", 40}, {"P1", 60}});
    auto menu = build(2, {o::menuItemWidthBasedOnTitleTextWidth{true}});
    // Each tab keeps its own measured width. menuItemWidth holds the last one, 60, and the total
    // 40 + 60 = 100 counts no margins.
    EXPECT_EQ(menu->menuItemWidths(), (std::vector<double>{40, 60}));
    EXPECT_EQ(menu->menuItemWidth(), 60);
    EXPECT_EQ(menu->totalMenuItemWidthIfDifferentWidths(), 100);
}

// Uses the real text engine, so the menu's own measurement of "P0" must equal the one taken here:
// 15-point system font, a 1000 by 1000 box, no line limit, word wrapping.
TEST_F(FanrullTest, ATitleIsMeasuredWithTheTextEngineInALargeBox) {
    platform::PangoTextMeasurer::installAsCurrent();
    auto menu = build(1, {o::menuItemWidthBasedOnTitleTextWidth{true}});
    const double width = platform::PangoTextMeasurer()
                             .measure(platform::AttributedText("P0"), platform::Font::system(15), {1000, 1000}, 0,
                                      platform::LineBreakMode::WordWrapping)
                             .width;
    // Only a plausible range is checked, because the exact width comes from the text engine.
    EXPECT_GT(width, 10);
    EXPECT_LT(width, 40);
    EXPECT_EQ(menu->menuItemWidths(), (std::vector<double>{width}));
    EXPECT_EQ(menu->menuItems()[0]->frame().width(), width);
}

TEST_F(FanrullTest, UntitledPagesAreNumberedAndTheFirstTabIsSelected) {
    // With false as the last build argument the pages have no titles, and the tabs are numbered
    // from one.
    auto menu = build(3, {}, 390, false);
    std::vector<std::string> titles;
    for (const auto& item : menu->menuItems()) titles.push_back(item->titleLabel->text());
    EXPECT_EQ(titles, (std::vector<std::string>{"Menu 1", "Menu 2", "Menu 3"}));
    // At the start only the first tab uses the selected colour; the others are kLightGray, and the
    // titles are centred.
    EXPECT_EQ(menu->menuItems()[0]->titleLabel->textColor(), menu->selectedMenuItemLabelColor());
    EXPECT_EQ(menu->menuItems()[1]->titleLabel->textColor(), Fanrull::kLightGray);
    EXPECT_EQ(menu->menuItems()[1]->titleLabel->textAlignment(), platform::TextAlignment::Center);
}

TEST_F(FanrullTest, TheLaterOfTwoEqualOptionsWinsAndAHiddenBarOverridesHeightAndHairline) {
    // Of two menuMargin options the later one, 30, is kept.
    auto later = build(2, {o::menuMargin{20}, o::menuMargin{30}});
    EXPECT_EQ(later->menuMargin(), 30);
    EXPECT_EQ(later->view()->subviews().size(), 3u) << "the paged area, the bar and the hairline";
    const auto hairline = later->view()->subviews()[2];
    // The hairline is the third subview: a 0.5-point line across all 390 points at the bar's
    // bottom edge, y 34.
    EXPECT_EQ(hairline->frame(), (Rect{0, 34, 390, 0.5}));

    // hideTopMenuBar wins in either order. It forces a height of 0 and turns the hairline off even
    // when menuHeight and addBottomMenuHairline come after it.
    for (const auto& options : std::vector<std::vector<FanrullOption>>{
             {o::hideTopMenuBar{true}, o::menuHeight{50}, o::addBottomMenuHairline{true}},
             {o::menuHeight{50}, o::addBottomMenuHairline{true}, o::hideTopMenuBar{true}}}) {
        auto hidden = build(2, options);
        EXPECT_TRUE(hidden->menuScrollView()->isHidden()) << "neither titles nor underline drawn";
        EXPECT_EQ(hidden->menuHeight(), 0);
        EXPECT_FALSE(hidden->addBottomMenuHairline());
        EXPECT_EQ(hidden->view()->subviews().size(), 2u) << "no hairline";
        EXPECT_EQ(hidden->menuScrollView()->frame().height(), 0);
    }

    // Without a list nothing is applied, not even the hidden bar's rule.
    auto plain = Fanrull::make(testing_support::screenServices()->application(), {}, {0, 0, 390, 600}, std::optional<std::vector<FanrullOption>>{});
    // So the defaults stay: a 34-point bar with a hairline.
    EXPECT_EQ(plain->menuHeight(), 34);
    EXPECT_TRUE(plain->addBottomMenuHairline());
}

TEST_F(FanrullTest, TheDictionaryInitialiserBuildsNoInterface) {
    auto page = std::make_shared<fanrull_testing::Page>(0, record);
    // Built from a dictionary instead of an option list, the menu keeps its frame and its page. It
    // creates no tabs or subviews and loads no page.
    auto menu = Fanrull::make(testing_support::screenServices()->application(), {page}, {0, 0, 300, 500}, std::optional<platform::Dictionary>{platform::Dictionary{}});
    EXPECT_EQ(menu->view()->frame(), (Rect{0, 0, 300, 500}));
    EXPECT_EQ(menu->controllerArray().size(), 1u);
    EXPECT_TRUE(menu->menuItems().empty());
    EXPECT_TRUE(menu->view()->subviews().empty());
    EXPECT_TRUE(record->loaded.empty());
}

TEST(MenuItemView, BuildsItsLabelAndASeparatorCentredOnTheRightEdge) {
    MenuItemView item(Rect{0, 0, 111, 34});
    // Before setUpMenuItemView there is neither label nor separator, and setTitleText then changes
    // nothing, without failing.
    EXPECT_FALSE(item.titleLabel);
    EXPECT_FALSE(item.menuItemSeparator);
    item.setTitleText("ignored without a label");

    item.setUpMenuItemView(111, 34, 3, 0.2, 0.5, true, platform::Color::black());
    ASSERT_TRUE(item.titleLabel && item.menuItemSeparator);
    // The 0.5-point separator is centred on the right edge, at x = 111 - 0.5 / 2 = 110.75. Its
    // corner radius is half its width, and it starts hidden.
    EXPECT_EQ(item.menuItemSeparator->frame(), (Rect{110.75, 13, 0.5, 6}));
    EXPECT_TRUE(item.menuItemSeparator->isHidden());
    EXPECT_EQ(item.menuItemSeparator->layer().cornerRadius(), 0.25);
    EXPECT_EQ(item.subviews(), (std::vector<std::shared_ptr<platform::View>>{item.menuItemSeparator, item.titleLabel}))
        << "the label lies above the separator";

    item.setTitleText("Nyheter");
    EXPECT_EQ(item.titleLabel->text(), "Nyheter");
    // numberOfLines 0 lets the title wrap to any number of lines, and the label's frame is sized
    // to fit the text.
    EXPECT_EQ(item.titleLabel->numberOfLines(), 0);
    EXPECT_EQ(item.titleLabel->frame().size, item.titleLabel->sizeThatFits(item.titleLabel->frame().size));
}

TEST_F(FanrullTest, WithoutPagesThereAreNoTabsAndNothingToTapOrScroll) {
    // In every mode a menu with no pages ignores taps, scrolls and a move to page 0. The page
    // stays 0, no tap timer starts and the delegate hears nothing.
    for (const auto& options : std::vector<std::vector<FanrullOption>>{
             {}, {o::useMenuLikeSegmentedControl{true}}, {o::menuItemWidthBasedOnTitleTextWidth{true}},
             {o::menuItemWidthBasedOnTitleTextWidth{true}, o::centerMenuItems{true}}}) {
        auto menu = build(0, options);
        EXPECT_TRUE(menu->menuItems().empty());
        // The default mode's underline width is not checked.
        if (!options.empty()) {
            EXPECT_EQ(menu->selectionIndicatorView()->frame().width(), 0);
        }
        window->sendTouch(platform::TouchPhase::Began, {30, 10});
        window->sendTouch(platform::TouchPhase::Ended, {30, 10});
        menu->controllerScrollView()->setContentOffset({100, 0});
        menu->moveToPage(0, true);
        sim.advance(1);
        EXPECT_EQ(menu->currentPageIndex(), 0);
        EXPECT_FALSE(menu->tapTimer());
        EXPECT_TRUE(delegate->events.empty());
        menu->view()->removeFromSuperview();
    }
}

TEST_F(FanrullTest, ALayoutPassDoesNothingUnlessTheDeviceStandsUpright) {
    auto menu = build(3, {});
    // FaceUp and PortraitUpsideDown are both not upright, so a layout pass leaves the 10 by 10
    // content size alone. Clearing the override lets the pass restore 390 * 3 by 600 - 34.
    for (const auto orientation : {platform::DeviceOrientation::FaceUp, platform::DeviceOrientation::PortraitUpsideDown}) {
        platform::Device::setOrientationForTesting(orientation);
        menu->controllerScrollView()->setContentSize({10, 10});
        menu->view()->setNeedsLayout();
        window->layoutIfNeeded();
        EXPECT_EQ(menu->controllerScrollView()->contentSize(), (Size{10, 10}));
    }
    platform::Device::setOrientationForTesting(std::nullopt);
    menu->view()->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(menu->controllerScrollView()->contentSize(), (Size{390 * 3, 600 - 34}));
}
