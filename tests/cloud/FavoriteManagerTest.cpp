#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "app/Notifications.h"
#include "cloud/FavoriteManager.h"
#include "composition/AppServices.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/FavoritesDataSource.h"
#include "feeds/Podcast.h"
#include "platform/foundation/JSON.h"
#include "podcasts/PodcastManager.h"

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

Podcast podcast(std::int64_t id, std::string title) {
    Podcast made;
    made.id = id;
    made.title = std::move(title);
    made.imageUrl = "https://127.0.0.1/podcast-" + std::to_string(id) + ".png";
    return made;
}

const std::vector<std::string> kReloads = {"reloadSidebarContent", "reloadFavorites", "setNowPlayingFavorite"};

std::vector<std::string> sortedIds(const std::string& text) {
    auto ids = FirebaseManager::splitIds(text);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

// The favourites store on its own and with the cloud record: channel 4 is the main channel.
class FavoriteManagerTest : public FirebaseTest {
protected:
    void SetUp() override {
        FirebaseTest::SetUp();
        token = addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& notification) {
            if (std::find(kReloads.begin(), kReloads.end(), notification.name) != kReloads.end()) {
                posted.push_back(notification.name);
            }
        });
    }

    void TearDown() override {
        if (token) notificationCenter().removeObserver(*token);
        ChannelManager::shared().setChannels({});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{}, nullptr);
        sim.drain();
        FirebaseTest::TearDown();
    }

    // Signs in ahead of the shared manager (it then signs in as the same user) so the record can be shaped.
    std::string signInFirst() {
        bool done = false;
        std::string uid;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) uid = user->uid;
        });
        EXPECT_TRUE(sim.waitUntil([&] { return done; }));
        return uid;
    }

    std::optional<platform::ObserverToken> token;
    std::vector<std::string> posted;
};

