// The full-screen video screen in a window: presented over a page, it shows the player's frames with a spinner
// until the first, and only its close button takes it away, pausing the player it keeps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VideoTesting.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/VideoView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using platform::PlayerViewController;
using platform::Rect;
using platform::TouchPhase;
using platform::ViewController;
using platform::Window;
using testing_support::Simulation;
using video_testing::FramingPlayer;
using video_testing::makeFramingPlayer;
using video_testing::solidFrame;

namespace {

// The page the screen is presented from; it counts its appearances.
class Page : public ViewController {
public:
    // Counts every viewWillAppear call, whatever the animated flag, so the tests can tell when the
    // page is shown again as the screen leaves.
    void viewWillAppear(bool) override { ++appearances; }
    int appearances = 0;
};

// Each test builds its own Stage, so no window, player or counter state carries from one case to
// the next.
struct Stage {
    Simulation sim;
    // The root view of the presented screen is later expected to fill exactly this 390 by 844
    // rectangle.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<Page> page = std::make_shared<Page>();
    std::shared_ptr<FramingPlayer> player = makeFramingPlayer();
    std::shared_ptr<PlayerViewController> screen = std::make_shared<PlayerViewController>();

    Stage() {
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        // Making the window key and visible already shows the page once, so the counter is reset
        // and later counts reflect only the screen going away.
        page->appearances = 0;
        // The player is set before presentation, so the view built when presenting already has it.
        screen->setPlayer(player);
    }

    // Presents the screen animated and lets the transition finish; true when the completion ran.
    bool present() {
        bool done = false;
        page->present(screen, true, [&] { done = true; });
        // Advancing the simulated clock by one transition length is what ends the animation;
        // without it the completion would not have run and done would stay false.
        sim.advance(ViewController::kTransitionDuration);
        // Forces pending layout so that frames checked right after presenting are final.
        window->layoutIfNeeded();
        return done;
    }

    void sendFrame(FramingPlayer& from, std::uint32_t argb = 0xFFFF0000) {
        // The frame is sent from another thread, joined at once, so delivery happens off the main
        // thread; drain then runs the main-queue work it caused, so the image and spinner are
        // updated before the caller checks them.
        std::thread([&] { from.sendFrame(solidFrame(160, 96, argb)); }).join();
        sim.drain();
    }

    // A tap at the middle of a view, through the window's hit testing.
    void tap(const platform::View& view) {
        // A null target converts the centre into window coordinates, so whichever view is on top
        // at that point receives the touch.
        const auto centre = view.convertTo(view.bounds().center(), nullptr);
        window->sendTouch(TouchPhase::Began, centre);
        window->sendTouch(TouchPhase::Ended, centre);
    }
};

}  // namespace

TEST(PlayerViewController, ShowsThePlayersVideoFullScreenWithASpinnerUntilTheFirstFrame) {
    Stage s;
    ASSERT_TRUE(s.present());
    auto root = s.screen->view();
    EXPECT_EQ(root->window(), s.window.get());
    // With the 390 by 844 window, the root frame must be {0, 0, 390, 844}.
    EXPECT_EQ(root->frame(), s.window->bounds());
    ASSERT_TRUE(root->backgroundColor());
    EXPECT_EQ(*root->backgroundColor(), (platform::Color{0, 0, 0, 1}));

    auto video = s.screen->videoView();
    EXPECT_EQ(video->frame(), root->bounds()) << "the video fills the screen";
    EXPECT_EQ(video->player(), s.player);
    // The screen has registered with the player for frames once its view exists.
    EXPECT_TRUE(s.player->hasHandler());
    EXPECT_TRUE(s.screen->spinner()->isAnimating());
    EXPECT_FALSE(s.screen->spinner()->isHidden());
    EXPECT_EQ(s.screen->spinner()->center(), root->bounds().center());

    auto close = s.screen->closeButton();
    EXPECT_EQ(close->currentTitle(), std::optional<std::string>("Lukk"));
    // The button must end left of x 195 and above y 211 in the 390 by 844 screen.
    EXPECT_LT(close->frame().maxX(), root->bounds().width() / 2) << "top left";
    EXPECT_LT(close->frame().maxY(), root->bounds().height() / 4) << "top left";
    // The last subview is drawn on top, so the button stays visible over the video.
    EXPECT_EQ(root->subviews().back(), close) << "above the video";
    EXPECT_EQ(s.player->playCalls, 0) << "the presenter starts the player, not the screen";

    // After one 160 by 96 frame the image has that width, and the spinner stops and hides.
    s.sendFrame(*s.player);
    ASSERT_NE(video->image(), nullptr);
    EXPECT_EQ(video->image()->pixelWidth(), 160);
    EXPECT_FALSE(s.screen->spinner()->isAnimating());
    EXPECT_TRUE(s.screen->spinner()->isHidden());
}

