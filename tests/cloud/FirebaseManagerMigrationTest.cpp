// Favourites carried over from the earlier back end: the migrated ids join the record's lists after the ids
// already there, "hasSynced" is set only once every write has been accepted, and one request is in flight at
// a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "platform/cloud/FunctionInvoker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Keychain.h"
#include "support/standins/FunctionStandIn.h"

using namespace vemora;
using firebase_testing::FirebaseTest;
using platform::Json;
using testing_support::FunctionStandIn;
using Answer = testing_support::FunctionStandIn::Answer;

class FirebaseManagerMigrationTest : public FirebaseTest {
protected:
    void SetUp() override {
        dependencies.keychainFile = folder / "Keychain.json";
        platform::FunctionInvokerSettings settings;
        settings.endpoint = functions.endpoint();
        settings.credentials = FunctionStandIn::testCredentials();
        dependencies.functionInvoker = std::make_shared<platform::FunctionInvoker>(settings);
        FirebaseTest::SetUp();
        keychain().set("vendorid", "device-1");
    }

    platform::Keychain keychain() const {
        return platform::Keychain(platform::Bundle::main().bundleIdentifier().value_or("?"), folder / "Keychain.json");
    }

    // Sets the manager up, waits for the record to open, then gives its lists the values another device wrote.
    // The migration the lists' first arrival asks for finds no installation id here, so the test's own calls
    // are the only requests.
    void openRecordWith(const std::string& channels, const std::string& podcasts) {
        keychain().remove("vendorid");
        manager->setup();
        // Open, with the default of every child written (no write of the manager's own is left to come).
        ASSERT_TRUE(sim.waitUntil([&] {
            if (!manager->getText(FIRDataKey::channels) || !manager->getText(FIRDataKey::podcasts)) return false;
            const Json record = standIn.value(childPath(""));
            if (!record.is_object()) return false;
            for (const char* child : {"instanceIdToken", "channels", "podcasts", "audiences", "podcastStoppedAt"}) {
                if (!record.contains(child)) return false;
            }
            return true;
        })) << "the record never opened";
        standIn.setValue(childPath("channels"), channels);
        standIn.setValue(childPath("podcasts"), podcasts);
        ASSERT_TRUE(sim.waitUntil([&] {
            return manager->getText(FIRDataKey::channels) == channels &&
                   manager->getText(FIRDataKey::podcasts) == podcasts;
        }));
        keychain().set("vendorid", "device-1");
    }

    std::string childPath(const std::string& child) const {
        return "/users/" + manager->userId().value_or("?") + "/" + child;
    }

    Json recordList(const std::string& child) const { return standIn.value(childPath(child)); }

    FunctionStandIn functions;
};

TEST_F(FirebaseManagerMigrationTest, MigratedIdsFollowTheFavouritesAlreadyInTheRecord) {
    openRecordWith("3,4", "11");
    functions.answerNext({Answer::result({{"channels", {4, 7, 3, 9}}, {"podcasts", {12, 11}}, {"other", "x"}})});

    manager->syncAWSFavorites();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->awsFavoritesSynced(); }));

    EXPECT_EQ(recordList("channels"), "3,4,7,9");
    EXPECT_EQ(recordList("podcasts"), "11,12");
    EXPECT_EQ(keychain().get("hasSynced"), "true");
    const auto calls = functions.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].functionName, "userDetails");
    EXPECT_EQ(calls[0].payload,
              (Json{{"userId", *manager->userId()}, {"deviceId", "device-1"}, {"channelId", 4}}));
    EXPECT_TRUE(functions.faults().empty());

    // Done: no further request.
    manager->syncAWSFavorites();
    sim.drain();
    EXPECT_EQ(functions.callCount(), 1u);
}

// A new installation: nothing but the record's first values asks for the migration, once in the run; the
// migrated ids join the main channel, which those first values made a favourite, and the favourites follow.
TEST_F(FirebaseManagerMigrationTest, TheRecordsFirstListsStartTheMigrationOnce) {
    Channel main;
    main.id = 4;
    main.name = "Main";
    ChannelManager::shared().setChannels({main});
    functions.answerNext({Answer::result({{"channels", {7, 3}}, {"podcasts", {12}}})});
    manager->setup();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->awsFavoritesSynced(); })) << "the migration never ran";
    const auto sorted = [](const Json& list) {
        auto ids = FirebaseManager::splitIds(list.is_string() ? list.get<std::string>() : "");
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    ASSERT_TRUE(sim.waitUntil([&] {
        return sorted(recordList("channels")) == std::vector<std::string>{"3", "4", "7"} &&
               recordList("podcasts") == "12" && manager->getText(FIRDataKey::channels) == recordList("channels");
    })) << recordList("channels") << " / " << recordList("podcasts");
    sim.drain();
    EXPECT_EQ(sorted(recordList("channels")), (std::vector<std::string>{"3", "4", "7"})) << "no later write drops one";
    sim.drain();
    EXPECT_TRUE(FavoriteManager::shared().isFavorite(4, FavoriteGroup::channel)) << "the main channel stays";
    ChannelManager::shared().setChannels({});
    ASSERT_EQ(functions.calls().size(), 1u);
    EXPECT_EQ(functions.calls()[0].payload,
              (Json{{"userId", *manager->userId()}, {"deviceId", "device-1"}, {"channelId", 4}}));

    // Later values of the lists ask for nothing more.
    standIn.setValue(childPath("channels"), "4");
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == "4"; }));
    sim.drain();
    EXPECT_EQ(functions.callCount(), 1u);
}

