/*
 * Tests how ChannelManager keeps a channel tree and the choices made from it. Flattening turns the
 * tree into playable leaves with duplicate names dropped, and id lookup searches that flat list.
 * Storing a list selects the bundle's channel as both main and current channel, setCurrentChannel
 * moves the former current channel to previous, and setChannels (when a bundle channel is set) and
 * setCurrentChannel post a ChannelIsSet notification that is delivered only when `sim.drain()`
 * runs the queued work, so observers read the state left after the last call. Fetched lists arrive
 * on the network queue and are stored on the main queue. A reader thread checks that snapshots are
 * never torn.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URLSession.h"
#include "support/Simulation.h"

using platform::Dictionary;
using testing_support::Simulation;
using vemora::Channel;
using vemora::ChannelManager;
using vemora::Configuration;

namespace {

using Ids = std::vector<std::int64_t>;

// A leaf has no member list, a fixed colour and an empty Logo, so two leaves built from the same
// id and name compare equal. The getChannel expectations rely on this.
Channel leaf(std::int64_t id, std::string name) {
    Channel channel;
    channel.id = id;
    channel.name = std::move(name);
    channel.mainColor = "#000000";
    channel.logo = vemora::Logo{};
    return channel;
}

// An entry with members; `isGroup` as given.
Channel container(std::int64_t id, std::string name, std::vector<Channel> members, bool isGroup = true) {
    // A container reuses the leaf fields and adds members; the `isGroup` flag is set separately
    // from having members.
    Channel channel = leaf(id, std::move(name));
    channel.isGroup = isGroup;
    channel.channels = std::move(members);
    return channel;
}

// This is a group by flag only, with no member list.
Channel markedGroup(std::int64_t id, std::string name) {
    Channel channel = leaf(id, std::move(name));
    channel.isGroup = true;
    return channel;
}

// Ids in flattened order keep the expectations short, as number lists.
Ids ids(const std::vector<Channel>& channels) {
    Ids result;
    for (const auto& channel : channels) result.push_back(channel.id);
    return result;
}

// An absent channel maps to an absent id, so the expectations can compare against a number or
// std::nullopt.
std::optional<std::int64_t> idOf(const std::optional<Channel>& channel) {
    return channel ? std::optional<std::int64_t>(channel->id) : std::nullopt;
}

// The main bundle's dictionary is copied, or std::nullopt when it has none; TearDown hands this
// back to Configuration.
std::optional<Dictionary> mainBundleInformation() {
    const auto* info = platform::Bundle::main().infoDictionary();
    return info ? std::optional<Dictionary>(*info) : std::nullopt;
}

// Records every "ChannelIsSetNotification" with the current channel its observer reads.
class ChannelIsSetRecorder {
public:
    // The observer captures both `this` and the catalogue by reference, so the recorder must be
    // destroyed before either of them. Declaring it inside the test body, after the fixture's
    // members, ensures this. Each post must carry no object and no userInfo and must arrive on the
    // main queue.
    explicit ChannelIsSetRecorder(const ChannelManager& catalogue)
        : token_(vemora::addNotificationObserver(vemora::notes::ChannelIsSet::name, nullptr, nullptr,
                                                 [this, &catalogue](const platform::PostedNotification& posted) {
                                                     EXPECT_EQ(posted.object, nullptr);
                                                     EXPECT_TRUE(posted.userInfo.empty());
                                                     EXPECT_TRUE(platform::DispatchQueue::main().isCurrent());
                                                     seen.push_back(idOf(catalogue.currentChannel()));
                                                 })) {}
    // Removing the observer keeps a later post from reaching a lambda that captures this destroyed
    // recorder.
    ~ChannelIsSetRecorder() { vemora::notificationCenter().removeObserver(token_); }

    // The current channel's id at each post (nothing for no current channel).
    std::vector<std::optional<std::int64_t>> seen;

private:
    platform::ObserverToken token_;
};

class ChannelManagerTest : public ::testing::Test {
protected:
    // Every test starts with bundle channel 1, which setChannels selects as main and current.
    void SetUp() override { useBundleChannel(1); }
    // Later tests of this program read the main bundle's information again.
    void TearDown() override { Configuration::setInfoDictionaryForTesting(mainBundleInformation()); }

    // A std::nullopt id leaves "ChannelId" out altogether; the id is stored as long long, the
    // integer type the dictionary is given here.
    static void useBundleChannel(std::optional<std::int64_t> id) {
        Dictionary info{{"CFBundleShortVersionString", "1.0.0"}};
        if (id) info["ChannelId"] = static_cast<long long>(*id);
        Configuration::setInfoDictionaryForTesting(info);
    }

    Simulation sim;
    ChannelManager catalogue;
};

}  // namespace

// The name rule shown by these cases: the first name wins among members of one list, and a group's
// member names carry forward to later entries, but names seen before a group do not filter its
// members. A flagged group with no members reserves its name, an unflagged entry with an empty
// member list neither appears nor reserves its name, and any entry with members is replaced by its
// members.
TEST_F(ChannelManagerTest, FlattensTheTreeIntoPlayableChannelsWithTheNameTest) {
    struct Case {
        const char* name;
        std::vector<Channel> tree;
        Ids expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"two top-level leaves with one name keep the first", {leaf(1, "P1"), leaf(2, "P1")}, {1}},
        {"a member may repeat a name from before its group",
         {leaf(1, "Lokal Vest"), container(10, "Vemora Lokal", {leaf(11, "Lokal Vest")})}, {1, 11}},
        {"a later leaf with a member's name is dropped",
         {container(10, "Vemora Lokal", {leaf(11, "Lokal Vest")}), leaf(2, "Lokal Vest"), leaf(3, "P3")}, {11, 3}},
        {"two members of one group with one name keep the first",
         {container(10, "Vemora Lokal", {leaf(11, "Lokal Vest"), leaf(12, "Lokal Vest"), leaf(13, "Lokal Nord")})},
         {11, 13}},
        {"a marked group without members is not playable but takes its name",
         {markedGroup(5, "Lokal"), leaf(6, "Lokal"), leaf(7, "P7")}, {7}},
        {"an entry with members is never in the list, even unmarked",
         {container(20, "Klassisk", {leaf(21, "Klassisk Barokk")}, /*isGroup=*/false)}, {21}},
        {"an entry with an empty member list adds nothing", {container(30, "Tom", {}, false), leaf(31, "Tom")}, {31}},
        {"depth first to any depth",
         {leaf(1, "P1"),
          container(10, "G", {leaf(11, "A"), container(12, "H", {leaf(121, "B"), markedGroup(122, "C")}), leaf(13, "D")}),
          leaf(2, "P2")},
         {1, 11, 121, 13, 2}},
    };
    // The same catalogue flattens every case's tree, which shows that the explicit-argument form
    // does not depend on stored state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(catalogue.flattenChannels(c.tree)), c.expected);
    }

    // Without an argument: the stored tree, or an empty list before any.
    EXPECT_TRUE(catalogue.flattenChannels().empty());
    // Channel 1 is in this list, so the bundle channel is chosen and a post is queued.
    catalogue.setChannels({leaf(1, "P1"), container(10, "G", {leaf(11, "A")})});
    EXPECT_EQ(ids(catalogue.flattenChannels()), (Ids{1, 11}));
    // The queued post runs here, while the catalogue still exists.
    sim.drain();
}