TEST_F(FavoriteManagerTest, AddAndRemoveKeepEntriesIdListsAndTopicsInLine) {
    auto& favorites = FavoriteManager::shared();
    ChannelManager::shared().setChannels({channel(4, "Main"), channel(12, "P12")});
    PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(30, "Podden")}, nullptr);
    sim.drain();
    log.clear();
    posted.clear();
    EXPECT_FALSE(favorites.favorites().has_value()) << "no favourite yet: the list is absent, not empty";

    enum class Op { add, remove };
    struct Step {
        const char* what;
        Op op;
        std::int64_t id;
        FavoriteGroup group;
        bool podcastTopics;
        std::vector<std::string> lines;
        bool favourite;
        std::vector<std::string> channelIds;
        std::vector<std::string> podcastIds;
    };
    const auto channelGroup = FavoriteGroup::channel;
    const auto podcastGroup = FavoriteGroup::podcast;
    const std::vector<Step> steps = {
        {"known channel", Op::add, 12, channelGroup, false, {"subscribe(toTopic:) channel_12"}, true, {"12"}, {}},
        {"known channel twice", Op::add, 12, channelGroup, false, {}, true, {"12", "12"}, {}},
        {"unknown channel", Op::add, 99, channelGroup, false, {}, false, {"12", "12", "99"}, {}},
        {"every copy goes", Op::remove, 12, channelGroup, false, {"unsubscribe(fromTopic:) channel_12"}, false,
         {"99"}, {}},
        {"not a favourite", Op::remove, 12, channelGroup, false, {"unsubscribe(fromTopic:) channel_12"}, false,
         {"99"}, {}},
        {"main channel", Op::add, 4, channelGroup, false, {"subscribe(toTopic:) channel_4"}, true, {"99", "4"}, {}},
        {"main channel keeps its topic", Op::remove, 4, channelGroup, false, {}, false, {"99"}, {}},
        {"podcast, topics off", Op::add, 30, podcastGroup, false, {}, true, {"99"}, {"30"}},
        {"podcast topic goes whatever the setting", Op::remove, 30, podcastGroup, false,
         {"unsubscribe(fromTopic:) podcast_30"}, false, {"99"}, {}},
        {"podcast, topics on", Op::add, 30, podcastGroup, true, {"subscribe(toTopic:) podcast_30"}, true, {"99"},
         {"30"}},
        {"unknown podcast", Op::add, 31, podcastGroup, true, {}, false, {"99"}, {"30", "31"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        setSetting(UserSettingIdentifier::NotifyPodcast, step.podcastTopics);
        posted.clear();
        if (step.op == Op::add) {
            favorites.add(step.id, step.group);
        } else {
            favorites.remove(step.id, step.group);
        }
        EXPECT_EQ(topicLines(), step.lines);
        EXPECT_EQ(favorites.isFavorite(step.id, step.group), step.favourite);
        EXPECT_EQ(favorites.favoriteChannels(), step.channelIds);
        EXPECT_EQ(favorites.favoritePodcasts(), step.podcastIds);
        EXPECT_TRUE(posted.empty()) << "the notifications come after the call has returned";
        sim.drain();
        EXPECT_EQ(posted, kReloads);
    }

    // What the screens read: the entries in the order they were added, filtered by group.
    const FavoritesDataSource source([] { return FavoriteManager::shared().favorites(); });
    EXPECT_TRUE(source.favorites(FavoriteGroup::channel).empty());
    EXPECT_EQ(source.favorites(FavoriteGroup::podcast),
              (std::vector<Favorite>{{30, "Podden", "https://127.0.0.1/podcast-30.png", FavoriteGroup::podcast}}));
    favorites.add(12, FavoriteGroup::channel);
    EXPECT_EQ(source.favorites(FavoriteGroup::channel),
              (std::vector<Favorite>{{12, "P12", "https://127.0.0.1/logo-12.png", FavoriteGroup::channel}}));
    EXPECT_TRUE(source.favorites(std::nullopt).empty());
}

// After a restart the memory is empty until the record's lists come back. A favourite made in between, and the
// main channel added on the first channels value, join the record's lists instead of replacing them; the
// podcasts list, not yet read when the channels list is written, is left alone; a catalogue that arrives after
// the lists gives their entries without topics; a removal's echo does not drop the id a second time.
TEST_F(FavoriteManagerTest, ARestartWhereTheCloudListsArriveLateLosesNoFavourite) {
    auto& favorites = FavoriteManager::shared();
    const auto uid = signInFirst();
    ASSERT_FALSE(uid.empty());
    standIn.setValue("/users/" + uid, platform::Json{{"instanceIdToken", ""},
                                                     {"channels", "7,12"},
                                                     {"podcasts", "30"},
                                                     {"audiences", ""},
                                                     {"podcastStoppedAt", {{"0", 0}}}});
    // The previous run's kept lists.
    FirebaseManager::storeSubscriptions(FIRDataKey::channels, "7,12");
    FirebaseManager::storeSubscriptions(FIRDataKey::podcasts, "30");
    ChannelManager::shared().setChannels({channel(4, "Main"), channel(15, "P15")});
    sim.drain();

    // Made before the record is read: held back, not written over the record's list.
    favorites.add(15, FavoriteGroup::channel);
    sim.drain();
    EXPECT_TRUE(standIn.requests("PATCH", "").empty());

    auto& record = FirebaseManager::shared();
    record.setup();
    const auto channelsPath = "/users/" + uid + "/channels";
    ASSERT_TRUE(sim.waitUntil([&] {
        return sortedIds(standIn.value(channelsPath).get<std::string>()) ==
                   std::vector<std::string>{"12", "15", "4", "7"} &&
               favorites.favoriteChannels().size() == 4;
    })) << standIn.value(channelsPath).dump();
    sim.drain();
    EXPECT_EQ(standIn.value("/users/" + uid + "/podcasts"), "30");
    EXPECT_EQ(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"), true);
    for (const auto id : {4, 15}) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
    // Catalogues not read yet: the ids are kept but have no entries.
    EXPECT_FALSE(favorites.isFavorite(7, FavoriteGroup::channel));
    EXPECT_FALSE(favorites.isFavorite(30, FavoriteGroup::podcast));
    EXPECT_EQ(favorites.favoritePodcasts(), std::vector<std::string>{"30"});
    EXPECT_EQ(topicLines(), (std::vector<std::string>{"subscribe(toTopic:) channel_15", "subscribe(toTopic:) channel_4"}));

    // The catalogues arrive: the entries appear silently and the screens hear of it.
    posted.clear();
    ChannelManager::shared().setChannels({channel(4, "Main"), channel(7, "P7"), channel(12, "P12"), channel(15, "P15")});
    PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(30, "Podden")}, nullptr);
    sim.drain();
    for (const auto id : {4, 7, 12, 15}) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
    EXPECT_TRUE(favorites.isFavorite(30, FavoriteGroup::podcast));
    EXPECT_TRUE(topicLines().empty());
    ASSERT_GE(posted.size(), 3u);
    EXPECT_TRUE(std::equal(kReloads.begin(), kReloads.end(), posted.begin()));

    // A removal is unsubscribed once, also when the record's echo comes back.
    favorites.remove(12, FavoriteGroup::channel);
    ASSERT_TRUE(sim.waitUntil([&] {
        return sortedIds(standIn.value(channelsPath).get<std::string>()) == std::vector<std::string>{"15", "4", "7"} &&
               record.getText(FIRDataKey::channels) == standIn.value(channelsPath).get<std::string>();
    }));
    sim.drain();
    EXPECT_EQ(topicLines(), std::vector<std::string>{"unsubscribe(fromTopic:) channel_12"});
    EXPECT_FALSE(favorites.isFavorite(12, FavoriteGroup::channel));
    EXPECT_EQ(standIn.value("/users/" + uid + "/podcasts"), "30");
}

