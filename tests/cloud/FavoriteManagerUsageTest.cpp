/*
 * Checks the usage records that favourites send. Each add or remove on a known id hands over
 * exactly one record, and that record shows the state after the change. An unknown id hands over
 * none. Channels 1 and 2 count as known here and 99 does not. Podcast 30 is stored by the test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "telemetry/AmazonLogManagerFixture.h"
#include "cloud/FavoriteManager.h"
#include "feeds/Podcast.h"
#include "platform/foundation/JSON.h"
#include "podcasts/PodcastManager.h"

using namespace vemora;
using platform::Json;

// The usage records of the favourites: one per favourite added or removed on this device, written after the
// entry has changed, so the record shows the new state; none for an id its catalogue does not know.
class FavoriteManagerUsageTest : public usage_log_testing::UsageLogTest {
protected:
    // Empties the podcast catalogue before the base teardown, so podcast 30 does not stay in the
    // shared manager for later tests.
    void TearDown() override {
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{}, nullptr);
        UsageLogTest::TearDown();
    }
};

TEST_F(FavoriteManagerUsageTest, AddedAndRemovedFavouritesSendOneRecordShowingTheNewState) {
    Podcast podden;
    podden.id = 30;
    podden.title = "Podden";
    PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podden}, nullptr);
    sim.drain();
    // Clears what storing the catalogue logged, so only the cases' own work is checked.
    log.clear();

    enum class Op { add, remove };
    struct Case {
        const char* what;
        Op op;
        std::int64_t id;
        FavoriteGroup group;
        // The action sent, or none when no record is sent.
        std::optional<std::string> action;
        bool shownAsFavourite;
    };
    // The cases run in order on the same shared manager, so each depends on the ones before.
    // "channel added again" sends nothing because channel 1 is already a favourite. Removing
    // channel 2, which is known but was no favourite, still sends "unfavorited".
    const std::vector<Case> cases = {
        {"channel added", Op::add, 1, FavoriteGroup::channel, "favorited", true},
        {"channel added again", Op::add, 1, FavoriteGroup::channel, std::nullopt, true},
        {"unknown channel added", Op::add, 99, FavoriteGroup::channel, std::nullopt, false},
        {"channel removed", Op::remove, 1, FavoriteGroup::channel, "unfavorited", false},
        {"known channel removed that was no favourite", Op::remove, 2, FavoriteGroup::channel, "unfavorited", false},
        {"unknown channel removed", Op::remove, 99, FavoriteGroup::channel, std::nullopt, false},
        {"podcast added", Op::add, 30, FavoriteGroup::podcast, "subscribed", true},
        {"podcast removed", Op::remove, 30, FavoriteGroup::podcast, "unsubscribed", false},
        {"unknown podcast added", Op::add, 31, FavoriteGroup::podcast, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.op == Op::add) {
            FavoriteManager::shared().add(c.id, c.group);
        } else {
            FavoriteManager::shared().remove(c.id, c.group);
        }
        // The record is written only after queued work has run, so draining must come before
        // reading handed().
        sim.drain();
        const auto records = handed();
        if (!c.action) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(record.value("action", ""), *c.action);
        EXPECT_EQ(record.value("mode", ""), "main");
        if (c.group == FavoriteGroup::channel) {
            ASSERT_EQ(record["channels"].size(), 1u);
            EXPECT_EQ(record["channels"][0]["id"], c.id);
            // Holds the new state: true after an add and false after a remove, as shownAsFavourite
            // gives.
            EXPECT_EQ(record["channels"][0]["favorited"], c.shownAsFavourite);
        } else {
            EXPECT_EQ(record["podcast"]["id"], c.id);
            EXPECT_EQ(record["podcast"]["subscribed"], c.shownAsFavourite);
        }
    }
}
