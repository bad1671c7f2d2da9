// The coordinator without a podcast player installed (a program that composes no podcasts): the radio and the
// clip still silence each other, and every step that would reach the podcast player passes over it.

#include "playback/AudioServiceFixture.h"
#include "playback/PlaybackCoordinator.h"

using playback_testing::StreamPlayerState;
using vemora::PlaybackCoordinator;
using Player = vemora::PlaybackCoordinator::Player;

namespace {

// Registers the analytics environment for the whole process at static initialisation; gtest takes
// ownership of it.
[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class PlaybackCoordinatorWithoutPodcasts : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        // An empty podcast player is installed, so every podcast step below has no player to
        // reach.
        PlaybackCoordinator::installed()->setPodcastPlayer({});
    }
};

TEST_F(PlaybackCoordinatorWithoutPodcasts, TheRadioAndTheClipSilenceEachOtherAndThePodcastIsPassedOver) {
    EXPECT_EQ(PlaybackCoordinator::installed()->podcastPlayer(), nullptr);
    EXPECT_FALSE(PlaybackCoordinator::installed()->hasPlayer(Player::podcast));
    EXPECT_FALSE(PlaybackCoordinator::installed()->isPlaying(Player::podcast));

    auto radio = startRadio();
    ASSERT_NE(radio, nullptr);
    auto clip = loadClip(/*playing=*/true);
    // Starting the clip disposed of the radio's stream exactly once.
    EXPECT_EQ(radio->disposeCalls, 1) << "the clip's start destroyed the stream";
    EXPECT_TRUE(PlaybackCoordinator::installed()->isPlaying(Player::clip));

    startRadio();
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr) << "the radio's start released the playing clip";
    EXPECT_TRUE(PlaybackCoordinator::installed()->isAnythingPlaying());

    PlaybackCoordinator::installed()->pauseEveryPlayer();
    // Playing and pausing the absent podcast player must leave everything still. The drain lets
    // any queued work run before the check.
    PlaybackCoordinator::installed()->play(Player::podcast);
    PlaybackCoordinator::installed()->pause(Player::podcast);
    sim.drain();
    EXPECT_FALSE(PlaybackCoordinator::installed()->isAnythingPlaying());

    loadClip(/*playing=*/false);
    // Releasing every player drops the loaded, paused clip as well as the radio.
    PlaybackCoordinator::installed()->releaseEveryPlayer();
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr);
    EXPECT_EQ(vemora::AudioService::shared().player(), nullptr);
}

}  // namespace
