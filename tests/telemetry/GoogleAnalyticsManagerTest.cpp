// Analytics events and timed events: the settings feed's switch, the tracker that may be missing, the first
// start of a timed event that wins, stops for another channel, and whole seconds sent as milliseconds.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/cloud/AnalyticsTracker.h"
#include "platform/foundation/Bundle.h"
#include "support/standins/AnalyticsStandIn.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "support/TestServices.h"

using testing_support::AnalyticsStandIn;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using testing_support::TempFolder;
using vemora::GoogleAnalyticsManager;

namespace {

// The path the settings feed is served from on `feedHost`; `storeSettings` puts a body there
// before asking `SettingsManager` to fetch it.
constexpr const char* kSettingsPath = "/services/appmetacontent.ashx";

// Only the id and name are set. In `SetUp`, channel 3 matches "ChannelId" in the info dictionary,
// so 5 is the other channel for stops that must not match.
vemora::Channel channel(std::int64_t id, std::string name) {
    vemora::Channel made;
    made.id = id;
    made.name = std::move(name);
    return made;
}

class GoogleAnalyticsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The feed host points at the loopback server, so `fetchSettings` reads whatever
        // `storeSettings` serves at `kSettingsPath`.
        vemora::Configuration::setInfoDictionaryForTesting(
            platform::Dictionary{{"ChannelId", 3}, {"FeedHost", feedHost.url("")}});
        vemora::ChannelManager::shared().setChannels({channel(3, "Kanal A"), channel(5, "Kanal B")});
        sim.drain();
        platform::AnalyticsSettings chosen;
        chosen.trackingId = "UA-000000-1";
        chosen.endpoint = collector.endpoint();
        chosen.storeFile = folder / "Analytics.sqlite";
        chosen.clientIdFile = folder / "AnalyticsClientId";
        tracker = std::make_shared<platform::AnalyticsTracker>(chosen);
    }

    void TearDown() override {
        // Queued work runs while the tracker still exists; `reset` comes only after it.
        sim.drain();
        tracker.reset();
        testing_support::restoreBundleInformation();
    }

    // Stores a settings feed with the analytics switch as given (none: no switch at all).
    void storeSettings(std::optional<bool> analytics) {
        std::string body = R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"})";
        // With no value the key is left out entirely. For false the body ends with `,
        // "enableGoogleAnalytics": false}`.
        if (analytics) body += std::string(R"(, "enableGoogleAnalytics": )") + (*analytics ? "true" : "false");
        body += "}";
        feedHost.serve(kSettingsPath, 200, body);
        // The wait below ends only once `appSettings()` compares unequal to this snapshot.
        const auto before = vemora::SettingsManager::shared().appSettings();
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(sim.waitUntil([&] { return vemora::SettingsManager::shared().appSettings() != before; }));
        sim.drain();
        // The log is cleared so each test sees only the lines written after the settings are
        // stored.
        log.clear();
    }

    // The hits stored by the tracker so far, sent to the collector.
    std::vector<AnalyticsStandIn::Hit> delivered() {
        sim.drain();
        // The expected total is the hits already accepted plus those still pending. The returned
        // list is therefore every hit delivered in the test so far, not just this batch.
        const std::size_t expected = collector.acceptedHits().size() + tracker->pendingHitCount();
        tracker->dispatch();
        EXPECT_TRUE(sim.waitUntil([&] { return collector.acceptedHits().size() >= expected; }));
        EXPECT_TRUE(collector.faults().empty());
        return collector.acceptedHits();
    }

    Simulation sim;
    LoopbackServer feedHost;
    AnalyticsStandIn collector;
    TempFolder folder;
    LogCapture log;
    std::shared_ptr<platform::AnalyticsTracker> tracker;
};

