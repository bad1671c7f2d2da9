// Favourites changed while the cloud is out of reach, with the record read earlier in the same run: the write
// cannot get through, the app is quit (or killed), and the next start has the cloud back. The change is kept on
// disk from the moment it is made, wins over the record's older value, is written when the record opens, and the
// usage records sent at the taps agree with the favourites the listener ends up with. Without a change kept, the
// record's value, changed elsewhere meanwhile, stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CloudRestartFixture.h"
#include "FirebaseManagerTesting.h"
#include "composition/AppServices.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/FavoritesDataSource.h"
#include "feeds/Podcast.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/JSON.h"
#include "podcasts/PodcastManager.h"
#include "support/LoopbackServer.h"
#include "support/TestServices.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "telemetry/UsageLog.h"

using namespace vemora;
using firebase_testing::FirebaseTest;
using firebase_testing::channel;
using firebase_testing::podcast;
using firebase_testing::sortedIds;
using platform::Json;

class FavouritesCloudOutageTest : public firebase_testing::CloudRestartTest {};

struct OutageCase {
    const char* name;
    // The listener's taps while the cloud is out of reach.
    std::function<void(FavoriteManager&)> taps;
    // Killed rather than quit.
    bool killed;
    // Where the change waits for the record (none: the taps leave the list as the record has it).
    const char* heldKey;
    // The lists the record ends with, sorted.
    std::vector<std::string> channels;
    std::vector<std::string> podcasts;
    // The favourite usage records sent, in order.
    std::vector<std::string> records;
};

void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.name; }

class FavouriteChangedDuringOutageTest : public FavouritesCloudOutageTest,
                                         public ::testing::WithParamInterface<OutageCase> {};

TEST_P(FavouriteChangedDuringOutageTest, TheListenersChangeReachesTheRecordAtTheNextStart) {
    const auto& c = GetParam();
    start();
    ASSERT_TRUE(sim.waitUntil([&] {
        return recordSettledAt({"4", "5"}, {}) && FavoriteManager::shared().isFavorite(5, FavoriteGroup::channel);
    }));
    sim.drain();
    log.clear();

    // The cloud goes away; the taps' writes are tried again and again while the app runs.
    cloud.reset();
    c.taps(FavoriteManager::shared());
    sim.advance(3);
    sim.drain();
    if (c.heldKey) {
        EXPECT_TRUE(platform::UserDefaults(defaultsFile).value(c.heldKey)) << "the change is on the disk once made";
    }
    if (c.killed) {
        kill();
    } else {
        quit();
    }

    // The cloud is back before the next start.
    startCloud();
    EXPECT_EQ(sortedIds(cloud->value(path("channels"))), (std::vector<std::string>{"4", "5"})) << "nothing got through";
    start();
    ASSERT_TRUE(sim.waitUntil([&] {
        return recordSettledAt(c.channels, c.podcasts) &&
               !platform::UserDefaults::standard().value("heldFavorites-channels") &&
               !platform::UserDefaults::standard().value("heldFavorites-podcasts");
    })) << cloud->value(path("channels")).dump() << " / " << cloud->value(path("podcasts")).dump();
    sim.drain();
    EXPECT_TRUE(recordSettledAt(c.channels, c.podcasts)) << "a later value undid it";

    // What the screens show is what the record holds, and what the usage records said.
    auto& favorites = FavoriteManager::shared();
    for (const auto id : {2, 4, 5, 12}) {
        const bool expected = std::count(c.channels.begin(), c.channels.end(), std::to_string(id)) > 0;
        EXPECT_EQ(favorites.isFavorite(id, FavoriteGroup::channel), expected) << "channel " << id;
    }
    EXPECT_EQ(favorites.isFavorite(30, FavoriteGroup::podcast), !c.podcasts.empty());
    EXPECT_EQ(favouriteRecords(), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Taps, FavouriteChangedDuringOutageTest,
    ::testing::Values(
        OutageCase{"HeartOffThenQuit", [](FavoriteManager& f) { f.remove(5, FavoriteGroup::channel); }, false,
                   "heldFavorites-channels", {"4"}, {}, {"unfavorited 5 false"}},
        OutageCase{"HeartOffThenKilled", [](FavoriteManager& f) { f.remove(5, FavoriteGroup::channel); }, true,
                   "heldFavorites-channels", {"4"}, {}, {"unfavorited 5 false"}},
        OutageCase{"HeartOnThenKilled", [](FavoriteManager& f) { f.add(2, FavoriteGroup::channel); }, true,
                   "heldFavorites-channels", {"2", "4", "5"}, {}, {"favorited 2 true"}},
        OutageCase{"StarOnThenQuit", [](FavoriteManager& f) { f.add(30, FavoriteGroup::podcast); }, false,
                   "heldFavorites-podcasts", {"4", "5"}, {"30"}, {"subscribed 30 true"}},
        OutageCase{"HeartOffAndOnAgainThenKilled",
                   [](FavoriteManager& f) {
                       f.remove(5, FavoriteGroup::channel);
                       f.add(5, FavoriteGroup::channel);
                   },
                   true, nullptr, {"4", "5"}, {}, {"unfavorited 5 false", "favorited 5 true"}}),
    [](const ::testing::TestParamInfo<OutageCase>& info) { return std::string(info.param.name); });

// Nothing is kept once the record holds the change: a list changed elsewhere while the app was closed stands at
// the next start, and the app writes nothing over it.
TEST_F(FavouritesCloudOutageTest, WithNoChangeKeptTheRecordChangedElsewhereWins) {
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return recordSettledAt({"4", "5"}, {}); }));
    FavoriteManager::shared().remove(5, FavoriteGroup::channel);
    ASSERT_TRUE(sim.waitUntil([&] {
        return recordSettledAt({"4"}, {}) && !platform::UserDefaults::standard().value("heldFavorites-channels");
    }));
    sim.drain();
    kill();

    // Another device puts channel 5 back and adds 12 while this app is closed.
    cloud->setValue(path("channels"), "4,5,12");
    const auto writes = [&] {
        const auto all = cloud->requests();
        return std::count_if(all.begin(), all.end(), [](const auto& request) { return request.method == "PATCH"; });
    };
    const auto writesBefore = writes();
    log.clear();
    start();
    ASSERT_TRUE(sim.waitUntil([&] {
        return recordSettledAt({"12", "4", "5"}, {}) && FavoriteManager::shared().favoriteChannels().size() == 3;
    }));
    sim.drain();
    for (const auto id : {4, 5, 12}) EXPECT_TRUE(FavoriteManager::shared().isFavorite(id, FavoriteGroup::channel)) << id;
    EXPECT_EQ(writes(), writesBefore) << "nothing written over the record";
    EXPECT_TRUE(favouriteRecords().empty());
}

