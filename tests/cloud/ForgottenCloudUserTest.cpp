// A cloud that no longer knows the user this installation signs in as (started afresh, having lost its listeners and
// records): the refused credential signs up a new user, in the same run or at the next start, and the new user's
// record gets the favourites, the playback positions and the messaging token this device knows, instead of empty
// lists that would clear them and an empty token that would stop the messages to this installation. The record is
// read back from the cloud stand-in, the favourites from the store and the user defaults.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CloudRestartFixture.h"
#include "composition/AppDelegate.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/LocalPush.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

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

    // The program's registration for remote notifications, through the application delegate: the messaging client's
    // device token goes to the cloud services, whose token refresh writes the messaging token into the record.
    // Returns the token.
    std::string registerForMessages() {
        delegate = std::make_shared<AppDelegate>();
        delegate->observeRemoteNotifications(platform::Application::shared());
        auto listening = platform::LocalPushListener::start(cloudOptions.pushSocket, ::getuid(), {});
        if (auto* started = std::get_if<std::unique_ptr<platform::LocalPushListener>>(&listening)) {
            pushListener = std::move(*started);
        }
        EXPECT_TRUE(pushListener) << "the push socket is listened on";
        platform::Application::shared().registerForRemoteNotifications();
        EXPECT_TRUE(sim.waitUntil([&] { return messaging().token().has_value(); })) << log.text();
        return messaging().token().value_or("");
    }

    void TearDown() override {
        platform::Application::shared().setRemoteNotificationHandlers({});
        platform::Application::shared().setDeviceTokenSource({});
        pushListener.reset();
        CloudRestartTest::TearDown();
    }

    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<platform::LocalPushListener> pushListener;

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

// The messaging token does not change when the cloud forgets the user: the new record gets the one the app holds,
// not the empty default, so that messages reach this installation for the rest of the run.
TEST_F(ForgottenCloudUserTest, InTheSameRunTheNewUsersRecordGetsTheMessagingTokenTheAppHolds) {
    start();
    const auto token = registerForMessages();
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(sim.waitUntil(
        [&] { return cloud->value(path("instanceIdToken")) == token && recordSettledAt({"4", "5"}, {}); }))
        << cloud->value(path("instanceIdToken")).dump();
    sim.drain();

    ASSERT_NO_FATAL_FAILURE(startCloudAfresh(cloud->port()));
    const auto newUserSettled = [&] {
        return FirebaseManager::shared().userId() && cloud->userIds().size() == 1 &&
               sortedIds(newRecord("channels")) == std::vector<std::string>{"4", "5"} &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == newRecord("channels") &&
               FirebaseManager::shared().getText(FIRDataKey::instanceIdToken).has_value();
    };
    ASSERT_TRUE(advanceUntil(newUserSettled)) << newRecord("channels").dump();
    sim.drain();
    EXPECT_EQ(newRecord("instanceIdToken"), token);
    EXPECT_EQ(FirebaseManager::shared().getText(FIRDataKey::instanceIdToken), token);
    EXPECT_EQ(messaging().token(), token) << "the installation keeps its token";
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
