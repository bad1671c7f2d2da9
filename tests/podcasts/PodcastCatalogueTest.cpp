// The podcast catalogue: the flat list of playable podcasts, the current podcast and episode, and the episode list
// fetched from a loopback feed host with the notifications that follow it.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "podcasts/PodcastManager.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"

using vemora::Podcast;
using vemora::PodcastItem;
using vemora::PodcastManager;

namespace {

// Builds a podcast whose title is "P" followed by its id, so a lookup of id 11 can be checked
// against "P11". Members stay nullopt unless given, which lets the cases tell a missing member
// list from an empty one.
Podcast podcast(std::int64_t id, bool isGroup = false, std::optional<std::vector<Podcast>> members = std::nullopt) {
    Podcast made;
    made.id = id;
    made.title = "P" + std::to_string(id);
    made.isGroup = isGroup;
    made.podcasts = std::move(members);
    return made;
}

// Shorthand for a podcast with the group flag set and the given members. group(1, {}) yields a
// group whose member list is present but empty.
Podcast group(std::int64_t id, std::vector<Podcast> members) { return podcast(id, true, std::move(members)); }

// Reduces podcasts to their ids in order, so expectations check order and duplicates without
// comparing whole Podcast values.
std::vector<std::int64_t> ids(const std::vector<Podcast>& podcasts) {
    std::vector<std::int64_t> result;
    for (const auto& p : podcasts) result.push_back(p.id);
    return result;
}

// Each row gives a feed and the ids expected from flattening it. Top-level non-group podcasts come
// first in feed order, then the members of groups and of any podcast that carries members, and no
// group entry appears itself. For example {group 1 of 10 and 11, podcast 12} gives 12, 10, 11, and
// {5 with member 10, 6} gives 5, 6, 10.
TEST(PodcastCatalogueFlattening, GroupsLeaveOnlyTheirMembersAfterTheTopLevelPodcasts) {
    struct Case {
        const char* name;
        std::vector<Podcast> feed;
        std::vector<std::int64_t> flat;
    };
    const std::vector<Case> cases = {
        {"a group's members come after the top-level podcasts", {group(1, {podcast(10), podcast(11)}), podcast(12)},
         {12, 10, 11}},
        {"a podcast listed at the top and in a group is there twice", {podcast(10), group(1, {podcast(10)})},
         {10, 10}},
        {"nested groups leave only their members", {group(1, {group(2, {podcast(10)})})}, {10}},
        {"a group flag without members is never listed", {podcast(1, true), podcast(10)}, {10}},
        {"a group flag with an empty member list is never listed", {group(1, {}), podcast(10)}, {10}},
        {"a podcast with members that is no group stays, its members follow",
         {podcast(5, false, std::vector<Podcast>{podcast(10)}), podcast(6)}, {5, 6, 10}},
        {"two podcasts of one title both stay", {podcast(7), podcast(8)}, {7, 8}},
        {"an empty feed", {}, {}},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure message, so a failing row in the table can be
        // identified.
        SCOPED_TRACE(c.name);
        // Compares id sequences, so a podcast listed twice, as 10 is in the second case, must
        // appear twice.
        EXPECT_EQ(ids(PodcastManager::shared().flattenPodcasts(c.feed)), c.flat);
    }
}

class PodcastCatalogueTest : public ::testing::Test {
protected:
    // Points user defaults at a file in the test's temporary folder and the FeedHost setting at
    // the loopback server. Positions and settings written by a test land in that folder, and
    // episode requests reach feedHost.
    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", feedHost.url("")}});
        // Keeps only the three catalogue notifications and checks that each arrives on the main
        // queue. For each one it also records how many playback positions existed at that moment,
        // so positionsAtPost[i] belongs to posts[i].
        token = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& note) {
            if (note.name != "PodcastIsSetNotification" && note.name != "setPodcastItem" &&
                note.name != "reloadPodcastItems") {
                return;
            }
            EXPECT_TRUE(platform::DispatchQueue::main().isCurrent()) << note.name;
            posts.push_back(note.name);
            positionsAtPost.push_back(PodcastManager::shared().playbackPositions().size());
        });
    }

    // Removes the observer before draining, so work still queued when the test ends runs without
    // reaching this fixture's lists.
    void TearDown() override {
        if (token) vemora::notificationCenter().removeObserver(*token);
        sim.drain();
        testing_support::restoreBundleInformation();
    }

    // Stores a settings feed whose episodes address is the feed host's, and waits for it.
    void storeSettings(const std::string& feedUrls) {
        // Splices feedUrls into the settings document as raw JSON, so callers pass an object
        // literal such as {"radioChannels": "x", ...}.
        feedHost.serve("/services/appmetacontent.ashx", 200, R"({"feedUrls": )" + feedUrls + "}");
        bool stored = false;
        // stored becomes true only when the fetch succeeds. A failed fetch therefore makes
        // waitUntil time out, and the ASSERT ends the test.
        vemora::SettingsManager::shared().fetchSettings([&](bool ok) { stored = ok; });
        ASSERT_TRUE(sim.waitUntil([&] { return stored; }));
        // Drains whatever the stored settings queued, so the test continues from a settled state.
        sim.drain();
    }

    void storeCatalogue(std::vector<Podcast> podcasts) {
        // Passes no completion because callers here only need the stored catalogue. The drain then
        // delivers any posts that were queued.
        PodcastManager::shared().storeLoadedPodcasts(std::move(podcasts), nullptr);
        sim.drain();
    }

    testing_support::Simulation sim;
    testing_support::TempFolder folder;
    testing_support::LogCapture log;
    testing_support::LoopbackServer feedHost;
    // Optional, so TearDown removes an observer only when one was added.
    std::optional<platform::ObserverToken> token;
    std::vector<std::string> posts;
    // Holds the size of playbackPositions() at each recorded post, in step with posts.
    std::vector<std::size_t> positionsAtPost;
};

