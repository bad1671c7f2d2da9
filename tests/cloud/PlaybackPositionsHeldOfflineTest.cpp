// An episode paused while the cloud is out of reach for the whole run: the place is kept on the device across the
// quit, is where the episode resumes in the next run before the cloud answers, and reaches the record once when it
// does; the last place of each episode wins, and with "Husk avspillingsplassering" off nothing is kept or written.
// The episodes are played and paused through the episode player, the record read back from the cloud stand-in.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CloudRestartFixture.h"
#include "feeds/PodcastItem.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"

using namespace vemora;
using firebase_testing::podcast;
using platform::Json;

namespace {

constexpr const char* kHeldKey = "heldPlaybackPositions";

struct Pause {
    std::int64_t episode;
    double seconds;
};

struct OfflineCase {
    const char* name;
    bool remember;
    // The pauses of the run without the cloud, in order.
    std::vector<Pause> pauses;
    // The next run starts with the cloud back (else it comes back during the run, after the episode resumed).
    bool cloudBackAtStart;
    // The positions the record ends with, beside its default entry; and where 102001 resumes (0: at the start).
    std::map<std::string, std::int64_t> recorded;
    double resumesAt;
};

void PrintTo(const OfflineCase& c, std::ostream* out) { *out << c.name; }

class PlaybackPositionsHeldOfflineTest : public firebase_testing::CloudRestartTest,
                                         public ::testing::WithParamInterface<OfflineCase> {
protected:
    // A run of the app: a new catalogue and episode player beside the fresh cloud clients; podcast 102's episodes
    // listed as the episodes feed brings them.
    void run() {
        auto& app = testing_support::TestServices::current().app();
        app.podcasts = PodcastManager::make();
        PodcastManager::install(app.podcasts);
        testing_support::freshPodcastPlayer();
        start();
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(102, "Kveldsprat")}, nullptr);
        PodcastManager::shared().setCurrentPodcast(102);
        std::vector<PodcastItem> items;
        for (int n = 1; n <= 3; ++n) {
            PodcastItem item;
            item.id = 102000 + n;
            item.title = "Episode " + std::to_string(n);
            item.url = "https://pod.test/102/" + std::to_string(n) + ".mp3";
            item.duration = 1800;
            items.push_back(item);
        }
        PodcastManager::shared().storeLoadedPodcastItems(items, 102);
        sim.drain();
    }

    // A run while nothing listens where the cloud was: its sign-in has failed once the call returns.
    void runWithoutTheCloud() {
        log.clear();
        run();
        ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("Token refresh failed") != std::string::npos; }));
        sim.drain();
    }

    // The episode is chosen and started as the episode lists do; the player it plays in.
    std::shared_ptr<testing_support::FakeMediaPlayer> play(std::int64_t episode) {
        auto& player = PodcastService::shared();
        player.stop();
        PodcastManager::shared().setCurrentPodcastItem(episode);
        player.setUrl(platform::URL::make("https://pod.test/102/" + std::to_string(episode % 1000) + ".mp3"));
        player.play();
        sim.drain();
        return players.lastMediaPlayer();
    }

    void pauseAt(const Pause& pause) {
        play(pause.episode)->setTime(pause.seconds);
        PodcastService::shared().pause();
        sim.drain();
    }

    // Where the episode resumes: the player's seek at the start, 0 without one.
    double resumesAt(std::int64_t episode) {
        const auto player = play(episode);
        return player->seeks.empty() ? 0.0 : player->seeks.front();
    }

    // The record's positions beside its default entry.
    std::map<std::string, std::int64_t> recorded() const {
        std::map<std::string, std::int64_t> positions;
        const auto map = cloud->value(path("podcastStoppedAt"));
        if (!map.is_object()) return positions;
        for (const auto& [id, position] : map.items()) {
            if (id != "0" && position.is_number_integer()) positions.emplace(id, position.get<std::int64_t>());
        }
        return positions;
    }

    // How often the app wrote the position `milliseconds` of `episode` to this cloud.
    std::size_t writesOf(const std::string& episode, std::int64_t milliseconds) const {
        std::size_t count = 0;
        for (const auto& request : cloud->requests()) {
            if (request.method != "PATCH") continue;
            const auto body = platform::parseJson(request.body);
            if (!body || !body->is_object() || !body->contains("podcastStoppedAt")) continue;
            const auto& positions = (*body)["podcastStoppedAt"];
            if (positions.is_object() && positions.contains(episode) && positions[episode] == milliseconds) ++count;
        }
        return count;
    }

    std::size_t positionWrites() const {
        std::size_t count = 0;
        for (const auto& request : cloud->requests()) {
            if (request.method == "PATCH" && request.body.find("podcastStoppedAt") != std::string::npos) ++count;
        }
        return count;
    }

    bool heldOnDisk() const { return platform::UserDefaults(defaultsFile).value(kHeldKey).has_value(); }

    testing_support::FakePlayers players;
};