// A favourite removed before the record's list has been read stays removed when that list still holds it: no
// entry comes back, the kept list does not hold it (so nothing is unsubscribed twice), and the ids the record
// gave otherwise stand.
TEST_F(FavoriteManagerTest, ARemovalMadeBeforeTheListIsReadStaysRemoved) {
    auto& favorites = FavoriteManager::shared();
    ChannelManager::shared().setChannels({channel(4, "Main"), channel(7, "P7"), channel(12, "P12")});
    FirebaseManager::storeSubscriptions(FIRDataKey::channels, "7,12");
    sim.drain();
    log.clear();

    favorites.remove(7, FavoriteGroup::channel);
    EXPECT_EQ(topicLines(), std::vector<std::string>{"unsubscribe(fromTopic:) channel_7"});
    EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::channels), "12");

    favorites.updateFavorites(FIRDataKey::channels, "7,12");
    EXPECT_TRUE(topicLines().empty());
    EXPECT_FALSE(favorites.isFavorite(7, FavoriteGroup::channel));
    EXPECT_TRUE(favorites.isFavorite(12, FavoriteGroup::channel));
    EXPECT_EQ(favorites.favoriteChannels(), std::vector<std::string>{"12"});
    EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::channels), "12");

    // The record confirms the removal; a later value holding the id again is another device's choice.
    favorites.updateFavorites(FIRDataKey::channels, "12");
    favorites.updateFavorites(FIRDataKey::channels, "7,12");
    EXPECT_TRUE(favorites.isFavorite(7, FavoriteGroup::channel));
    EXPECT_TRUE(topicLines().empty());
}

// A new installation whose record is read before the channels feed: the first delivery of "channels" cannot add
// the main channel, and no later delivery may come; the catalogue's arrival adds it and writes it to the record.
// A catalogue read before any delivery adds nothing, so a returning listener's list is never overwritten.
TEST_F(FavoriteManagerTest, TheMainChannelBecomesAFavouriteWhenTheFeedComesAfterTheRecord) {
    auto& favorites = FavoriteManager::shared();
    ChannelManager::shared().setChannels({channel(4, "Main")});
    sim.drain();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"));
    ChannelManager::shared().setChannels({});
    sim.drain();

    const auto uid = signInFirst();
    ASSERT_FALSE(uid.empty());
    auto& record = FirebaseManager::shared();
    record.setup();
    const auto channelsPath = "/users/" + uid + "/channels";
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.value(channelsPath) == platform::Json(""); }));
    sim.drain();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"));

    ChannelManager::shared().setChannels({channel(4, "Main"), channel(7, "P7")});
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.value(channelsPath) == platform::Json("4"); }))
        << standIn.value(channelsPath).dump();
    sim.drain();
    EXPECT_TRUE(favorites.isFavorite(4, FavoriteGroup::channel));
    EXPECT_EQ(platform::UserDefaults::standard().boolForKey("mainChannelFavoriteIsSet"), true);
    EXPECT_EQ(topicLines(), std::vector<std::string>{"subscribe(toTopic:) channel_4"});

    // Once set, a later catalogue (or channel switch) does not bring back a removed main channel.
    favorites.remove(4, FavoriteGroup::channel);
    ASSERT_TRUE(sim.waitUntil([&] {
        return standIn.value(channelsPath) == platform::Json("") && record.getText(FIRDataKey::channels) == "";
    }));
    sim.drain();
    ChannelManager::shared().setChannels({channel(4, "Main"), channel(7, "P7")});
    sim.drain();
    EXPECT_FALSE(favorites.isFavorite(4, FavoriteGroup::channel));
}

