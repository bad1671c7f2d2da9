#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "app/Notifications.h"
#include "cloud/FavoriteManager.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"

using namespace vemora;
using firebase_testing::FirebaseTest;

namespace {

Channel channel(std::int64_t id, std::string name) {
    Channel made;
    made.id = id;
    made.name = std::move(name);
    made.mainColor = "#000000";
    made.logo = Logo{std::nullopt, "https://127.0.0.1/logo-" + std::to_string(id) + ".png"};
    return made;
}

}  // namespace

// The favourites' side of the record's "channels" list: what the record's deliveries hand to the store.
class FirebaseManagerFavoritesTest : public FirebaseTest {
protected:
    void TearDown() override {
        ChannelManager::shared().setChannels({});
        FirebaseTest::TearDown();
    }
};

TEST_F(FirebaseManagerFavoritesTest, RecordChannelListsRebuildTheFavouritesAndTheirTopics) {
    auto& favorites = FavoriteManager::shared();
    std::vector<std::string> posted;
    const auto token = addNotificationObserver(std::nullopt, nullptr, nullptr, [&](const auto& notification) {
        if (notification.name.starts_with("reload") || notification.name == "setNowPlayingFavorite") {
            posted.push_back(notification.name);
        }
    });

    // No main channel yet: nothing is added and the flag stays unset, so a later delivery tries again.
    ChannelManager::shared().setChannels({});
    favorites.setMainChannelFavoriteIfNeeded();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"));

    ChannelManager::shared().setChannels({channel(3, "P3"), channel(4, "Main"), channel(5, "P5")});
    favorites.setMainChannelFavoriteIfNeeded();
    favorites.setMainChannelFavoriteIfNeeded();
    EXPECT_EQ(topicLines(), std::vector<std::string>{"subscribe(toTopic:) channel_4"});
    EXPECT_EQ(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"), true);
    EXPECT_TRUE(favorites.isFavorite(4, FavoriteGroup::channel));
    sim.drain();

    struct Step {
        std::string value;
        std::vector<std::string> lines;
        std::string stored;
        std::vector<std::int64_t> favourite;
        std::vector<std::int64_t> notFavourite;
    };
    const std::vector<Step> steps = {
        // Nothing stored yet: new ids get entries silently, nothing is removed; pieces that are no number stay.
        {"3,,3,x", {}, "3,3,x", {3, 4}, {5}},
        // An id text is used as it stands for the topic, and parsed for the entry.
        {"05", {"unsubscribe(fromTopic:) channel_3"}, "05", {5}, {3}},
        {"", {"unsubscribe(fromTopic:) channel_05"}, "", {4}, {5}},
        // The main channel's topic is one of the fixed topics: leaving the list keeps it.
        {"4", {}, "4", {4}, {}},
        {"", {}, "", {}, {4}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        posted.clear();
        favorites.updateFavorites(FIRDataKey::channels, step.value);
        EXPECT_EQ(topicLines(), step.lines);
        EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::channels), step.stored);
        EXPECT_EQ(favorites.favoriteChannels(), FirebaseManager::splitIds(step.value));
        for (const auto id : step.favourite) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
        for (const auto id : step.notFavourite) EXPECT_FALSE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
        EXPECT_TRUE(posted.empty()) << "the notifications are queued, not posted at once";
        sim.drain();
        EXPECT_EQ(posted, (std::vector<std::string>{"reloadSidebarContent", "reloadFavorites", "setNowPlayingFavorite"}));
    }
    notificationCenter().removeObserver(token);
}