TEST_F(GoogleAnalyticsManagerTest, WithTheSwitchNotTrueNothingIsSentOrTimed) {
    // A missing switch and an explicit false are both treated as off.
    for (const auto& analytics : {std::optional<bool>(), std::optional<bool>(false)}) {
        SCOPED_TRACE(analytics ? "switch false" : "switch missing");
        storeSettings(analytics);
        GoogleAnalyticsManager manager(tracker);
        manager.sendEvent("sidebar", "open", "x", 1);
        manager.startTimedEvent("played-total", 3);
        manager.sendTiming("stream", 4.0, "played-total");
        // With the switch off at creation, even the session-time entry that creation would
        // otherwise start is absent.
        EXPECT_TRUE(manager.timedEvents().empty()) << "not even the session time is started";
        sim.drain();
        EXPECT_EQ(tracker->pendingHitCount(), 0u);
        EXPECT_EQ(log.text(), "");
    }

    // A stop while the switch is off leaves a running entry alone.
    storeSettings(true);
    GoogleAnalyticsManager manager(tracker);
    manager.startTimedEvent("played-total", 5);
    // The switch goes off after played-total has started, so the stop below finds a running entry
    // but must leave it. Session-time and played-total both remain.
    storeSettings(false);
    manager.stopTimedEvent("stream", "played-total", 5);
    EXPECT_EQ(manager.timedEvents().size(), 2u);
    // The second stop, with the switch on again, measures from the original start: 1.0 s gives
    // 1000 ms. Session-time stays running.
    sim.advance(1.0);
    storeSettings(true);
    manager.stopTimedEvent("stream", "played-total", 5);
    EXPECT_EQ(manager.timedEvents().size(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"timedEventWithName: stream | played-total | 1000"});
}

TEST_F(GoogleAnalyticsManagerTest, CreationSendsLaunchedAndTimesTheSessionOnlyWhenTheMainChannelIsKnown) {
    storeSettings(true);
    {
        // With the switch on and channel 3 known, creation logs "launched" and starts session-time
        // for channel 3.
        GoogleAnalyticsManager manager(tracker);
        const auto events = manager.timedEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "session-time");
        EXPECT_EQ(events[0].channelId, 3);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Category 'app' with action 'launched' sent to Google Analytics"});
    }
    // Before the channels feed: launched, but no session time in this run.
    vemora::ChannelManager::shared().setChannels({});
    sim.drain();
    GoogleAnalyticsManager early(tracker);
    EXPECT_TRUE(early.timedEvents().empty());
    // There are two hits, one "launched" from each manager, and neither carries a label ("el") or
    // a value ("ev").
    const auto hits = delivered();
    ASSERT_EQ(hits.size(), 2u);
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.at("ec"), "app");
        EXPECT_EQ(hit.at("ea"), "launched");
        EXPECT_EQ(hit.count("el") + hit.count("ev"), 0u);
    }
}

TEST_F(GoogleAnalyticsManagerTest, AnEventSendsAllFourValuesAndPrintsOnlyCategoryAndAction) {
    storeSettings(true);
    GoogleAnalyticsManager manager(tracker);
    log.clear();
    // The label arrives unchanged, spaces and ampersand included. The value 42 is sent as the text
    // "42".
    manager.sendEvent("sidebar", "open", "Kanal A & B", 42);
    // An empty category builds no hit and prints no line.
    manager.sendEvent("", "ignored");  // no hit built: silent
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Category 'sidebar' with action 'open' sent to Google Analytics"});
    const auto hits = delivered();
    // `hits[0]` is the "launched" event from creation and `hits[1]` is the sidebar event.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].at("t"), "event");
    EXPECT_EQ(hits[1].at("ec"), "sidebar");
    EXPECT_EQ(hits[1].at("ea"), "open");
    EXPECT_EQ(hits[1].at("el"), "Kanal A & B");
    EXPECT_EQ(hits[1].at("ev"), "42");
}

