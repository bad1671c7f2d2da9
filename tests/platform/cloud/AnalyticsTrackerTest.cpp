// The analytics tracker against the loopback collector: hits go out in batches within the collector's limits,
// nothing is lost to errors, refusals or a restart while offline, and the client id stays the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/cloud/AnalyticsTracker.h"
#include "platform/cloud/SqliteStore.h"
#include "platform/foundation/Files.h"
#include "support/standins/AnalyticsStandIn.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using platform::AnalyticsHit;
using platform::AnalyticsSettings;
using platform::AnalyticsTracker;
using platform::Dictionary;
using testing_support::AnalyticsStandIn;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

// Every path lies in the per-test temp folder; the 5-second dispatch interval is the time that
// deliver and several tests advance by.
class AnalyticsTrackerTest : public ::testing::Test {
protected:
    AnalyticsSettings settings(const std::string& endpoint) const {
        AnalyticsSettings chosen;
        chosen.trackingId = "UA-000000-1";
        chosen.endpoint = endpoint;
        chosen.storeFile = folder / "Analytics.sqlite";
        chosen.clientIdFile = folder / "AnalyticsClientId";
        chosen.dispatchInterval = 5.0;
        return chosen;
    }

    static AnalyticsHit event(const std::string& action, const std::optional<std::string>& label = std::nullopt) {
        // The builder gives no hit for an empty category or action, as the builder table shows, so
        // this dereference is only for valid names.
        return *AnalyticsHit::event("test", action, label, std::nullopt);
    }

    // Lets the planned dispatch happen and waits until the collector has `count` hits.
    bool deliver(AnalyticsTracker& tracker, std::size_t count) {
        // Advances by the dispatch interval only when hits are pending; otherwise it advances zero
        // so that only work already due runs. It then waits both for the collector's count and for
        // the tracker's queue to empty, so the removal of sent hits is seen too.
        sim.advance(tracker.pendingHitCount() > 0 ? 5.0 : 0.0);
        return sim.waitUntil([&] { return collector.acceptedHits().size() >= count; }) &&
               sim.waitUntil([&] { return tracker.pendingHitCount() == 0; });
    }

    static std::size_t count(const std::string& text, const std::string& piece) {
        std::size_t found = 0;
        // The search restarts one character after each match, so overlapping matches are counted:
        // "aa" in "aaa" gives 2. The tests use it to count log lines that hold a phrase.
        for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
        return found;
    }

    Simulation sim;
    TempFolder folder;
    AnalyticsStandIn collector;
    // Captures what the tracker logs; several tests count its lines or phrases, so it is cleared
    // where counts must start again from zero.
    LogCapture log;
};