// Before any delivery the flat list is nullopt rather than empty, while flattenPodcasts() with no
// feed gives an empty vector.
TEST_F(PodcastCatalogueTest, TheStoredCatalogueIsFlattenedAndLookedUpByIdWhileAnUnreadFeedChangesNothing) {
    EXPECT_EQ(PodcastManager::shared().podcastsUngrouped(), std::nullopt);
    EXPECT_EQ(PodcastManager::shared().podcast(10), std::nullopt) << "nothing before the first delivery";
    EXPECT_TRUE(PodcastManager::shared().flattenPodcasts().empty());

    std::vector<bool> completions;
    // Delivers podcast 10 and a group holding 10 and 11. The flat copy is 10, 10, 11, while
    // podcasts() keeps the two entries as delivered.
    PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(10), group(1, {podcast(10), podcast(11)})},
                                                 [&](bool stored) { completions.push_back(stored); });
    EXPECT_EQ(ids(*PodcastManager::shared().podcastsUngrouped()), (std::vector<std::int64_t>{10, 10, 11}));
    EXPECT_EQ(ids(PodcastManager::shared().flattenPodcasts()), (std::vector<std::int64_t>{10, 10, 11}));
    EXPECT_EQ(PodcastManager::shared().podcasts()->size(), 2u) << "the tree as delivered";
    EXPECT_EQ(PodcastManager::shared().podcast(11)->title, "P11");
    // Lookup by id finds only non-group entries, and id 1 is the group.
    EXPECT_EQ(PodcastManager::shared().podcast(1), std::nullopt) << "groups are never found";

    // An unchanged or unreadable feed.
    PodcastManager::shared().storeLoadedPodcasts(std::nullopt, [&](bool stored) { completions.push_back(stored); });
    // Completions arrive in call order: true for the delivered list, then false for nullopt.
    EXPECT_EQ(completions, (std::vector<bool>{true, false}));
    EXPECT_EQ(ids(*PodcastManager::shared().podcastsUngrouped()), (std::vector<std::int64_t>{10, 10, 11}));
}

// Id 11 is a group member, 1 is the group and 99 is unknown. Only 11 becomes current, yet each
// call queues exactly one PodcastIsSetNotification, and posts stays empty until the drain runs it.
TEST_F(PodcastCatalogueTest, ChoosingAPodcastPostsOnTheMainQueueWhetherOrNotItWasFound) {
    storeCatalogue({podcast(10), group(1, {podcast(11)})});
    for (const std::int64_t id : {11, 1, 99}) {
        SCOPED_TRACE(id);
        PodcastManager::shared().setCurrentPodcast(id);
        EXPECT_EQ(PodcastManager::shared().currentPodcast().has_value(), id == 11);
        EXPECT_TRUE(posts.empty()) << "posted after the caller's code";
        sim.drain();
        EXPECT_EQ(posts, std::vector<std::string>{"PodcastIsSetNotification"});
        posts.clear();
    }
}

