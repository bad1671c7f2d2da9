// The interstitial ads of a normal start, through the screens as the program builds them, its window's events
// counted as the listener's activity as the program counts them, and the platform's ad client against the ad
// server's stand-in: a listener who keeps tapping sees no ad until 10 s after the last tap, and an ad on screen
// follows the device as it turns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "platform/ads/InterstitialViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/InterstitialAd.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Pixels.h"
#include "support/TestServices.h"
#include "support/standins/InterstitialStandIn.h"

using namespace platform;

namespace {

class AdsUnderTouches : public shell_testing::ListenerStartFixture {
protected:
    // A start for a listener who approved the terms before, with ads due `firstDelay` seconds after the content
    // has loaded.
    void startWithAdsDueIn(double firstDelay) {
        testing_support::TestServices::current().app().adMaker = [this](const std::string& adUnitId) {
            return vemora::InterstitialAd::makePlatform(adUnitId, {URL::make(standIn.server())});
        };
        serveDemoFeeds();
        auto feed = parseJson(demoFeed("settings.json"));
        ASSERT_TRUE(feed);
        (*feed)["enableAds"] = true;
        (*feed)["ads"]["firstRequestDelay"] = firstDelay * 1000;
        (*feed)["ads"]["requestDelay"] = 60000;
        server.serve(kSettingsPath, 200, feed->dump());
        UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
        start();
        ASSERT_TRUE(settle([&] { return content->appIsReady() && !splash(); }));
        ASSERT_EQ(postCount("setupAd"), 1u);
    }

    std::shared_ptr<InterstitialViewController> adOnScreen() const {
        return std::dynamic_pointer_cast<InterstitialViewController>(topPresented());
    }

    // Moves the clock on by `seconds`, letting each ad asked for on the way come back from the server before the
    // clock moves further, as it does long before a finger's next tap.
    void pass(double seconds) {
        const double until = Clock::current().now() + seconds;
        while (Clock::current().now() < until) {
            simulation.advance(std::min(0.5, until - Clock::current().now()));
            ASSERT_TRUE(simulation.waitUntil([&] { return main->adStep() != vemora::MainVC::AdStep::requesting; }))
                << "the ad server answers";
        }
    }

    // A square ad comes up; the device is turned on its side either way and back upright, once the ad is up, or,
    // with `whileItComes`, from the moment it starts to slide in. Each time the ad covers the window as it stands,
    // and its picture is drawn whole in it, as large as the area below the strip with "Annonse" and "Lukk" lets it
    // be, none of it under the strip.
    void turnTheDeviceWithAnAdOnScreen(bool whileItComes) {
        const testing_support::RGB red{200, 16, 46};
        std::vector<std::uint32_t> square(600 * 600, 0xffc8102eu);
        const auto png = pngData(Image(600, 600, 1.0, std::move(square)));
        ASSERT_TRUE(png);
        standIn.setImage(std::string(png->begin(), png->end()), "image/png");
        ASSERT_NO_FATAL_FAILURE(startWithAdsDueIn(1));
        for (int step = 0; step < 400 && !adOnScreen(); ++step) ASSERT_NO_FATAL_FAILURE(pass(0.05));
        const auto ad = adOnScreen();
        ASSERT_TRUE(ad) << log.text();
        ASSERT_TRUE(ad->isBeingPresented()) << "the ad is caught as it comes";
        if (!whileItComes) simulation.advance(ViewController::kTransitionDuration);

        for (const char* orientation : {"3", "1", "4", "1"}) {
            SCOPED_TRACE(std::string("orientation ") + orientation);
            ASSERT_EQ(automate(std::string("orientation ") + orientation), "ok");
            window->layoutIfNeeded();
            const Rect bounds = window->bounds();
            EXPECT_EQ(bounds.width() > bounds.height(), std::string(orientation) != "1") << "the interface turns";
            EXPECT_EQ(ad->view()->frame(), bounds) << "the ad covers the window";

            const auto& image = *ad->imageView();
            const Rect area = image.convertTo(image.bounds(), nullptr);
            const Rect fitted = image.convertTo(image.imageRect(), nullptr);
            const Rect label = ad->adLabel()->convertTo(ad->adLabel()->bounds(), nullptr);
            const Rect button = ad->closeButton()->convertTo(ad->closeButton()->bounds(), nullptr);
            EXPECT_NEAR(fitted.width(), fitted.height(), 0.01);
            EXPECT_GE(fitted.minY(), std::max(label.maxY(), button.maxY())) << "the picture starts below the strip";
            EXPECT_GE(fitted.minX(), bounds.minX() - 0.01);
            EXPECT_LE(fitted.maxX(), bounds.maxX() + 0.01);
            EXPECT_LE(fitted.maxY(), bounds.maxY() + 0.01) << "the picture ends inside the window";
            EXPECT_NEAR(fitted.height(), std::min(bounds.width(), bounds.maxY() - area.minY()), 0.5)
                << "as large as fits";
            EXPECT_LE(button.maxX(), bounds.maxX()) << "Lukk stays on screen";

            // What the window shows: the red square whole, where the picture's frame says.
            const auto drawn = snapshot(*window, 1, Color::white());
            ASSERT_TRUE(drawn);
            double top = bounds.maxY(), bottom = 0, left = bounds.maxX(), right = 0;
            for (double y = 0.5; y < bounds.height(); y += 1) {
                for (double x = 0.5; x < bounds.width(); x += 1) {
                    if (!testing_support::near(testing_support::pixelAt(*drawn, x, y), red, 24)) continue;
                    top = std::min(top, y - 0.5), bottom = std::max(bottom, y + 0.5);
                    left = std::min(left, x - 0.5), right = std::max(right, x + 0.5);
                }
            }
            EXPECT_NEAR(top, fitted.minY(), 1.5) << "drawn from " << top << " to " << bottom;
            EXPECT_NEAR(bottom, fitted.maxY(), 1.5) << "drawn from " << top << " to " << bottom;
            EXPECT_NEAR(right - left, bottom - top, 1.5) << "the square is drawn whole";
        }
        ad->close();
        simulation.advance(1.0);
        EXPECT_EQ(topPresented(), main);
    }