TEST_F(GoogleAnalyticsManagerTest, TimedEventsKeepTheFirstStartAndStopOnlyForTheirOwnChannel) {
    storeSettings(true);
    GoogleAnalyticsManager manager(tracker);
    // Session-time is stopped first so played-total is the only timed entry. Its timing hit is
    // already counted in `before`.
    manager.stopTimedEvent("app", "session-time", 3);  // out of the way: one timing hit
    sim.drain();
    log.clear();
    const std::size_t before = tracker->pendingHitCount();

    manager.startTimedEvent("played-total", 3);
    const double firstStart = manager.timedEvents().at(0).start;
    sim.advance(1.5);
    // A second start 1.5 s later keeps the first start time rather than restarting the clock.
    manager.startTimedEvent("played-total", 3);
    ASSERT_EQ(manager.timedEvents().size(), 1u);
    EXPECT_EQ(manager.timedEvents()[0].start, firstStart);

    // A stop for channel 5, or for another name on channel 3, leaves the entry alone, sends no hit
    // and prints nothing.
    manager.stopTimedEvent("stream", "played-total", 5);
    manager.stopTimedEvent("stream", "other", 3);
    sim.drain();
    EXPECT_EQ(manager.timedEvents().size(), 1u);
    EXPECT_EQ(tracker->pendingHitCount(), before);
    EXPECT_EQ(log.text(), "");

    // 2.9 s is truncated to 2 whole seconds and sent as 2000 ms.
    sim.advance(1.4);  // 2.9 s after the first start
    manager.stopTimedEvent("stream", "played-total", 3);
    EXPECT_TRUE(manager.timedEvents().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"timedEventWithName: stream | played-total | 2000"});
    manager.stopTimedEvent("stream", "played-total", 3);  // already stopped: nothing more
    EXPECT_EQ(log.lines().size(), 1u);

    const auto hits = delivered();
    // The three hits are "launched", the session-time timing, and this played-total timing, which
    // carries no label ("utl").
    ASSERT_EQ(hits.size(), 3u);
    const auto& timing = hits.back();
    EXPECT_EQ(timing.at("t"), "timing");
    EXPECT_EQ(timing.at("utc"), "stream");
    EXPECT_EQ(timing.at("utv"), "played-total");
    EXPECT_EQ(timing.at("utt"), "2000");
    EXPECT_EQ(timing.count("utl"), 0u);
}

TEST_F(GoogleAnalyticsManagerTest, WithoutATrackerNothingIsSentButTimedEventsAreStillKept) {
    storeSettings(true);
    // Without a tracker, creation still starts session-time and start/stop still manage entries.
    // Nothing is printed for the stop or the event.
    GoogleAnalyticsManager manager(nullptr);
    EXPECT_EQ(manager.timedEvents().size(), 1u);
    manager.startTimedEvent("played-total", 5);
    EXPECT_EQ(manager.timedEvents().size(), 2u);
    sim.advance(3.0);
    manager.stopTimedEvent("stream", "played-total", 5);
    manager.sendEvent("sidebar", "open");
    ASSERT_EQ(manager.timedEvents().size(), 1u);
    EXPECT_EQ(manager.timedEvents()[0].name, "session-time");
    EXPECT_EQ(log.text(), "");
}

TEST_F(GoogleAnalyticsManagerTest, TimingsSendWholeSecondsAsMilliseconds) {
    storeSettings(true);
    GoogleAnalyticsManager manager(tracker);
    log.clear();
    struct Case {
        double seconds;
        const char* printed;
    };
    // The fraction is dropped before multiplying by 1000: 2.9 gives 2000, 0.4 gives 0, and 3600.99
    // gives 3600000.
    const std::vector<Case> cases = {
        {2.9, "timedEventWithName: stream | played-total | 2000"},
        {0.4, "timedEventWithName: stream | played-total | 0"},
        {3600.99, "timedEventWithName: stream | played-total | 3600000"},
    };
    for (const auto& c : cases) manager.sendTiming("stream", c.seconds, "played-total");
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.emplace_back(c.printed);
    EXPECT_EQ(log.lines(), expected);
    // A time from a clock that went back builds no hit.
    manager.sendTiming("stream", -2.0, "played-total");
    EXPECT_EQ(log.lines().size(), cases.size());
}

}  // namespace