// A list of another kind than text counts as read (and empty): the migration still starts and writes its ids.
TEST_F(FirebaseManagerMigrationTest, AWrongTypedListDoesNotHoldTheMigrationBack) {
    keychain().remove("vendorid");
    manager->setup();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::podcasts).has_value(); }));
    sim.drain();
    // Another start of the same installation, whose record holds a number as its channels.
    standIn.setValue(childPath("channels"), 42);
    keychain().set("vendorid", "device-1");
    functions.answerNext({Answer::result({{"channels", {5}}, {"podcasts", Json::array()}})});
    const auto uid = *manager->userId();
    configure(standIn.options(folder.path()));
    manager->setup();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->awsFavoritesSynced(); }));
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.value("/users/" + uid + "/channels") == Json("5"); }))
        << standIn.value("/users/" + uid + "/channels").dump();
}

TEST_F(FirebaseManagerMigrationTest, TheFlagWaitsForEveryWriteAndAFailedOneIsTriedAgain) {
    openRecordWith("3", "");
    functions.answerThereafter(Answer::result({{"channels", {5}}, {"podcasts", {8}}}));
    functions.hold();
    manager->syncAWSFavorites();
    ASSERT_TRUE(sim.waitUntil([&] { return functions.callCount() == 1; }));
    sim.drain();

    // The first of the two writes is refused: the flag stays unset, so a later call asks again.
    standIn.failNextDatabaseRequests(1, 403);
    functions.release();
    ASSERT_TRUE(sim.waitUntil([&] {
        manager->syncAWSFavorites();
        return functions.callCount() >= 2;
    })) << "the migration was never asked for again";
    ASSERT_TRUE(sim.waitUntil([&] { return manager->awsFavoritesSynced(); }));
    EXPECT_EQ(recordList("channels"), "3,5");
    EXPECT_EQ(recordList("podcasts"), "8");
}

TEST_F(FirebaseManagerMigrationTest, OneRequestIsInFlightAtATime) {
    openRecordWith("", "");
    functions.answerNext({Answer::result({{"channels", {1}}, {"podcasts", Json::array()}})});
    functions.hold();
    manager->syncAWSFavorites();
    ASSERT_TRUE(sim.waitUntil([&] { return functions.callCount() == 1; }));
    manager->syncAWSFavorites();
    manager->syncAWSFavorites();
    sim.drain();
    EXPECT_FALSE(manager->awsFavoritesSynced());

    functions.release();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->awsFavoritesSynced(); }));
    EXPECT_EQ(functions.callCount(), 1u);
    EXPECT_EQ(recordList("channels"), "1");
    EXPECT_EQ(recordList("podcasts"), "");
}

TEST_F(FirebaseManagerMigrationTest, AnswersDecideWhatIsWrittenAndWhetherItIsDone) {
    struct Case {
        const char* name;
        Answer answer;
        bool synced;
        std::string channels;
        std::string podcasts;
    };
    const std::vector<Case> cases = {
        {"a failed function", Answer::failure("KeyError", "no such user"), false, "2", "6"},
        {"a refused call", Answer::refusal(500, "ServiceException", "down"), false, "2", "6"},
        {"a result that is no object", Answer::result(Json::array({1, 2})), false, "2", "6"},
        {"an object without lists", Answer::result(Json::object()), true, "2", "6"},
        {"channels as texts", Answer::result({{"channels", {"7"}}, {"podcasts", {9}}}), true, "2", "6,9"},
    };
    openRecordWith("2", "6");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain().remove("hasSynced");
        const std::size_t calls = functions.callCount();
        functions.answerNext({c.answer});
        // The call of the case goes out once the one before it has ended.
        ASSERT_TRUE(sim.waitUntil([&] {
            manager->syncAWSFavorites();
            return functions.callCount() >= calls + 1;
        }));
        // And the next one (answered with no object) once the case's has ended, unless it is done.
        functions.answerThereafter(Answer::result(nullptr));
        ASSERT_TRUE(sim.waitUntil([&] {
            manager->syncAWSFavorites();
            return manager->awsFavoritesSynced() || functions.callCount() >= calls + 2;
        }));
        EXPECT_EQ(manager->awsFavoritesSynced(), c.synced);
        ASSERT_TRUE(sim.waitUntil([&] {
            return recordList("channels") == c.channels && recordList("podcasts") == c.podcasts;
        })) << recordList("channels") << " / " << recordList("podcasts");
        standIn.setValue(childPath("podcasts"), "6");
        ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::podcasts) == "6"; }));
    }
}

TEST_F(FirebaseManagerMigrationTest, NothingIsAskedBeforeTheSignInOrWithoutAnInstallationId) {
    manager->syncAWSFavorites();
    sim.drain();
    EXPECT_EQ(functions.callCount(), 0u);

    openRecordWith("", "");
    keychain().remove("vendorid");
    manager->syncAWSFavorites();
    sim.drain();
    EXPECT_EQ(functions.callCount(), 0u);

    keychain().set("hasSynced", "yes");
    keychain().set("vendorid", "device-1");
    EXPECT_FALSE(manager->awsFavoritesSynced());
    keychain().set("hasSynced", "true");
    manager->syncAWSFavorites();
    sim.drain();
    EXPECT_EQ(functions.callCount(), 0u);
}