struct OutOfReachCase {
    const char* name;
    // The listener's taps while the cloud is out of reach.
    std::function<void(FavoriteManager&)> taps;
    // The grid's sections once tapped, and the lists the record ends with, in that order.
    std::vector<std::string> channels;
    std::vector<std::string> podcasts;
    const char* recordChannels;
    const char* recordPodcasts;
};

void PrintTo(const OutOfReachCase& c, std::ostream* out) { *out << c.name; }

class StartWithTheCloudOutOfReachTest : public FavouritesCloudOutageTest,
                                        public ::testing::WithParamInterface<OutOfReachCase> {};

// The favourites this device knew last show in the grid and the hearts from the start, a heart tapped then acts on
// them, and the tap reaches the record as soon as the cloud answers, in the same run.
TEST_P(StartWithTheCloudOutOfReachTest, TheLastKnownFavouritesShowAndATapReachesTheRecordWhenItAnswers) {
    const auto& c = GetParam();
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return recordSettledAt({"4", "5"}, {}); }));
    sim.drain();
    quit();

    ASSERT_NO_FATAL_FAILURE(startWithTheCloudOutOfReach());
    auto& favorites = FavoriteManager::shared();
    EXPECT_EQ(grid(FavoriteGroup::channel), (std::vector<std::string>{"Vemora", "Vemora Nyheter"}));
    EXPECT_TRUE(grid(FavoriteGroup::podcast).empty());
    EXPECT_TRUE(favorites.isFavorite(5, FavoriteGroup::channel)) << "Nyheter's heart is full";
    EXPECT_FALSE(favorites.isFavorite(12, FavoriteGroup::channel));

    c.taps(favorites);
    sim.drain();
    EXPECT_EQ(grid(FavoriteGroup::channel), c.channels);
    EXPECT_EQ(grid(FavoriteGroup::podcast), c.podcasts);

    ASSERT_NO_FATAL_FAILURE(bringTheCloudBack());
    ASSERT_TRUE(sim.waitUntil([&] {
        return cloud->value(path("channels")) == c.recordChannels && cloud->value(path("podcasts")) == c.recordPodcasts &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == c.recordChannels &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == c.recordPodcasts &&
               !platform::UserDefaults::standard().value("heldFavorites-channels") &&
               !platform::UserDefaults::standard().value("heldFavorites-podcasts");
    })) << cloud->value(path("channels")).dump() << " / " << cloud->value(path("podcasts")).dump();
    sim.drain();
    EXPECT_EQ(grid(FavoriteGroup::channel), c.channels);
    EXPECT_EQ(grid(FavoriteGroup::podcast), c.podcasts);
    EXPECT_EQ(favorites.isFavorite(5, FavoriteGroup::channel), std::string(c.recordChannels).find('5') != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Taps, StartWithTheCloudOutOfReachTest,
    ::testing::Values(
        OutOfReachCase{"NoTap", [](FavoriteManager&) {}, {"Vemora", "Vemora Nyheter"}, {}, "4,5", ""},
        OutOfReachCase{"NyheterHeartOff", [](FavoriteManager& f) { f.remove(5, FavoriteGroup::channel); },
                       {"Vemora"}, {}, "4", ""},
        OutOfReachCase{"JazzHeartOn", [](FavoriteManager& f) { f.add(12, FavoriteGroup::channel); },
                       {"Vemora", "Vemora Nyheter", "Vemora Jazz"}, {}, "4,5,12", ""},
        OutOfReachCase{"PodcastStarOn", [](FavoriteManager& f) { f.add(30, FavoriteGroup::podcast); },
                       {"Vemora", "Vemora Nyheter"}, {"Podden"}, "4,5", "30"}),
    [](const ::testing::TestParamInfo<OutOfReachCase>& info) { return std::string(info.param.name); });