    testing_support::InterstitialStandIn standIn;
    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

}  // namespace

// Tab titles tapped 2.5 to 4 s apart for a minute, the first ad due 12 s into it: each time the ad comes due
// it waits 10 s more, and it comes only once the taps have stopped for 10 s, before the next try after that.
TEST_F(AdsUnderTouches, NoAdWhileTheListenerTapsAndTheAdTenSecondsAfterTheLastTap) {
    startWithAdsDueIn(12);
    // "Nyheter", "Sist spilt" and "Direkte" of the first channel.
    const char* titles[] = {"pageMenuTitle1", "pageMenuTitle2", "pageMenuTitle0"};
    const double gaps[] = {2.5, 4, 3, 3.5, 2.5, 4, 3};
    const double started = Clock::current().now();
    double lastTap = started;
    for (int tap = 0; Clock::current().now() - started < 60; ++tap) {
        ASSERT_EQ(automate(std::string("tap ") + titles[tap % 3]), "ok") << "the title lies free at " << tap;
        lastTap = Clock::current().now() - 1.0;
        pass(gaps[tap % 7] - 1.0);
        ASSERT_FALSE(adOnScreen()) << "an ad came up " << Clock::current().now() - lastTap
                                   << " s after a tap, between two taps; " << log.text();
    }
    EXPECT_NE(log.text().find("requestDelay: 10.0"), std::string::npos) << "the ad came due and waited";
    EXPECT_TRUE(standIn.requests().empty()) << "no ad asked for while the taps went on";

    // The taps stop: still none until 10 s after the last, then the ad within the next try.
    pass(lastTap + 9.9 - Clock::current().now());
    EXPECT_FALSE(adOnScreen());
    EXPECT_TRUE(standIn.requests().empty());
    for (int step = 0; step < 22 && !adOnScreen(); ++step) pass(0.5);
    const auto ad = adOnScreen();
    ASSERT_TRUE(ad) << log.text();
    const double after = Clock::current().now() - lastTap;
    EXPECT_GE(after, vemora::MainVC::kActivityWindow);
    EXPECT_LE(after, vemora::MainVC::kActivityWindow + vemora::MainVC::kAdRetryDelay + 1);
    EXPECT_EQ(standIn.requests().size(), 1u);

    ad->close();
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), main);
}

TEST_F(AdsUnderTouches, AnAdOnScreenFitsTheWindowWholeWhicheverWayTheDeviceIsTurned) {
    turnTheDeviceWithAnAdOnScreen(false);
}

TEST_F(AdsUnderTouches, AnAdTurnedAsItComesUpFitsTheWindowWhole) { turnTheDeviceWithAnAdOnScreen(true); }
