// The on-air overlay: the 5 s reveal on the manual clock, what ends it, its two texts, its gradient and its tap.

#include "NowPlayingTesting.h"

using now_playing_testing::artwork;
using now_playing_testing::element;
using now_playing_testing::NowPlayingTest;
using now_playing_testing::PostRecorder;
using platform::Dictionary;
using platform::StreamPlayerState;
using vemora::NowPlayingVC;

namespace {

class NowPlayingOverlayTest : public NowPlayingTest {
protected:
    void SetUp() override {
        NowPlayingTest::SetUp();
        auto made = element("Kveldssol", "Sigrid Aune");
        made.setImage(artwork(300, 300));
        announce(made);
        // The radio plays and stops now: the overlay is hidden and its reveal armed for 5 s from here.
        playing();
        stopped();
        ASSERT_TRUE(hidden());
        ASSERT_TRUE(page->overlay().onairOverlayTimer());
    }

    // The play button's states as the players post them.
    void playing() { post("togglePlaybackButton", {{"newButtonState", "stop"}}); }
    void stopped() { post("togglePlaybackButton", {{"newButtonState", "play"}}); }
    // The overlay's two resting states.
    bool hidden() const {
        return page->overlay().overlayWrapper()->isHidden() && page->overlay().overlayWrapper()->alpha() == 0;
    }
    bool visible() const {
        return !page->overlay().overlayWrapper()->isHidden() && page->overlay().overlayWrapper()->alpha() == 1;
    }
};

}  // namespace

TEST_F(NowPlayingOverlayTest, StoppingTheRadioRevealsTheOverlayFiveSecondsLater) {
    post("setOverlayLabelText", {{"neverStarted", false}});
    playing();
    stopped();
    ASSERT_TRUE(page->overlay().onairOverlayTimer());
    sim.advance(4.9);
    EXPECT_TRUE(hidden());
    sim.advance(0.1);
    ASSERT_TRUE(visible());
    EXPECT_FALSE(page->overlay().onairOverlayTimer()) << "nothing pending once shown";
    EXPECT_EQ(outlet<platform::Label>("overlayLabel")->text(), "Trykk for å gjenoppta radiolytting");

    // It fades in over 0.5 s from nothing.
    const auto fades = page->overlay().overlayWrapper()->animations(now());
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].duration, 0.5);
    EXPECT_EQ(page->overlay().overlayWrapper()->presentationAlpha(now()), 0);
    sim.advance(0.25);
    EXPECT_NEAR(page->overlay().overlayWrapper()->presentationAlpha(now()), 0.5, 0.01);
}

TEST_F(NowPlayingOverlayTest, PlayingWithinTheDelayCancelsTheReveal) {
    stopped();
    sim.advance(3);
    playing();
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    sim.advance(10);
    EXPECT_TRUE(hidden());

    // A podcast playing arms the reveal as any state but "stop"; the button shows the radio's state, play.
    post("togglePlaybackButton", {{"newButtonState", "pause"}});
    sim.drain();
    EXPECT_TRUE(now_playing_testing::sameImage(
        outlet<platform::Button>("playbackButton")->image(platform::ControlState::Normal),
        platform::Image::named("play")));
    sim.advance(5);
    EXPECT_TRUE(visible());
}

TEST_F(NowPlayingOverlayTest, ArmingAgainDoesNotPostponeThePendingReveal) {
    post("showOnairOverlay");
    const auto first = page->overlay().onairOverlayTimer();
    sim.advance(3);
    post("showOnairOverlay");
    stopped();
    page->viewWillAppear(false);
    EXPECT_EQ(page->overlay().onairOverlayTimer(), first);
    sim.advance(2);
    EXPECT_TRUE(visible());

    // A visible overlay stays as it is: arming does nothing, no second fade.
    sim.advance(1);
    post("showOnairOverlay");
    stopped();
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    EXPECT_TRUE(page->overlay().overlayWrapper()->animations(now()).empty());
}

TEST_F(NowPlayingOverlayTest, ARevealWhileTheRadioPlaysShowsNothing) {
    post("showOnairOverlay");
    // The stream starts without the play button's state having arrived yet.
    radio(StreamPlayerState::playing);
    outlet<platform::ActivityIndicator>("activityIndicatorView")->startAnimating();
    sim.advance(5);
    EXPECT_TRUE(hidden());
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    EXPECT_FALSE(outlet<platform::ActivityIndicator>("activityIndicatorView")->isAnimating())
        << "the reveal stops the spinner";

    // Appearing while the radio plays arms nothing; a later stop arms a new reveal.
    page->viewWillAppear(false);
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    radioStopped();
    stopped();
    sim.advance(5);
    EXPECT_TRUE(visible());
}

