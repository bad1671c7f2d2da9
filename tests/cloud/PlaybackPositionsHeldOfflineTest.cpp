// The playback places kept on the device: an episode paused while the cloud is out of reach for the whole run is
// kept across the quit, resumes there in the next run before the cloud answers, and reaches the record once when it
// does; a place the record holds is kept too, so that a run without the cloud resumes there and a record the cloud
// makes anew gets every place; a later place of the record (written elsewhere) replaces one it held; the last place
// of each episode wins, the least recently recorded going first past the limit; with "Husk avspillingsplassering"
// off nothing is kept or written. The episodes are played and paused through the episode player, the record read
// back from the cloud stand-in.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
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

class PlaybackRunsTest : public firebase_testing::CloudRestartTest {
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

    // A run while nothing listens where the cloud was (taken down, keeping what it holds, when it is up): its
    // sign-in has failed once the call returns.
    void runWithoutTheCloud() {
        if (cloud) {
            cloudPort = cloud->port();
            cloud.reset();
        }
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

    // The places kept on the device as the settings hold them, least recently recorded first: "id position", with
    // " confirmed" for those the record was seen to hold.
    static std::vector<std::string> kept() {
        std::vector<std::string> places;
        const auto stored = platform::UserDefaults::standard().arrayForKey(kHeldKey);
        if (!stored) return places;
        for (const auto& entry : *stored) {
            const auto* fields = entry.dictionary();
            if (!fields) continue;
            auto place = platform::stringValue(*fields, "id").value_or("?") + " " +
                         std::to_string(platform::intValue(*fields, "position").value_or(-1));
            if (platform::boolValue(*fields, "confirmed").value_or(false)) place += " confirmed";
            places.push_back(std::move(place));
        }
        return places;
    }

    // True once the record holds `positions` beside its default entry and the app has had them back.
    bool settledAt(const std::map<std::string, std::int64_t>& positions) const {
        const auto local = FirebaseManager::shared().getPlaybackPositions();
        if (recorded() != positions || !local) return false;
        return std::all_of(positions.begin(), positions.end(), [&](const auto& position) {
            return local->contains(position.first) && local->at(position.first) == position.second;
        });
    }

    // The places as kept() gives them for `positions` all held by the record, in the order of their ids.
    static std::vector<std::string> confirmed(const std::map<std::string, std::int64_t>& positions) {
        std::vector<std::string> places;
        for (const auto& [id, milliseconds] : positions) {
            places.push_back(id + " " + std::to_string(milliseconds) + " confirmed");
        }
        return places;
    }

    static std::vector<std::string> keptById() {
        auto places = kept();
        std::sort(places.begin(), places.end());
        return places;
    }

    testing_support::FakePlayers players;
};

class PlaybackPositionsHeldOfflineTest : public PlaybackRunsTest, public ::testing::WithParamInterface<OfflineCase> {};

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
        return local && local->size() == c.recorded.size() + 1 && settledAt(c.recorded);
    })) << cloud->value(path("podcastStoppedAt")).dump();
    sim.drain();
    EXPECT_EQ(keptById(), confirmed(c.recorded)) << "kept on the device as the record's";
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
    if (!c.remember) {
        EXPECT_FALSE(heldOnDisk()) << "nothing kept";
    }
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

