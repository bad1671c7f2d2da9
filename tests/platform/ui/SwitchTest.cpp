/*
 * Taps a Switch in a window with touches sent through the window and records, for each value
 * event, the state the action saw. It checks flips by tap, silent changes by setOn, touches lifted
 * far away or on a disabled switch, and the track's colours and fitting size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;

namespace {

struct SwitchScreen {
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<Switch> toggle = std::make_shared<Switch>(Rect{300, 100, 51, 31});
    // The switch's state as each action saw it.
    std::vector<std::string> events;

    SwitchScreen() {
        window->makeKeyAndVisible();
        window->addSubview(toggle);
        toggle->addAction(ControlEvent::ValueChanged, [this](Control& c) {
            events.push_back(static_cast<Switch&>(c).isOn() ? "changed:on" : "changed:off");
        });
    }
    void tap(Point at) {
        window->sendTouch(TouchPhase::Began, at);
        window->sendTouch(TouchPhase::Ended, at);
    }
};

}  // namespace

TEST(Switch, ATapFlipsItAndThenTellsTheNewStateWhileSetOnTellsNothing) {
    testing_support::Simulation sim;
    SwitchScreen s;
    EXPECT_FALSE(s.toggle->isOn());
    EXPECT_EQ(s.toggle->thumbRect().x(), 2) << "off: the knob at the left";

    s.tap({325, 115});
    EXPECT_TRUE(s.toggle->isOn());
    s.tap({325, 115});
    EXPECT_FALSE(s.toggle->isOn());
    EXPECT_EQ(s.events, (std::vector<std::string>{"changed:on", "changed:off"}));

    s.toggle->setOn(true, false);
    EXPECT_TRUE(s.toggle->isOn());
    // The 51-wide switch keeps its knob 2 points from either side: x 2 when off, right edge 49
    // when on.
    EXPECT_EQ(s.toggle->thumbRect().maxX(), 49) << "on: the knob at the right";
    EXPECT_EQ(s.toggle->thumbView()->frame(), s.toggle->thumbRect()) << "set without animation: there at once";
    EXPECT_EQ(s.events.size(), 2u) << "setOn sends nothing";

    // A touch that leaves and is lifted far away, or a disabled switch, changes nothing.
    s.window->sendTouch(TouchPhase::Began, {325, 115});
    // Lifting at (100, 600), far outside the switch's 300 to 351 by 100 to 131, must not flip it.
    s.window->sendTouch(TouchPhase::Moved, {100, 600});
    s.window->sendTouch(TouchPhase::Ended, {100, 600});
    s.toggle->setEnabled(false);
    s.tap({325, 115});
    EXPECT_TRUE(s.toggle->isOn());
    EXPECT_EQ(s.events.size(), 2u);
}

TEST(Switch, TheTrackTakesTheOnColourWhileOnAndTheTintOutlinesItWhileOff) {
    testing_support::Simulation sim;
    SwitchScreen s;
    s.toggle->setTintColor(Color::white());
    EXPECT_EQ(s.toggle->trackView()->layer().borderColor(), Color::white());
    const Color red{1, 0, 0, 1};
    s.toggle->setOnTintColor(red);
    s.toggle->setOn(true);
    EXPECT_EQ(s.toggle->trackView()->backgroundColor(), red);
    // With an empty proposed size the switch answers its fixed kSize.
    EXPECT_EQ(s.toggle->sizeThatFits({}), Switch::kSize);
}
