/*
 * Tests the live-TV manager against a loopback server that serves the live-TV feed, with a
 * settings feed that points at it and a current channel that has live video. The fixture turns
 * every button-state and show-live-video post into text in `events`, so each test can compare the
 * order of posts. Each stored entry posts one "toggle", and runAndWaitForStores drives an action
 * and then waits for a given number of them. feedRequests counts requests to the feed path, which
 * is how polling is measured. The tests cover the 60 s timer, the entry chosen from the feed,
 * stale answers, the pending channel's announcement and channels without live video.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "feeds/LiveTV.h"
#include "platform/foundation/Bundle.h"
#include "playback/LiveTVManager.h"
#include "playback/PlaybackSettingsFeed.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TestServices.h"

using vemora::LiveTV;
using vemora::LiveTVManager;
using Events = std::vector<std::string>;

namespace {

// The feed's path on the loopback server. Settings written by storeSettings point the manager's
// live-TV address at it.
constexpr const char* kFeedPath = "/livetv.json";
// The feed bodies' "channelId" values refer to these ids: 5 has live video, 6 does not.
constexpr std::int64_t kLiveChannel = 5;
constexpr std::int64_t kRadioOnlyChannel = 6;

// The entry stored at once by startPolling before any answer arrives: channel id 0, not live, and
// neither address set.
const LiveTV kStandBy{0, false, std::nullopt, std::nullopt};

// Only the id, a name of the form "Kanal <id>" and the live-video flag are set; other fields keep
// their defaults.
vemora::Channel channel(std::int64_t id, bool liveVideoEnabled) {
    vemora::Channel made;
    made.id = id;
    made.name = "Kanal " + std::to_string(id);
    made.liveVideoEnabled = liveVideoEnabled;
    return made;
}

class LiveTVManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loopback server's root becomes the feed host, so every feed this test reads is
        // served by `server`.
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{{"FeedHost", server.url("")}});
        storeSettings(server.url(kFeedPath));
        vemora::ChannelManager::shared().setChannels({channel(kLiveChannel, true), channel(kRadioOnlyChannel, false)});
        vemora::ChannelManager::shared().setCurrentChannel(kLiveChannel);
        // Both notification names are observed whatever their sender; note() tells the manager's
        // own show posts apart from those of other senders.
        for (const char* name :
             {vemora::notes::ToggleLiveTVButtonState::name, vemora::notes::ShowLiveVideo::name}) {
            tokens_.push_back(vemora::addNotificationObserver(
                name, nullptr, nullptr, [this](const platform::PostedNotification& posted) { note(posted); }));
        }
        // Posts and log lines caused by the set-up itself are flushed and dropped, so each test's
        // expectations start empty.
        sim.drain();
        log.clear();
    }

    void TearDown() override {
        // Queued posts are delivered before the observers are removed, and the manager is released
        // only after that.
        sim.drain();
        for (const auto& token : tokens_) vemora::notificationCenter().removeObserver(token);
        manager.reset();
        testing_support::restoreBundleInformation();
    }

    // Stores a settings feed whose live-TV address is `feedUrl` (none: no "liveVideo" at all).
    void storeSettings(const std::optional<std::string>& feedUrl) {
        // With a URL the settings carry {"feedUrl": <url>, "pollInterval": 5}. With none the extra
        // keys are empty, so the settings have no "liveVideo" key and the manager has no address
        // to ask.
        playback_testing::storeSettingsFeed(
            sim, server, feedUrl ? R"("liveVideo": {"feedUrl": ")" + *feedUrl + R"(", "pollInterval": 5})" : "");
    }

    void note(const platform::PostedNotification& posted) {
        // A show post is recorded as "show <id>", with "?" when the "id" key is missing or not an
        // integer. Posts from an object other than `manager` get a suffix, so a stray sender fails
        // the comparison.
        if (posted.name == vemora::notes::ShowLiveVideo::name) {
            const auto id = posted.userInfo.count("id") ? posted.userInfo.at("id").asInt() : std::nullopt;
            events.push_back("show " + (id ? std::to_string(*id) : std::string("?")) +
                             (posted.object == manager.get() ? "" : " from another sender"));
        } else {
            // Button-state posts are expected to carry no sender object.
            EXPECT_EQ(posted.object, nullptr);
            events.push_back("toggle");
        }
    }

    std::size_t feedRequests() const {
        std::size_t made = 0;
        // Only the live-TV feed's path is counted; the settings feed served by the same server is
        // left out.
        for (const auto& request : server.requests()) made += request.path == kFeedPath;
        return made;
    }

    // Runs `action` and waits until `toggles` more button-state posts have arrived.
    void runAndWaitForStores(const std::function<void()>& action, std::size_t toggles) {
        // The target is taken before `action` runs, so toggles posted by the action itself count
        // toward it.
        const std::size_t target = toggleCount() + toggles;
        action();
        // On timeout the events seen so far are printed; the wait does not stop early when more
        // toggles than asked for arrive.
        ASSERT_TRUE(sim.waitUntil([&] { return toggleCount() >= target; })) << testing::PrintToString(events);
        // Draining after the last toggle lets any post that follows a store, such as "show 5",
        // reach `events` before the test checks it.
        sim.drain();
    }

    // Counts "toggle" entries only; show posts do not count toward runAndWaitForStores targets.
    std::size_t toggleCount() const { return static_cast<std::size_t>(std::count(events.begin(), events.end(), "toggle")); }

    testing_support::Simulation sim;
    testing_support::LogCapture log;
    testing_support::LoopbackServer server;
    // Each test gets a fresh manager that has neither stored nor polled until the test starts it.
    std::shared_ptr<LiveTVManager> manager = LiveTVManager::make();
    Events events;

private:
    // Observer tokens, kept so that TearDown can remove each one.
    std::vector<platform::ObserverToken> tokens_;
};

}  // namespace

// Polling stores the stand-by entry at once, then the feed's entry for channel 5, and after that
// asks again every 60 s. The settings' pollInterval of 5 plays no part.
TEST_F(LiveTVManagerTest, PollingStoresTheStandByEntryLoadsAtOnceAndThenEverySixtySeconds) {
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": true, "streamUrl": "https://v.example/tv.m3u8"}])");
    EXPECT_FALSE(manager->liveTV());

    manager->startPolling();
    // The stand-by entry is already stored when startPolling returns, before any request has been
    // answered.
    EXPECT_EQ(manager->liveTV(), kStandBy);
    // Two toggles: one for the stand-by entry and one for the first answer. The empty action means
    // startPolling's own request is the one awaited.
    runAndWaitForStores([] {}, 2);
    // "streamUrl" fills the fourth field of LiveTV; the third stays empty.
    EXPECT_EQ(manager->liveTV(), (LiveTV{5, true, std::nullopt, "https://v.example/tv.m3u8"}));
    EXPECT_EQ(feedRequests(), 1u);

    const auto timer = manager->pollTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->repeats());
    // The interval is 60 s even though the settings say 5.
    EXPECT_EQ(timer->timeInterval(), 60.0);

    // The settings' poll interval plays no part.
    sim.advance(59);
    // At 59 s after the start the timer has not fired, so there is still only the first request.
    EXPECT_EQ(feedRequests(), 1u);
    // The sixtieth second fires the timer: one request and one store.
    runAndWaitForStores([&] { sim.advance(1); }, 1);
    EXPECT_EQ(feedRequests(), 2u);
    runAndWaitForStores([&] { sim.advance(60); }, 1);
    // A further 60 s, to 120 s after the start, gives the third request.
    EXPECT_EQ(feedRequests(), 3u);
    // An unchanged feed is stored, and announced, every time.
    EXPECT_EQ(events, (Events{"toggle", "toggle", "toggle", "toggle"}));
}

// From each list the manager takes the first entry whose channelId is the current channel, 5, even
// when a later entry says live. A channel id held as text is skipped, while 5.0 matches. A list
// without the channel, or an empty list, stores nothing. Every answer still posts one toggle.
TEST_F(LiveTVManagerTest, StoresTheFirstEntryOfTheChannelOrNothingWhenTheFeedLacksIt) {
    struct Case {
        const char* body;
        std::optional<LiveTV> expected;
    };
    const Case cases[] = {
        {R"([{"channelId": 4, "isLive": true}, {"channelId": 5, "url": "https://v.example/a"},
             {"channelId": 5, "isLive": true, "url": "https://v.example/b"}])",
         LiveTV{5, false, "https://v.example/a", std::nullopt}},
        {R"([{"channelId": "5", "isLive": true}, {"channelId": 5.0, "isLive": true}])",
         LiveTV{5, true, std::nullopt, std::nullopt}},
        {R"([{"channelId": 4, "isLive": true}])", std::nullopt},
        {"[]", std::nullopt},
    };
    // The same manager loads each case in turn, so every case replaces the previous case's entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve(kFeedPath, 200, c.body);
        events.clear();
        // One toggle per load, including the loads that store nothing.
        runAndWaitForStores([&] { manager->load(); }, 1);
        EXPECT_EQ(manager->liveTV(), c.expected);
        EXPECT_EQ(events, Events{"toggle"});
    }
    // After a feed without the channel, the next start stores the stand-by entry again.
    manager->startPolling();
    EXPECT_EQ(manager->liveTV(), kStandBy);
}

// The request starts while channel 5 is current, and its 0.3 s-delayed answer arrives after the
// switch to 7. The entry stored is channel 5's (not live), not channel 7's live one.
TEST_F(LiveTVManagerTest, TheEntryComparedIsThatOfTheChannelCurrentWhenTheRequestStarted) {
    vemora::ChannelManager::shared().setChannels(
        {channel(kLiveChannel, true), channel(kRadioOnlyChannel, false), channel(7, true)});
    vemora::ChannelManager::shared().setCurrentChannel(kLiveChannel);
    server.delayHeaders(kFeedPath, 0.3, 200, R"([{"channelId": 7, "isLive": true}, {"channelId": 5}])");
    runAndWaitForStores(
        [&] {
            manager->load();
            // The switch happens right after load() returns, before the delayed answer can arrive.
            vemora::ChannelManager::shared().setCurrentChannel(7);
        },
        1);
    // Channel 5's entry in the body has no isLive, which gives false.
    EXPECT_EQ(manager->liveTV(), (LiveTV{5, false, std::nullopt, std::nullopt}));
}

// Two loads are in flight at once. The older one's answer arrives last and must not overwrite the
// newer one's store.
TEST_F(LiveTVManagerTest, AnAnswerOlderThanTheOneStoredIsDropped) {
    // The first poll's answer is slow and says live; a newer poll finds the channel off air first.
    server.delayHeaders(kFeedPath, 0.3, 200, R"([{"channelId": 5, "isLive": true}])");
    manager->load();
    // Waiting until the server has received the first request ensures the next serve() does not
    // change what that request gets.
    ASSERT_TRUE(sim.waitUntil([&] { return feedRequests() == 1; }));
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": false}])");
    // The second load is answered at once, before the first one's 0.3 s delay ends.
    runAndWaitForStores([&] { manager->load(); }, 1);
    const LiveTV offAir{5, false, std::nullopt, std::nullopt};
    EXPECT_EQ(manager->liveTV(), offAir);

    // The slow answer arrives a moment later and changes nothing.
    const std::size_t toggles = toggleCount();
    // 1.5 s is well past the 0.3 s delay. No toggle in that time shows the late answer is dropped
    // without a store or a post.
    EXPECT_FALSE(sim.waitUntil([&] { return toggleCount() > toggles; }, 1.5));
    EXPECT_EQ(manager->liveTV(), offAir);

    // The next poll stores again.
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": true}])");
    // Dropping the stale answer does not block later ones: a third load stores and posts as usual.
    runAndWaitForStores([&] { manager->load(); }, 1);
    EXPECT_EQ(manager->liveTV(), (LiveTV{5, true, std::nullopt, std::nullopt}));
}

// A pending channel id is announced only after a list answer is stored. A failed request and a
// non-list answer leave it pending. Once announced the id is cleared, so later stores post only
// the toggle.
TEST_F(LiveTVManagerTest, APendingChannelIsAnnouncedOnceAfterTheNextStoreAndWaitsThroughFailures) {
    manager->startPolling();
    sim.drain();
    // The entry stored before the pending id is set, kept to check that the later list answer
    // replaced it.
    const LiveTV stored = *manager->liveTV();
    events.clear();
    manager->setAdditionalCheckId(kLiveChannel);

    // A request that fails is printed; an answer that is no list of entries is not. Neither stores nor posts.
    storeSettings(server.droppingUrl(kFeedPath));
    manager->load();
    ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("--- ERROR ---") != std::string::npos; }));
    storeSettings(server.url(kFeedPath));
    // An object, not a list: requested and answered, but neither stored nor logged.
    server.serve(kFeedPath, 200, R"({"channelId": 5, "isLive": true})");
    const std::size_t before = feedRequests();
    manager->load();
    // The waits are on the log and on the request count, because neither failure posts a toggle.
    ASSERT_TRUE(sim.waitUntil([&] { return feedRequests() == before + 1; }));

    // The next answer that is a list: it arrives after the earlier ones.
    server.delayHeaders(kFeedPath, 0.3, 200, R"([{"channelId": 5, "isLive": true}])");
    // Delaying this answer by 0.3 s ensures the earlier answers are handled first, so this store
    // is the first after the failures.
    runAndWaitForStores([&] { manager->load(); }, 1);
    // The toggle of the store comes before the "show 5" announcement.
    EXPECT_EQ(events, (Events{"toggle", "show 5"}));
    EXPECT_NE(manager->liveTV(), stored);
    EXPECT_FALSE(manager->additionalCheckId());

    // Announced once: the next store posts only the button state.
    runAndWaitForStores([&] { manager->load(); }, 1);
    // The id was cleared, so the next load posts only the toggle.
    EXPECT_EQ(events, (Events{"toggle", "show 5", "toggle"}));
}

// A pending id is announced only after the feed's answer for that channel is stored. The stand-by
// entry, or an answer for a different current channel, leaves it waiting.
TEST_F(LiveTVManagerTest, APendingChannelWaitsForTheFeedsAnswerForThatChannel) {
    constexpr std::int64_t kOtherLiveChannel = 7;
    vemora::ChannelManager::shared().setChannels(
        {channel(kLiveChannel, true), channel(kRadioOnlyChannel, false), channel(kOtherLiveChannel, true)});
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": true}])");

    // A push message for channel 5 that switched to it from a channel without an entry, nothing stored yet:
    // the switch stores the stand-by entry and asks the feed, the message's id waits and asks again. The stand-by entry says nothing about channel 5; the feed's answer for it is announced, once.
    vemora::ChannelManager::shared().setCurrentChannel(kLiveChannel);
    // The second ask starts once the first has been answered: two answers in flight may arrive either way round,
    // and the older one is then dropped.
    runAndWaitForStores(
        [&] {
            // startPolling stores the stand-by entry and asks the feed; setting the pending id
            // then asks again.
            manager->startPolling();
            manager->setAdditionalCheckId(kLiveChannel);
        },
        2);
    // Two stores, then one announcement of 5. The stand-by store did not announce it.
    EXPECT_EQ(events, (Events{"toggle", "toggle", "show 5"}));
    runAndWaitForStores([&] { manager->load(); }, 1);
    EXPECT_EQ(events, (Events{"toggle", "toggle", "show 5", "toggle"}));
    // Cleared by the announcement, so the next load in this test posts only a toggle.
    EXPECT_FALSE(manager->additionalCheckId());

    // The answer for another channel (here the current one while the message's id waits) leaves the id waiting.
    events.clear();
    // Channel 7 is pending while 5 is current, so the next answer is for channel 5.
    manager->setAdditionalCheckId(kOtherLiveChannel);
    runAndWaitForStores([&] { manager->load(); }, 1);
    EXPECT_EQ(events, Events{"toggle"});
    // The answer for channel 5 left 7 waiting.
    EXPECT_EQ(manager->additionalCheckId(), kOtherLiveChannel);
    // Once 7 is current, an answer asked for it is stored and followed by "show 7", although the
    // feed lists only channel 5.
    vemora::ChannelManager::shared().setCurrentChannel(kOtherLiveChannel);
    runAndWaitForStores([&] { manager->load(); }, 1);
    EXPECT_EQ(events, (Events{"toggle", "toggle", "show 7"}));

    // Nor does the stand-by entry of a channel without live video announce it.
    events.clear();
    // A second manager, with the radio-only channel current. Its start stores only the stand-by
    // entry, and channel 6 has no live video, so no feed answer for 6 ever comes.
    auto fresh = LiveTVManager::make();
    vemora::ChannelManager::shared().setCurrentChannel(kRadioOnlyChannel);
    fresh->setAdditionalCheckId(kRadioOnlyChannel);
    fresh->startPolling();
    sim.drain();
    // Only the stand-by store's toggle: no show post, and the id stays pending.
    EXPECT_EQ(events, Events{"toggle"});
    EXPECT_EQ(fresh->additionalCheckId(), kRadioOnlyChannel);
}

// Starting while the current channel has no live video, or while no known channel is current,
// cancels the running timer and makes no new one. No request follows, and the stored entry and
// events stay as they were.
TEST_F(LiveTVManagerTest, AChannelWithoutLiveVideoStopsThePollingAndKeepsTheEntry) {
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": true}])");
    // A first start on the live channel gives a running timer and a stored entry to compare
    // against.
    runAndWaitForStores([&] { manager->startPolling(); }, 2);
    const auto timer = manager->pollTimer();
    ASSERT_TRUE(timer);
    const auto entry = manager->liveTV();

    // The empty case is given as id 99, which is not in the channel list, so no current channel is
    // found.
    const std::optional<std::int64_t> others[] = {kRadioOnlyChannel, std::nullopt};
    for (const auto& other : others) {
        SCOPED_TRACE(other ? "radio only" : "no channel");
        vemora::ChannelManager::shared().setCurrentChannel(other.value_or(99));
        const std::size_t before = feedRequests();
        events.clear();
        manager->startPolling();
        EXPECT_FALSE(manager->pollTimer());
        // The timer from the first start is invalidated, not merely dropped by the manager.
        EXPECT_FALSE(timer->isValid());
        // 180 s covers three 60 s periods; no request may come in that time.
        sim.advance(180);
        EXPECT_EQ(feedRequests(), before);
        EXPECT_EQ(manager->liveTV(), entry);
        EXPECT_EQ(events, Events{});
    }
}

// Each start requests once and replaces the timer, so only the second timer stays valid, and the
// period counts from the second start.
TEST_F(LiveTVManagerTest, StartingTwiceLeavesOneTimerAndMakesTwoRequests) {
    server.serve(kFeedPath, 200, R"([{"channelId": 5}])");
    // The first start gives two toggles (stand-by and answer); the second gives one, since an
    // entry is already stored.
    runAndWaitForStores([&] { manager->startPolling(); }, 2);
    const auto first = manager->pollTimer();
    runAndWaitForStores([&] { manager->startPolling(); }, 1);
    const auto second = manager->pollTimer();
    EXPECT_EQ(feedRequests(), 2u);
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(second->isValid());

    // One period from the second start: one request at each 60 s.
    runAndWaitForStores([&] { sim.advance(60); }, 1);
    // At 60 s the third request came; 59 s more stays short of the next one at 120 s.
    sim.advance(59);
    EXPECT_EQ(feedRequests(), 3u);
}

// Without a live-TV address in the settings, the stand-by entry is still stored and posted once,
// but the feed is never asked, even over 180 s.
TEST_F(LiveTVManagerTest, WithoutTheSettingsAddressTheFeedIsNeverRequested) {
    storeSettings(std::nullopt);
    manager->startPolling();
    sim.advance(180);
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_EQ(manager->liveTV(), kStandBy);
    EXPECT_EQ(events, Events{"toggle"});
}

// The screen services hand out one manager, the same object the app holds. It is started when
// made: with the radio-only channel current it holds an entry but no timer.
TEST_F(LiveTVManagerTest, TheAppsManagerIsMadeOnceAndStartsPollingWhenMade) {
    vemora::ChannelManager::shared().setCurrentChannel(kRadioOnlyChannel);
    const auto services = testing_support::screenServices();
    auto& first = services->liveTV();
    EXPECT_EQ(&first, &services->liveTV());
    EXPECT_EQ(&first, testing_support::TestServices::current().app().liveTV.get());
    EXPECT_TRUE(first.liveTV());
    EXPECT_FALSE(first.pollTimer());
}

// askedFor() returns the manager itself. Only the first call starts polling (stand-by store, then
// the answer). Later calls neither load nor replace the timer.
TEST_F(LiveTVManagerTest, OnlyTheFirstAskStartsPolling) {
    server.serve(kFeedPath, 200, R"([{"channelId": 5, "isLive": true}])");
    // Constructing the manager stores nothing; the first ask does.
    EXPECT_FALSE(manager->liveTV()) << "made, not yet asked for";
    EXPECT_EQ(&manager->askedFor(), manager.get());
    EXPECT_EQ(manager->liveTV(), kStandBy);
    runAndWaitForStores([] {}, 2);
    EXPECT_EQ(feedRequests(), 1u);

    const auto timer = manager->pollTimer();
    manager->askedFor();
    sim.advance(59);
    EXPECT_EQ(feedRequests(), 1u) << "a later ask loads nothing";
    EXPECT_EQ(manager->pollTimer(), timer) << "and keeps the timer running";
}
