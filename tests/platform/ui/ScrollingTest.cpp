/*
 * Tests for scroll views, table views and collection views, run against a simulated clock and
 * simulated touches and wheel events. The Pager and List fixtures put a scroll view in a key
 * window and attach a ScrollRecorder delegate, which logs every reported offset and every
 * lifecycle callback in order. Each test sends input through the window (sendTouch, sendScroll) or
 * straight to the view (playDrag, scrollWheel, setContentOffset). It then advances the Simulation
 * clock and compares the final offset and the recorded offset and event sequences with expected
 * values. The Rows, Sponsors and Tiles data sources dequeue cells by the identifier registered
 * with registerCell, so the tests can count how many cells are made and how often they are reused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "UIPrinting.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using platform::CenteredFlowLayout;
using platform::CollectionView;
using platform::CollectionViewCell;
using platform::IndexPath;
using platform::Point;
using platform::Rect;
using platform::ScrollView;
using platform::Size;
using platform::TableView;
using platform::TableViewCell;
using platform::TouchPhase;
using platform::View;
using platform::Window;
using testing_support::Simulation;

namespace {

// Delegate that records each offset reported by scrollViewDidScroll and a name for each lifecycle
// callback in call order, so a test can check a whole sequence with one comparison;
// didEndDragging's decelerate flag is part of the recorded name.
struct ScrollRecorder : platform::ScrollViewDelegate {
    std::vector<Point> offsets;
    std::vector<std::string> events;
    void scrollViewDidScroll(ScrollView& s) override { offsets.push_back(s.contentOffset()); }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        events.push_back(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

// A 390-wide window holding a 390x400 scroll view at y 100 with three pages of content (1170 wide)
// and paging on, so the page offsets are 0, 390 and 780.
struct Pager {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 100, 390, 400});
    std::shared_ptr<ScrollRecorder> recorder = std::make_shared<ScrollRecorder>();
    Pager() {
        window->makeKeyAndVisible();
        window->addSubview(scroll);
        scroll->setContentSize({390 * 3, 400});
        scroll->setPagingEnabled(true);
        scroll->setDelegate(recorder);
    }
    // A horizontal drag of `dx` points in `moves` steps, `stepSeconds` apart on the clock.
    void drag(Simulation& sim, double dx, int moves, double stepSeconds) {
        // (300, 300) lies inside the scroll view's frame, which spans y 100 to 500, so the touches
        // land on it.
        const Point start{300, 300};
        window->sendTouch(TouchPhase::Began, start);
        for (int i = 1; i <= moves; ++i) {
            sim.advance(stepSeconds);
            // Step i is at dx*i/moves, so the finger moves evenly; for dx -250 in 10 moves that is
            // -25 points every stepSeconds.
            window->sendTouch(TouchPhase::Moved, {start.x + dx * i / moves, start.y});
        }
        // The touch ends exactly at the full dx, with no further move after the last step.
        window->sendTouch(TouchPhase::Ended, {start.x + dx, start.y});
    }
};

}  // namespace

// Checks that setting an unchanged offset makes no delegate call, and that inside View::animate
// the model offset and the delegate call change at once while the presentation still shows the old
// origin.
TEST(ScrollView, EveryOffsetChangeTellsTheDelegateAlsoInsideAnAnimationBlock) {
    Simulation sim;
    Pager p;
    p.scroll->setContentOffset({100, 0});
    p.scroll->setContentOffset({100, 0});  // no change, no call
    View::animate(0.3, [&] { p.scroll->setContentOffset({200, 0}); });
    EXPECT_EQ(p.scroll->contentOffset(), (Point{200, 0})) << "the model value changes at once";
    EXPECT_EQ(p.recorder->offsets, (std::vector<Point>{{100, 0}, {200, 0}}));
    // Sampled at the moment the animation starts, the presentation bounds still show the previous
    // offset of 100.
    EXPECT_EQ(p.scroll->presentationBounds(sim.clock().monotonicNow()).origin, (Point{100, 0}));
}

// An animated setContentOffset leaves the model offset where it was and moves it only as the clock
// advances, with each step reported to the delegate.
TEST(ScrollView, AnAnimatedOffsetStepsThroughIntermediateOffsetsOnTheClock) {
    Simulation sim;
    Pager p;
    p.scroll->setContentOffset({390, 0}, true);
    EXPECT_EQ(p.scroll->contentOffset(), (Point{0, 0}));
    sim.advance(ScrollView::kScrollAnimationDuration / 2);
    const double midway = p.scroll->contentOffset().x;
    EXPECT_GT(midway, 100);
    EXPECT_LT(midway, 290) << "half way in time is about half way on the curve";
    EXPECT_TRUE(p.scroll->isScrollAnimating());
    // The extra millisecond carries the clock just past the end of the animation, so the final
    // offset has been applied.
    sim.advance(ScrollView::kScrollAnimationDuration / 2 + 0.001);
    EXPECT_EQ(p.scroll->contentOffset(), (Point{390, 0}));
    // At least 17 callbacks, each strictly larger than the one before, show that the offset moves
    // forward in many steps and never jumps back.
    EXPECT_GE(p.recorder->offsets.size(), 17u);
    for (std::size_t i = 1; i < p.recorder->offsets.size(); ++i) {
        EXPECT_GT(p.recorder->offsets[i].x, p.recorder->offsets[i - 1].x);
    }
    EXPECT_EQ(p.recorder->events, std::vector<std::string>{"didEndScrollingAnimation"});

    // A new offset stops a running animation.
    p.recorder->events.clear();
    // Begins an animated scroll back to 0, then after 0.05 s replaces it with a plain set to 780.
    // The expected results are that 780 holds and that no didEndScrollingAnimation is recorded for
    // the interrupted animation.
    p.scroll->setContentOffset({0, 0}, true);
    sim.advance(0.05);
    p.scroll->setContentOffset({780, 0});
    sim.advance(1);
    EXPECT_EQ(p.scroll->contentOffset(), (Point{780, 0}));
    EXPECT_TRUE(p.recorder->events.empty());
}

// Page choice on release. Half a page is 195 points, so a slow -250 drag settles on 390 and a slow
// -150 drag returns to 0. A flick of -100 in 0.08 s goes on to the next page even though it
// covered only a quarter page. A flick towards the start from page 0 has no earlier page and stays
// at 0.
TEST(ScrollView, APagingDragSettlesOnTheNearestPageOrTheNextAfterAFlick) {
    struct Case {
        const char* name;
        double dx;
        int moves;
        double stepSeconds;
        double expectedOffset;
    };
    const std::vector<Case> cases = {
        {"slow drag past half a page", -250, 10, 0.1, 390},
        {"slow drag short of half a page", -150, 10, 0.1, 0},
        {"quick flick of a quarter page", -100, 4, 0.02, 390},
        {"flick towards the start stays at the edge", 100, 4, 0.02, 0},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        Simulation sim;
        Pager p;
        p.drag(sim, c.dx, c.moves, c.stepSeconds);
        sim.advance(1);
        EXPECT_EQ(p.scroll->contentOffset(), (Point{c.expectedOffset, 0}));
        ASSERT_FALSE(p.recorder->events.empty());
        EXPECT_EQ(p.recorder->events.front(), "willBeginDragging");
    }
    // A separate run records the full event order for a drag that settles on another page.
    Simulation sim;
    Pager p;
    p.drag(sim, -250, 10, 0.1);
    sim.advance(1);
    EXPECT_EQ(p.recorder->events,
              (std::vector<std::string>{"willBeginDragging", "didEndDragging(decelerate)", "didEndDecelerating"}));
}

// playDrag feeds offsets directly, followed by a release velocity. Past either end, a bouncing
// view moves at half pace, so -100 past 0 reaches -50 and 880, which is 100 past 780, reaches 830.
// A -3000 fling from 390 still goes one page only, to 780. Without bounce the offset stops at 0
// and no deceleration follows. With scrolling disabled the offset stays put and nothing is
// recorded.
TEST(ScrollView, APlayedDragSettlesBouncesAndRespectsScrollEnabled) {
    struct Case {
        const char* name;
        double startOffset;
        std::vector<double> offsets;
        double releaseVelocity;
        bool bounces;
        bool scrollEnabled;
        double deepestOffset;  // the offset the drag itself reached
        double restingOffset;
        std::vector<std::string> events;
    };
    // Event lists shared by the cases: settling after release, or ending with no deceleration.
    const std::vector<std::string> settles = {"willBeginDragging", "didEndDragging(decelerate)", "didEndDecelerating"};
    const std::vector<std::string> stays = {"willBeginDragging", "didEndDragging"};
    const std::vector<Case> cases = {
        {"past half a page", 0, {100, 200, 250}, 0, true, true, 250, 390, settles},
        {"short of half a page", 0, {100, 150}, 0, true, true, 150, 0, settles},
        {"a fling of a quarter page", 0, {100}, -1000, true, true, 100, 390, settles},
        {"a fling back from the middle page", 390, {300}, 1000, true, true, 300, 0, settles},
        {"a fling goes one page only", 390, {450, 500}, -3000, true, true, 500, 780, settles},
        {"before the first page, at half pace", 0, {-100}, 0, true, true, -50, 0, settles},
        {"past the last page, at half pace", 780, {880}, 0, true, true, 830, 780, settles},
        {"no bounce stops at the edge", 0, {-100}, 0, false, true, 0, 0, stays},
        {"scrolling disabled", 390, {500}, -1000, true, false, 390, 390, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        Pager p;
        p.scroll->setContentOffset({c.startOffset, 0});
        p.scroll->setBounces(c.bounces);
        p.scroll->setScrollEnabled(c.scrollEnabled);
        // Drops the offset reported by the starting setContentOffset, so only the drag and the
        // settle are counted below.
        p.recorder->offsets.clear();
        std::vector<Point> offsets;
        for (double x : c.offsets) offsets.push_back({x, 0});
        p.scroll->playDrag(offsets, {c.releaseVelocity, 0});
        EXPECT_EQ(p.scroll->contentOffset(), (Point{c.deepestOffset, 0}));
        sim.advance(1);
        EXPECT_EQ(p.scroll->contentOffset(), (Point{c.restingOffset, 0}));
        EXPECT_EQ(p.recorder->events, c.events);
        // Requiring at least five offsets strictly between the deepest and resting values shows
        // the settle is animated rather than a single jump.
        if (c.deepestOffset != c.restingOffset) {
            // Settling passes through offsets between the two, each told to the delegate.
            const auto& seen = p.recorder->offsets;
            const auto between = std::count_if(seen.begin(), seen.end(), [&](const Point& o) {
                return o.x > std::min(c.deepestOffset, c.restingOffset) &&
                       o.x < std::max(c.deepestOffset, c.restingOffset);
            });
            EXPECT_GE(between, 5);
        }
    }
}

// Five wheel deltas, each adding to the offset. Quick 40s reach 200 and fling on to 390; slow 10s
// reach 50 and return to 0; slow 50s reach 250 and settle at 390, with the 5-point vertical part
// dropped. Five -20s from the first page give -100 but move only -50 at half pace, then bounce
// back. A purely vertical wheel is refused and moves nothing.
TEST(ScrollView, AWheelDragsAlongItsAxisAndReleasesWhenItStops) {
    struct Case {
        const char* name;
        Point delta;  // sent five times
        double secondsApart;
        bool taken;
        double lastWheelOffset;
        double restingOffset;
    };
    const std::vector<Case> cases = {
        {"a quick sideways swipe flings to the next page", {40, 0}, 0.05, true, 200, 390},
        {"a slow one short of half a page comes back", {10, 0}, 0.1, true, 50, 0},
        {"a slow one past half a page settles there", {50, 5}, 0.1, true, 250, 390},
        {"backwards from the first page bounces back", {-20, 0}, 0.1, true, -50, 0},
        {"an upright wheel is not the pager's", {0, 40}, 0.05, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        Pager p;
        bool taken = true;
        for (int i = 0; i < 5; ++i) {
            if (i > 0) sim.advance(c.secondsApart);
            // The call comes before "&& taken" so every event is still sent after one is refused;
            // taken stays true only if all five were accepted.
            taken = p.window->sendScroll({200, 300}, c.delta) && taken;
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(p.scroll->contentOffset(), (Point{c.lastWheelOffset, 0}));
        // While the wheel is running, at most willBeginDragging has been reported; any end event
        // comes only after the wheel stops.
        EXPECT_TRUE(p.recorder->events.empty() || p.recorder->events == std::vector<std::string>{"willBeginDragging"});
        sim.advance(1);
        EXPECT_EQ(p.scroll->contentOffset(), (Point{c.restingOffset, 0}));
        // When the offset moved after the last wheel event, the settle must end with
        // didEndDecelerating.
        if (c.restingOffset != c.lastWheelOffset) {
            EXPECT_EQ(p.recorder->events.back(), "didEndDecelerating");
        }
    }

    // With scrolling disabled the pager takes nothing; an upright list inside it takes the upright wheel.
    Simulation sim;
    Pager p;
    // The list sits at the pager's content origin, which is window y 100 to 500, so (200, 300)
    // falls inside it; its content is only as wide as the list, so it can scroll vertically only.
    auto list = std::make_shared<ScrollView>(Rect{0, 0, 390, 400});
    list->setContentSize({390, 2000});
    p.scroll->addSubview(list);
    // The vertical wheel goes to the inner list, which accepts it and moves 30 down.
    EXPECT_TRUE(p.window->sendScroll({200, 300}, {0, 30}));
    EXPECT_EQ(list->contentOffset(), (Point{0, 30}));
    p.scroll->setScrollEnabled(false);
    // With the pager disabled, the horizontal wheel is refused overall: the pager ignores it and
    // the list has no horizontal room.
    EXPECT_FALSE(p.window->sendScroll({200, 300}, {30, 0}));
    EXPECT_EQ(p.scroll->contentOffset(), (Point{0, 0}));
}

// The first move is purely vertical, so the inner list takes the drag and keeps it even when the
// finger later drifts 5 points sideways. The list ends 100 down and the pager stays at 0.
TEST(ScrollView, AnInnerScrollViewKeepsTheDragAlongItsAxis) {
    Simulation sim;
    Pager p;
    auto list = std::make_shared<ScrollView>(Rect{0, 0, 390, 400});
    list->setContentSize({390, 2000});
    p.scroll->addSubview(list);
    p.window->sendTouch(TouchPhase::Began, {200, 300});
    p.window->sendTouch(TouchPhase::Moved, {200, 250});
    p.window->sendTouch(TouchPhase::Moved, {205, 200});
    p.window->sendTouch(TouchPhase::Ended, {205, 200});
    EXPECT_EQ(list->contentOffset(), (Point{0, 100}));
    EXPECT_EQ(p.scroll->contentOffset(), (Point{0, 0}));

    // Sideways, the pager takes it.
    p.window->sendTouch(TouchPhase::Began, {200, 300});
    // A purely sideways move of 50 points goes to the pager instead; the cancelled touch then ends
    // this gesture.
    p.window->sendTouch(TouchPhase::Moved, {150, 300});
    EXPECT_EQ(p.scroll->contentOffset(), (Point{50, 0}));
    p.window->sendTouch(TouchPhase::Cancelled, {150, 300});
}

namespace {

// A list 390 wide at the window's top, scrolled by the app or the wheel.
struct List {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 400});
    std::shared_ptr<ScrollRecorder> recorder = std::make_shared<ScrollRecorder>();
    // No content size is set here; each test sets the one it needs.
    List() {
        window->makeKeyAndVisible();
        window->addSubview(scroll);
        scroll->setDelegate(recorder);
    }
};

}  // namespace

// The largest offset on each axis is the content size minus the view size. Fewer items give
// 600-400=200; a taller view gives 1000-700=300; the turned case gives 300-250=50; content of 500
// in a 700 view gives 0; a wider pager gives 1170-500=670. An offset within the new range is left
// alone. The last case expects 900, already beyond the old end of 600, to stay where it is.
TEST(ScrollView, ContentThatShrinksOrAViewThatGrowsPullsTheOffsetBackToTheEndAndItScrollsAgain) {
    struct Case {
        const char* name;
        Size content;
        Point offset;
        Size newContent;
        Size newSize;
        Point expected;
        // The offset after a wheel of 100 points back towards the start, when one is taken.
        std::optional<Point> afterWheelBack;
    };
    const std::vector<Case> cases = {
        {"fewer items", {390, 2000}, {0, 1500}, {390, 600}, {390, 400}, {0, 200}, Point{0, 100}},
        {"the view grows taller", {390, 1000}, {0, 600}, {390, 1000}, {390, 700}, {0, 300}, Point{0, 200}},
        {"turned: wider and shorter, the content too", {390, 2000}, {0, 1600}, {844, 300}, {844, 250}, {0, 50},
         Point{0, 0}},
        {"everything fits now", {390, 2000}, {0, 1500}, {390, 500}, {390, 700}, {0, 0}, std::nullopt},
        {"a pager grown wider", {390 * 3, 400}, {780, 0}, {390 * 3, 400}, {500, 400}, {670, 0}, Point{570, 0}},
        {"the content grows: the offset stays", {390, 1000}, {0, 600}, {390, 1500}, {390, 400}, {0, 600},
         Point{0, 500}},
        {"the view shrinks: the offset stays", {390, 1000}, {0, 600}, {390, 1000}, {390, 300}, {0, 600},
         Point{0, 500}},
        {"an offset put past the end stays there", {390, 1000}, {0, 900}, {390, 800}, {390, 400}, {0, 900},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        List l;
        l.scroll->setContentSize(c.content);
        l.scroll->setContentOffset(c.offset);
        // Forgets the offset reported by the initial setContentOffset, so only moves caused by the
        // resize are checked.
        l.recorder->offsets.clear();
        // As a turn lays them out: the view takes its new size, then its content follows.
        l.scroll->setFrame({Point{0, 0}, c.newSize});
        l.scroll->setContentSize(c.newContent);
        EXPECT_EQ(l.scroll->contentOffset(), c.expected);
        if (c.expected != c.offset) {
            ASSERT_FALSE(l.recorder->offsets.empty());
            EXPECT_EQ(l.recorder->offsets.back(), c.expected) << "the delegate hears of the move";
        } else {
            EXPECT_TRUE(l.recorder->offsets.empty());
        }
        // Cases with nothing left to scroll skip the wheel check.
        if (!c.afterWheelBack) continue;
        // Scrolls horizontally for the horizontal content and vertically for the rest; for example
        // 200 minus 100 gives 100, while the turned case's 50 minus 100 comes to rest at 0.
        const Point back = c.offset.x > 0 ? Point{-100, 0} : Point{0, -100};
        EXPECT_TRUE(l.scroll->scrollWheel(back));
        sim.advance(1);
        EXPECT_EQ(l.scroll->contentOffset(), *c.afterWheelBack);
    }
}

// During a drag a content shrink does not clamp the offset; on release it settles at the new end.
// The finger moves up 100, so 1400 becomes 1500; afterwards the end is 600-400=200.
TEST(ScrollView, ADragKeepsItsOffsetThroughAShrinkAndAScrollOnItsWayPastTheNewEndStopsThere) {
    {
        SCOPED_TRACE("a drag");
        Simulation sim;
        List l;
        l.scroll->setContentSize({390, 2000});
        l.scroll->setContentOffset({0, 1400});
        l.window->sendTouch(TouchPhase::Began, {200, 300});
        l.window->sendTouch(TouchPhase::Moved, {200, 250});
        l.window->sendTouch(TouchPhase::Moved, {200, 200});
        ASSERT_TRUE(l.scroll->isDragging());
        EXPECT_EQ(l.scroll->contentOffset(), (Point{0, 1500}));
        l.scroll->setContentSize({390, 600});
        EXPECT_EQ(l.scroll->contentOffset(), (Point{0, 1500})) << "the content stays under the finger";
        l.window->sendTouch(TouchPhase::Ended, {200, 200});
        sim.advance(1);
        EXPECT_EQ(l.scroll->contentOffset(), (Point{0, 200})) << "released, it settles at the new end";
    }
    // Each case starts a motion that is running when the content shrinks, and names the one end
    // event the shrink must produce.
    struct Case {
        const char* name;
        std::function<void(List&)> start;
        std::string ended;
    };
    const std::vector<Case> cases = {
        {"an animated scroll", [](List& l) { l.scroll->setContentOffset({0, 1600}, true); },
         "didEndScrollingAnimation"},
        {"a flick coasting on", [](List& l) { l.scroll->playDrag({{0, 1300}}, {0, -2000}); }, "didEndDecelerating"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        List l;
        l.scroll->setContentSize({390, 2000});
        l.scroll->setContentOffset({0, 1200});
        c.start(l);
        // A third of the animation duration in, the motion is still running.
        sim.advance(ScrollView::kScrollAnimationDuration / 3);
        ASSERT_TRUE(l.scroll->isScrollAnimating() || l.scroll->isDecelerating());
        // Ensures the offset is beyond the new end of 200, so the shrink actually has to pull it
        // back.
        ASSERT_GT(l.scroll->contentOffset().y, 200);
        // Clears earlier events so only those caused by the shrink are compared.
        l.recorder->events.clear();
        // The shrink is expected to clamp the offset to 200, stop the motion and report its end
        // event once.
        l.scroll->setContentSize({390, 600});
        EXPECT_EQ(l.scroll->contentOffset(), (Point{0, 200}));
        EXPECT_FALSE(l.scroll->isScrollAnimating() || l.scroll->isDecelerating());
        EXPECT_EQ(l.recorder->events, std::vector<std::string>{c.ended});
        sim.advance(1);
        EXPECT_EQ(l.scroll->contentOffset(), (Point{0, 200})) << "the scroll does not carry on past the end";
    }
}

namespace {

// Cell that counts prepareForReuse calls and sizes itself by its text: 88 high for text longer
// than 10 characters, otherwise 44, keeping the offered width.
class NamedCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    int reuses = 0;
    std::string text;
    void prepareForReuse() override { ++reuses; }
    Size sizeThatFits(Size size) const override { return {size.width, text.size() > 10 ? 88.0 : 44.0}; }
};

// Table data source and delegate with one list of titles for every section; it records each
// displayed and each selected index path.
struct Rows : platform::TableViewDataSource, platform::TableViewDelegate {
    std::vector<std::string> titles;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> displayed;
    std::size_t numberOfRows(TableView&, std::size_t) override { return titles.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        // The static cast assumes the factory registered under "NewsCell" makes NamedCell cells,
        // as every registration in these tests does.
        auto cell = std::static_pointer_cast<NamedCell>(table.dequeueReusableCell("NewsCell", path));
        cell->text = titles[path.row()];
        return cell;
    }
    void willDisplayCell(TableView&, TableViewCell&, IndexPath path) override { displayed.push_back(path); }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

}  // namespace

// 50 rows of 44 points give 2200 of content. The 220-point view holds rows 0 to 4 exactly, with
// row 2 at 88. Scrolling to 880 shows rows 20 to 24 using the same five cells. Cutting to 3 rows
// (132 points) returns the offset to 0, and an unregistered identifier yields null with one log
// line.
TEST(TableView, OnlyRowsInViewHaveCellsAndCellsAreReused) {
    Simulation sim;
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 220});
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 50; ++i) rows->titles.push_back("rad " + std::to_string(i));
    int made = 0;
    table->registerCell("NewsCell", [&] {
        ++made;
        return std::make_shared<NamedCell>();
    });
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->layoutIfNeeded();

    EXPECT_EQ(table->contentSize(), (Size{320, 50 * 44}));
    EXPECT_EQ(table->visibleCells().size(), 5u) << "rows 0 to 4 meet the 220 points";
    EXPECT_TRUE(table->cellForRow(IndexPath::forRow(4)));
    EXPECT_FALSE(table->cellForRow(IndexPath::forRow(5)));
    EXPECT_EQ(table->cellForRow(IndexPath::forRow(2))->frame(), (Rect{0, 88, 320, 44}));

    // 44*20 puts row 20 at the top of the view.
    table->setContentOffset({0, 44 * 20});
    EXPECT_FALSE(table->cellForRow(IndexPath::forRow(0)));
    auto cell = std::static_pointer_cast<NamedCell>(table->cellForRow(IndexPath::forRow(20)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text, "rad 20");
    EXPECT_EQ(made, 5) << "scrolled rows reuse the cells that left";
    EXPECT_GE(cell->reuses, 1);
    EXPECT_EQ(rows->displayed.back(), IndexPath::forRow(24));

    rows->titles.resize(3);
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRows(0), 3u);
    EXPECT_EQ(table->contentOffset(), (Point{0, 0})) << "three rows fit: the offset comes back to the start";
    EXPECT_EQ(table->visibleCells().size(), 3u);

    testing_support::LogCapture log;
    EXPECT_EQ(table->dequeueReusableCell("HistoryCell", IndexPath::forRow(0)), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

// With automatic heights each row takes its cell's measured size: "kort" is 44 and the long title
// is 88, so row 1 spans 44 to 132 and row 2 starts at 132. The content totals 176 and the estimate
// of 60 is no longer used. The 1000-point view has all three rows in view.
TEST(TableView, AutomaticHeightsComeFromTheCellsOnceInView) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 1000});
    auto rows = std::make_shared<Rows>();
    rows->titles = {"kort", "en lang overskrift", "kort"};
    table->registerCell("NewsCell", [] { return std::make_shared<NamedCell>(); });
    table->setRowHeight(TableView::kAutomaticDimension);
    table->setEstimatedRowHeight(60);
    table->setDataSource(rows);
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(1)), (Rect{0, 44, 320, 88}));
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(2)), (Rect{0, 132, 320, 44}));
    EXPECT_EQ(table->contentSize().height, 176);
}

// The estimate of 10 would suggest 20 rows fit in 200 points. Measured at 88 each, rows 0 to 2
// (starting at 0, 88 and 176) meet the view, so only 3 cells are made.
TEST(TableView, RowsTallerThanTheEstimateMakeOnlyTheCellsThatShow) {
    // Measured one by one, a tall row pushes the rows below it out of view before they get a cell.
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 200});
    auto rows = std::make_shared<Rows>();
    rows->titles.assign(30, "en lang overskrift");
    int made = 0;
    table->registerCell("NewsCell", [&made] {
        ++made;
        return std::make_shared<NamedCell>();
    });
    table->setRowHeight(TableView::kAutomaticDimension);
    table->setEstimatedRowHeight(10);
    table->setDataSource(rows);
    table->layoutIfNeeded();
    EXPECT_EQ(made, 3) << "rows of 88 points in 200";
    EXPECT_EQ(table->visibleCells().size(), 3u);
    table->setContentOffset({0, 88 * 10});
    // After scrolling, at most one cell beyond the first three may be made; the rest must come
    // from reuse.
    EXPECT_LE(made, 4);
}

TEST(TableView, ATapSelectsTheRowButADragDoesNot) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto table = std::make_shared<TableView>(Rect{0, 100, 390, 600});
    window->addSubview(table);
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 40; ++i) rows->titles.push_back("rad " + std::to_string(i));
    table->registerCell("NewsCell", [] { return std::make_shared<NamedCell>(); });
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    sim.drain();

    // Window y 100+132+10 is content y 142, inside row 3 (132 to 176); the row is highlighted on
    // touch down and selected on touch up.
    window->sendTouch(TouchPhase::Began, {50, 100 + 44 * 3 + 10});
    EXPECT_TRUE(table->cellForRow(IndexPath::forRow(3))->isHighlighted());
    window->sendTouch(TouchPhase::Ended, {50, 100 + 44 * 3 + 10});
    EXPECT_EQ(rows->selected, std::vector<IndexPath>{IndexPath::forRow(3)});
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(3));
    EXPECT_TRUE(table->cellForRow(IndexPath::forRow(3))->isSelected());

    // The 100-point drag scrolls the table to an offset of 100 instead of selecting the row under
    // the finger.
    window->sendTouch(TouchPhase::Began, {50, 400});
    window->sendTouch(TouchPhase::Moved, {50, 350});
    window->sendTouch(TouchPhase::Moved, {50, 300});
    window->sendTouch(TouchPhase::Ended, {50, 300});
    EXPECT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(table->contentOffset().y, 100);

    table->deselectRow(IndexPath::forRow(3), true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

namespace {

// Collection data source and delegate that tags each cell with its item number and records
// selections.
struct Sponsors : platform::CollectionViewDataSource, platform::CollectionViewDelegate {
    std::size_t count = 0;
    std::vector<IndexPath> selected;
    std::size_t numberOfItems(CollectionView&, std::size_t) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath path) override {
        auto cell = cv.dequeueReusableCell("SponsorCell", path);
        cell->setTag(static_cast<int>(path.item));
        return cell;
    }
    void didSelectItem(CollectionView&, IndexPath path) override { selected.push_back(path); }
};

}  // namespace

// Centred flow lines with 35x17 items and 10-point gaps. One item in 200 starts at
// (200-35)/2=82.5. Two span 80 and start at 60, then 105. Five in 170: four use exactly 170, and
// the fifth is centred at (170-35)/2=67.5 on a second line at 17+10=27. No items give no frames.
TEST(CollectionView, TheCentringFlowLayoutCentresEachLine) {
    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->itemSize = {35, 17};
    layout->minimumInteritemSpacing = 10;
    layout->minimumLineSpacing = 10;
    struct Case {
        std::size_t items;
        double width;
        std::vector<Rect> expected;
    };
    const std::vector<Case> cases = {
        {1, 200, {{82.5, 0, 35, 17}}},
        {2, 200, {{60, 0, 35, 17}, {105, 0, 35, 17}}},
        // 4 fit in 170 points (35*4 + 30 = 170); the fifth goes to a centred second line.
        {5, 170, {{0, 0, 35, 17}, {45, 0, 35, 17}, {90, 0, 35, 17}, {135, 0, 35, 17}, {67.5, 27, 35, 17}}},
        {0, 200, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        // layout takes one item count per section and returns one frame list per section.
        const auto frames = layout->layout({c.items}, c.width);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], c.expected);
    }
}

// Three 65-point items span 215 with two 10-point gaps, so the line starts at (390-215)/2=87.5;
// after a reload with one item it starts at (390-65)/2=162.5, and no new cell is made.
TEST(CollectionView, DequeuesByReuseIdentifierReloadsAndSelects) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->itemSize = {65, 30};
    auto strip = std::make_shared<CollectionView>(Rect{0, 700, 390, 40}, layout);
    window->addSubview(strip);
    auto sponsors = std::make_shared<Sponsors>();
    sponsors->count = 3;
    int made = 0;
    strip->registerCell("SponsorCell", [&] {
        ++made;
        return std::make_shared<CollectionViewCell>();
    });
    strip->setDataSource(sponsors);
    strip->setCollectionDelegate(sponsors);
    sim.drain();

    ASSERT_EQ(strip->visibleCells().size(), 3u);
    EXPECT_EQ(strip->cellForItem(IndexPath::forItem(0))->frame(), (Rect{87.5, 0, 65, 30}));
    EXPECT_EQ(strip->cellForItem(IndexPath::forItem(2))->reuseIdentifier(), "SponsorCell");

    // A point in the middle of item 1's cell, converted for use as a window touch point.
    const Point second = strip->cellForItem(IndexPath::forItem(1))->convertTo(Point{30, 15}, nullptr);
    window->sendTouch(TouchPhase::Began, second);
    window->sendTouch(TouchPhase::Ended, second);
    EXPECT_EQ(sponsors->selected, std::vector<IndexPath>{IndexPath::forItem(1)});

    sponsors->count = 1;
    strip->reloadData();
    sim.drain();
    EXPECT_EQ(strip->visibleCells().size(), 1u);
    EXPECT_EQ(strip->cellForItem(IndexPath::forItem(0))->frame(), (Rect{162.5, 0, 65, 30}));
    EXPECT_EQ(made, 3) << "reloading reuses the cells";
}

namespace {

// Square tiles a quarter of the collection's width, as a grid of favourites sizes them.
struct Tiles : platform::CollectionViewDataSource, platform::CollectionViewDelegateFlowLayout {
    // Square tiles, each min(width/4, 150) on a side, with no spacing: 97.5 in a 390-wide view and
    // 150 in an 844-wide one, giving 5 to a line.
    std::size_t count = 0;
    std::size_t numberOfItems(CollectionView&, std::size_t) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, IndexPath path) override {
        return cv.dequeueReusableCell("Tile", path);
    }
    Size sizeForItem(CollectionView& cv, platform::CollectionViewFlowLayout&, IndexPath) override {
        const double side = std::min(cv.bounds().width() / 4, 150.0);
        return {side, side};
    }
    double minimumLineSpacing(CollectionView&, platform::CollectionViewFlowLayout&, std::size_t) override { return 0; }
    double minimumInteritemSpacing(CollectionView&, platform::CollectionViewFlowLayout&, std::size_t) override {
        return 0;
    }
};

// The top and the foot of what the visible cells cover, which must be the whole height of the view.
std::pair<double, double> coveredRows(const std::vector<std::shared_ptr<View>>& cells) {
    // Starts from extreme values so the first frame sets both ends; an empty list returns them
    // unchanged.
    double top = 1e9, foot = -1e9;
    for (const auto& cell : cells) {
        top = std::min(top, cell->frame().minY());
        foot = std::max(foot, cell->frame().maxY());
    }
    return {top, foot};
}

}  // namespace

// Upright, 40 tiles in 10 lines of 97.5 give 975, whose end offset is 975-600=375. Turned, 8 lines
// of 150 give 1200, so 375 is still valid. Ten tiles make exactly 300, forcing the offset back to
// 0. Later, 25 tiles make 5 lines (750) with an end of 450, so an offset of 900 comes back to 450.
// A wheel of -300 then brings it to 150.
TEST(CollectionView, TurnedOnItsSideWithShorterContentItShowsItsLastLinesAndScrollsAgain) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto grid = std::make_shared<CollectionView>(Rect{0, 100, 390, 600});
    window->addSubview(grid);
    auto tiles = std::make_shared<Tiles>();
    tiles->count = 40;
    grid->registerCell("Tile", [] { return std::make_shared<CollectionViewCell>(); });
    grid->setDataSource(tiles);
    grid->setCollectionDelegate(tiles);
    sim.drain();
    // Upright: 4 tiles of 97.5 a line, 10 lines; scrolled to the foot.
    ASSERT_EQ(grid->contentSize().height, 975);
    grid->setContentOffset({0, 375});
    sim.drain();

    // On its side: 844 wide and 300 high, tiles of 150, 5 a line, 8 lines.
    grid->setFrame({0, 50, 844, 300});
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->contentSize().height, 1200);
    EXPECT_EQ(grid->contentOffset(), (Point{0, 375})) << "still within the longer content";
    tiles->count = 10;  // fewer now: two lines, exactly the height of the view
    grid->reloadData();
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->contentSize().height, 300);
    EXPECT_EQ(grid->contentOffset(), (Point{0, 0}));
    std::vector<std::shared_ptr<View>> cells;
    for (const auto& cell : grid->visibleCells()) cells.push_back(cell);
    EXPECT_EQ(cells.size(), 10u);
    EXPECT_EQ(coveredRows(cells), (std::pair<double, double>{0, 300}));

    // Five lines of tiles in 300 points: the offset left at the old end comes back to the new one.
    tiles->count = 40;
    grid->reloadData();
    grid->layoutIfNeeded();
    grid->setContentOffset({0, 900});
    tiles->count = 25;
    grid->reloadData();
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->contentOffset(), (Point{0, 450}));
    cells.clear();
    for (const auto& cell : grid->visibleCells()) cells.push_back(cell);
    EXPECT_EQ(coveredRows(cells), (std::pair<double, double>{450, 750}));
    EXPECT_TRUE(window->sendScroll({200, 200}, {0, -300}));
    sim.advance(1);
    EXPECT_EQ(grid->contentOffset(), (Point{0, 150}));
}

// 20 rows of 44 give 880, and 880-300 puts the 300-high table at its foot. Grown to 700 high, the
// end becomes 880-700=180. Row 4, starting at 176, is the first visible, and row 19's foot at 880
// meets the view's foot at 180+700.
TEST(TableView, GrownTallerAtTheFootItShowsTheRowsAboveAndTheLastRowAtItsFoot) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 844, 390});
    window->makeKeyAndVisible();
    auto table = std::make_shared<TableView>(Rect{0, 50, 844, 300});
    window->addSubview(table);
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 20; ++i) rows->titles.push_back("sted " + std::to_string(i));
    table->registerCell("NewsCell", [] { return std::make_shared<NamedCell>(); });
    table->setDataSource(rows);
    sim.drain();
    table->setContentOffset({0, 20 * 44 - 300});

    // Turned upright: the table is 700 high, the rows 880.
    table->setFrame({0, 50, 390, 700});
    table->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset(), (Point{0, 180}));
    std::vector<std::shared_ptr<View>> cells;
    for (const auto& cell : table->visibleCells()) cells.push_back(cell);
    EXPECT_EQ(coveredRows(cells), (std::pair<double, double>{176, 880}));
    ASSERT_TRUE(table->cellForRow(IndexPath::forRow(19)));
    EXPECT_EQ(table->cellForRow(IndexPath::forRow(19))->frame().maxY(), table->contentOffset().y + 700);
}