// A start of the app: a fresh store and record face, as after a quit; the user defaults stay (the same file).
class FavouritesAcrossStartsTest : public FavoriteManagerTest {
protected:
    void restart() {
        FavoriteManager::install(std::make_shared<FavoriteManager>(vemora::AppServices::favoritesRecordWriter()));
        FirebaseManager::install(std::make_shared<FirebaseManager>());
        // The user defaults as the next start reads them from disk.
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        ChannelManager::shared().setChannels({channel(4, "Main"), channel(2, "P2"), channel(12, "P12")});
        sim.drain();
    }

    std::string channelsPath(const std::string& uid) const { return "/users/" + uid + "/channels"; }
};

// The cloud is down for a whole session: a favourite tapped then is kept on disk, shows at the next start before
// the record is read, and joins the record's list when the cloud is back; once the record holds it, nothing is
// kept aside any more.
TEST_F(FavouritesAcrossStartsTest, AFavouriteMadeWhileTheCloudIsDownIsInTheRecordAfterTheNextStart) {
    const auto uid = signInFirst();
    ASSERT_FALSE(uid.empty());
    standIn.setValue("/users/" + uid, platform::Json{{"instanceIdToken", ""},
                                                     {"channels", "4,12"},
                                                     {"podcasts", ""},
                                                     {"audiences", ""},
                                                     {"podcastStoppedAt", {{"0", 0}}}});
    platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    restart();

    standIn.failSignUps(503);
    standIn.failRefreshes(503);
    FirebaseManager::shared().setup();
    sim.drain();
    FavoriteManager::shared().add(2, FavoriteGroup::channel);
    FavoriteManager::shared().remove(12, FavoriteGroup::channel);
    sim.drain();
    EXPECT_TRUE(FavoriteManager::shared().isFavorite(2, FavoriteGroup::channel));
    EXPECT_EQ(standIn.value(channelsPath(uid)), "4,12") << "nothing reached the record";
    const auto held = platform::UserDefaults::standard().dictionaryForKey("heldFavorites-channels");
    ASSERT_TRUE(held);
    EXPECT_EQ(platform::stringValue(*held, "add"), "2");
    EXPECT_EQ(platform::stringValue(*held, "remove"), "12");

    // Quit; the next start has the cloud back.
    standIn.failSignUps(0);
    standIn.failRefreshes(0);
    restart();
    auto& favorites = FavoriteManager::shared();
    EXPECT_TRUE(favorites.isFavorite(2, FavoriteGroup::channel)) << "shown before the record is read";
    EXPECT_FALSE(favorites.isFavorite(12, FavoriteGroup::channel));
    log.clear();
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] {
        return sortedIds(standIn.value(channelsPath(uid)).get<std::string>()) == std::vector<std::string>{"2", "4"} &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == standIn.value(channelsPath(uid));
    })) << standIn.value(channelsPath(uid)).dump();
    sim.drain();
    EXPECT_TRUE(favorites.isFavorite(2, FavoriteGroup::channel));
    EXPECT_TRUE(favorites.isFavorite(4, FavoriteGroup::channel));
    EXPECT_FALSE(favorites.isFavorite(12, FavoriteGroup::channel));
    EXPECT_FALSE(platform::UserDefaults::standard().value("heldFavorites-channels")) << "confirmed by the record";
    EXPECT_TRUE(topicLines().empty()) << "the topics went with the taps";

    // A third start finds nothing held and the list as the record has it.
    restart();
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] { return FavoriteManager::shared().favoriteChannels().size() == 2; }));
    EXPECT_EQ(sortedIds(standIn.value(channelsPath(uid)).get<std::string>()), (std::vector<std::string>{"2", "4"}));
}

// The record's first read is slower than the session: a tap made while it is on its way survives a quit.
TEST_F(FavouritesAcrossStartsTest, ATapWhileTheFirstReadIsOnItsWaySurvivesAQuit) {
    const auto uid = signInFirst();
    ASSERT_FALSE(uid.empty());
    standIn.setValue(channelsPath(uid), "4");
    platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    restart();
    FirebaseManager::shared().setup();
    FavoriteManager::shared().add(12, FavoriteGroup::channel);
    // Quit before anything came back.
    restart();
    FirebaseManager::shared().setup();
    ASSERT_TRUE(sim.waitUntil([&] {
        return sortedIds(standIn.value(channelsPath(uid)).get<std::string>()) == std::vector<std::string>{"12", "4"};
    })) << standIn.value(channelsPath(uid)).dump();
    ASSERT_TRUE(sim.waitUntil([&] { return !platform::UserDefaults::standard().value("heldFavorites-channels"); }));
    EXPECT_TRUE(FavoriteManager::shared().isFavorite(12, FavoriteGroup::channel));
}

