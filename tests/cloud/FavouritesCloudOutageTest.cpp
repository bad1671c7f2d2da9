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

#include "FirebaseManagerTesting.h"
#include "composition/AppServices.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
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

// Channel 4 is the main channel (already a favourite); the record starts with channels 4 and 5 and no podcast.
// The cloud stand-in here can be stopped and started again, keeping its listeners and records.
class FavouritesCloudOutageTest : public FirebaseTest {
protected:
    void SetUp() override {
        FirebaseTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 4));

        startCloud();
        configure(cloudOptions);
        bool done = false;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) uid = user->uid;
        });
        ASSERT_TRUE(sim.waitUntil([&] { return done; }));
        ASSERT_FALSE(uid.empty());
        cloud->setValue("/users/" + uid, Json{{"instanceIdToken", ""},
                                              {"channels", "4,5"},
                                              {"podcasts", ""},
                                              {"audiences", ""},
                                              {"podcastStoppedAt", {{"0", 0}}}});
        platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    }

    void TearDown() override {
        ChannelManager::shared().setChannels({});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{}, nullptr);
        sim.drain();
        testing_support::freshUsageLog(UsageLog::make());
        FirebaseTest::TearDown();
    }

    // The cloud, with what it kept. It comes back on another port, so that nothing a closed client still had
    // on its way can reach it; the next start is told where it is.
    void startCloud() {
        cloud.emplace();
        ASSERT_EQ(cloud->keepStateIn(folder / "cloud.json"), "");
        cloudOptions = cloud->options(folder.path());
    }

    // A start of the app: fresh cloud clients, store and record face; the user defaults as the disk holds them.
    void start() {
        configure(cloudOptions);
        FavoriteManager::install(std::make_shared<FavoriteManager>(AppServices::favoritesRecordWriter()));
        FirebaseManager::install(std::make_shared<FirebaseManager>());
        platform::UserDefaults::setStandardFileForTesting(defaultsFile);
        ChannelManager::shared().setChannels(
            {channel(4, "Vemora"), channel(2, "Vemora Pop"), channel(5, "Vemora Nyheter"), channel(12, "Vemora Jazz")});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(30, "Podden")}, nullptr);
        sim.drain();
        FirebaseManager::shared().setup();
    }

    // The app ends: its cloud clients close, and what they had not sent is gone.
    void quit() { configure(cloudOptions); }

    // The app ends without a word: the next start finds only what was on the disk at this moment.
    void kill() {
        const auto copy = folder / ("defaults-after-kill-" + std::to_string(++kills) + ".json");
        std::filesystem::copy_file(defaultsFile, copy);
        defaultsFile = copy;
        quit();
    }

    std::string path(const std::string& child) const { return "/users/" + uid + "/" + child; }

    // True once the record holds these lists and the app has had them back.
    bool recordSettledAt(const std::vector<std::string>& channels, const std::vector<std::string>& podcasts) const {
        return sortedIds(cloud->value(path("channels"))) == channels &&
               sortedIds(cloud->value(path("podcasts"))) == podcasts &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == cloud->value(path("channels")) &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == cloud->value(path("podcasts"));
    }

    // The favourite actions of the usage records handed to delivery so far: "favorited 5 true" (the action, the
    // id and whether the record shows it as a favourite).
    std::vector<std::string> favouriteRecords() const {
        std::vector<std::string> actions;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            const auto record = platform::parseJson(lines[i + 1]);
            if (!record) continue;
            const std::string action = record->value("action", "");
            if (action == "favorited" || action == "unfavorited") {
                const auto& entry = (*record)["channels"][0];
                actions.push_back(action + " " + entry["id"].dump() + " " + entry["favorited"].dump());
            } else if (action == "subscribed" || action == "unsubscribed") {
                const auto& entry = (*record)["podcast"];
                actions.push_back(action + " " + entry["id"].dump() + " " + entry["subscribed"].dump());
            }
        }
        return actions;
    }

    testing_support::LoopbackServer feedHost;
    testing_support::DeliveryStreamStandIn deliveryStream;
    std::optional<testing_support::CloudStandIn> cloud;
    platform::CloudOptions cloudOptions;
    std::string uid;
    std::filesystem::path defaultsFile = folder / "defaults.json";
    int kills = 0;
};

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