// Lookup searches only the flattened leaves, so the ids of groups (5 and 10) are not found, with
// or without members.
TEST_F(ChannelManagerTest, LooksUpPlayableChannelsOnly) {
    // Before any list is stored, every lookup finds nothing.
    EXPECT_EQ(catalogue.getChannel(1), std::nullopt);
    catalogue.setChannels({leaf(1, "P1"), markedGroup(5, "G"), container(10, "Lokal", {leaf(3, "Lokal Vest")}),
                           leaf(3, "Tre")});
    EXPECT_EQ(catalogue.getChannel(1), leaf(1, "P1"));
    EXPECT_EQ(catalogue.getChannel(5), std::nullopt);
    EXPECT_EQ(catalogue.getChannel(10), std::nullopt);
    // Two leaves with one id: the first in flattened order.
    EXPECT_EQ(catalogue.getChannel(3), leaf(3, "Lokal Vest"));
    EXPECT_EQ(catalogue.getChannel(99), std::nullopt);
    sim.drain();
}

// Each setChannels selects the bundle channel afresh from the new list, shifting whatever was
// current into previous, and the post arrives only on drain.
TEST_F(ChannelManagerTest, StoringAListSelectsTheBundleChannelAndAnnouncesItAfterTheTurn) {
    ChannelIsSetRecorder recorder(catalogue);
    EXPECT_EQ(catalogue.channels(), std::nullopt);
    EXPECT_EQ(catalogue.channelsUngrouped(), std::nullopt);

    const std::vector<Channel> first = {container(10, "Lokal", {leaf(11, "Lokal Vest")}), leaf(1, "Vemora P1"),
                                        leaf(2, "Vemora P2")};
    // The stored tree is returned as given, while channelsUngrouped holds its flattening: member
    // 11 first, then 1 and 2.
    catalogue.setChannels(first);
    EXPECT_EQ(catalogue.channels(), first);
    EXPECT_EQ(ids(*catalogue.channelsUngrouped()), (Ids{11, 1, 2}));
    EXPECT_EQ(idOf(catalogue.mainChannel()), 1);
    EXPECT_EQ(idOf(catalogue.currentChannel()), 1);
    EXPECT_EQ(catalogue.previousChannel(), std::nullopt);
    EXPECT_TRUE(recorder.seen.empty()) << "posted before the turn ended";
    sim.drain();
    EXPECT_EQ(recorder.seen, (std::vector<std::optional<std::int64_t>>{1}));

    // The listener moves on; a changed feed brings them back to the bundle's channel.
    catalogue.setCurrentChannel(2);
    // The current channel 2 becomes previous, and main and current take the new list's copy of
    // channel 1. Both queued posts, from setCurrentChannel(2) and from this call, run at the drain
    // and read channel 1, which gives {1, 1, 1}.
    catalogue.setChannels({leaf(2, "Vemora P2"), leaf(1, "Vemora P1 ny")});
    EXPECT_EQ(catalogue.mainChannel(), leaf(1, "Vemora P1 ny"));
    EXPECT_EQ(catalogue.currentChannel(), leaf(1, "Vemora P1 ny"));
    EXPECT_EQ(catalogue.previousChannel(), leaf(2, "Vemora P2"));
    sim.drain();
    EXPECT_EQ(recorder.seen, (std::vector<std::optional<std::int64_t>>{1, 1, 1}));

    // A feed without the bundle's channel leaves none chosen, and still announces.
    catalogue.setChannels({});
    // An empty list is stored as an empty list, not as absent.
    EXPECT_EQ(catalogue.channels(), std::vector<Channel>{});
    EXPECT_EQ(catalogue.channelsUngrouped(), std::vector<Channel>{});
    EXPECT_EQ(catalogue.mainChannel(), std::nullopt);
    EXPECT_EQ(catalogue.currentChannel(), std::nullopt);
    // Previous still takes the channel that was current before this call.
    EXPECT_EQ(catalogue.previousChannel(), leaf(1, "Vemora P1 ny"));
    sim.drain();
    // Even with nothing chosen, the fourth post arrives and reads no current channel.
    EXPECT_EQ(recorder.seen.size(), 4u);
    EXPECT_EQ(recorder.seen.back(), std::nullopt);
}

