// The interstitial's screen: presented over the whole window, its picture, label and close button, the click
// address, the one impression and the dismissal. With VEMORA_SNAPSHOT_DIR set, the screen's picture is also
// written there as interstitial.png to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InterstitialTesting.h"
#include "platform/ads/Interstitial.h"
#include "platform/ads/InterstitialViewController.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/Pixels.h"

using interstitial_testing::Calls;
using platform::InterstitialViewController;
using platform::Rect;
using platform::TouchPhase;
using platform::ViewController;
using testing_support::InterstitialStandIn;

namespace {

// A Harness plus a 390 x 844 window with a plain root view controller that is already on screen.
// The constructor lays out the root view and drains the simulation, so the root has appeared
// before any ad is presented from it.
struct Screen : interstitial_testing::Harness {
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();

    Screen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->layoutIfNeeded();
        sim.drain();
    }
    // The application object is shared between tests. The picture-tap test installs a URL opener
    // that captures locals by reference, so the opener is replaced with an empty one when each
    // Screen ends.
    ~Screen() { platform::Application::shared().setURLOpener({}); }

    // Loads an ad and presents it from the root; the presentation's transition over.
    std::shared_ptr<InterstitialViewController> show() {
        load();
        EXPECT_TRUE(ad->isReady());
        ad->present(root);
        // One transition's duration lets the presentation finish. The return value is whatever
        // screen the ad holds, which is null when present was refused.
        sim.advance(ViewController::kTransitionDuration);
        return ad->screen();
    }
    // A tap is a Began and an Ended touch at the same window point. The drain then lets the
    // actions the tap queued run.
    void tap(platform::Point at) {
        window->sendTouch(TouchPhase::Began, at);
        window->sendTouch(TouchPhase::Ended, at);
        sim.drain();
    }
};

}  // namespace

TEST(InterstitialScreen, CoversTheWindowWithThePictureTheLabelAndTheCloseButton) {
    Screen s;
    const auto screen = s.show();
    ASSERT_TRUE(screen);
    EXPECT_EQ(s.root->presentedViewController(), screen);
    EXPECT_EQ(screen->view()->frame(), s.window->bounds());
    EXPECT_EQ(screen->view()->window(), s.window.get());
    ASSERT_TRUE(screen->imageView()->image());
    EXPECT_EQ(screen->imageView()->image()->pixelWidth(), InterstitialStandIn::kImageWidth);
    EXPECT_EQ(screen->imageView()->image()->pixelHeight(), InterstitialStandIn::kImageHeight);
    EXPECT_EQ(screen->imageView()->contentMode(), platform::ContentMode::AspectFit);
    EXPECT_EQ(screen->adLabel()->text(), "Annonse");
    EXPECT_EQ(screen->closeButton()->currentTitle(), "Lukk");
    // The strip with the label and the button lies above the picture.
    EXPECT_LE(screen->closeButton()->frame().maxY(), screen->imageView()->frame().minY());
    EXPECT_LE(screen->adLabel()->frame().maxY(), screen->imageView()->frame().minY());
    EXPECT_EQ(screen->imageView()->frame().maxY(), s.window->bounds().maxY());
    // Shown once: used up.
    EXPECT_FALSE(s.ad->isReady());
    EXPECT_EQ(s.ad->state(), platform::Interstitial::State::used);
    EXPECT_EQ(s.recorder->calls, Calls{"received"});
}

