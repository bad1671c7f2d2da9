/*
 * Tests hit testing, gesture recognisers and the window's touch routing through one entry point,
 * Window::sendTouch. The Screen fixture puts a content view at window y 100, so a content-local
 * point is the window point minus 100 in y. The cases cover which view a point hits, a widened
 * inside test, tap, pan and swipe recognisers, delegate gates, buttons keeping their taps from
 * recognisers above them, and the handler for touches that no view takes. The simulated clock lets
 * the pan test measure velocity over fixed steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UIPrinting.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using platform::Button;
using platform::ControlEvent;
using platform::GestureRecognizer;
using platform::PanGestureRecognizer;
using platform::Point;
using platform::Rect;
using platform::TapGestureRecognizer;
using platform::TouchPhase;
using platform::View;
using platform::Window;
using testing_support::Simulation;

namespace {

struct Screen {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<View> content = std::make_shared<View>(Rect{0, 100, 390, 400});
    Screen() {
        window->makeKeyAndVisible();
        window->addSubview(content);
    }
    // Begins and ends at the same point with no Moved, so the touch never wanders.
    void tap(Point p) {
        window->sendTouch(TouchPhase::Began, p);
        window->sendTouch(TouchPhase::Ended, p);
    }
};

// A target the size of its icon that takes touches 20 points around it.
class WideTargetButton : public Button {
public:
    // insetBy(-20, -20) grows the bounds by 20 on each side, so a 30-point button answers from -20
    // to 50 in its own coordinates.
    bool pointInside(Point p) const override { return bounds().insetBy(-20, -20).contains(p); }
};

class Delegate : public platform::GestureRecognizerDelegate {
public:
    // These flags are read on each call, so a test can change the answer between taps.
    bool receive = true;
    bool begin = true;
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const platform::Touch&) override { return receive; }
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
};

}  // namespace

TEST(HitTest, PicksTheTopmostVisibleInteractiveViewUnderThePoint) {
    Screen s;
    auto below = std::make_shared<View>(Rect{10, 10, 100, 100});
    auto above = std::make_shared<View>(Rect{50, 50, 100, 100});
    auto label = std::make_shared<platform::Label>(Rect{200, 10, 50, 50});
    s.content->addSubview(below);
    s.content->addSubview(above);
    s.content->addSubview(label);
    struct Case {
        const char* name;
        Point windowPoint;
        View* expected;
    };
    // In content coordinates, (60, 60) lies in both below (10 to 110) and above (50 to 150). (150,
    // 150) is on above's far corner, and a frame's right and bottom edges do not count as inside.
    // Window y 20 lies above the content, which starts at 100.
    const std::vector<Case> cases = {
        {"overlap goes to the view added last", {60, 160}, above.get()},
        {"only the lower view", {20, 120}, below.get()},
        {"a label takes no touches by default", {210, 120}, s.content.get()},
        {"the right and bottom edges are outside", {150, 250}, s.content.get()},
        {"outside the content", {20, 20}, s.window.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.window->hitTest(c.windowPoint).get(), c.expected);
    }
    // Each step removes one more candidate: a hidden view, a view with alpha 0, and then a content
    // view with interaction off, which takes its subviews out with it.
    above->setHidden(true);
    EXPECT_EQ(s.window->hitTest({60, 160}).get(), below.get());
    below->setAlpha(0);
    EXPECT_EQ(s.window->hitTest({60, 160}).get(), s.content.get());
    s.content->setUserInteractionEnabled(false);
    EXPECT_EQ(s.window->hitTest({60, 160}).get(), s.window.get()) << "subviews go with their superview";
}

TEST(HitTest, AnInsideTestOverrideWidensTheTargetBy20Points) {
    Screen s;
    auto button = std::make_shared<WideTargetButton>();
    button->setFrame({100, 100, 30, 30});
    s.content->addSubview(button);
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](platform::Control&) { ++taps; });
    struct Case {
        Point windowPoint;  // the button spans x 100..130, y 200..230 in the window
        bool hits;
    };
    // (81, 181) is 19 points beyond the top-left corner and (149.9, 249.9) is just short of 150,
    // 250. (79, 215) is 21 points to the left and (115, 251) is 21 points below.
    const std::vector<Case> cases = {
        {{115, 215}, true}, {{81, 181}, true}, {{149.9, 249.9}, true}, {{79, 215}, false}, {{115, 251}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.windowPoint));
        EXPECT_EQ(s.window->hitTest(c.windowPoint) == button, c.hits);
    }
    // (85, 190) lies outside the frame but within the margin, so TouchUpInside also uses the
    // widened inside test.
    s.tap({85, 190});
    EXPECT_EQ(taps, 1);
}

TEST(TapGestureRecognizer, FiresThroughTheTouchEntryPointWithItsLocation) {
    Screen s;
    auto tappable = std::make_shared<View>(Rect{20, 20, 100, 50});
    s.content->addSubview(tappable);
    auto tap = std::make_shared<TapGestureRecognizer>();
    auto second = std::make_shared<TapGestureRecognizer>();
    std::vector<Point> locations;
    int secondFired = 0;
    tap->addAction([&](GestureRecognizer& r) {
        EXPECT_EQ(r.state(), GestureRecognizer::State::Ended);
        locations.push_back(r.location(tappable.get()));
    });
    second->addAction([&](GestureRecognizer&) { ++secondFired; });
    tappable->addGestureRecognizer(tap);
    tappable->addGestureRecognizer(second);

    // tappable starts at window (20, 120), so the tap at (30, 130) is (10, 10) in its own
    // coordinates.
    s.tap({30, 130});
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0], (Point{10, 10}));
    EXPECT_EQ(secondFired, 1) << "several recognisers on one view each fire";
    // After the action the recogniser is back in Possible, ready for a new touch.
    EXPECT_EQ(tap->state(), GestureRecognizer::State::Possible) << "ready for the next touch";

    // A touch that wanders off is no tap; nor is one outside the view.
    s.window->sendTouch(TouchPhase::Began, {30, 130});
    s.window->sendTouch(TouchPhase::Moved, {60, 130});
    s.window->sendTouch(TouchPhase::Ended, {60, 130});
    // In content coordinates this is (300, 200), outside tappable, which spans 20 to 120 by 20 to
    // 70.
    s.tap({300, 300});
    EXPECT_EQ(locations.size(), 1u);

    // A subview's touch reaches the recogniser of the view above it.
    auto inner = std::make_shared<View>(Rect{0, 0, 10, 10});
    // inner covers window 20 to 30 by 120 to 130, so (22, 122) hits inner, while the recogniser
    // belongs to tappable.
    tappable->addSubview(inner);
    s.tap({22, 122});
    EXPECT_EQ(locations.size(), 2u);
}

TEST(TapGestureRecognizer, TheDelegateCanKeepTheTouchOrTheBeginningAway) {
    Screen s;
    auto tap = std::make_shared<TapGestureRecognizer>();
    auto delegate = std::make_shared<Delegate>();
    int fired = 0;
    tap->addAction([&](GestureRecognizer&) { ++fired; });
    tap->setDelegate(delegate);
    s.content->addGestureRecognizer(tap);

    // With receive false the recogniser never sees the touch; with begin false it sees it but is
    // not allowed to begin. Both taps must fire nothing.
    delegate->receive = false;
    s.tap({10, 110});
    delegate->receive = true;
    delegate->begin = false;
    s.tap({10, 110});
    EXPECT_EQ(fired, 0);
    delegate->begin = true;
    s.tap({10, 110});
    EXPECT_EQ(fired, 1);

    // A delegate that is gone answers yes.
    delegate.reset();
    // The test no longer holds the delegate, and the expected firing shows that the recogniser
    // lets the tap through without one.
    s.tap({10, 110});
    EXPECT_EQ(fired, 2);
}

TEST(TapGestureRecognizer, AButtonKeepsItsTapFromTheRecognisersAboveIt) {
    Screen s;
    auto button = std::make_shared<Button>();
    button->setFrame({10, 10, 60, 40});
    s.content->addSubview(button);
    int buttonTaps = 0;
    int contentTaps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](platform::Control&) { ++buttonTaps; });
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([&](GestureRecognizer&) { ++contentTaps; });
    s.content->addGestureRecognizer(tap);

    // (20, 120) is content (20, 20), inside the button; (200, 300) is content (200, 200), outside
    // it.
    s.tap({20, 120});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(contentTaps, 0);
    s.tap({200, 300});
    EXPECT_EQ(contentTaps, 1);

    // A disabled button passes the tap on.
    button->setEnabled(false);
    s.tap({20, 120});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(contentTaps, 2);
}

TEST(PanGestureRecognizer, BeginsAfterTenPointsReportsEveryMoveAndCancelsTheControlsTouch) {
    Simulation sim;
    Screen s;
    auto button = std::make_shared<Button>();
    // The button covers the whole content view, so every touch in this test starts on the button
    // and highlights it.
    button->setFrame({0, 0, 390, 400});
    s.content->addSubview(button);
    int buttonTaps = 0;
    int cancels = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](platform::Control&) { ++buttonTaps; });
    button->addAction(ControlEvent::TouchCancel, [&](platform::Control&) { ++cancels; });
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<std::string> states;
    std::vector<Point> translations;
    pan->addAction([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        states.push_back(r.state() == GestureRecognizer::State::Began     ? "began"
                         : r.state() == GestureRecognizer::State::Changed ? "changed"
                         : r.state() == GestureRecognizer::State::Ended   ? "ended"
                                                                          : "other");
        translations.push_back(p.translation(s.content.get()));
    });
    s.content->addGestureRecognizer(pan);

    s.window->sendTouch(TouchPhase::Began, {100, 200});
    EXPECT_TRUE(button->isHighlighted());
    sim.advance(0.1);
    // Moving 5 points does not begin the pan. The 15-point move that follows begins it, and its
    // translation of (0, 15) is measured from the touch-down point.
    s.window->sendTouch(TouchPhase::Moved, {105, 200});
    EXPECT_TRUE(states.empty()) << "5 points is not a pan yet";
    sim.advance(0.1);
    s.window->sendTouch(TouchPhase::Moved, {100, 215});
    sim.advance(0.1);
    s.window->sendTouch(TouchPhase::Moved, {100, 245});
    // The last move goes from y 215 to 245, 30 points in the 0.1 seconds the simulation advanced.
    EXPECT_NEAR(pan->velocity(nullptr).y, 300, 1e-6) << "30 points in 0.1 s";
    EXPECT_EQ(pan->velocity(nullptr).x, 0);
    EXPECT_EQ(pan->numberOfTouches(), 1);
    // Adds to the touch count that is reported, and is set back to 0 before the touch ends.
    pan->setExtraTouchesForTesting(1);
    EXPECT_EQ(pan->numberOfTouches(), 2) << "a second finger a test added";
    pan->setExtraTouchesForTesting(0);
    s.window->sendTouch(TouchPhase::Ended, {100, 250});

    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed", "ended"}));
    // Every action reports the translation from the touch-down at (100, 200): 15 when the pan
    // begins, 45 on the change and 50 at the end.
    EXPECT_EQ(translations, (std::vector<Point>{{0, 15}, {0, 45}, {0, 50}}));
    EXPECT_EQ(buttonTaps, 0) << "the pan took the touch from the button";
    // The button's touch is cancelled once, not lifted, and its highlight is cleared.
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(button->isHighlighted());
}

TEST(Window, TouchesNoViewHandledReachTheUnhandledHandlerAndANewTouchCancelsTheOld) {
    Screen s;
    std::vector<TouchPhase> unhandled;
    s.window->setUnhandledTouchHandler([&](const platform::Touch& t) { unhandled.push_back(t.phase); });
    // (10, 600) lies below the content, which ends at window y 500, so only the window is under
    // the touch.
    s.tap({10, 600});
    EXPECT_EQ(unhandled, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));

    unhandled.clear();
    s.window->sendTouch(TouchPhase::Began, {10, 600});
    // A second Began while a touch is down first cancels the old touch, so three phases arrive.
    s.window->sendTouch(TouchPhase::Began, {20, 600});
    EXPECT_EQ(unhandled, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Cancelled, TouchPhase::Began}));
    s.window->sendTouch(TouchPhase::Ended, {20, 600});
    // sendTouch returns false when no touch is down to move.
    EXPECT_FALSE(s.window->sendTouch(TouchPhase::Moved, {20, 600})) << "no touch is down";
}

TEST(SwipeGestureRecognizer, RecognisesALongEnoughStrokeInItsDirection) {
    struct Case {
        const char* name;
        Point end;
        bool recognised;
    };
    // Every stroke starts at (200, 300). The last case moves 60 points left but 70 down, so the
    // stroke runs more downward than left.
    const std::vector<Case> cases = {
        {"60 points left", {140, 300}, true},
        {"40 points left is too short", {160, 300}, false},
        {"to the right is the other direction", {260, 300}, false},
        {"more down than left", {140, 370}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new screen and recogniser, so no state carries from one stroke to the
        // next.
        Screen s;
        auto swipe = std::make_shared<platform::SwipeGestureRecognizer>();
        swipe->direction = platform::SwipeGestureRecognizer::Direction::Left;
        int fired = 0;
        swipe->addAction([&](GestureRecognizer&) { ++fired; });
        s.content->addGestureRecognizer(swipe);
        s.window->sendTouch(TouchPhase::Began, {200, 300});
        // Sends one move at the midpoint, so each stroke passes through Moved before it ends.
        s.window->sendTouch(TouchPhase::Moved, {(200 + c.end.x) / 2, (300 + c.end.y) / 2});
        s.window->sendTouch(TouchPhase::Ended, c.end);
        EXPECT_EQ(fired, c.recognised ? 1 : 0);
    }
}