// Parameters are compared as an ordered vector, so the order of the pairs matters, not just their
// values. An expected value of none means the builder must refuse the input.
TEST(AnalyticsHitTest, BuildersGiveTheProtocolParametersOrNone) {
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::optional<AnalyticsHit> hit;
        std::optional<Parameters> expected;
    };
    const std::vector<Case> cases = {
        {"event with all four", AnalyticsHit::event("sidebar", "open", "Kanal A", 7),
         Parameters{{"t", "event"}, {"ec", "sidebar"}, {"ea", "open"}, {"el", "Kanal A"}, {"ev", "7"}}},
        {"event without label and value", AnalyticsHit::event("app", "launched", std::nullopt, std::nullopt),
         Parameters{{"t", "event"}, {"ec", "app"}, {"ea", "launched"}}},
        {"event with value only", AnalyticsHit::event("tab", "selected", std::nullopt, -3),
         Parameters{{"t", "event"}, {"ec", "tab"}, {"ea", "selected"}, {"ev", "-3"}}},
        {"event without category", AnalyticsHit::event("", "open", std::nullopt, std::nullopt), std::nullopt},
        {"event without action", AnalyticsHit::event("sidebar", "", std::nullopt, std::nullopt), std::nullopt},
        {"timing", AnalyticsHit::timing("stream", 2000, "played-total", std::nullopt),
         Parameters{{"t", "timing"}, {"utc", "stream"}, {"utv", "played-total"}, {"utt", "2000"}}},
        {"timing with label", AnalyticsHit::timing("app", 0, "session-time", "x"),
         Parameters{{"t", "timing"}, {"utc", "app"}, {"utv", "session-time"}, {"utt", "0"}, {"utl", "x"}}},
        {"negative timing", AnalyticsHit::timing("stream", -1000, "played-total", std::nullopt), std::nullopt},
        {"timing without name", AnalyticsHit::timing("stream", 1000, "", std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two must agree before the comparison below, so *c.expected is dereferenced only when
        // a hit was built.
        ASSERT_EQ(c.hit.has_value(), c.expected.has_value());
        if (c.hit) {
            EXPECT_EQ(c.hit->parameters, *c.expected);
        }
    }
}

// The defaults are an empty tracking id and the loopback endpoint on port 8083; empty strings and
// values that are not text leave them in place.
TEST(AnalyticsSettingsTest, DeploymentValuesReplaceTheDefaultsOnlyWhenTheyAreText) {
    struct Case {
        const char* what;
        std::optional<Dictionary> info;
        std::string trackingId;
        std::string endpoint;
    };
    const std::vector<Case> cases = {
        {"no information", std::nullopt, "", "http://127.0.0.1:8083/batch"},
        {"empty values", Dictionary{{"AnalyticsTrackingId", ""}, {"AnalyticsEndpoint", ""}}, "",
         "http://127.0.0.1:8083/batch"},
        {"both set", Dictionary{{"AnalyticsTrackingId", "UA-1-2"}, {"AnalyticsEndpoint", "http://127.0.0.1:9/b"}},
         "UA-1-2", "http://127.0.0.1:9/b"},
        {"wrong kinds", Dictionary{{"AnalyticsTrackingId", 12}, {"AnalyticsEndpoint", true}}, "",
         "http://127.0.0.1:8083/batch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null pointer stands for deployments that have no information; otherwise the pointer is
        // into the case's optional, which stays alive for the call.
        const auto made = AnalyticsSettings::fromDeployment(c.info ? &*c.info : nullptr);
        EXPECT_EQ(made.trackingId, c.trackingId);
        EXPECT_EQ(made.endpoint, c.endpoint);
        EXPECT_EQ(made.storeFile.filename(), "Analytics.sqlite");
    }
}

// 45 hits split into batches of 20, 20 and 5. Draining runs queued work without moving the clock,
// so nothing may be sent before the interval passes.
TEST_F(AnalyticsTrackerTest, HitsGoOutInBatchesOfAtMostTwentyInOrderWithTheirIdentity) {
    AnalyticsTracker tracker(settings(collector.endpoint()));
    for (int i = 0; i < 45; ++i) tracker.send(event("a" + std::to_string(i)));
    sim.drain();
    EXPECT_EQ(tracker.pendingHitCount(), 45u);
    EXPECT_EQ(collector.callCount(), 0u) << "nothing goes out before the dispatch interval";

    ASSERT_TRUE(deliver(tracker, 45));
    const auto batches = collector.acceptedBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].hits.size(), 20u);
    EXPECT_EQ(batches[1].hits.size(), 20u);
    EXPECT_EQ(batches[2].hits.size(), 5u);
    const auto hits = collector.acceptedHits();
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(hits[i].at("ea"), "a" + std::to_string(i));
        EXPECT_EQ(hits[i].at("v"), "1");
        EXPECT_EQ(hits[i].at("tid"), "UA-000000-1");
        EXPECT_EQ(hits[i].at("cid"), tracker.clientId());
        // Each hit waits the full 5-second interval, reported in milliseconds.
        EXPECT_EQ(hits[i].at("qt"), "5000") << "queued for the dispatch interval";
    }
    EXPECT_TRUE(collector.faults().empty());
}

