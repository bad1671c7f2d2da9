// An episode played end to end: the episode player on GStreamer, streaming a 60 s 440 Hz episode from a loopback
// podcast host with byte ranges, into a sink that keeps what it plays. It pauses and resumes where it stopped,
// keeps the pitch at another speed, and announces the end of the episode with its item.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaPlayer.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/EnvironmentValue.h"
#include "support/FileOpenWatch.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/standins/AudioTap.h"
#include "support/standins/EpisodeServer.h"

using testing_support::AudioTap;
using testing_support::EpisodeServer;
using vemora::PodcastManager;
using vemora::PodcastService;

namespace {

constexpr std::int64_t episodeId = 9001;

class EpisodePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MediaPlayer::setFactoryForTesting(nullptr);
        ASSERT_TRUE(AudioTap::install());
        ASSERT_FALSE(server.episode().empty()) << "the episode could not be encoded";
        AudioTap::clear();
        endToken = vemora::addNotificationObserver(platform::mediaPlayerItemDidPlayToEndTime, nullptr, nullptr,
                                                   [this](const auto& note) { ends.push_back(note.object); });
    }

    void TearDown() override {
        PodcastService::shared().stop();
        sim.drain();
        if (endToken) vemora::notificationCenter().removeObserver(*endToken);
    }

    // Chooses the episode as the episode lists do and starts it.
    void start() {
        PodcastService::shared().stop();
        vemora::PodcastItem episode;
        episode.id = episodeId;
        episode.title = "Tonen";
        episode.url = server.episodeUrl();
        episode.duration = 60;
        PodcastManager::shared().setCurrentPodcastItem(episode);
        PodcastService::shared().setUrl(platform::URL::make(episode.url));
        PodcastService::shared().play();
    }

    double time() const {
        const auto player = PodcastService::shared().player();
        return player ? player->currentTime() : NAN;
    }

    // Media seconds per second of the pipeline's running time, over at least `span` seconds of media reaching the
    // sink from now on: the rate the player applied, read off what was played rather than off the wall clock,
    // which a loaded machine stretches and a sink catching up after a stall compresses.
    double playedRate(double span) {
        AudioTap::clear();
        std::vector<AudioTap::Chunk> played;
        const bool enough = sim.waitUntil(
            [&] {
                played = AudioTap::chunks();
                return played.size() >= 2 && played.back().streamTime - played.front().streamTime >= span;
            },
            15);
        if (!enough) return 0;
        const double running = played.back().runningTime - played.front().runningTime;
        return running > 0 ? (played.back().streamTime - played.front().streamTime) / running : 0;
    }

    // The tone's frequency as played, in what reached the sink after `since`.
    static double frequencySince(std::chrono::steady_clock::time_point since) {
        std::vector<AudioTap::Chunk> played;
        for (auto& chunk : AudioTap::chunks()) {
            if (chunk.arrived >= since) played.push_back(std::move(chunk));
        }
        return AudioTap::playedFrequency(played);
    }

    testing_support::EnvironmentValue sink{"VEMORA_AUDIO_SINK", AudioTap::sinkDescription};
    testing_support::Simulation sim;
    testing_support::LogCapture log;
    EpisodeServer server;
    std::optional<platform::ObserverToken> endToken;
    std::vector<const void*> ends;
};

TEST_F(EpisodePlaybackTest, PausedNearFiveSecondsItResumesThereInANewPlayerAtAnySpeedWithItsPitch) {
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return time() >= 5.0; }, 20)) << "the episode never reached 5 s: " << log.text();
    PodcastService::shared().pause();
    const double saved = PodcastManager::shared().playbackPosition(episodeId);
    EXPECT_GE(saved, 5.0);
    EXPECT_LT(saved, 5.5);
    EXPECT_NEAR(frequencySince({}), EpisodeServer::toneHertz, EpisodeServer::toneHertz * 0.02);
    AudioTap::clear();

    // A new player (as after a restart): the resume seek is held until the item can seek, and a pause before
    // then keeps the resume position instead of 0.
    PodcastService::shared().stop();
    start();
    EXPECT_NEAR(time(), saved, 0.01) << "the held seek's target";
    PodcastService::shared().pause();
    EXPECT_NEAR(PodcastManager::shared().playbackPosition(episodeId), saved, 0.01);

    AudioTap::clear();
    PodcastService::shared().play();
    ASSERT_TRUE(sim.waitUntil([&] { return !AudioTap::chunks().empty(); }, 20)) << log.text();
    const auto first = AudioTap::chunks().front();
    EXPECT_NEAR(first.streamTime, saved, 0.5) << "the first sound played is where the episode stopped";

    EXPECT_NEAR(playedRate(1.5), 1.0, 0.05);

    // At 1.5 the position moves half as fast again, and the tone stays a tone of 440 Hz.
    auto player = PodcastService::shared().player();
    player->setRate(1.5f);
    EXPECT_EQ(player->rate(), 1.5f);
    EXPECT_TRUE(sim.waitUntil([&] { return time() > 0; }));
    const auto changed = std::chrono::steady_clock::now();
    // The rate is applied by a flushing seek; the position is measured once playback has gone on from it.
    const double settledFrom = time();
    EXPECT_TRUE(sim.waitUntil([&] { return time() >= settledFrom + 0.75; }, 15));
    EXPECT_NEAR(playedRate(4.5), 1.5, 0.05);
    EXPECT_NEAR(frequencySince(changed + std::chrono::milliseconds(500)), EpisodeServer::toneHertz,
                EpisodeServer::toneHertz * 0.02);
}

