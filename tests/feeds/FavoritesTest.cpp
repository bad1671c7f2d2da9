/*
 * Tests FavoritesDataSource filtering the list held by the shared FavoriteManager, and how
 * Favorite decides that two values are one entry. The data source reads the store through a lambda
 * on every call, so each case sets the store just before asking. TearDown puts the store back to
 * nullopt because the store outlives each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cloud/FavoriteManager.h"
#include "feeds/Favorite.h"
#include "feeds/FavoritesDataSource.h"

using vemora::Favorite;
using vemora::FavoriteGroup;
using vemora::FavoriteManager;
using vemora::FavoritesDataSource;

namespace {

class FavoritesTest : public ::testing::Test {
protected:
    // The store is the process's own: leave it as it started.
    void TearDown() override { FavoriteManager::shared().setFavorites(std::nullopt); }
};

const Favorite kP1{1, "Vemora P1", "http://127.0.0.1:8080/images/p1-secondary.png", FavoriteGroup::channel};
const Favorite kPodcast1{1, "Morgenpraten", "http://127.0.0.1:8080/images/morgenpraten.png", FavoriteGroup::podcast};
const Favorite kLokal{11, "Lokal Vest", std::nullopt, FavoriteGroup::channel};
const Favorite kPodcast7{7, "Historiepodden", std::nullopt, FavoriteGroup::podcast};

}  // namespace

TEST_F(FavoritesTest, FiltersTheStoredListByKindInStoredOrder) {
    using List = std::vector<Favorite>;
    // The source holds a function rather than a list, so each favorites() call sees whatever the
    // store holds at that moment.
    const FavoritesDataSource source([] { return FavoriteManager::shared().favorites(); });
    // Before the store has any list.
    EXPECT_EQ(source.favorites(FavoriteGroup::channel), List{});

    struct Case {
        const char* name;
        std::optional<List> stored;
        std::optional<FavoriteGroup> group;
        List expected;
    };
    // The mixed order checks that filtering keeps stored order within a group: the podcasts come
    // out as 7, then 1.
    const List mixed = {kPodcast7, kP1, kPodcast1, kLokal};
    const Case cases[] = {
        {"no list yet", std::nullopt, FavoriteGroup::podcast, {}},
        {"an empty list", List{}, FavoriteGroup::channel, {}},
        {"no group", mixed, std::nullopt, {}},
        {"channels", mixed, FavoriteGroup::channel, {kP1, kLokal}},
        {"podcasts", mixed, FavoriteGroup::podcast, {kPodcast7, kPodcast1}},
        {"none of the kind", List{kP1, kLokal}, FavoriteGroup::podcast, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FavoriteManager::shared().setFavorites(c.stored);
        // A nullopt group matches nothing, even in a non-empty list.
        EXPECT_EQ(source.favorites(c.group), c.expected);
    }
}

// isSameEntry compares the id and group only, so a changed name and a dropped image still count as
// one entry.
TEST_F(FavoritesTest, AnEntryIsItsIdInItsGroup) {
    Favorite renamed = kP1;
    renamed.name = "Vemora P1 ny";
    renamed.imageUrl.reset();
    EXPECT_TRUE(kP1.isSameEntry(renamed));
    // A channel and a podcast with one id are two entries.
    EXPECT_FALSE(kP1.isSameEntry(kPodcast1));
    // Same group but ids 1 and 11, so these are two entries.
    EXPECT_FALSE(kP1.isSameEntry(kLokal));
}
