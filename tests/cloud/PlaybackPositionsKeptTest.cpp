// The playback positions in the cloud record are never wiped by a write that did not read them: with "Husk
// avspillingsplassering" turned off while an episode list loaded, or with the list loaded while the record could
// not be read, the next position saved is written beside the record's others, and an episode the record holds a
// position for resumes there. The record is read back from the cloud stand-in.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CloudRestartFixture.h"
#include "feeds/PodcastItem.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/JSON.h"

using namespace vemora;
using firebase_testing::podcast;
using platform::Json;

namespace {

class PlaybackPositionsKeptTest : public firebase_testing::CloudRestartTest {
protected:
    // A start with podcasts 30, 101, 200 and 201 in the catalogue; the setting on.
    void startWithPodcasts() {
        setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
        start();
        PodcastManager::shared().storeLoadedPodcasts(
            std::vector<Podcast>{podcast(30, "Podden"), podcast(101, "Morgenpraten"), podcast(200, "Kveldsprat"),
                                 podcast(201, "Lydbok")},
            nullptr);
        sim.drain();
    }

    // The listener stopped 101002 1:30 in and 200002 0:30 in, and the record has them.
    void saveTwoPositions() {
        PodcastManager::shared().savePlaybackPosition(90'000, 101002);
        PodcastManager::shared().savePlaybackPosition(30'000, 200002);
        ASSERT_TRUE(sim.waitUntil([&] { return holds(positions(), {{"101002", 90'000}, {"200002", 30'000}}); }))
            << positions().dump();
        sim.drain();
    }

    // The podcast is chosen and its episode list arrives, as the episodes feed's completion stores it.
    static void openPodcast(std::int64_t id) {
        PodcastManager::shared().setCurrentPodcast(id);
        std::vector<PodcastItem> items;
        for (int n = 1; n <= 3; ++n) {
            PodcastItem item;
            item.id = id * 1000 + n;
            item.title = "Episode " + std::to_string(n);
            item.duration = 1800;
            items.push_back(item);
        }
        PodcastManager::shared().storeLoadedPodcastItems(items, id);
    }

    // The episode is chosen and played until the listener stops it, `seconds` in.
    static void playAndStop(std::int64_t episode, double seconds) {
        PodcastManager::shared().setCurrentPodcastItem(episode);
        PodcastManager::shared().savePlaybackPosition(seconds * 1000, episode);
    }

    Json positions() const { return cloud->value(path("podcastStoppedAt")); }

    // True when `map` holds every entry of `entries`.
    static bool holds(const Json& map, const std::vector<std::pair<std::string, std::int64_t>>& entries) {
        if (!map.is_object()) return false;
        for (const auto& [id, milliseconds] : entries) {
            if (!map.contains(id) || map[id] != milliseconds) return false;
        }
        return true;
    }
};

TEST_F(PlaybackPositionsKeptTest, TurningTheSettingOffAndOnAgainWipesNoPosition) {
    ASSERT_NO_FATAL_FAILURE(startWithPodcasts());
    ASSERT_NO_FATAL_FAILURE(saveTwoPositions());

    setSetting(UserSettingIdentifier::RememberPlaybackPosition, false);
    openPodcast(201);
    sim.drain();
    EXPECT_TRUE(PodcastManager::shared().playbackPositions().empty()) << "dropped while the setting is off";
    setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
    playAndStop(201003, 5);

    ASSERT_TRUE(sim.waitUntil([&] {
        return holds(positions(), {{"101002", 90'000}, {"200002", 30'000}, {"201003", 5'000}});
    })) << positions().dump();
    sim.drain();
    EXPECT_TRUE(holds(positions(), {{"101002", 90'000}, {"200002", 30'000}, {"201003", 5'000}})) << positions().dump();

    // Back on Morgenpraten, its episode resumes where the listener left it.
    // (The record's own answer to the writes comes back over the network.)
    EXPECT_TRUE(sim.waitUntil([] { return PodcastManager::shared().playbackPosition(101002) == 90.0; }))
        << "from the record, before a new list: " << PodcastManager::shared().playbackPosition(101002);
    openPodcast(101);
    // The list asks the record again; once it has answered, both positions are there.
    EXPECT_TRUE(sim.waitUntil([] {
        return PodcastManager::shared().playbackPosition(101002) == 90.0 &&
               PodcastManager::shared().playbackPosition(201003) == 5.0;
    })) << PodcastManager::shared().playbackPosition(101002) << " / "
        << PodcastManager::shared().playbackPosition(201003);
}

TEST_F(PlaybackPositionsKeptTest, AListLoadedWhileTheRecordCannotBeReadWipesNoPosition) {
    ASSERT_NO_FATAL_FAILURE(startWithPodcasts());
    ASSERT_NO_FATAL_FAILURE(saveTwoPositions());
    quit();

    // The next start cannot reach the cloud: Morgenpraten's list loads without the record, and its first episode
    // is played.
    ASSERT_NO_FATAL_FAILURE(startWithTheCloudOutOfReach());
    PodcastManager::shared().storeLoadedPodcasts(
        std::vector<Podcast>{podcast(30, "Podden"), podcast(101, "Morgenpraten"), podcast(201, "Lydbok")}, nullptr);
    openPodcast(101);
    sim.drain();
    playAndStop(101001, 5);
    sim.drain();

    // The cloud answers again: the record keeps its positions and gets the new one.
    ASSERT_NO_FATAL_FAILURE(bringTheCloudBack());
    ASSERT_TRUE(advanceUntil([&] {
        const auto local = FirebaseManager::shared().getPlaybackPositions();
        return local && local->contains("101001") &&
               holds(positions(), {{"101002", 90'000}, {"200002", 30'000}, {"101001", 5'000}});
    })) << positions().dump();
    sim.drain();
    EXPECT_TRUE(holds(positions(), {{"101002", 90'000}, {"200002", 30'000}, {"101001", 5'000}})) << positions().dump();

    // The second episode of the list that came while the record could not be read resumes from the record.
    EXPECT_DOUBLE_EQ(PodcastManager::shared().playbackPosition(101002), 90.0);
    EXPECT_DOUBLE_EQ(PodcastManager::shared().playbackPosition(101001), 5.0);
}

}  // namespace