// The configured episodes address already carries m=podcast-items. The request checked below must
// keep that and add the podcast id and the item count.
TEST_F(PodcastCatalogueTest, TheEpisodeListIsAskedForWithTheIdAndFiftyItemsAndItsArrivalIsAnnounced) {
    storeSettings(R"({"radioChannels": "x", "podcasts": "x", "podcastItems": ")" +
                  feedHost.url("/episodes?m=podcast-items") + "\"}");
    storeCatalogue({podcast(7), podcast(8)});
    // Serves two episodes with a feed-level imageUrl. Each stored item is later expected to carry
    // that image, which is checked on the second item.
    feedHost.serve("/episodes", 200,
                   R"({"imageUrl": "https://img/7.png", "items": [
                       {"id": 71, "title": "A", "description": "", "url": "https://e/71.mp3", "duration": 600,
                        "publishedDate": ""},
                       {"id": 72, "title": "B", "description": "", "url": "https://e/72.mp3", "duration": 300,
                        "publishedDate": ""}]})");
    // An episode chosen earlier, of another podcast, stays chosen.
    PodcastItem earlier;
    // Episode 5 is not in podcast 7's list. It is made current with a saved position of 1000 ms to
    // see what the load does to both.
    earlier.id = 5;
    PodcastManager::shared().setCurrentPodcastItem(earlier);
    PodcastManager::shared().savePlaybackPosition(1000, 5);

    // Choosing podcast 7 queues PodcastIsSetNotification, and the load then queues setPodcastItem
    // and reloadPodcastItems. Waiting for three posts therefore waits for the whole load.
    PodcastManager::shared().setCurrentPodcast(7);
    PodcastManager::shared().loadPodcastItems();
    ASSERT_TRUE(sim.waitUntil([&] { return posts.size() == 3; }));
    const auto requests = feedHost.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/episodes");
    // Keeps the configured m parameter first, then appends id=7 and items=50.
    EXPECT_EQ(requests.back().query, "m=podcast-items&id=7&items=50");
    EXPECT_EQ(posts, (std::vector<std::string>{"PodcastIsSetNotification", "setPodcastItem", "reloadPodcastItems"}));
    // The positions were read back before the posts (the setting is missing, so they were dropped).
    EXPECT_EQ(positionsAtPost[1], 0u);
    EXPECT_TRUE(PodcastManager::shared().playbackPositions().empty());

    ASSERT_EQ(PodcastManager::shared().podcastItems()->size(), 2u);
    EXPECT_EQ(PodcastManager::shared().podcastItems()->at(1).imageUrl, "https://img/7.png");
    // Returns the index in the current list. Id 5 is absent from the list even though it is still
    // the current episode.
    EXPECT_EQ(PodcastManager::shared().indexOfPodcastItem(72), 1u);
    EXPECT_EQ(PodcastManager::shared().indexOfPodcastItem(5), std::nullopt);
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, 5);
    // Choosing by id looks the id up in the current list. An id missing from it, such as 99,
    // clears the current episode instead of keeping 72.
    PodcastManager::shared().setCurrentPodcastItem(std::int64_t{72});
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->title, "B");
    PodcastManager::shared().setCurrentPodcastItem(std::int64_t{99});
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem(), std::nullopt);

    // An empty list is stored, the positions stay, and nothing is posted.
    posts.clear();
    PodcastManager::shared().savePlaybackPosition(2000, 71);
    // An empty vector is a valid answer: it is stored as an empty list and posts nothing. The
    // position saved as 2000 ms for episode 71 stays and reads back as 2.0 seconds.
    PodcastManager::shared().storeLoadedPodcastItems(std::vector<PodcastItem>{});
    sim.drain();
    EXPECT_TRUE(posts.empty());
    EXPECT_TRUE(PodcastManager::shared().podcastItems()->empty());
    EXPECT_EQ(PodcastManager::shared().playbackPosition(71), 2.0);
    // An unreadable answer changes nothing.
    PodcastManager::shared().storeLoadedPodcastItems(std::nullopt);
    // The empty list stored just before is kept, so podcastItems still holds a value.
    EXPECT_TRUE(PodcastManager::shared().podcastItems().has_value());
}