// A place the record holds is where the episode resumes in a run without the cloud, not the start; the later place
// paused there reaches the record when the cloud is back; a place written to the record elsewhere after that is
// the one kept.
TEST_F(PlaybackRunsTest, ThePlaceTheRecordHoldsIsResumedWithoutTheCloudAndNeverGoesBack) {
    setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
    run();
    pauseAt({102003, 13});
    ASSERT_TRUE(advanceUntil([&] { return settledAt({{"102003", 13'000}}); })) << recorded().size();
    sim.drain();
    EXPECT_EQ(kept(), confirmed({{"102003", 13'000}}));
    quit();

    ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
    EXPECT_DOUBLE_EQ(resumesAt(102003), 13.0) << "the place the record holds, not the start";
    pauseAt({102003, 20});
    EXPECT_EQ(kept(), std::vector<std::string>{"102003 20000"});
    quit();

    ASSERT_NO_FATAL_FAILURE(startCloud(cloudPort));
    run();
    ASSERT_TRUE(advanceUntil([&] { return settledAt({{"102003", 20'000}}); }))
        << cloud->value(path("podcastStoppedAt")).dump();
    sim.drain();
    EXPECT_EQ(writesOf("102003", 20'000), 1u);
    EXPECT_EQ(kept(), confirmed({{"102003", 20'000}}));
    EXPECT_DOUBLE_EQ(resumesAt(102003), 20.0);
    PodcastService::shared().pause();
    sim.drain();

    // Another device leaves the episode 31 s in: the record's later place replaces the one it held.
    cloud->setValue(path("podcastStoppedAt"), Json{{"0", 0}, {"102003", 31'000}});
    ASSERT_TRUE(advanceUntil([&] { return settledAt({{"102003", 31'000}}); }));
    EXPECT_EQ(kept(), confirmed({{"102003", 31'000}}));
    quit();
    ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
    EXPECT_DOUBLE_EQ(resumesAt(102003), 31.0);
}

// The cloud forgets the listener between runs: the record made for the new user gets every place the device keeps
// (those the old record held and one it never got), not a default entry, and the episode resumes where it was left.
// With the setting turned off the next run forgets them, and a record made anew gets none.
TEST_F(PlaybackRunsTest, ARecordTheCloudMakesAnewGetsEveryPlaceTheDeviceKeeps) {
    setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
    run();
    pauseAt({102003, 13});
    ASSERT_TRUE(advanceUntil([&] { return settledAt({{"102003", 13'000}}); }));
    sim.drain();
    quit();
    ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
    pauseAt({102002, 7});
    quit();

    ASSERT_NO_FATAL_FAILURE(startCloudAfresh(cloudPort));
    log.clear();
    run();
    // The new user's record (the cloud started afresh may give it the old one's name).
    const auto signedUpAnew = [&] {
        const auto user = FirebaseManager::shared().userId();
        if (!user || cloud->userIds().size() != 1) return false;
        uid = *user;
        return true;
    };
    ASSERT_TRUE(advanceUntil([&] { return signedUpAnew() && settledAt({{"102002", 7'000}, {"102003", 13'000}}); }))
        << cloud->value(path("podcastStoppedAt")).dump();
    sim.drain();
    EXPECT_NE(log.text().find("Auth: the kept sign-in was refused; signing up a new user"), std::string::npos);
    EXPECT_EQ(keptById(), confirmed({{"102002", 7'000}, {"102003", 13'000}}));
    sim.drain();
    EXPECT_EQ(cloud->value(path("podcastStoppedAt")), (Json{{"102002", 7'000}, {"102003", 13'000}}))
        << "no default entry";
    EXPECT_EQ(positionWrites(), 1u) << "one write";
    EXPECT_DOUBLE_EQ(resumesAt(102003), 13.0);
    PodcastService::shared().pause();
    sim.drain();
    quit();

    setSetting(UserSettingIdentifier::RememberPlaybackPosition, false);
    ASSERT_NO_FATAL_FAILURE(startCloudAfresh(cloud->port()));
    run();
    EXPECT_FALSE(heldOnDisk()) << "forgotten at the start";
    ASSERT_TRUE(advanceUntil([&] { return signedUpAnew() && cloud->value(path("podcastStoppedAt")).is_object(); }));
    sim.drain();
    EXPECT_EQ(cloud->value(path("podcastStoppedAt")), (Json{{"0", 0}})) << "the default, no place";
    EXPECT_DOUBLE_EQ(resumesAt(102003), 0.0);
}

// Past the limit the least recently recorded place goes first, places learnt from the record counting as older than
// every place recorded here; an episode paused again is recorded anew. The places survive the quit.
TEST_F(PlaybackRunsTest, PastTheLimitTheLeastRecentlyRecordedPlaceGoesFirst) {
    setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
    cloud->setValue(path("podcastStoppedAt"), Json{{"0", 0}, {"900001", 5'000}});
    run();
    ASSERT_TRUE(advanceUntil([] { return FirebaseManager::shared().getPlaybackPositions().has_value(); }));
    sim.drain();
    EXPECT_EQ(kept(), confirmed({{"900001", 5'000}})) << "a place of the record is kept";
    quit();

    ASSERT_NO_FATAL_FAILURE(runWithoutTheCloud());
    auto& catalogue = PodcastManager::shared();
    // The episode player saves a place so at every pause.
    for (int n = 1; n < 200; ++n) catalogue.savePlaybackPosition(n * 1'000.0, 500'000 + n);
    catalogue.savePlaybackPosition(77'000, 500'001);
    EXPECT_EQ(kept().size(), 200u);
    EXPECT_EQ(kept().front(), "900001 5000 confirmed");
    catalogue.savePlaybackPosition(200'000, 500'200);
    catalogue.savePlaybackPosition(201'000, 500'201);
    sim.drain();
    quit();

    const auto places = kept();
    ASSERT_EQ(places.size(), 200u);
    EXPECT_EQ(places.front(), "500003 3000");
    EXPECT_EQ(places[196], "500199 199000");
    EXPECT_EQ(places[197], "500001 77000");
    EXPECT_EQ(places.back(), "500201 201000");
    EXPECT_EQ(platform::UserDefaults(defaultsFile).arrayForKey(kHeldKey)->size(), 200u) << "on the disk";
}

}  // namespace