TEST(PlayerViewController, TheCloseButtonPausesAndDismissesOnceAndThePlayerIsKept) {
    Stage s;
    ASSERT_TRUE(s.present());
    s.player->play();
    s.sendFrame(*s.player);

    s.tap(*s.screen->closeButton());
    EXPECT_EQ(s.player->pauseCalls, 1);
    EXPECT_EQ(s.player->rate(), 0.0f);
    // Right after the tap the dismissal is already under way and animated, before the clock moves.
    EXPECT_TRUE(s.screen->isBeingDismissed()) << "animated, as the user's close";
    EXPECT_EQ(s.page->appearances, 1) << "the page's viewWillAppear runs as the screen closes";
    s.tap(*s.screen->closeButton());  // a second tap during the dismissal
    // The pause count stays at one, so close acts once per presentation.
    EXPECT_EQ(s.player->pauseCalls, 1);

    // One transition length finishes the dismissal, after which the page presents nothing and the
    // page's appearance count is unchanged.
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.page->presentedViewController(), nullptr);
    EXPECT_EQ(s.screen->view()->window(), nullptr);
    EXPECT_EQ(s.page->appearances, 1);
    EXPECT_EQ(s.screen->player(), s.player) << "the screen keeps its player";

    s.screen->close();  // no longer presented
    // Closing a screen that is not presented leaves the player untouched.
    EXPECT_EQ(s.player->pauseCalls, 1);
}

TEST(PlayerViewController, NothingButTheCloseButtonTakesTheScreenAway) {
    Stage s;
    ASSERT_TRUE(s.present());
    s.player->play();
    s.player->finish();  // the item ends
    // A tap on the video itself, after the item has ended, must not dismiss.
    s.tap(*s.screen->videoView());
    // Ten simulated seconds, far longer than a transition, leave room for any automatic dismissal
    // to show up.
    s.sim.advance(10);
    EXPECT_EQ(s.page->presentedViewController(), s.screen);
    EXPECT_EQ(s.screen->view()->window(), s.window.get());
}

TEST(PlayerViewController, ANewPlayerShowsFromItsOwnFirstFrame) {
    Stage s;
    // Loading the view without presenting is enough for frames to reach the video view.
    s.screen->loadViewIfNeeded();
    s.sendFrame(*s.player);
    ASSERT_NE(s.screen->videoView()->image(), nullptr);

    auto next = makeFramingPlayer("http://127.0.0.1/other.m3u8");
    // Swapping the player detaches the old one's handler, clears the image and restarts the
    // spinner.
    s.screen->setPlayer(next);
    EXPECT_EQ(s.screen->player(), next);
    EXPECT_FALSE(s.player->hasHandler());
    EXPECT_EQ(s.screen->videoView()->image(), nullptr) << "no frame of the old player";
    EXPECT_TRUE(s.screen->spinner()->isAnimating());

    // A frame from the replaced player is ignored.
    s.sendFrame(*s.player);
    EXPECT_EQ(s.screen->videoView()->image(), nullptr);
    s.sendFrame(*next);
    EXPECT_NE(s.screen->videoView()->image(), nullptr);
    EXPECT_FALSE(s.screen->spinner()->isAnimating());
}

