// The interstitial ads of a normal start, through the screens as the program builds them, its window's events
// counted as the listener's activity as the program counts them, and the platform's ad client against the ad
// server's stand-in: a listener who keeps tapping sees no ad until 10 s after the last tap.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "ProgramScreensFixture.h"
#include "platform/ads/InterstitialViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/InterstitialAd.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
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
