// The return to the foreground with the players: the current element is shown again while the radio plays;
// with nothing playing the on-air overlay is asked for at once and the on-air elements are forgotten.

#include "playback/AudioServiceFixture.h"

#include "playback/AudioManager.h"
#include "support/TestServices.h"

using playback_testing::Post;

namespace {

[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class AudioManagerForegroundTest : public playback_testing::PlaybackTest {};

TEST_F(AudioManagerForegroundTest, ReturningToTheForegroundShowsTheOverlayAndForgetsTheElementsWhenNothingPlays) {
    for (bool radioPlays : {true, false}) {
        SCOPED_TRACE(radioPlays ? "the radio plays" : "nothing plays");
        if (radioPlays) startRadio();
        vemora::OnairElement element;
        element.title = "On air";
        element.setAsCurrent();
        vemora::AppState::shared().setIsInBackground(true);
        takePosts();

        vemora::AppState::shared().setIsInBackground(false);
        // The overlay is asked for at once, before the element reset.
        if (radioPlays) {
            EXPECT_TRUE(posts.empty());
            EXPECT_NE(vemora::currentOnairElement(), nullptr);
        } else {
            EXPECT_EQ(posts, (std::vector<Post>{{"showOnairOverlay", {}}}));
            EXPECT_EQ(vemora::currentOnairElement(), nullptr);
        }
        sim.drain();
        testing_support::freshRadio();
        vemora::clearOnairElements();
    }
}

}  // namespace