// With no "ChannelId", setChannels chooses nothing and queues no post.
TEST_F(ChannelManagerTest, WithoutABundleChannelStoringChoosesNothingAndPostsNothing) {
    useBundleChannel(std::nullopt);
    ChannelIsSetRecorder recorder(catalogue);
    catalogue.setChannels({leaf(1, "P1"), leaf(2, "P2")});
    EXPECT_EQ(catalogue.mainChannel(), std::nullopt);
    EXPECT_EQ(catalogue.currentChannel(), std::nullopt);

    // Chosen channels are copies: a later list neither changes nor clears them.
    catalogue.setCurrentChannel(2);
    // The current channel keeps its old name "P2", because it was stored as a value when it was
    // chosen.
    catalogue.setChannels({leaf(1, "P1"), leaf(2, "P2 nytt navn")});
    EXPECT_EQ(catalogue.currentChannel(), leaf(2, "P2"));
    EXPECT_EQ(ids(*catalogue.channelsUngrouped()), (Ids{1, 2}));
    sim.drain();
    // Only the single setCurrentChannel call produced a post.
    EXPECT_EQ(recorder.seen.size(), 1u) << "only setCurrentChannel posts";
}

// Each setCurrentChannel call looks its id up in the flat list, sets previous to the former
// current channel, even when that was absent, and queues one post.
TEST_F(ChannelManagerTest, SettingTheCurrentChannelShiftsItAndPostsEveryTime) {
    ChannelIsSetRecorder recorder(catalogue);
    // Before any list: nothing found, and still posted.
    catalogue.setCurrentChannel(1);
    // With no list stored, the lookup fails and the current channel is cleared, yet a post is
    // still queued.
    EXPECT_EQ(catalogue.currentChannel(), std::nullopt);
    sim.drain();
    EXPECT_EQ(recorder.seen, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    recorder.seen.clear();

    // Dropping the bundle channel keeps setChannels from choosing or posting, so the recorder
    // counts only setCurrentChannel posts.
    useBundleChannel(std::nullopt);
    catalogue.setChannels({leaf(1, "P1"), leaf(2, "P2"), leaf(3, "P3")});
    struct Step {
        std::int64_t id;
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> previous;
    };
    // Previous follows current one step behind: after 99 clears the current channel, the next call
    // makes previous absent.
    const Step steps[] = {
        {1, 1, std::nullopt},
        {2, 2, 1},
        // The same channel again: the previous one becomes a copy of it.
        {2, 2, 2},
        // An unknown id clears the current channel.
        {99, std::nullopt, 2},
        {3, 3, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        catalogue.setCurrentChannel(step.id);
        EXPECT_EQ(idOf(catalogue.currentChannel()), step.current);
        EXPECT_EQ(idOf(catalogue.previousChannel()), step.previous);
    }
    // Every call posts once, after the turn: all the posts see the state after the last call.
    EXPECT_TRUE(recorder.seen.empty());
    sim.drain();
    // Five calls give five posts, each run after the loop and each reading channel 3.
    EXPECT_EQ(recorder.seen, (std::vector<std::optional<std::int64_t>>(5, 3)));

    // setMainChannel looks its id up the same way, and an unknown id clears the main channel.
    catalogue.setMainChannel(2);
    EXPECT_EQ(idOf(catalogue.mainChannel()), 2);
    catalogue.setMainChannel(99);
    EXPECT_EQ(catalogue.mainChannel(), std::nullopt);
    sim.drain();
    EXPECT_EQ(recorder.seen.size(), 5u) << "setMainChannel posts nothing";
}

// storeLoadedChannels, called on the network queue, defers both storing and the completion to the
// main queue. An absent list means an unchanged feed: nothing is stored and the completion gets
// false.
TEST_F(ChannelManagerTest, StoresAFetchedListOnTheMainQueueBeforeTellingTheCaller) {
    ChannelIsSetRecorder recorder(catalogue);
    std::vector<bool> answers;
    // When stored is true, the catalogue has already chosen channel 1 before the completion runs,
    // and the ChannelIsSet post is still pending.
    const auto completion = [&](bool stored) {
        EXPECT_TRUE(platform::DispatchQueue::main().isCurrent());
        if (stored) {
            // Stored and chosen already; the announcement is still to come.
            EXPECT_EQ(idOf(catalogue.currentChannel()), 1);
            EXPECT_TRUE(recorder.seen.empty());
        }
        answers.push_back(stored);
    };
    // The fetch answers on the network session's queue: a list, then nothing for an unchanged feed.
    platform::URLSession::shared().delegateQueue().async([&] {
        // Only the hop to the main queue is queued here, so the catalogue still reports no list on
        // the next line.
        catalogue.storeLoadedChannels(std::vector<Channel>{leaf(1, "P1"), leaf(2, "P2")}, completion);
        EXPECT_EQ(catalogue.channels(), std::nullopt) << "stored on the network queue";
        catalogue.storeLoadedChannels(std::nullopt, completion);
    });
    sim.drain();
    // The answers arrive in call order: the list first, then the unchanged feed.
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(ids(*catalogue.channels()), (Ids{1, 2}));
    EXPECT_EQ(idOf(catalogue.mainChannel()), 1);
    EXPECT_EQ(recorder.seen, (std::vector<std::optional<std::int64_t>>{1}));

    // Nothing changes nothing.
    catalogue.storeLoadedChannels(std::nullopt, completion);
    // An absent list on the main queue changes nothing and queues no post.
    sim.drain();
    EXPECT_EQ(ids(*catalogue.channels()), (Ids{1, 2}));
    EXPECT_EQ(idOf(catalogue.currentChannel()), 1);
    EXPECT_EQ(recorder.seen.size(), 1u);
}

// A reader thread repeatedly takes the flat list and the current channel while the main thread
// stores new versions, checking that every snapshot comes from one whole list.
TEST_F(ChannelManagerTest, ReadersOnAnotherThreadSeeWholeStates) {
    // Each stored list is one version: every channel's name carries it, and the bundle's channel 1 is in each.
    auto version = [](int v) {
        // Every version holds ids 1 to 8, so the bundle channel 1 is always present and
        // reselected.
        std::vector<Channel> list;
        for (int i = 1; i <= 8; ++i) list.push_back(leaf(i, "v" + std::to_string(v) + "-" + std::to_string(i)));
        return list;
    };
    // The version is the name up to '-': "v12-3" gives "v12".
    auto versionOf = [](const Channel& channel) { return channel.name.substr(0, channel.name.find('-')); };
    catalogue.setChannels(version(0));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // A failed ASSERT returns only from this lambda, which ends the reader thread early. That is
    // why the writer loop below also stops at a fixed version count.
    std::thread reader([&] {
        while (!done.load()) {
            const auto flat = catalogue.channelsUngrouped();
            ASSERT_TRUE(flat && flat->size() == 8u);
            for (const auto& channel : *flat) ASSERT_EQ(versionOf(channel), versionOf(flat->front()));
            const auto current = catalogue.currentChannel();
            // Each stored list contains channel 1, so every store reselects it and a reader should
            // never see a missing current channel.
            ASSERT_TRUE(current && current->id == 1);
            ++reads;
        }
    });
    // Store while the reader reads, until it has read a good many times (bounded, should it stop early).
    for (int v = 1; v < 200000 && reads.load() < 5000; ++v) catalogue.setChannels(version(v));
    // The flag stops the reader loop, and join waits for it to finish before the count is checked.
    done = true;
    reader.join();
    // At least 5000 whole snapshots must have been read, which shows the reader was not stopped
    // early by a failed check.
    EXPECT_GE(reads.load(), 5000);
    sim.drain();
}
