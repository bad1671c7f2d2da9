// The playback services belong to their composition: one made after another has played, switched channel,
// played a news clip and quit starts with none of it, and its players silence each other through its own
// coordinator.

#include <memory>

#include "composition/AppServices.h"
#include "support/TestServices.h"
#include "feeds/ChannelManager.h"
#include "playback/AudioManager.h"
#include "playback/AudioServiceFixture.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"

namespace {

using vemora::AudioService;

[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class PlaybackCompositionTest : public playback_testing::PlaybackTest {};

TEST_F(PlaybackCompositionTest, ASecondCompositionStartsWithNothingTheFirstPlayed) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The test program's composition ends and a new one starts, as a program that quits and starts again.
        testing_support::freshAppServices();
        auto* services = &testing_support::TestServices::current().app();
        vemora::Channel channel;
        channel.id = 1;
        channel.name = "Vemora";
        vemora::ChannelManager::shared().setChannels({channel});
        vemora::ChannelManager::shared().setCurrentChannel(1);

        EXPECT_EQ(vemora::PlaybackCoordinator::installed(), services->coordinator);
        EXPECT_EQ(&AudioService::shared(), services->radio.get());
        EXPECT_EQ(&vemora::AudioManager::shared(), services->audioManager.get());
        EXPECT_EQ(AudioService::shared().player(), nullptr);
        EXPECT_EQ(AudioService::shared().url(), "");
        EXPECT_FALSE(vemora::AudioClipService::shared().audioClipUrl());
        EXPECT_FALSE(vemora::AudioClipService::shared().audioClipElement());
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr);
        EXPECT_FALSE(vemora::MetaDataService::installed()->hasPublishedElement());
        EXPECT_EQ(&services->screenServices()->liveTV(), services->liveTV.get());

        // Play, switch channel, play a clip (which silences the radio), quit.
        const auto first = startRadio("https://radio.test/a.mp3");
        const auto second = startRadio("https://radio.test/b.mp3");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->disposeCalls, 1) << "the switch replaced the first stream";
        loadClip(/*playing=*/true);
        EXPECT_EQ(second->disposeCalls, 1) << "the clip silenced the radio";
        EXPECT_TRUE(vemora::MetaDataService::installed()->hasPublishedElement());
        vemora::AudioManager::shared().resetMediaState();
        sim.drain();
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr);
        EXPECT_EQ(AudioService::shared().player(), nullptr);
        EXPECT_EQ(AudioService::shared().url(), "https://radio.test/b.mp3");
        EXPECT_TRUE(vemora::AudioClipService::shared().audioClipUrl());
    }
}

}  // namespace
