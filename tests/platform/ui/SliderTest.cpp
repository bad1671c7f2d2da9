/*
 * Drives a Slider in a window with touches sent through the window and checks the control events
 * and values it sends, which SliderScreen records in order. A drag is checked alongside a pan
 * recognizer that leaves touches to the slider; other tests cover touches that start nothing,
 * drags that are not continuous or are cancelled, values set from code and cut to the range,
 * animated values read against the simulated clock, and a tinted thumb image. A last test checks a
 * ProgressView's fill.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;
using testing_support::Simulation;

namespace {

// A 200-point slider at (20, 300) in a window, thumb 28 wide: the thumb's centre runs from x 34 to x 206.
struct SliderScreen {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<Slider> slider = std::make_shared<Slider>(Rect{20, 300, 200, 34});
    // events names each control event in the order sent; values holds the slider's value at each
    // value event.
    std::vector<std::string> events;
    std::vector<double> values;

    SliderScreen() {
        window->makeKeyAndVisible();
        window->addSubview(slider);
        slider->addAction(ControlEvent::ValueChanged, [this](Control& c) {
            events.push_back("value");
            values.push_back(static_cast<Slider&>(c).value());
        });
        slider->addAction(ControlEvent::TouchDown, [this](Control&) { events.push_back("down"); });
        slider->addAction(ControlEvent::TouchUpInside, [this](Control&) { events.push_back("up-inside"); });
        slider->addAction(ControlEvent::TouchUpOutside, [this](Control&) { events.push_back("up-outside"); });
        slider->addAction(ControlEvent::TouchCancel, [this](Control&) { events.push_back("cancel"); });
    }
    // The window point of the thumb's centre at a value.
    Point thumbAt(double value, double dx = 0, double dy = 0) const { return {34 + 172 * value + dx, 317 + dy}; }
};

// Gives each expected state a name; any state not listed becomes "other", so it still shows as a
// mismatch.
std::string stateName(GestureRecognizer::State state) {
    switch (state) {
        case GestureRecognizer::State::Began: return "began";
        case GestureRecognizer::State::Changed: return "changed";
        case GestureRecognizer::State::Ended: return "ended";
        case GestureRecognizer::State::Cancelled: return "cancelled";
        default: return "other";
    }
}

}  // namespace

TEST(Slider, DraggingTheThumbSendsValuesWhileAPanThatKeepsTouchesSeesBeganAndEnded) {
    Simulation sim;
    SliderScreen s;
    auto pan = std::make_shared<PanGestureRecognizer>();
    // The pan is set not to cancel the view's touches, so the slider gets the whole drag while the
    // pan reports its own states.
    pan->setCancelsTouchesInView(false);
    std::vector<std::string> panStates;
    pan->addAction([&](GestureRecognizer& r) {
        if (r.state() != GestureRecognizer::State::Changed) panStates.push_back(stateName(r.state()));
    });
    s.slider->addGestureRecognizer(pan);

    // Taken a little off the thumb's centre: the value follows the finger from where it took hold.
    Point finger = s.thumbAt(0, 5, 3);
    // thumbAt(0, 5, 3) is (39, 320), five points right of the thumb's centre at value 0; every
    // move keeps that offset, so each thumbAt(v, 5, 3) sets the value to exactly v.
    s.window->sendTouch(TouchPhase::Began, finger);
    EXPECT_TRUE(s.slider->isTracking());
    EXPECT_TRUE(s.slider->isHighlighted());
    for (double v : {0.25, 0.5, 0.75}) {
        // For 0.25 the finger goes to x 34 + 43 + 5 = 82, 43 points past where it took hold, and
        // 43 of the 172-point travel is 0.25.
        s.window->sendTouch(TouchPhase::Moved, s.thumbAt(v, 5, 3));
    }
    // Past the end the value stays at the maximum, and a move that changes nothing sends nothing.
    s.window->sendTouch(TouchPhase::Moved, Point{240, 320});
    s.window->sendTouch(TouchPhase::Moved, Point{245, 320});
    s.window->sendTouch(TouchPhase::Ended, Point{245, 320});

    EXPECT_EQ(s.events, (std::vector<std::string>{"down", "value", "value", "value", "value", "up-inside"}));
    ASSERT_EQ(s.values.size(), 4u);
    EXPECT_NEAR(s.values[0], 0.25, 1e-9);
    EXPECT_NEAR(s.values[1], 0.5, 1e-9);
    EXPECT_NEAR(s.values[2], 0.75, 1e-9);
    EXPECT_DOUBLE_EQ(s.values[3], 1.0);
    EXPECT_EQ(panStates, (std::vector<std::string>{"began", "ended"}));
    EXPECT_FALSE(s.slider->isTracking());
    EXPECT_FALSE(s.slider->isHighlighted());
    // The thumb and the filled track follow the value.
    EXPECT_DOUBLE_EQ(s.slider->thumbRect().maxX(), 200);
    EXPECT_DOUBLE_EQ(s.slider->minimumTrackView()->frame().width(), 186);
}

TEST(Slider, TouchesOffTheThumbOrOnADisabledSliderLeaveTheValue) {
    Simulation sim;
    struct Case {
        const char* name;
        bool enabled;
        Point start;
    };
    // The thumb at value 0 is centred on x 34 and reaches half its width, 14, plus kThumbSlop
    // beyond; the second case starts one point past that.
    const std::vector<Case> cases = {
        {"on the track far from the thumb", true, {150, 317}},
        {"just beyond the thumb's reach", true, {34 + 14 + Slider::kThumbSlop + 1, 317}},
        {"on the thumb of a disabled slider", false, {34, 317}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SliderScreen s;
        s.slider->setEnabled(c.enabled);
        s.window->sendTouch(TouchPhase::Began, c.start);
        s.window->sendTouch(TouchPhase::Moved, {200, 317});
        s.window->sendTouch(TouchPhase::Ended, {200, 317});
        EXPECT_DOUBLE_EQ(s.slider->value(), 0);
        EXPECT_TRUE(s.events.empty());
    }
}

TEST(Slider, ADragThatIsCancelledOrNotContinuousReportsAsItShould) {
    Simulation sim;
    {
        SCOPED_TRACE("not continuous: one value event when the finger lifts, outside the slider");
        SliderScreen s;
        s.slider->setContinuous(false);
        s.window->sendTouch(TouchPhase::Began, s.thumbAt(0));
        s.window->sendTouch(TouchPhase::Moved, s.thumbAt(0.5));
        // x 120 is also value 0.5, as 34 + 0.5 × 172 = 120, so the move below the slider leaves
        // 0.5, and the single value event comes with the lift, before up-outside.
        s.window->sendTouch(TouchPhase::Moved, {120, 500});
        s.window->sendTouch(TouchPhase::Ended, {120, 500});
        EXPECT_EQ(s.events, (std::vector<std::string>{"down", "value", "up-outside"}));
        EXPECT_NEAR(s.slider->value(), 0.5, 1e-9);
    }
    {
        SCOPED_TRACE("a cancelled drag keeps the value it reached");
        SliderScreen s;
        s.window->sendTouch(TouchPhase::Began, s.thumbAt(0));
        s.window->sendTouch(TouchPhase::Moved, s.thumbAt(0.5));
        s.window->sendTouch(TouchPhase::Cancelled, s.thumbAt(0.5));
        EXPECT_EQ(s.events, (std::vector<std::string>{"down", "value", "cancel"}));
        EXPECT_FALSE(s.slider->isTracking());
    }
}

TEST(Slider, ValuesAreCutToTheRangeAndSetWithoutEvents) {
    Simulation sim;
    SliderScreen s;
    struct Case {
        double set;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : std::vector<Case>{{0.4, 0.4}, {-3, 0}, {7, 1}, {nan, 0}, {1, 1}}) {
        SCOPED_TRACE(c.set);
        s.slider->setValue(c.set);
        EXPECT_DOUBLE_EQ(s.slider->value(), c.expected);
    }
    s.slider->setRange(10, 20);
    EXPECT_DOUBLE_EQ(s.slider->value(), 10);
    s.slider->setValue(15);
    // 15 is halfway through 10 to 20, so the thumb's centre sits at 14 + 0.5 × 172 = 100 in the
    // slider.
    EXPECT_DOUBLE_EQ(s.slider->thumbRect().midX(), 100);
    EXPECT_TRUE(s.events.empty());
}

TEST(Slider, AnAnimatedValueMovesTheThumbOverTimeOnTheClock) {
    Simulation sim;
    SliderScreen s;
    s.slider->setValue(1);
    const double start = sim.clock().monotonicNow();
    EXPECT_FALSE(s.slider->thumbView()->isAnimating(start));

    // Inside a block the thumb takes the block's duration; the value is there at once.
    View::animate(0.4, [&] { s.slider->setValue(0, true); });
    // The value and the thumb's frame change at once; only presentationFrame, read at a clock
    // time, moves from 172, the thumb's place at value 1, to 0 over the block's 0.4 seconds.
    EXPECT_DOUBLE_EQ(s.slider->value(), 0);
    EXPECT_DOUBLE_EQ(s.slider->thumbView()->frame().minX(), 0);
    EXPECT_DOUBLE_EQ(s.slider->thumbView()->presentationFrame(start).minX(), 172);
    const double halfway = s.slider->thumbView()->presentationFrame(start + 0.2).minX();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 172);
    EXPECT_TRUE(s.slider->thumbView()->isAnimating(start + 0.39));
    EXPECT_FALSE(s.slider->thumbView()->isAnimating(start + 0.41));
    // 14 is the thumb's centre at value 0, half its 28 width, which the filled track reaches once
    // the animation ends.
    EXPECT_DOUBLE_EQ(s.slider->minimumTrackView()->presentationFrame(start + 0.41).width(), 14);

    // Outside a block it takes its own short time.
    sim.advance(1);
    const double later = sim.clock().monotonicNow();
    s.slider->setValue(0.5, true);
    EXPECT_TRUE(s.slider->thumbView()->isAnimating(later + Slider::kValueAnimationDuration - 0.01));
    EXPECT_FALSE(s.slider->thumbView()->isAnimating(later + Slider::kValueAnimationDuration + 0.01));
}

TEST(Slider, TheThumbImageIsUsedAtItsSizeAndATemplateTakesTheTint) {
    Simulation sim;
    SliderScreen s;
    // 256 pixels make 16 × 16 at scale 1, a 16-point image, with one value in every pixel.
    auto image = std::make_shared<Image>(16, 16, 1.0, std::vector<std::uint32_t>(256, 0xffffffff));
    s.slider->setThumbImage(image->withRenderingMode(Image::RenderingMode::AlwaysTemplate));
    s.slider->setTintColor(Color{0.99, 0.2, 0.35, 1});
    EXPECT_EQ(s.slider->thumbRect().size, (Size{16, 16}));
    EXPECT_TRUE(s.slider->thumbView()->drawsAsTemplate());
    EXPECT_EQ(s.slider->thumbView()->tintColor(), (Color{0.99, 0.2, 0.35, 1}));
    EXPECT_EQ(s.slider->minimumTrackView()->backgroundColor(), (Color{0.99, 0.2, 0.35, 1}));
    // The thumb's travel is the width less the image's.
    s.slider->setValue(1);
    // The travel is 200 − 16 = 184, so at value 1 the thumb spans 184 to 200.
    EXPECT_DOUBLE_EQ(s.slider->thumbRect().maxX(), 200);
}

TEST(ProgressView, FillsToTheProgressCutToItsRange) {
    Simulation sim;
    auto window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    auto progress = std::make_shared<ProgressView>(Rect{0, 0, 200, 2});
    window->addSubview(progress);
    // The tint set on the window reaches the bar, which sits inside the progress view.
    window->setTintColor(Color{0, 1, 0, 1});
    EXPECT_EQ(progress->progressBar()->superview(), progress);
    EXPECT_EQ(progress->progressBar()->backgroundColor(), (Color{0, 1, 0, 1})) << "the bar takes the tint";
    struct Case {
        double set;
        double width;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bar's width is the progress cut to 0 to 1, times 200: 0.25 gives 50, 1.5 the full width,
    // and −1 and NaN nothing.
    for (const auto& c : std::vector<Case>{{0.25, 50}, {1.5, 200}, {-1, 0}, {nan, 0}, {0.5, 100}}) {
        SCOPED_TRACE(c.set);
        progress->setProgress(c.set);
        EXPECT_DOUBLE_EQ(progress->progressBar()->frame().width(), c.width);
    }
    const double now = sim.clock().monotonicNow();
    progress->setProgress(1, true);
    EXPECT_DOUBLE_EQ(progress->progress(), 1);
    EXPECT_LT(progress->progressBar()->presentationFrame(now + 0.1).width(), 200);
    // A resize keeps the fraction.
    progress->setFrame({0, 0, 100, 2});
    progress->layoutIfNeeded();
    // The last progress is 1 from the animated set, so at 100 wide the bar fills all 100 points.
    EXPECT_DOUBLE_EQ(progress->progressBar()->frame().width(), 100);
}