// With nothing changed on this device, the record's list, changed on another device while this one could not reach
// it, replaces the favourites shown meanwhile, and the app writes nothing over it.
TEST_F(FavouritesCloudOutageTest, AfterAStartOutOfReachTheRecordChangedElsewhereWins) {
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return recordSettledAt({"4", "5"}, {}); }));
    sim.drain();
    quit();

    ASSERT_NO_FATAL_FAILURE(startWithTheCloudOutOfReach());
    EXPECT_EQ(grid(FavoriteGroup::channel), (std::vector<std::string>{"Vemora", "Vemora Nyheter"}));

    // Meanwhile another device dropped Nyheter and added Jazz in front.
    ASSERT_NO_FATAL_FAILURE(startCloud(cloudPort));
    cloud->setValue(path("channels"), "12,4");
    cloud->setValue(path("podcasts"), "30");
    const auto writesBefore = listWrites();
    // (The sign-in and the record are tried again after growing waits: time moves on until they answer.)
    ASSERT_TRUE(advanceUntil([&] {
        return FirebaseManager::shared().getText(FIRDataKey::channels) == "12,4" &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == "30";
    })) << FirebaseManager::shared().getText(FIRDataKey::channels).value_or("-") << " / "
        << FirebaseManager::shared().getText(FIRDataKey::podcasts).value_or("-") << "; signed in as "
        << FirebaseManager::shared().userId().value_or("-");
    sim.drain();
    EXPECT_EQ(grid(FavoriteGroup::channel), (std::vector<std::string>{"Vemora Jazz", "Vemora"}));
    EXPECT_EQ(grid(FavoriteGroup::podcast), std::vector<std::string>{"Podden"});
    EXPECT_FALSE(FavoriteManager::shared().isFavorite(5, FavoriteGroup::channel));
    EXPECT_EQ(cloud->value(path("channels")), "12,4");
    EXPECT_EQ(listWrites(), writesBefore) << "nothing written over the record";
}

// The grid shows the record's order on every start: whether the list the device kept, the catalogue or the
// record comes first, and with a favourite tapped while the cloud was out of reach, which joins the end of the
// list, on the screen and in the record alike.
TEST_F(FavouritesCloudOutageTest, TheGridFollowsTheRecordsOrderOnEveryStart) {
    cloud->setValue(path("channels"), "5,12,4");
    const std::vector<std::string> recordOrder = {"Vemora Nyheter", "Vemora Jazz", "Vemora"};
    const std::vector<std::string> withPop = {"Vemora Nyheter", "Vemora Jazz", "Vemora", "Vemora Pop"};

    // The list kept from an earlier run was "4,5": the record, changed elsewhere, sets the order.
    FirebaseManager::storeSubscriptions(FIRDataKey::channels, "4,5");
    start();
    ASSERT_TRUE(sim.waitUntil([&] { return FirebaseManager::shared().getText(FIRDataKey::channels) == "5,12,4"; }));
    sim.drain();
    EXPECT_EQ(grid(FavoriteGroup::channel), recordOrder);
    quit();

    // Out of reach: the kept list, in the record's order; Pop's heart goes at the end.
    ASSERT_NO_FATAL_FAILURE(startWithTheCloudOutOfReach());
    EXPECT_EQ(grid(FavoriteGroup::channel), recordOrder);
    FavoriteManager::shared().add(2, FavoriteGroup::channel);
    EXPECT_EQ(grid(FavoriteGroup::channel), withPop);
    quit();

    // The next starts, the first with the tap still on its way to the record, show the same order as the record.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(startCloud(cloudPort));
        start();
        EXPECT_EQ(grid(FavoriteGroup::channel), withPop) << "before the record answers";
        ASSERT_TRUE(sim.waitUntil([&] {
            return cloud->value(path("channels")) == "5,12,4,2" &&
                   FirebaseManager::shared().getText(FIRDataKey::channels) == "5,12,4,2";
        })) << cloud->value(path("channels")).dump();
        sim.drain();
        EXPECT_EQ(grid(FavoriteGroup::channel), withPop);
        quit();
        cloudPort = cloud->port();
        cloud.reset();
    }
}
