// The playback positions in the cloud user record: the map written from memory while the setting is on, over the
// record's (whose other positions stay), and read back at every non-empty episode list, through the cloud stand-in.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "podcasts/PodcastManager.h"
#include "cloud/FirebaseManagerTesting.h"

using platform::Json;
using vemora::FIRDataKey;
using vemora::FirebaseManager;
using vemora::PodcastManager;
using vemora::UserSettingIdentifier;
using Positions = std::vector<PodcastManager::PlaybackPosition>;

namespace {

class PlaybackPositionsTest : public firebase_testing::FirebaseTest {
protected:
    // Opens the shared record on `stored` as the record's positions and waits until they are read.
    void openRecord(const Json& stored) {
        bool done = false;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) uid = user->uid;
        });
        ASSERT_TRUE(sim.waitUntil([&] { return done; }));
        standIn.setValue("/users/" + uid, Json{{"instanceIdToken", ""},
                                               {"channels", ""},
                                               {"podcasts", ""},
                                               {"audiences", ""},
                                               {"podcastStoppedAt", stored}});
        FirebaseManager::shared().setup();
        ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().getData(FIRDataKey::podcastStoppedAt).has_value(); }));
    }

    Json recordPositions() const { return standIn.value("/users/" + uid + "/podcastStoppedAt"); }

    // Waits until the record's positions are `expected` and the local copy has them too.
    bool recordBecomes(const Json& expected) {
        return sim.waitUntil([&] {
            const auto local = FirebaseManager::shared().getPlaybackPositions();
            return recordPositions() == expected && local && Json(*local) == expected;
        });
    }

    std::size_t patches() const { return standIn.requests("PATCH", "").size(); }

    std::string uid;
};

TEST_F(PlaybackPositionsTest, APositionIsWrittenInWholeMillisecondsAndReadBackAfterARestore) {
    openRecord(Json{{"0", 0}});
    auto& catalogue = PodcastManager::shared();

    catalogue.savePlaybackPosition(750.9, 42);
    EXPECT_DOUBLE_EQ(catalogue.playbackPosition(42), 0.7509) << "memory keeps the fraction";
    ASSERT_TRUE(recordBecomes(Json{{"0", 0}, {"42", 750}})) << recordPositions().dump();

    // Saving again moves the pair to the end: one pair, the map written whole.
    catalogue.savePlaybackPosition(12'500, 7);
    catalogue.savePlaybackPosition(1'999.99, 42);
    EXPECT_EQ(catalogue.playbackPositions(), (Positions{{7, 12'500}, {42, 1'999.99}}));
    ASSERT_TRUE(recordBecomes(Json{{"0", 0}, {"42", 1999}, {"7", 12500}})) << recordPositions().dump();

    // A restart: memory empty, then the record read back at the next episode list.
    catalogue.restorePlaybackPositions();
    EXPECT_DOUBLE_EQ(catalogue.playbackPosition(42), 1.999);
    EXPECT_DOUBLE_EQ(catalogue.playbackPosition(7), 12.5);

    // Positions without a whole number of milliseconds are left out of the map; the rest is written.
    catalogue.savePlaybackPosition(std::numeric_limits<double>::quiet_NaN(), 8);
    catalogue.savePlaybackPosition(std::numeric_limits<double>::infinity(), 9);
    catalogue.savePlaybackPosition(1e300, 10);
    catalogue.savePlaybackPosition(-0.5, 11);
    ASSERT_TRUE(recordBecomes(Json{{"0", 0}, {"42", 1999}, {"7", 12500}, {"11", 0}})) << recordPositions().dump();
}

TEST_F(PlaybackPositionsTest, RecordKeysThatAreNoDecimalIdsAreSkippedAndTheDefaultMatchesNoEpisode) {
    struct Case {
        const char* name;
        Json stored;
        Positions restored;
    };
    const std::vector<Case> cases = {
        {"the default of a new record", Json{{"0", 0}}, {{0, 0.0}}},
        {"letters and digits followed by a letter", Json{{"abc", 5}, {"12a", 6}, {"31", 61'000}}, {{31, 61'000}}},
        {"a signed id", Json{{"-4", 10}, {"+5", 20}}, {{5, 20}, {-4, 10}}},
        {"a value that is no whole number", Json{{"3", "x"}}, {}},
        {"no map", Json(3), {}},
    };
    openRecord(Json{{"0", 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A position in memory, which the restore drops. Its write lands first; the device's own copy of the places
        // is forgotten, so that only the record's map is read here.
        PodcastManager::shared().savePlaybackPosition(5'000, 99);
        ASSERT_TRUE(sim.waitUntil([&] {
            const auto local = FirebaseManager::shared().getPlaybackPositions();
            return recordPositions().contains("99") && local && local->contains("99");
        }));
        FirebaseManager::shared().forgetHeldPlaybackPositions();
        standIn.setValue("/users/" + uid + "/podcastStoppedAt", c.stored);
        ASSERT_TRUE(sim.waitUntil([&] {
            const auto value = FirebaseManager::shared().getData(FIRDataKey::podcastStoppedAt);
            const auto local = FirebaseManager::shared().getPlaybackPositions();
            return c.restored.empty() ? !value : (local && Json(*local) == c.stored);
        }));
        PodcastManager::shared().restorePlaybackPositions();
        EXPECT_EQ(PodcastManager::shared().playbackPositions(), c.restored);
        EXPECT_EQ(PodcastManager::shared().playbackPosition(42), 0.0);
    }
}

TEST_F(PlaybackPositionsTest, WithTheSettingOffMissingOrNoBooleanNothingIsWrittenOrRead) {
    openRecord(Json{{"31", 61'000}});
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"off", [] { setSetting(UserSettingIdentifier::RememberPlaybackPosition, false); }},
        {"missing", [] { vemora::SettingsManager::shared().setUserSettings({}); }},
        {"not a Boolean",
         [] {
             vemora::SettingsManager::shared().userSetting(UserSettingIdentifier::RememberPlaybackPosition)->setValue(
                 std::int64_t{1});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        c.arrange();
        sim.drain();
        const auto before = patches();
        PodcastManager::shared().savePlaybackPosition(4'000, 31);
        EXPECT_EQ(PodcastManager::shared().playbackPosition(31), 4.0) << "kept in memory";
        PodcastManager::shared().restorePlaybackPositions();
        EXPECT_TRUE(PodcastManager::shared().playbackPositions().empty()) << "dropped, not read";
        // A write would be on its way by now; give it the time a write takes.
        sim.waitUntil([&] { return patches() > before; }, 0.5);
        EXPECT_EQ(patches(), before);
        EXPECT_EQ(recordPositions(), (Json{{"31", 61'000}}));
    }
}

}  // namespace