// Seven 5000-byte labels fill batches of at most three within the byte limit. The 9000-byte hit is
// refused at send and logged, so eight hits remain pending: the seven large ones plus the escaped
// one.
TEST_F(AnalyticsTrackerTest, BatchesStayWithinTheByteLimitAndOversizedHitsAreRefused) {
    AnalyticsTracker tracker(settings(collector.endpoint()));
    const std::string large(5000, 'x');
    for (int i = 0; i < 7; ++i) tracker.send(event("big" + std::to_string(i), large));
    tracker.send(event("too-big", std::string(9000, 'y')));
    // Texts that need escaping arrive as they were.
    tracker.send(event("escaped", "Kanal A & B = 100% «ø»\nneste"));
    sim.drain();
    EXPECT_EQ(tracker.pendingHitCount(), 8u);
    EXPECT_NE(log.text().find("larger than the collector takes"), std::string::npos);

    ASSERT_TRUE(deliver(tracker, 8));
    EXPECT_TRUE(collector.faults().empty());
    for (const auto& batch : collector.acceptedBatches()) {
        EXPECT_LE(batch.bodyBytes, platform::kAnalyticsMaxBatchBytes);
        EXPECT_LE(batch.hits.size(), 3u);
    }
    const auto hits = collector.acceptedHits();
    ASSERT_EQ(hits.size(), 8u);
    // The refused hit takes no index, so index 7 is the escaped hit, which must arrive unchanged.
    EXPECT_EQ(hits[6].at("ea"), "big6");
    EXPECT_EQ(hits[7].at("el"), "Kanal A & B = 100% «ø»\nneste");
}

TEST_F(AnalyticsTrackerTest, FailedSendsKeepTheHitsAndRefusedBatchesDoNotHoldBackLaterOnes) {
    struct Case {
        const char* what;
        std::vector<int> answers;
        // Hits the collector ends up with out of 3.
        std::size_t delivered;
    };
    // Errors 500 and 503 and throttling with 429 keep all three hits for a retry; a 400 refusal
    // drops that batch, yet the later hit must still be delivered.
    const std::vector<Case> cases = {
        {"server errors and throttling are retried", {500, 503, 429}, 3},
        {"a refusal drops that batch only", {400}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own folder, store and collector, so hits left over from one case
        // cannot reach the next; only the client id file stays in the shared folder.
        TempFolder own;
        AnalyticsStandIn stand;
        stand.answerNext(c.answers);
        auto chosen = settings(stand.endpoint());
        chosen.storeFile = own / "Analytics.sqlite";
        AnalyticsTracker tracker(chosen);
        for (int i = 0; i < 3; ++i) tracker.send(event("r" + std::to_string(i)));
        sim.advance(5.0);
        for (std::size_t call = 1; call <= c.answers.size(); ++call) {
            // Each answer has been handled once its log line is there.
            ASSERT_TRUE(sim.waitUntil([&] { return count(log.text(), "Analytics: the collector ") >= call; }));
            ASSERT_TRUE(sim.waitUntil([&] {
                // After each answer, a retried batch keeps the queue at three hits, while a
                // refused one empties it.
                return c.delivered == 0 ? tracker.pendingHitCount() == 0 : tracker.pendingHitCount() == 3;
            }));
            // Advances simulated time by 600 seconds before the next answer is awaited.
            sim.advance(600.0);
        }
        tracker.send(event("later"));
        sim.advance(5.0);
        ASSERT_TRUE(sim.waitUntil([&] { return tracker.pendingHitCount() == 0; }));
        // One more hit than were delivered before: for the refusal case only "later" arrives, and
        // it comes last.
        ASSERT_TRUE(sim.waitUntil([&] { return stand.acceptedHits().size() == c.delivered + 1; }));
        const auto hits = stand.acceptedHits();
        EXPECT_EQ(hits.back().at("ea"), "later");
        for (std::size_t i = 0; i < c.delivered; ++i) EXPECT_EQ(hits[i].at("ea"), "r" + std::to_string(i));
        EXPECT_TRUE(stand.faults().empty());
        log.clear();
    }
}

TEST_F(AnalyticsTrackerTest, HitsStoredWhileOfflineGoOutAfterARestartUnderTheSameClientId) {
    std::string clientId;
    {
        // A refused endpoint makes the tracker log that the collector cannot be reached, yet all
        // three hits stay in the store; the scope then destroys this tracker.
        AnalyticsTracker offline(settings(LoopbackServer::refusedUrl("/batch")));
        clientId = offline.clientId();
        for (int i = 0; i < 3; ++i) offline.send(event("o" + std::to_string(i)));
        sim.advance(5.0);
        ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("cannot be reached") != std::string::npos; }));
        EXPECT_EQ(offline.pendingHitCount(), 3u);
    }
    sim.advance(60.0);

    // The restarted tracker reads the same store and client id file, finding the three hits and
    // keeping the id.
    AnalyticsTracker restarted(settings(collector.endpoint()));
    EXPECT_EQ(restarted.clientId(), clientId);
    EXPECT_EQ(restarted.pendingHitCount(), 3u);
    ASSERT_TRUE(deliver(restarted, 3));
    const auto hits = collector.acceptedHits();
    ASSERT_EQ(hits.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hits[i].at("ea"), "o" + std::to_string(i));
        EXPECT_EQ(hits[i].at("cid"), clientId);
        // 5 seconds before the failed send, 60 while stopped and 5 more in deliver add up to 70000
        // milliseconds.
        EXPECT_EQ(hits[i].at("qt"), "70000") << "the queue time counts the time offline";
    }
}