TEST_F(NowPlayingOverlayTest, ResigningActiveEndsThePendingReveal) {
    stopped();
    sim.advance(2);
    post("stopTimers");
    EXPECT_FALSE(page->overlay().onairOverlayTimer());
    sim.advance(10);
    EXPECT_TRUE(hidden());

    // The next arming path arms it again, for the full delay.
    post("showOnairOverlay");
    sim.advance(4.9);
    EXPECT_TRUE(hidden());
    sim.advance(0.1);
    EXPECT_TRUE(visible());
}

TEST_F(NowPlayingOverlayTest, ClearingHidesAtOnceOrWithinAShortAnimation) {
    struct Case {
        std::string name;
        double duration;  // 0: at once
    };
    for (const auto& c : std::vector<Case>{{"clearOnairOverlay", 0}, {"clearOnairOverlayAnimated", 0.3}}) {
        SCOPED_TRACE(c.name);
        stopped();
        sim.advance(6);
        ASSERT_TRUE(visible());
        post(c.name);
        EXPECT_TRUE(hidden());
        const auto animations = page->overlay().overlayWrapper()->animations(now());
        if (c.duration == 0) {
            EXPECT_TRUE(animations.empty());
        } else {
            ASSERT_EQ(animations.size(), 1u);
            EXPECT_EQ(animations[0].duration, c.duration);
        }

        // Clearing also ends a pending reveal.
        stopped();
        post(c.name);
        EXPECT_FALSE(page->overlay().onairOverlayTimer());
        sim.advance(10);
        EXPECT_TRUE(hidden());
    }

    // The radio playing hides a visible overlay at once.
    stopped();
    sim.advance(6);
    playing();
    EXPECT_TRUE(hidden());
}

TEST_F(NowPlayingOverlayTest, TheInvitationSaysWhetherTheRadioWasStartedBefore) {
    const std::string start = "Trykk for å starte radiolytting";
    const std::string resume = "Trykk for å gjenoppta radiolytting";
    const std::vector<std::pair<Dictionary, std::string>> cases = {
        {{{"neverStarted", true}}, start},
        {{{"neverStarted", false}}, resume},
        {{}, resume},
        {{{"neverStarted", "true"}}, resume},
        {{{"neverStarted", 1}}, resume},
        {{{"neverStarted", true}, {"channelId", 4}}, resume},
        {{{"neverStarted", true}, {"autostart", false}}, start},
    };
    for (const auto& [userInfo, text] : cases) {
        SCOPED_TRACE(platform::Value(userInfo).description());
        outlet<platform::Label>("overlayLabel")->setText("");
        post("setOverlayLabelText", userInfo);
        EXPECT_EQ(outlet<platform::Label>("overlayLabel")->text(), text);
    }
}

TEST_F(NowPlayingOverlayTest, TappingTheOverlayAsksToStartTheRadioAndLeavesItUp) {
    stopped();
    sim.advance(6);
    ASSERT_TRUE(visible());
    PostRecorder posts({"updateAutostartRadioFlag", "playRadio", "constrainMiniPlayerVisible"});
    tap(*page->overlay().overlayWrapper());
    ASSERT_EQ(posts.names(), (std::vector<std::string>{"updateAutostartRadioFlag", "playRadio"}));
    EXPECT_EQ(posts.posts[0].userInfo, (Dictionary{{"autostart", true}}));
    EXPECT_TRUE(visible()) << "it goes when the stream plays";
    EXPECT_FALSE(page->presentedViewController()) << "the content under it is not tapped";

    playing();
    EXPECT_TRUE(hidden());
}

TEST_F(NowPlayingOverlayTest, TheGradientCoversTheArtworkWhiteAtBothEnds) {
    const auto& layer = *page->overlay().gradientLayer();
    const auto band = outlet<platform::View>("overlayGradient");
    ASSERT_EQ(layer.superlayer(), &band->layer());
    EXPECT_EQ(band->layer().sublayers().size(), 1u) << "redrawn, never added twice";
    EXPECT_EQ(layer.colors(), (std::vector<platform::Color>{{1, 1, 1, 1}, {1, 1, 1, 0.5}, {1, 1, 1, 1}}));
    EXPECT_EQ(layer.locations(), (std::vector<double>{0.0, 0.5, 1.0}));
    // The 390-point artwork, not the title and subtitle below it, which stay readable.
    EXPECT_EQ(layer.frame(), (platform::Rect{0, 0, 390, 390}));
    EXPECT_EQ(band->frame().height(), 390);
    EXPECT_EQ(band->backgroundColor(), platform::Color::clear());
}
