/*
 * Puts the version screen in a window as its root and drains the simulation so its outlets exist.
 * It then checks that the label shows versionLine() and that the play button starts unselected.
 * Finally it sends a touch that begins and ends at the button's centre and expects the button to
 * be selected.
 */
#include <gtest/gtest.h>

#include "app/Configuration.h"
#include "app/VersionScreenVC.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using namespace platform;

TEST(VersionScreen, ShowsTheVersionAndAnswersATapOnPlay) {
    testing_support::Simulation sim;
    auto window = std::make_shared<Window>();
    auto screen = std::make_shared<vemora::VersionScreenVC>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    sim.drain();

    ASSERT_TRUE(screen->versionLabel);
    EXPECT_EQ(screen->versionLabel->text(), vemora::versionLine());
    EXPECT_FALSE(screen->playButton->isSelected());

    const Rect frame = screen->playButton->frame();
    const Point center{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    // The tap point is the middle of the button's frame, so the touch lands on the button whatever
    // its size.
    window->sendTouch(TouchPhase::Began, center);
    window->sendTouch(TouchPhase::Ended, center);
    sim.drain();
    EXPECT_TRUE(screen->playButton->isSelected());
}
