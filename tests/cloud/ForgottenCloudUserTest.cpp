// A cloud that no longer knows the user this installation signs in as (started afresh, having lost its listeners and
// records): the refused credential signs up a new user, in the same run or at the next start, and the new user's
// record gets the favourites and the playback positions this device knows, instead of empty lists that would clear
// them. The record is read back from the cloud stand-in, the favourites from the store and the user defaults.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CloudRestartFixture.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/UserDefaults.h"

using namespace vemora;
using firebase_testing::sortedIds;
using platform::Json;

namespace {

class ForgottenCloudUserTest : public firebase_testing::CloudRestartTest {
protected:
    // The child of the record of the user the app is signed in as now.
    Json newRecord(const std::string& child) const {
        const auto user = FirebaseManager::shared().userId();
        return user ? cloud->value("/users/" + *user + "/" + child) : Json();
    }

    // Channels 4 and 5 and podcast 30 are the listener's favourites, and episode 42 stopped a minute in.
    void startWithFavouritesAndAPosition() {
        setSetting(UserSettingIdentifier::RememberPlaybackPosition, true);
        start();
        ASSERT_TRUE(sim.waitUntil([&] { return recordSettledAt({"4", "5"}, {}); }));
        FavoriteManager::shared().add(30, FavoriteGroup::podcast);
        PodcastManager::shared().savePlaybackPosition(61'000.0, 42);
        ASSERT_TRUE(sim.waitUntil([&] {
            return recordSettledAt({"4", "5"}, {"30"}) && cloud->value(path("podcastStoppedAt")).contains("42");
        }));
        sim.drain();
    }

    // True once the app is signed in as a user other than the first, whose record holds these lists and the
    // position of episode 42, and the app has had the lists back.
    bool newUserHolds(const std::vector<std::string>& channels, const std::vector<std::string>& podcasts) const {
        const auto user = FirebaseManager::shared().userId();
        return user && cloud->userIds().size() == 1 && sortedIds(newRecord("channels")) == channels &&
               sortedIds(newRecord("podcasts")) == podcasts && newRecord("podcastStoppedAt").is_object() &&
               newRecord("podcastStoppedAt").value("42", 0) == 61'000 &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == newRecord("channels") &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == newRecord("podcasts");
    }

    // The ids of a group as this device keeps them between runs (the subscription list), sorted.
    static std::vector<std::string> storedIds(FIRDataKey key) {
        return sortedIds(Json(FirebaseManager::storedSubscriptions(key).value_or("")));
    }
};

TEST_F(ForgottenCloudUserTest, InTheSameRunANewUserIsSignedUpAndItsRecordGetsTheDevicesFavouritesAndPositions) {
    ASSERT_NO_FATAL_FAILURE(startWithFavouritesAndAPosition());

    // The cloud starts afresh where the app looks for it: the app's token and credential mean nothing there.
    ASSERT_NO_FATAL_FAILURE(startCloudAfresh(cloud->port()));
    ASSERT_TRUE(advanceUntil([&] { return newUserHolds({"4", "5"}, {"30"}); }))
        << "user " << FirebaseManager::shared().userId().value_or("none") << ": " << newRecord("channels").dump()
        << " / " << newRecord("podcasts").dump() << " / " << newRecord("podcastStoppedAt").dump();
    EXPECT_EQ(cloud->userIds().size(), 1u) << "one user signed up";

    // A heart tapped now reaches the new record.
    FavoriteManager::shared().add(12, FavoriteGroup::channel);
    ASSERT_TRUE(sim.waitUntil([&] { return newUserHolds({"12", "4", "5"}, {"30"}); })) << newRecord("channels").dump();
    sim.drain();
    for (const auto id : {4, 5, 12}) EXPECT_TRUE(FavoriteManager::shared().isFavorite(id, FavoriteGroup::channel)) << id;
    EXPECT_TRUE(FavoriteManager::shared().isFavorite(30, FavoriteGroup::podcast));
    EXPECT_EQ(storedIds(FIRDataKey::channels), (std::vector<std::string>{"12", "4", "5"}));
    EXPECT_EQ(storedIds(FIRDataKey::podcasts), std::vector<std::string>{"30"});
    EXPECT_DOUBLE_EQ(PodcastManager::shared().playbackPosition(42), 61.0);

    // The new user is the one kept: the next start signs in as it, signing up nobody.
    const auto user = FirebaseManager::shared().userId();
    quit();
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().userId() == user; }));
    ASSERT_TRUE(sim.waitUntil([&] { return newUserHolds({"12", "4", "5"}, {"30"}); }));
    EXPECT_EQ(cloud->userIds().size(), 1u);
}

TEST_F(ForgottenCloudUserTest, AtTheNextStartTheNewUsersRecordGetsTheDevicesFavourites) {
    ASSERT_NO_FATAL_FAILURE(startWithFavouritesAndAPosition());
    quit();

    ASSERT_NO_FATAL_FAILURE(startCloudAfresh());
    log.clear();
    start();
    const auto settled = [&] {
        const auto user = FirebaseManager::shared().userId();
        return user && cloud->userIds().size() == 1 && newRecord("channels") == "4,5" && newRecord("podcasts") == "30" &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == "4,5" &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == "30";
    };
    ASSERT_TRUE(sim.waitUntil(settled)) << newRecord("channels").dump() << " / " << newRecord("podcasts").dump();
    sim.drain();
    EXPECT_TRUE(settled()) << "a later value undid it";
    EXPECT_NE(log.text().find("Auth: the kept sign-in was refused; signing up a new user"), std::string::npos);
    EXPECT_EQ(grid(FavoriteGroup::channel), (std::vector<std::string>{"Vemora", "Vemora Nyheter"}));
    EXPECT_EQ(grid(FavoriteGroup::podcast), std::vector<std::string>{"Podden"});
    EXPECT_EQ(storedIds(FIRDataKey::channels), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(storedIds(FIRDataKey::podcasts), std::vector<std::string>{"30"});
    EXPECT_TRUE(favouriteRecords().empty()) << "nothing was unfavourited";
}

}  // namespace