// A speed chosen while the episode is paused is no start: nothing reaches the speakers until play, which then
// plays at that speed from where the episode stopped.
TEST_F(EpisodePlaybackTest, ASpeedChosenWhilePausedWaitsSilentlyForPlay) {
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return time() >= 2.0; }, 20)) << "the episode never reached 2 s: " << log.text();
    PodcastService::shared().pause();
    const double saved = PodcastManager::shared().playbackPosition(episodeId);
    // Audio of the episode past the pause (a piece the sink had in hand when the pause came ends before it).
    const auto playedPastThePause = [saved] {
        for (const auto& chunk : AudioTap::chunks()) {
            if (chunk.streamTime > saved + 0.25) return true;
        }
        return false;
    };

    PodcastService::shared().setPlaybackRate(1.5f);
    EXPECT_EQ(PodcastService::shared().player()->rate(), 0.0f);
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    EXPECT_FALSE(sim.waitUntil(playedPastThePause, 1.0)) << "sound while paused";
    EXPECT_NEAR(time(), saved, 0.05) << "the time stands";

    AudioTap::clear();
    PodcastService::shared().play();
    EXPECT_EQ(PodcastService::shared().player()->rate(), 1.5f);
    ASSERT_TRUE(sim.waitUntil([] { return !AudioTap::chunks().empty(); }, 20)) << log.text();
    EXPECT_NEAR(AudioTap::chunks().front().streamTime, saved, 0.5) << "from where it stopped";
    EXPECT_NEAR(playedRate(3.0), 1.5, 0.05);
}

TEST_F(EpisodePlaybackTest, TheEndOfTheEpisodeIsAnnouncedWithItsItem) {
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return time() > 0.2; }, 20)) << log.text();
    const auto item = PodcastService::shared().currentItem();
    ASSERT_NE(item, nullptr);
    PodcastService::shared().player()->seek(58.0);
    ASSERT_TRUE(sim.waitUntil([&] { return !ends.empty(); }, 20)) << "no end after " << time() << " s";
    EXPECT_EQ(ends, std::vector<const void*>{item.get()});
    EXPECT_EQ(PodcastService::shared().player()->rate(), 0.0f);
    EXPECT_FALSE(PodcastService::shared().isPlaying());
}

TEST_F(EpisodePlaybackTest, AnEpisodeThatIsNotThereEndsWithTheButtonsAtPlay) {
    std::vector<std::string> states;
    const auto token = vemora::addNotificationObserver("togglePlaybackButton", nullptr, nullptr, [&](const auto& note) {
        states.push_back(note.userInfo.at("newButtonState").asString().value_or(""));
    });
    PodcastService::shared().stop();
    vemora::PodcastItem episode;
    episode.id = episodeId + 1;
    episode.duration = 60;
    PodcastManager::shared().setCurrentPodcastItem(episode);
    PodcastService::shared().setUrl(platform::URL::make(server.url("/missing.mp3")));
    PodcastService::shared().play();
    ASSERT_TRUE(sim.waitUntil([&] { return states.size() == 2; }, 20)) << log.text();
    EXPECT_EQ(states, (std::vector<std::string>{"pause", "play"}));
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    EXPECT_NE(log.text().find("--- ERROR ---"), std::string::npos);
    vemora::notificationCenter().removeObserver(token);
}

// An episode whose address is a playlist on the web naming a local file: the file is never opened, and the
// episode fails with its buttons at "play" (the check of the address itself aside: it is a web address).
TEST_F(EpisodePlaybackTest, AnEpisodePlaylistNamingALocalFileNeverOpensIt) {
    testing_support::TempFolder folder;
    const auto local = folder.write("episode.mp3", std::string(server.episode()));
    testing_support::FileOpenWatch watch(local.string());
    ASSERT_TRUE(watch.watching());
    testing_support::LoopbackServer host;
    host.serve("/episode.m3u8", 200,
               "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\nfile://" + local.string() +
                   "\n#EXT-X-ENDLIST\n",
               "application/vnd.apple.mpegurl");
    std::vector<std::string> states;
    const auto token = vemora::addNotificationObserver("togglePlaybackButton", nullptr, nullptr, [&](const auto& note) {
        states.push_back(note.userInfo.at("newButtonState").asString().value_or(""));
    });
    PodcastService::shared().stop();
    vemora::PodcastItem episode;
    episode.id = episodeId + 2;
    episode.duration = 60;
    PodcastManager::shared().setCurrentPodcastItem(episode);
    PodcastService::shared().setUrl(platform::URL::make(host.url("/episode.m3u8")));
    ASSERT_TRUE(PodcastService::shared().url());
    PodcastService::shared().play();
    ASSERT_TRUE(sim.waitUntil([&] { return states.size() == 2; }, 20)) << log.text();
    EXPECT_EQ(states, (std::vector<std::string>{"pause", "play"}));
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    EXPECT_FALSE(watch.opened());
    EXPECT_TRUE(AudioTap::chunks().empty()) << "nothing was played";
    vemora::notificationCenter().removeObserver(token);
}

}  // namespace
