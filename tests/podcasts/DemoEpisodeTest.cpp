// The demo broadcaster's podcasts as a listener meets them: the catalogue read from its podcasts feed, a podcast's
// episode list, one of its episodes played through GStreamer from the broadcaster's clip host and paused, and after
// a restart of the app's services (the position kept only in the cloud record) resumed where it was paused.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DemoServer.h"
#include "SourcePaths.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaPlayer.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/AppServicesFixture.h"
#include "support/EnvironmentValue.h"
#include "support/standins/AudioTap.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "cloud/FirebaseManagerTesting.h"

using vemora::FIRDataKey;
using vemora::FirebaseManager;
using vemora::PodcastManager;
using vemora::PodcastService;

namespace {

constexpr std::int64_t demoPodcast = 101;

demo::DemoOptions demoOptions() {
    demo::DemoOptions options;
    options.feedPort = options.cloudPort = options.deliveryStreamPort = options.analyticsPort =
        options.functionPort = 0;
    options.feedsFolder = VEMORA_DEMO_FEEDS;
    options.pagesFolder = std::filesystem::path(VEMORA_DEMO_FOLDER) / "pages";
    options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
    return options;
}

class DemoEpisodeTest : public firebase_testing::FirebaseTest {
protected:
    void SetUp() override {
        FirebaseTest::SetUp();
        platform::MediaPlayer::setFactoryForTesting(nullptr);
        ASSERT_TRUE(testing_support::AudioTap::install());
        vemora::Configuration::setInfoDictionaryForTesting(
            platform::Dictionary{{"ChannelId", 4}, {"FeedHost", broadcaster.feedBase()}});
    }

    void TearDown() override {
        PodcastService::shared().stop();
        sim.drain();
        FirebaseTest::TearDown();
    }

    // What the start-up and the podcast pages do in a new process: the settings, the catalogue, the podcast and
    // its episodes.
    void openDemoPodcast() {
        bool stored = false;
        vemora::SettingsManager::shared().fetchSettings([&](bool ok) { stored = ok; });
        ASSERT_TRUE(sim.waitUntil([&] { return stored; }));
        bool catalogue = false;
        PodcastManager::shared().loadPodcasts(vemora::SettingsManager::shared().appSettings()->feeds.podcasts,
                                              [&](bool ok) { catalogue = ok; });
        ASSERT_TRUE(sim.waitUntil([&] { return catalogue; })) << "the demo's catalogue is stored";
        PodcastManager::shared().setCurrentPodcast(demoPodcast);
        ASSERT_TRUE(PodcastManager::shared().currentPodcast());
        PodcastManager::shared().loadPodcastItems();
        ASSERT_TRUE(sim.waitUntil([&] { return PodcastManager::shared().podcastItems().has_value(); }));
        ASSERT_FALSE(PodcastManager::shared().podcastItems()->empty());
    }

    // What an episode list does with its first episode.
    void startFirstEpisode() {
        const auto episode = PodcastManager::shared().podcastItems()->front();
        PodcastService::shared().stop();
        PodcastManager::shared().setCurrentPodcastItem(episode.id);
        PodcastService::shared().setUrl(platform::URL::make(episode.url));
        PodcastService::shared().play();
    }

    double time() const {
        const auto player = PodcastService::shared().player();
        return player ? player->currentTime() : NAN;
    }

    testing_support::EnvironmentValue sink{"VEMORA_AUDIO_SINK", testing_support::AudioTap::sinkDescription};
    demo::DemoServer broadcaster{demoOptions()};
};

TEST_F(DemoEpisodeTest, ADemoEpisodePlaysPausesAndResumesThereAfterARestart) {
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().getData(FIRDataKey::podcastStoppedAt).has_value(); }));
    openDemoPodcast();
    EXPECT_TRUE(PodcastManager::shared().podcast(demoPodcast));

    startFirstEpisode();
    const auto episodeId = PodcastManager::shared().currentPodcastItem()->id;
    ASSERT_TRUE(sim.waitUntil([&] { return time() >= 3.0; }, 20)) << log.text();
    PodcastService::shared().pause();
    const double paused = PodcastManager::shared().playbackPosition(episodeId);
    EXPECT_GE(paused, 3.0);
    const std::string key = std::to_string(episodeId);
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto record = FirebaseManager::shared().getPlaybackPositions();
        return record && record->contains(key);
    })) << "the position reaches the cloud record";
    EXPECT_EQ(FirebaseManager::shared().getPlaybackPositions()->at(key), static_cast<std::int64_t>(paused * 1000));
    PodcastService::shared().stop();
    sim.drain();

    // A restart: new services with nothing in memory (the place kept on the device), the record read again by a
    // new cloud-record service.
    testing_support::freshAppServices();
    vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
    FirebaseManager::install(std::make_shared<FirebaseManager>());
    EXPECT_NEAR(PodcastManager::shared().playbackPosition(episodeId), paused, 0.001)
        << "kept on the device before the record is read";
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto record = FirebaseManager::shared().getPlaybackPositions();
        return record && record->contains(key);
    }));
    openDemoPodcast();
    EXPECT_NEAR(PodcastManager::shared().playbackPosition(episodeId), paused, 0.001);

    testing_support::AudioTap::clear();
    startFirstEpisode();
    ASSERT_TRUE(sim.waitUntil([&] { return !testing_support::AudioTap::chunks().empty(); }, 20)) << log.text();
    EXPECT_NEAR(testing_support::AudioTap::chunks().front().streamTime, paused, 0.5);
    EXPECT_TRUE(sim.waitUntil([&] { return time() > paused + 0.5; }, 10)) << "it plays on from there";
}

}  // namespace