// A list of another kind than text in the record (a number, a map, an array, a truth value) is no list of
// favourites: a returning listener keeps the favourites this device had, the record gets them back as text at the
// start, and a tap on a favourite's heart then removes just that one, in the record too.
TEST_F(FavouritesAcrossStartsTest, AListOfAnotherKindKeepsTheLocalFavouritesAndIsWrittenBack) {
    const auto uid = signInFirst();
    ASSERT_FALSE(uid.empty());
    platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    const std::string podcastsPath = "/users/" + uid + "/podcasts";
    struct Case {
        const char* what;
        FavoriteGroup group;
        platform::Json value;
    };
    const std::vector<Case> cases = {
        {"channels: a number", FavoriteGroup::channel, platform::Json(12345)},
        {"channels: an object", FavoriteGroup::channel, platform::Json{{"2", true}, {"4", true}}},
        {"channels: an array", FavoriteGroup::channel, platform::Json::array({2, 4})},
        {"channels: a truth value", FavoriteGroup::channel, platform::Json(true)},
        {"podcasts: a number", FavoriteGroup::podcast, platform::Json(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool channels = c.group == FavoriteGroup::channel;
        const std::string path = channels ? channelsPath(uid) : podcastsPath;
        // The last run ended with the main channel and channel 2, and podcast 30, as favourites.
        standIn.setValue(channelsPath(uid), "2,4");
        standIn.setValue(podcastsPath, "30");
        FirebaseManager::storeSubscriptions(FIRDataKey::channels, "2,4");
        FirebaseManager::storeSubscriptions(FIRDataKey::podcasts, "30");
        standIn.setValue(path, c.value);
        restart();
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(30, "Podden")}, nullptr);
        sim.drain();
        log.clear();
        auto& favorites = FavoriteManager::shared();
        FirebaseManager::shared().setup();
        const std::vector<std::string> kept = channels ? std::vector<std::string>{"2", "4"} : std::vector<std::string>{"30"};
        ASSERT_TRUE(sim.waitUntil([&] {
            const auto text = FirebaseManager::shared().getText(channels ? FIRDataKey::channels : FIRDataKey::podcasts);
            return standIn.value(path).is_string() && sortedIds(standIn.value(path).get<std::string>()) == kept &&
                   text == standIn.value(path).get<std::string>();
        })) << "not written back: " << standIn.value(path).dump();
        sim.drain();
        for (const auto id : {2, 4}) EXPECT_TRUE(favorites.isFavorite(id, FavoriteGroup::channel)) << id;
        EXPECT_TRUE(favorites.isFavorite(30, FavoriteGroup::podcast));
        EXPECT_EQ(topicLines(), std::vector<std::string>{}) << "nothing was dropped";

        // The listener taps the heart of channel 2 (a favourite) or of podcast 30.
        const std::int64_t tapped = channels ? 2 : 30;
        ASSERT_TRUE(favorites.isFavorite(tapped, c.group));
        favorites.remove(tapped, c.group);
        const std::vector<std::string> left = channels ? std::vector<std::string>{"4"} : std::vector<std::string>{};
        ASSERT_TRUE(sim.waitUntil([&] {
            const auto text = FirebaseManager::shared().getText(channels ? FIRDataKey::channels : FIRDataKey::podcasts);
            return sortedIds(standIn.value(path).get<std::string>()) == left && text == standIn.value(path).get<std::string>();
        })) << standIn.value(path).dump();
        sim.drain();
        EXPECT_EQ(channels ? favorites.favoriteChannels() : favorites.favoritePodcasts(), left);
        EXPECT_FALSE(favorites.isFavorite(tapped, c.group));
        EXPECT_EQ(favorites.isFavorite(4, FavoriteGroup::channel), true);
        EXPECT_EQ(topicLines(), std::vector<std::string>{"unsubscribe(fromTopic:) " + std::string(channels ? "channel_" : "podcast_") +
                                                         std::to_string(tapped)});
    }
}
