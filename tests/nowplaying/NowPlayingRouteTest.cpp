// The radio page's route button and the name of the wireless speaker the sound goes to.

#include "NowPlayingTesting.h"
#include "ui/HexColor.h"

using now_playing_testing::NowPlayingTest;
using platform::AudioSession;
using platform::AudioSessionPortDescription;
using platform::Color;

// With no route change yet, the volume view sits in the wrapper and fills it exactly: its frame
// equals the wrapper's bounds. Its glyph is a template image, so the view's tint (black here) is
// what colours it.
TEST_F(NowPlayingTest, TheRouteButtonIsTheTintedPlatformGlyphAndTheLabelStartsEmpty) {
    ASSERT_TRUE(page->route().volumeView());
    EXPECT_EQ(page->route().volumeView()->superview(), page->route().routeButtonWrapper());
    EXPECT_EQ(page->route().volumeView()->frame(), page->route().routeButtonWrapper()->bounds());
    EXPECT_TRUE(page->route().volumeView()->showsRouteButton());
    const auto glyph = page->route().volumeView()->routeButtonImage();
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->renderingMode(), platform::Image::RenderingMode::AlwaysTemplate);
    EXPECT_EQ(page->route().volumeView()->tintColor(), Color::black());
    EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), "");
}

// Each case sets the session's outputs and drains the simulated main queue. It then checks the
// stored name, the label, the tint and the one log line. In the two-speaker case the label takes
// the last AirPlay output, Kjøkken, although Stue comes first and a built-in speaker sits between
// them. An empty output list counts as disconnected.
TEST_F(NowPlayingTest, RouteChangesShowTheWirelessSpeakersNameAndTint) {
    const std::string airPlay = platform::audioSessionPortAirPlay;
    struct Case {
        std::string what;
        std::vector<AudioSessionPortDescription> outputs;
        std::string label;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a speaker", {{airPlay, "Stue"}}, "Stue", "Airplay Device connected with name: Stue"},
        {"the device's own speaker", {{platform::audioSessionPortSpeaker, "Høyttaler"}}, "",
         "Airplay Device disconnected"},
        {"a wired headset", {{platform::audioSessionPortHeadphones, "Hodetelefoner"}}, "",
         "Airplay Device disconnected"},
        {"two speakers: the last one", {{airPlay, "Stue"}, {platform::audioSessionPortSpeaker, "Høyttaler"},
                                        {airPlay, "Kjøkken"}},
         "Kjøkken", "Airplay Device connected with name: Kjøkken"},
        {"no output", {}, "", "Airplay Device disconnected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first leaves only this case's logging in lines(), so the single-element
        // comparison catches any extra or missing line.
        quiet.clear();
        AudioSession::shared().setRouteOutputsForTesting(c.outputs);
        // The view updates wait on the main queue (see the last test), so they are only visible
        // after the drain.
        sim.drain();
        // Connection is read off the expected label: "Stue" or "Kjøkken" mean connected, "" means
        // disconnected.
        const bool connected = !c.label.empty();
        EXPECT_EQ(page->route().deviceName(), c.label);
        EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), c.label);
        EXPECT_EQ(page->route().volumeView()->tintColor(), connected ? vemora::colorFromHex("#007AFF") : Color::black());
        // The same colour as the hex line above, built from its parts: 0x00 is 0, 0x7A is 122 (so
        // 122/255), and 0xFF is 255 (so 1).
        EXPECT_EQ(page->route().volumeView()->tintColor(), connected ? (Color{0, 122.0 / 255, 1, 1}) : Color::black());
        EXPECT_EQ(quiet.lines(), std::vector<std::string>{c.line});
    }
}

// A second page is built while the button appearance proxy's tint is black. The route change to
// AirPlay must still give every subview of its volume view the connected blue.
TEST_F(NowPlayingTest, TheRouteButtonFollowsThePagesTintWhateverTintNewButtonsTake) {
    // Buttons made while (or after) the in-app browser shows take a tint of their own.
    const auto saved = platform::Button::appearance();
    platform::Button::appearance().tintColor = Color::black();
    auto other = std::make_shared<vemora::NowPlayingVC>(testing_support::screenServices());
    other->loadViewIfNeeded();
    // Restoring the saved appearance right after the build means only `other` was made under the
    // black tint, and later tests see the usual proxy.
    platform::Button::appearance() = saved;

    AudioSession::shared().setRouteOutputsForTesting(
        std::vector<AudioSessionPortDescription>{{platform::audioSessionPortAirPlay, "Stue"}});
    sim.drain();
    for (const auto& subview : other->route().volumeView()->subviews()) {
        EXPECT_EQ(subview->tintColor(), vemora::colorFromHex("#007AFF"));
    }
}

// routingChanged is called directly, outside a queue turn. The name is stored at once, but the
// label and tint keep their old values until the drain runs the queued work.
TEST_F(NowPlayingTest, TheRouteHandlerChangesViewsOnlyFromTheMainQueue) {
    AudioSession::shared().setRouteOutputsForTesting(
        std::vector<AudioSessionPortDescription>{{platform::audioSessionPortAirPlay, "Stue"}});
    // Called where the session reports (not yet on the main queue's turn): the value is there, the views wait.
    EXPECT_TRUE(page->route().routingChanged());
    EXPECT_EQ(page->route().deviceName(), "Stue");
    EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), "");
    EXPECT_EQ(page->route().volumeView()->tintColor(), Color::black());
    sim.drain();
    EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), "Stue");
    EXPECT_EQ(page->route().volumeView()->tintColor(), vemora::colorFromHex("#007AFF"));
}