TEST_F(PodcastCatalogueTest, TheEpisodeListAndTheChosenEpisodeBelongToThePodcastTheyCameWith) {
    storeSettings(R"({"radioChannels": "x", "podcasts": "x", "podcastItems": ")" +
                  feedHost.url("/episodes?m=podcast-items") + "\"}");
    storeCatalogue({podcast(7), podcast(8)});
    // Makes two items with ids podcastId*10+1 and podcastId*10+2, so podcast 8 gives 81 and 82.
    const auto episodesOf = [](std::int64_t podcastId) {
        std::vector<PodcastItem> items(2);
        for (std::size_t i = 0; i < items.size(); ++i) items[i].id = podcastId * 10 + static_cast<std::int64_t>(i) + 1;
        return items;
    };
    // Returns an empty vector when no list is stored, so a missing list and an empty list compare
    // the same here.
    const auto itemIds = [] {
        std::vector<std::int64_t> result;
        if (const auto items = PodcastManager::shared().podcastItems()) {
            for (const auto& item : *items) result.push_back(item.id);
        }
        return result;
    };
    feedHost.serve("/episodes", 200,
                   R"({"imageUrl": "", "items": [
                       {"id": 71, "title": "A", "description": "", "url": "https://e/71.mp3", "duration": 600,
                        "publishedDate": ""}]})");
    PodcastManager::shared().setCurrentPodcast(7);
    PodcastManager::shared().loadPodcastItems();
    // Waits on the stored ids themselves, which shows that 7's list from the feed host has
    // arrived.
    ASSERT_TRUE(sim.waitUntil([&] { return itemIds() == std::vector<std::int64_t>{71}; }));
    PodcastManager::shared().setCurrentPodcastItem(std::int64_t{71});
    // Returns the podcast whose list the current episode was chosen from.
    ASSERT_EQ(PodcastManager::shared().podcastOfCurrentItem()->id, 7);

    // Another podcast: 7's list goes at once; the chosen episode stays, still of 7.
    PodcastManager::shared().setCurrentPodcast(8);
    // Choosing 8 clears the list at once, without waiting for any load.
    EXPECT_EQ(PodcastManager::shared().podcastItems(), std::nullopt);
    EXPECT_EQ(PodcastManager::shared().indexOfPodcastItem(71), std::nullopt);
    EXPECT_EQ(PodcastManager::shared().currentPodcastItem()->id, 71);
    EXPECT_EQ(PodcastManager::shared().podcastOfCurrentItem()->id, 7);

    // A late answer for 7 is dropped and announced to no one.
    sim.drain();
    posts.clear();
    // This overload tags the list with the podcast it belongs to. A list for 7 arriving while 8 is
    // current is discarded and posts nothing.
    PodcastManager::shared().storeLoadedPodcastItems(episodesOf(7), 7);
    sim.drain();
    EXPECT_EQ(PodcastManager::shared().podcastItems(), std::nullopt);
    EXPECT_TRUE(posts.empty());

    // 8's own list is kept, also when 8 is chosen again; an episode chosen from it is 8's.
    PodcastManager::shared().storeLoadedPodcastItems(episodesOf(8), 8);
    PodcastManager::shared().setCurrentPodcast(8);
    EXPECT_EQ(itemIds(), (std::vector<std::int64_t>{81, 82}));
    PodcastManager::shared().setCurrentPodcastItem(std::int64_t{82});
    EXPECT_EQ(PodcastManager::shared().podcastOfCurrentItem()->id, 8);
    // A podcast that is not in the catalogue leaves no list either.
    PodcastManager::shared().setCurrentPodcast(99);
    EXPECT_EQ(PodcastManager::shared().podcastItems(), std::nullopt);
    EXPECT_EQ(PodcastManager::shared().podcastOfCurrentItem()->id, 8);
}

// Each of the three loads lacks one prerequisite in turn: a settings feed, an episodes address,
// then a current podcast. No request may reach /episodes, and no list may appear.
TEST_F(PodcastCatalogueTest, TheEpisodeListIsNotAskedForWithoutSettingsAnAddressOrAPodcast) {
    storeCatalogue({podcast(7)});
    PodcastManager::shared().setCurrentPodcast(7);
    PodcastManager::shared().loadPodcastItems();  // no settings feed yet
    // Uses settings without a podcastItems key, so no episodes address is known.
    storeSettings(R"({"radioChannels": "x", "podcasts": "x"})");
    PodcastManager::shared().loadPodcastItems();  // no episodes address
    storeSettings(R"({"radioChannels": "x", "podcasts": "x", "podcastItems": ")" + feedHost.url("/episodes?m=e") + "\"}");
    PodcastManager::shared().setCurrentPodcast(99);
    PodcastManager::shared().loadPodcastItems();  // no current podcast
    sim.drain();
    // Checks every request, since the settings fetches also go to the same host.
    for (const auto& request : feedHost.requests()) EXPECT_NE(request.path, "/episodes");
    EXPECT_EQ(PodcastManager::shared().podcastItems(), std::nullopt);
}

// A reader thread polls the flat list and one position while the main thread alternates between
// two-podcast and three-podcast catalogues. Any other size would mean the reader saw a list
// half-replaced.
TEST_F(PodcastCatalogueTest, ReadersOnOtherThreadsSeeWholeListsWhileTheyAreReplaced) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            if (const auto flat = PodcastManager::shared().podcastsUngrouped()) {
                // On failure ASSERT_TRUE returns from the lambda, so the reader stops polling
                // after the first bad size.
                ASSERT_TRUE(flat->size() == 2 || flat->size() == 3) << flat->size();
            }
            (void)PodcastManager::shared().playbackPosition(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        std::vector<Podcast> feed = {podcast(1), podcast(2)};
        // Odd rounds add podcast 3, so the sizes alternate between 2 and 3.
        if (round % 2) feed.push_back(podcast(3));
        PodcastManager::shared().storeLoadedPodcasts(std::move(feed), nullptr);
        PodcastManager::shared().savePlaybackPosition(round, 1);
    }
    // done is atomic, so the reader sees the stop without a data race before join.
    done = true;
    reader.join();
}

}  // namespace