TEST_F(AnalyticsTrackerTest, WhileTheCollectorIsAwayTheOldestHitsGoPastTheDiskLimitAndAreCounted) {
    AnalyticsSettings chosen = settings(LoopbackServer::refusedUrl("/batch"));
    // Each hit's payload is about 127 bytes: eight fit.
    chosen.diskByteLimit = 1100;
    std::size_t payload = 0;
    {
        AnalyticsTracker offline(chosen);
        for (int i = 0; i < 25; ++i) offline.send(event("h" + std::to_string(i), std::string(40, 'x')));
        sim.drain();
        payload = offline.pendingHitCount();
    }
    EXPECT_EQ(payload, 8u);
    // 25 sent minus 8 kept gives 17 removals, each logged on a line of its own.
    EXPECT_EQ(count(log.text(), "removed the 1 oldest hit to stay within the disk limit of 1100 bytes"), 25 - payload)
        << log.text();

    // These settings leave diskByteLimit at its default, so the eight stored hits go out
    // unchanged.
    AnalyticsTracker restarted(settings(collector.endpoint()));
    ASSERT_TRUE(deliver(restarted, payload));
    const auto hits = collector.acceptedHits();
    ASSERT_EQ(hits.size(), payload);
    for (std::size_t i = 0; i < payload; ++i) {
        // The oldest 17 were removed, so the kept hits are h17 through h24, in the order they were
        // sent.
        EXPECT_EQ(hits[i].at("ea"), "h" + std::to_string(25 - payload + i)) << "the newest are kept, in order";
    }
}

// A damaged store is kept aside under another name and a new one takes the hits.
TEST_F(AnalyticsTrackerTest, ADamagedStoreIsSetAsideAndNewHitsAreStoredAndSent) {
    // 8192 repeated bytes that are not a valid store; the file must be renamed with the
    // .unreadable suffix, its content kept byte for byte, with exactly one log line.
    const std::string junk(8192, '\xAB');
    folder.write("Analytics.sqlite", junk);
    AnalyticsTracker tracker(settings(collector.endpoint()));
    sim.drain();  // the tracker opens its store on its queue
    EXPECT_EQ(count(log.text(), "\n"), 1u) << log.text();
    EXPECT_NE(log.text().find("Analytics.sqlite.unreadable"), std::string::npos) << log.text();
    std::error_code error;
    EXPECT_EQ(platform::Files::readFile(folder / "Analytics.sqlite.unreadable", error), junk);

    // The new store takes and sends hits as usual after the damaged one is set aside.
    tracker.send(event("after"));
    sim.drain();
    ASSERT_TRUE(deliver(tracker, 1));
    ASSERT_EQ(collector.acceptedHits().size(), 1u);
    EXPECT_EQ(collector.acceptedHits()[0].at("ea"), "after");
}