TEST(PlayerViewController, ACloseAskedDuringThePresentationHappensOnceItEnds) {
    Stage s;
    bool presented = false;
    s.page->present(s.screen, true, [&] { presented = true; });
    // Both closes arrive while the presentation is still animating; the pause happens at once and
    // only once, while the dismissal waits.
    s.screen->close();
    s.screen->close();
    EXPECT_EQ(s.player->pauseCalls, 1);
    // The first transition length ends the presentation and starts the dismissal; the second ends
    // the dismissal.
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_TRUE(s.screen->isBeingDismissed());
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.page->presentedViewController(), nullptr);
    EXPECT_EQ(s.screen->view()->window(), nullptr);

    // Presented again, it closes again.
    ASSERT_TRUE(s.present());
    s.tap(*s.screen->closeButton());
    // A fresh presentation allows a fresh close, so the pause count reaches two.
    EXPECT_EQ(s.player->pauseCalls, 2);
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.page->presentedViewController(), nullptr);
}

TEST(PlayerViewController, NamesWhatPlaysMarksALiveBroadcastAndKeepsItsCloseButtonOverAnAd) {
    // Each flag value gets its own Stage, so the two runs share nothing.
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "not live");
        Stage s;
        s.screen->setTitle("Vemora P1");
        s.screen->setShowsLiveMark(live);
        ASSERT_TRUE(s.present());
        auto root = s.screen->view();
        const auto close = s.screen->closeButton()->frame();
        EXPECT_EQ(s.screen->titleLabel()->text(), "Vemora P1");
        EXPECT_FALSE(s.screen->titleLabel()->frame().intersects(close));
        EXPECT_EQ(s.screen->liveMark()->text(), PlayerViewController::kLiveMarkText);
        // The mark keeps its text either way; only its hidden state follows the flag.
        EXPECT_EQ(s.screen->liveMark()->isHidden(), !live);
        const auto mark = s.screen->liveMark()->frame();
        // The mark must start right of x 195, the middle of the 390-wide screen.
        EXPECT_GT(mark.minX(), root->bounds().width() / 2) << "top right";
        EXPECT_FALSE(mark.intersects(s.screen->titleLabel()->frame()));

        // A view laid over the whole screen later (an ad) leaves the close button on top, and a tap on it closes.
        auto cover = std::make_shared<platform::View>(root->bounds());
        // With interaction enabled, the cover would take the tap if it lay above the button.
        cover->setUserInteractionEnabled(true);
        root->addSubview(cover);
        EXPECT_EQ(root->subviews().back(), s.screen->closeButton());
        s.tap(*s.screen->closeButton());
        EXPECT_TRUE(s.screen->isBeingDismissed());
        // Lets the dismissal finish before the Stage is destroyed.
        s.sim.advance(ViewController::kTransitionDuration);
    }
}

TEST(PlayerViewController, TheClosedHandlerRunsOnceTheScreenHasGoneButNotWhileItIsCovered) {
    struct Case {
        const char* what;
        // Takes the presented screen away, or covers it and uncovers it again.
        std::function<void(Stage&)> act;
        // How many times the closed handler is expected to run for this case.
        int closings;
    };
    const Case cases[] = {
        {"its close button", [](Stage& s) { s.tap(*s.screen->closeButton()); }, 1},
        {"dismissed by the page", [](Stage& s) { s.page->dismiss(true); }, 1},
        {"covered by another screen and uncovered",
         [](Stage& s) {
             auto over = std::make_shared<ViewController>();
             // A full-screen presentation over the screen takes the screen's view out of the
             // window without closing it.
             over->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
             ASSERT_TRUE(s.screen->present(over, true));
             s.sim.advance(ViewController::kTransitionDuration);
             ASSERT_EQ(s.screen->view()->window(), nullptr) << "covered";
             // Only starts the uncovering; the loop's clock advance finishes it.
             over->dismiss(true);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        std::vector<PlayerViewController*> closed;
        s.screen->setClosedHandler([&](PlayerViewController& screen) { closed.push_back(&screen); });
        ASSERT_TRUE(s.present());
        c.act(s);
        // Checked before the clock moves, so the handler must wait for the dismissal animation to
        // end.
        EXPECT_TRUE(closed.empty()) << "not before the screen has gone";
        s.sim.advance(ViewController::kTransitionDuration);
        // Empty for the covered case, otherwise one entry holding the screen itself.
        EXPECT_EQ(closed, std::vector<PlayerViewController*>(c.closings, s.screen.get()));
        // The page has nothing presented exactly in the cases where the handler ran.
        EXPECT_EQ(s.page->presentedViewController() == nullptr, c.closings == 1);
    }
}