TEST_P(PlaybackPositionsHeldOfflineTest, ThePlacePausedWithoutTheCloudIsResumedAndReachesTheRecordOnce) {
    const auto& c = GetParam();
    setSetting(UserSettingIdentifier::RememberPlaybackPosition, c.remember);

    // A run with the cloud out of reach from start to quit.
    cloudPort = cloud->port();
    cloud.reset();
    ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
    for (const auto& pause : c.pauses) pauseAt(pause);
    EXPECT_EQ(heldOnDisk(), c.remember) << "kept on the disk from the pause on";
    quit();

    // The next run.
    if (c.cloudBackAtStart) {
        ASSERT_NO_FATAL_FAILURE(startCloud(cloudPort));
        run();
    } else {
        ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
        EXPECT_DOUBLE_EQ(resumesAt(102001), c.resumesAt) << "before the cloud answers";
        PodcastService::shared().pause();
        sim.drain();
        ASSERT_NO_FATAL_FAILURE(bringTheCloudBack());
    }
    ASSERT_TRUE(advanceUntil([&] {
        const auto local = FirebaseManager::shared().getPlaybackPositions();
        return local && local->size() == c.recorded.size() + 1 && recorded() == c.recorded &&
               !platform::UserDefaults::standard().value(kHeldKey);
    })) << cloud->value(path("podcastStoppedAt")).dump();
    sim.drain();
    EXPECT_EQ(recorded(), c.recorded);
    for (const auto& [episode, milliseconds] : c.recorded) {
        EXPECT_EQ(writesOf(episode, milliseconds), 1u) << episode << " written once";
    }
    if (c.recorded.empty()) {
        EXPECT_EQ(positionWrites(), 0u) << "nothing written";
    }
    if (c.cloudBackAtStart) {
        EXPECT_DOUBLE_EQ(resumesAt(102001), c.resumesAt) << "from the record";
    }

    // A third run writes nothing more.
    const auto writes = positionWrites();
    quit();
    run();
    ASSERT_TRUE(advanceUntil([] { return FirebaseManager::shared().getPlaybackPositions().has_value(); }));
    sim.drain();
    EXPECT_EQ(positionWrites(), writes);
    EXPECT_DOUBLE_EQ(PodcastManager::shared().playbackPosition(102001), c.resumesAt);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, PlaybackPositionsHeldOfflineTest,
    ::testing::Values(
        OfflineCase{"PausedAt11sThenTheCloudIsBack", true, {{102001, 11}}, true, {{"102001", 11'000}}, 11},
        OfflineCase{"TheLastPlaceOfEachEpisodeWins",
                    true,
                    {{102001, 11}, {102002, 40}, {102001, 25}},
                    false,
                    {{"102001", 25'000}, {"102002", 40'000}},
                    25},
        OfflineCase{"RememberingOffKeepsAndWritesNothing", false, {{102001, 11}}, true, {}, 0}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });

}  // namespace