TEST_F(AnalyticsTrackerTest, TheClientIdIsAUuidKeptInItsFileAndRemadeWhenTheFileIsDamaged) {
    std::string first;
    {
        AnalyticsTracker tracker(settings(collector.endpoint()));
        first = tracker.clientId();
    }
    // Lower-case hexadecimal in the version-4 UUID layout: version digit 4, variant digit 8, 9, a
    // or b, 36 characters in all.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    {
        AnalyticsTracker again(settings(collector.endpoint()));
        EXPECT_EQ(again.clientId(), first);
    }
    // A damaged file, whether it reads as text or not, is replaced with one line saying so.
    for (const std::string& damage : {std::string("not an id"), std::string(64 * 1024, '\xAB')}) {
        folder.write("AnalyticsClientId", damage);
        log.clear();
        AnalyticsTracker remade(settings(collector.endpoint()));
        EXPECT_NE(remade.clientId(), first);
        EXPECT_EQ(remade.clientId().size(), 36u);
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_NE(log.text().find("a new one is made"), std::string::npos) << log.text();
        AnalyticsTracker kept(settings(collector.endpoint()));
        EXPECT_EQ(kept.clientId(), remade.clientId());
    }
}

// The store's folder refuses writes when the tracker starts and takes them later: the store opens at a later hit
// once its wait is over, the hits stored before go out with the new ones, and each change is one line.
TEST_F(AnalyticsTrackerTest, AStoreThatCannotBeOpenedAtTheStartOpensAtALaterHit) {
    AnalyticsSettings chosen = settings(collector.endpoint());
    // Putting the store in a subfolder lets the test swap that folder out. The first tracker
    // stores "before" against a refused endpoint, so the hit stays on disk.
    chosen.storeFile = folder / "data" / "Analytics.sqlite";
    {
        AnalyticsSettings offline = chosen;
        offline.endpoint = LoopbackServer::refusedUrl("/batch");
        AnalyticsTracker stored(offline);
        stored.send(event("before"));
        sim.drain();
        ASSERT_EQ(stored.pendingHitCount(), 1u);
    }
    // A regular file named data takes the folder's place, so the store cannot be opened when the
    // next tracker starts.
    std::filesystem::rename(folder / "data", folder / "data.away");
    folder.write("data", "not a folder");
    log.clear();

    AnalyticsTracker tracker(chosen);
    // Each of the three hits falls while the store cannot open; they are lost, and the whole
    // outage must log only one line.
    for (int i = 0; i < 3; ++i) {
        tracker.send(event("lost" + std::to_string(i)));
        sim.drain();
        sim.advance(1);
    }
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_NE(log.text().find("tried again at the next hit"), std::string::npos) << log.text();

    // The folder is put back and the first wait is allowed to pass, so the "after" hit makes the
    // store open again and sends "before" along with it.
    std::filesystem::remove(folder / "data");
    std::filesystem::rename(folder / "data.away", folder / "data");
    sim.advance(platform::StoreReopening::kFirstWait);
    tracker.send(event("after"));
    sim.drain();
    ASSERT_TRUE(deliver(tracker, 2));
    const auto hits = collector.acceptedHits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].at("ea"), "before");
    EXPECT_EQ(hits[1].at("ea"), "after");
    ASSERT_EQ(log.lines().size(), 2u) << log.text();
    // The second log line reports the reopening and the three hits lost meanwhile.
    EXPECT_NE(log.lines()[1].find("the hit store is open again; 3 hits could not be kept meanwhile"),
              std::string::npos)
        << log.lines()[1];
}

}  // namespace