TEST(InterstitialScreen, TheImpressionIsAskedForOnceAlsoWhenTheScreenAppearsAgain) {
    Screen s;
    const auto screen = s.show();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(s.sim.waitUntil([&] { return !s.standIn.impressions().empty(); }));
    EXPECT_EQ(s.standIn.impressions(), std::vector<int>{1});

    // Covered by another screen and uncovered again: it appears again, and is not dismissed.
    auto cover = std::make_shared<ViewController>();
    // Covering the screen without animation makes it Disappeared, and uncovering it makes it
    // Appeared again. Neither step counts as a dismissal, so the recorder still holds only
    // "received".
    screen->present(cover, false);
    s.sim.drain();
    EXPECT_EQ(screen->appearanceState(), ViewController::AppearanceState::Disappeared);
    cover->dismiss(false);
    s.sim.drain();
    EXPECT_EQ(screen->appearanceState(), ViewController::AppearanceState::Appeared);
    EXPECT_EQ(s.recorder->calls, Calls{"received"});

    // A second ad, asked for after that, is counted before anything more of the first could be.
    s.ad = s.make();
    s.load();
    EXPECT_EQ(s.standIn.requests().size(), 2u);
    s.sim.waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(s.standIn.impressions(), std::vector<int>{1});
}

TEST(InterstitialScreen, ADismissalIsToldOnceAfterTheScreenHasGone) {
    struct Case {
        std::string name;
        std::function<void(Screen&, InterstitialViewController&)> dismiss;
    };
    // Two ways to end the screen: tapping its close button, or the presenter dismissing it with
    // animation. Both must tell the delegate exactly once, and only after the screen has gone.
    const Case cases[] = {
        {"Lukk", [](Screen& s, InterstitialViewController& screen) {
             // The button's bounds are converted to window coordinates, because tap sends its
             // touches to the window.
             s.tap(screen.closeButton()->convertTo(screen.closeButton()->bounds(), nullptr).center());
             // A second tap while it closes does nothing more.
             screen.close();
         }},
        {"the presenter dismisses it", [](Screen& s, InterstitialViewController&) { s.root->dismiss(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        const auto screen = s.show();
        ASSERT_TRUE(screen);
        c.dismiss(s, *screen);
        // Draining runs the queued work but not the timed transition. The dismissal is therefore
        // still untold at this point.
        s.sim.drain();
        EXPECT_EQ(s.recorder->calls, Calls{"received"}) << "told before the screen has gone";
        s.sim.advance(ViewController::kTransitionDuration);
        EXPECT_EQ(s.recorder->calls, (Calls{"received", "dismissed"}));
        // After one transition the screen is neither presented nor in any window.
        EXPECT_FALSE(s.root->presentedViewController());
        EXPECT_FALSE(screen->view()->window());
        // A close on a screen that has already gone, with a further second of time passing, adds
        // no third call.
        screen->close();
        s.sim.advance(1);
        EXPECT_EQ(s.recorder->calls.size(), 2u);
    }
}

TEST(InterstitialScreen, TheDismissalReachesTheDelegateWhenTheAppHasLetGoOfTheAd) {
    Screen s;
    const auto screen = s.show();
    ASSERT_TRUE(screen);
    // The app drops its only reference to the ad before closing. The dismissal still reaches the
    // recorder after the transition.
    s.ad.reset();
    screen->close();
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.recorder->calls, (Calls{"received", "dismissed"}));
}

TEST(InterstitialScreen, APresentationThatCannotShowIsRefusedAndUsesTheAdUp) {
    struct Case {
        std::string name;
        // Sets the scene, then presents.
        std::function<void(Screen&)> present;
        Calls calls;
    };
    const Case cases[] = {
        {"not loaded", [](Screen& s) { s.ad->present(s.root); }, {"failed to present"}},
        {"no ad to show",
         [](Screen& s) {
             s.standIn.answerWith(InterstitialStandIn::Answer::noFill);
             s.load();
             s.ad->present(s.root);
         },
         {"failed to receive", "failed to present"}},
        {"the presenter already shows a screen",
         [](Screen& s) {
             s.root->present(std::make_shared<ViewController>(), false);
             s.sim.drain();
             s.load();
             s.ad->present(s.root);
         },
         {"received", "failed to present"}},
        {"no presenter",
         [](Screen& s) {
             s.load();
             s.ad->present(nullptr);
         },
         {"received", "failed to present"}},
        {"presented a second time",
         [](Screen& s) {
             s.show();
             s.ad->present(s.root);
         },
         {"received", "failed to present"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        c.present(s);
        // The last expected call in each case is "failed to present". It must not come from inside
        // present, so right after present there is one call fewer. For example, "not loaded"
        // expects no calls yet, while the no-fill case expects only "failed to receive".
        EXPECT_EQ(s.recorder->calls.size(), c.calls.size() - 1) << "told from inside present";
        s.sim.advance(ViewController::kTransitionDuration);
        EXPECT_EQ(s.recorder->calls, c.calls);
        // A refused presentation still uses the ad up: isReady is false in every case.
        EXPECT_FALSE(s.ad->isReady());
        // "presented a second time" is skipped here because its first show left a screen up.
        if (c.name != "presented a second time") {
            EXPECT_FALSE(s.ad->screen());
            // Only in the case where the root already presents another controller is anything
            // presented, and that is the other controller, not an ad screen.
            EXPECT_EQ(s.root->presentedViewController() != nullptr, c.name == "the presenter already shows a screen");
        }
    }
}

TEST(InterstitialScreen, AnAdAskedWhileAnotherScreenGoesAwayFollowsItAndTellsItsDismissal) {
    Screen s;
    // The other screen goes away with animation while the ad is presented in the same turn. The
    // ad's screen waits behind it instead of being refused.
    s.root->present(std::make_shared<ViewController>(), false);
    s.sim.drain();
    s.load();
    s.root->dismiss(true);
    s.ad->present(s.root);
    s.sim.drain();
    // Not refused: the ad's screen is on its way, and nobody is told of a failure.
    ASSERT_TRUE(s.ad->screen());
    EXPECT_EQ(s.recorder->calls, Calls{"received"});
    // Two transitions: one for the other screen leaving, and one for the ad's screen coming in.
    // After them, the root presents the ad.
    s.sim.advance(2 * ViewController::kTransitionDuration);
    EXPECT_EQ(s.root->presentedViewController(), s.ad->screen());
    s.ad->screen()->close();
    s.sim.advance(ViewController::kTransitionDuration);
    EXPECT_EQ(s.recorder->calls, (Calls{"received", "dismissed"}));
    EXPECT_FALSE(s.root->presentedViewController());
}

// Only http and https click addresses go to the application's URL opener. The opener here records
// the address and reports success. The screen still exposes the click address it was given,
// unchanged, whether or not it opens it. In every case the ad stays on screen, and no delegate
// call follows the tap.
TEST(InterstitialScreen, ATapOnThePictureOpensOnlyWebAddresses) {
    struct Case {
        std::string clickUrl;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/kampanje?id=1", true},
        {"http://example.com/", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
        {"app-settings:", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clickUrl);
        Screen s;
        std::vector<std::string> opened;
        platform::Application::shared().setURLOpener([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        s.standIn.setClickUrl(c.clickUrl);
        const auto screen = s.show();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->clickUrl(), c.clickUrl);
        // The tap goes to the centre of the picture, converted to window coordinates.
        s.tap(screen->imageView()->convertTo(screen->imageView()->bounds(), nullptr).center());
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.clickUrl} : std::vector<std::string>{});
        // The ad stays on screen.
        EXPECT_EQ(s.root->presentedViewController(), screen);
        EXPECT_EQ(s.recorder->calls, Calls{"received"});
    }
}

TEST(InterstitialScreen, SnapshotShowsThePictureFittedOnBlackUnderTheStrip) {
    Screen s;
    // The Pango measurer is installed before the screen is shown, so the label is laid out and
    // drawn with real text metrics in the snapshot.
    platform::PangoTextMeasurer::installAsCurrent();
    const auto screen = s.show();
    ASSERT_TRUE(screen);
    // The snapshot is taken at scale 2 over a white background, so black pixels can only come from
    // the screen itself.
    auto picture = platform::snapshot(*s.window, 2, platform::Color::white());
    ASSERT_TRUE(picture);
    using testing_support::near;
    using testing_support::pixelAt;
    using testing_support::RGB;

    const Rect area = screen->imageView()->frame();
    // imageRect is in the image view's own coordinates. Offsetting it by the view's frame origin
    // gives the picture's rectangle in the screen's coordinates.
    const Rect fitted = screen->imageView()->imageRect().offsetBy(area.minX(), area.minY());
    // 600 x 900 fitted into the area below the strip: the whole width, centred, black above and below.
    EXPECT_NEAR(fitted.width(), area.width(), 0.5);
    // In the 390-wide window the 600 x 900 picture fills the width and is 390 * 900 / 600 = 585
    // points tall. It is centred vertically in the area.
    EXPECT_NEAR(fitted.height(), area.width() * 900 / 600, 0.5);
    EXPECT_NEAR(fitted.midY(), area.midY(), 0.5);
    // These sample points lie halfway between the area's edge and the picture's edge, inside the
    // black bands above and below the fitted picture.
    EXPECT_TRUE(near(pixelAt(*picture, area.midX(), (area.minY() + fitted.minY()) / 2), RGB{0, 0, 0}));
    EXPECT_TRUE(near(pixelAt(*picture, area.midX(), (fitted.maxY() + area.maxY()) / 2), RGB{0, 0, 0}));
    // The picture's white band in the middle, and its red top inside the frame.
    EXPECT_TRUE(near(pixelAt(*picture, fitted.midX(), fitted.midY()), RGB{255, 255, 255}));
    const RGB top = pixelAt(*picture, fitted.midX(), fitted.minY() + 40);
    EXPECT_GT(top.r, 150);
    EXPECT_LT(top.g, 60);
    // The strip: light text on black.
    const Rect label = screen->adLabel()->frame();
    // The label frame is sampled every half point, which is one pixel at scale 2. Points with a
    // red channel above 120 are counted as text. More than 20 of them means the text was drawn and
    // not only its background.
    int light = 0;
    for (double x = label.minX(); x < label.maxX(); x += 0.5) {
        for (double y = label.minY(); y < label.maxY(); y += 0.5) {
            const RGB c = pixelAt(*picture, x, y);
            if (c.r > 120) ++light;
        }
    }
    EXPECT_GT(light, 20) << "the label's text is drawn";
    // The window's top-left corner lies in the strip, so its black must come from the screen and
    // not from the white snapshot background.
    EXPECT_TRUE(near(pixelAt(*picture, 2, 2), RGB{0, 0, 0}));

    // The PNG is written only when the variable names a directory. A write failure is reported
    // with the error's message.
    if (const char* dir = std::getenv("VEMORA_SNAPSHOT_DIR")) {
        std::error_code error;
        EXPECT_TRUE(platform::writePNG(*picture, std::filesystem::path(dir) / "interstitial.png", error))
            << error.message();
    }
}

// The device turned with the ad up, or while it still slides in, under a root screen that stands upright as the
// app's does: the picture lies whole inside the window in every orientation, as large as the area below the
// strip lets it be.
TEST(InterstitialScreen, ThePictureFitsTheWindowWholeWhicheverWayTheDeviceIsHeld) {
    // The edges may overshoot by 0.01 so that floating rounding in the frames does not fail the
    // check.
    const auto inside = [](const Rect& inner, const Rect& outer) {
        return inner.minX() >= outer.minX() - 0.01 && inner.maxX() <= outer.maxX() + 0.01 &&
               inner.minY() >= outer.minY() - 0.01 && inner.maxY() <= outer.maxY() + 0.01;
    };
    // The root allows only portrait but autorotates. The test still expects the window to turn
    // landscape while the ad is up.
    struct UprightRoot : ViewController {
        bool shouldAutorotate() const override { return true; }
        platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
            return platform::InterfaceOrientationMask::Portrait;
        }
    };
    struct Case {
        const char* name;
        int width;
        int height;
        // The first turn comes halfway through the ad's slide onto the screen.
        bool turnedWhileComing;
    };
    const Case pictures[] = {
        {"square", 600, 600, false},
        {"square, turned while it slides in", 600, 600, true},
        {"tall", 600, 900, false},
        {"wide, turned while it slides in", 900, 400, true},
    };
    const platform::DeviceOrientation turns[] = {platform::DeviceOrientation::LandscapeLeft,
                                                 platform::DeviceOrientation::Portrait,
                                                 platform::DeviceOrientation::LandscapeRight,
                                                 platform::DeviceOrientation::Portrait};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        Screen s;
        // The upright root replaces the Screen's root before any ad is loaded. It is laid out and
        // drained just as the constructor does for the plain one.
        s.root = std::make_shared<UprightRoot>();
        s.window->setRootViewController(s.root);
        s.root->view()->layoutIfNeeded();
        s.sim.drain();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(picture.width) * picture.height, 0xffc8102eu);
        const auto png = platform::pngData(platform::Image(picture.width, picture.height, 1.0, std::move(pixels)));
        ASSERT_TRUE(png);
        s.standIn.setImage(std::string(png->begin(), png->end()), "image/png");
        std::shared_ptr<InterstitialViewController> screen;
        if (picture.turnedWhileComing) {
            s.load();
            ASSERT_TRUE(s.ad->present(s.root));
            // Half a transition leaves the screen partway onto the window when the first turn
            // comes.
            s.sim.advance(ViewController::kTransitionDuration / 2);
            screen = s.ad->screen();
        } else {
            screen = s.show();
        }
        ASSERT_TRUE(screen);
        // The device turns landscape-left, portrait, landscape-right and back to portrait, each
        // turn checked after its transition and a layout pass.
        for (const auto turn : turns) {
            SCOPED_TRACE(static_cast<int>(turn));
            platform::Device::turn(turn);
            s.sim.advance(ViewController::kTransitionDuration);
            s.window->layoutIfNeeded();
            const Rect window = s.window->bounds();
            const bool landscape = turn != platform::DeviceOrientation::Portrait;
            EXPECT_EQ(window.width() > window.height(), landscape) << "the interface turns with the ad";
            // Frames are converted to window coordinates so they can be compared with the window's
            // bounds.
            const Rect area = screen->imageView()->convertTo(screen->imageView()->bounds(), nullptr);
            const Rect fitted = screen->imageView()->imageRect().offsetBy(area.minX(), area.minY());
            EXPECT_TRUE(inside(area, window)) << "the picture's frame lies inside the window";
            EXPECT_TRUE(inside(fitted, window)) << "the picture lies inside the window";
            EXPECT_TRUE(inside(fitted, area));
            // The aspect ratio is kept: a 900 x 400 picture stays 2.25 wide for each unit of
            // height.
            EXPECT_NEAR(fitted.width() / fitted.height(), double(picture.width) / picture.height, 0.01);
            // As large as fits means one side of the fitted picture meets the same side of the
            // image view.
            EXPECT_TRUE(std::abs(fitted.width() - area.width()) < 0.5 || std::abs(fitted.height() - area.height()) < 0.5)
                << "as large as fits";
            const Rect label = screen->adLabel()->convertTo(screen->adLabel()->bounds(), nullptr);
            const Rect button = screen->closeButton()->convertTo(screen->closeButton()->bounds(), nullptr);
            EXPECT_TRUE(inside(button, window)) << "Lukk stays on screen";
            EXPECT_LE(button.maxY(), fitted.minY());
            EXPECT_LE(label.maxY(), fitted.minY());
        }
        // The device is turned back to portrait and the screen closed, so the next case starts
        // upright with nothing presented.
        platform::Device::turn(platform::DeviceOrientation::Portrait);
        screen->close();
        s.sim.advance(ViewController::kTransitionDuration);
    }
    // The device orientation is global. It is cleared after the loop so later tests see no forced
    // orientation.
    platform::Device::setOrientationForTesting(std::nullopt);
}
