// The invitation to start the radio on the radio page as the program builds it: after the start-up sequence of
// a new and of a returning listener, after a channel switch, and what still ends a pending reveal.

#include <gtest/gtest.h>

#include "ProgramScreensFixture.h"
#include "cloud/FirebaseManager.h"
#include "feeds/UserSetting.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "playback/AudioService.h"
#include "shell/ContentVC.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::ContentVC;
using vemora::NowPlayingVC;

namespace {

class OnairOverlayStart : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        // The time of each page build: its pages are reset once it has run.
        resetToken_ = vemora::addNotificationObserver("resetView", nullptr, nullptr,
                                                      [this](const auto&) { builtAt = now(); });
        serveDemoFeeds();
    }

    void TearDown() override {
        vemora::notificationCenter().removeObserver(*resetToken_);
        ListenerStartFixture::TearDown();
    }

    double now() { return simulation.clock().monotonicNow(); }

    // A listener who approved the terms on an earlier start.
    static void approvedEarlier() {
        UserDefaults::standard().set(ContentVC::kDisclaimerApprovedKey, true);
        UserDefaults::standard().set(ContentVC::kDisclaimerVersionKey, 1.0);
    }

    // Starts the app and waits until it is ready; the splash has closed by then unless the terms are to approve.
    void startApp() {
        start();
        ASSERT_TRUE(settle([&] { return content->appIsReady(); }));
        ASSERT_TRUE(page());
    }

    std::shared_ptr<NowPlayingVC> page() const {
        return content ? std::dynamic_pointer_cast<NowPlayingVC>(content->currentPage()) : nullptr;
    }
    bool overlayShown() const {
        const auto overlay = page()->overlay().overlayWrapper();
        return !overlay->isHidden() && overlay->alpha() > 0;
    }
    std::string invitation() const { return testing_support::outlet<Label>(*page(), "overlayLabel")->text(); }

    // Moves the clock to `seconds` after the last page build.
    void advanceToAfterBuild(double seconds) {
        ASSERT_TRUE(builtAt);
        ASSERT_LE(now(), *builtAt + seconds);
        simulation.advance(*builtAt + seconds - now());
    }

    // Expects the overlay to come 5 s after the last build, not before, and to stay.
    void expectRevealFiveSecondsAfterTheBuild() {
        advanceToAfterBuild(4.9);
        EXPECT_FALSE(overlayShown()) << "not before its 5 s";
        advanceToAfterBuild(5.05);
        EXPECT_TRUE(overlayShown()) << "5 s after the page";
        EXPECT_FALSE(page()->overlay().onairOverlayTimer()) << "nothing pending once shown";
    }

    testing_support::FakePlayers players;
    std::optional<double> builtAt;

private:
    std::optional<ObserverToken> resetToken_;
};

}  // namespace

TEST_F(OnairOverlayStart, AReturningListenerIsInvitedOnceFiveSecondsAfterThePage) {
    approvedEarlier();
    startApp();
    ASSERT_FALSE(splash());
    EXPECT_FALSE(overlayShown());
    expectRevealFiveSecondsAfterTheBuild();
    EXPECT_EQ(invitation(), "Trykk for å starte radiolytting");
    // Once: it stays up, and nothing is armed to show it again.
    const auto fades = page()->overlay().overlayWrapper()->animations(now()).size();
    simulation.advance(30);
    EXPECT_TRUE(overlayShown());
    EXPECT_FALSE(page()->overlay().onairOverlayTimer());
    EXPECT_LE(page()->overlay().overlayWrapper()->animations(now()).size(), fades);
}

TEST_F(OnairOverlayStart, ANewListenerIsInvitedFiveSecondsAfterApprovingTheTerms) {
    startApp();
    ASSERT_TRUE(splash()) << "the terms to approve";
    simulation.advance(10);
    EXPECT_FALSE(overlayShown()) << "nothing under the terms";
    testing_support::outlet<Button>(*splash(), "approveButton")->sendActions(ControlEvent::TouchUpInside);
    const double approved = now();
    simulation.advance(4.9);
    EXPECT_FALSE(overlayShown());
    simulation.advance(approved + 5.05 - now());
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(invitation(), "Trykk for å starte radiolytting");
}

TEST_F(OnairOverlayStart, AChannelSwitchWithoutAutostartInvitesFiveSecondsAfterTheNewPages) {
    approvedEarlier();
    startApp();
    simulation.advance(10);
    ASSERT_TRUE(overlayShown());

    // From a page whose invitation shows, and from one whose reveal is still pending.
    for (const std::int64_t channel : {2, 3, 1}) {
        SCOPED_TRACE(channel);
        const auto before = builtAt;
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", channel}});
        simulation.drain();
        ASSERT_NE(builtAt, before) << "the pages were built again";
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, channel);
        EXPECT_FALSE(overlayShown()) << "the new pages start without it";
        expectRevealFiveSecondsAfterTheBuild();
        EXPECT_EQ(invitation(), "Trykk for å starte radiolytting");
        if (channel == 3) {
            // Switch again while the next reveal is pending: it counts from the newest pages.
            vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 2}});
            simulation.drain();
            simulation.advance(2);
        }
    }
}

// A resign, the mini player's play button and the radio reaching the playing state each end the reveal that a
// build armed.
TEST_F(OnairOverlayStart, AResignAStartOrThePlayingRadioStillEndThePendingReveal) {
    approvedEarlier();
    startApp();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"resign", [] { vemora::notificationCenter().post("stopTimers"); }},
        {"mini player play", [] { vemora::notificationCenter().post("clearOnairOverlay"); }},
        {"radio plays",
         [this] {
             vemora::notificationCenter().post("updateAutostartRadioFlag", nullptr, Dictionary{{"autostart", true}});
             vemora::notificationCenter().post("playRadio");
             simulation.drain();
             ASSERT_TRUE(players.lastStreamPlayer());
             players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
             simulation.drain();
             ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
         }},
    };
    std::int64_t channel = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel = channel == 1 ? 2 : 1;
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", channel}});
        simulation.drain();
        ASSERT_TRUE(page()->overlay().onairOverlayTimer()) << "armed by the build";
        advanceToAfterBuild(2);
        c.act();
        EXPECT_FALSE(page()->overlay().onairOverlayTimer());
        advanceToAfterBuild(10);
        EXPECT_FALSE(overlayShown());
    }
}
