#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "platform/cloud/Auth.h"
#include "platform/foundation/JSON.h"
#include "platform/net/Reachability.h"

using namespace vemora;
using firebase_testing::FirebaseTest;
using platform::Json;

namespace {

const Json kNewRecord = {{"instanceIdToken", ""},
                         {"channels", ""},
                         {"podcasts", ""},
                         {"audiences", ""},
                         {"podcastStoppedAt", {{"0", 0}}}};

}  // namespace

class FirebaseManagerRecordTest : public FirebaseTest {
protected:
    // Signs in ahead of the manager (it then signs in as the same user) so a test can shape the record first.
    std::string signInFirst() {
        // The sign-in callback runs on the simulation's queues, so the helper waits on this flag;
        // uid stays empty if no user came back.
        bool done = false;
        std::string uid;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) uid = user->uid;
        });
        EXPECT_TRUE(sim.waitUntil([&] { return done; }));
        return uid;
    }

    // With no user yet the path holds "?", which no request matches, so patchBodies() is empty
    // before sign-in.
    std::string recordPath() const { return "/users/" + manager->userId().value_or("?") + ".json"; }

    // Sets the manager up and waits until every child's first value has come back.
    void openRecord() {
        manager->setup();
        // The positions child is the last default written, so its single stream request plus its
        // value reaching the manager marks the opening as done.
        ASSERT_TRUE(sim.waitUntil([&] {
            return manager->userId() && standIn.requests("GET", childPath("podcastStoppedAt")).size() == 1 &&
                   manager->getData(FIRDataKey::podcastStoppedAt);
        })) << "the record never opened";
        // The other children's first values.
        sim.waitUntil([&] { return manager->getText(FIRDataKey::instanceIdToken).has_value(); }, 2.0);
    }

    std::string childPath(const std::string& child) const {
        return "/users/" + manager->userId().value_or("?") + "/" + child + ".json";
    }

    std::vector<Json> patchBodies() const {
        std::vector<Json> bodies;
        for (const auto& request : standIn.requests("PATCH", recordPath())) bodies.push_back(Json::parse(request.body));
        return bodies;
    }

    Json record() const { return standIn.value("/users/" + manager->userId().value_or("?")); }
};

TEST_F(FirebaseManagerRecordTest, ANewInstallationWritesTheFiveDefaultsInOrderAndWatchesEveryChild) {
    EXPECT_FALSE(manager->userId());
    openRecord();

    EXPECT_EQ(manager->userId(), standIn.userIds().at(0));
    EXPECT_NE(log.text().find("Firebase uid: " + *manager->userId() + "\n"), std::string::npos);
    // One PATCH per child, in the default order, rather than one body holding the whole record.
    EXPECT_EQ(patchBodies(), (std::vector<Json>{{{"instanceIdToken", ""}},
                                                {{"channels", ""}},
                                                {{"podcasts", ""}},
                                                {{"audiences", ""}},
                                                {{"podcastStoppedAt", {{"0", 0}}}}}));
    EXPECT_EQ(record(), kNewRecord);
    // One stream per child, each opened once.
    for (const auto* child : {"instanceIdToken", "channels", "podcasts", "audiences", "podcastStoppedAt"}) {
        const auto streams = standIn.requests("GET", childPath(child));
        ASSERT_EQ(streams.size(), 1u) << child;
        // Each child is read as a server-sent event stream, which is how later changes reach the
        // manager.
        EXPECT_EQ(streams[0].header("Accept"), "text/event-stream") << child;
    }
    // The default positions map parses to episode "0" at 0.
    EXPECT_EQ(manager->getPlaybackPositions(), (std::map<std::string, std::int64_t>{{"0", 0}}));
    EXPECT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::audiences) == ""; }));
}

TEST_F(FirebaseManagerRecordTest, AValueTheRecordHoldsIsNotWrittenAgainAndEachChangeIsWrittenOnce) {
    openRecord();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::podcasts) == ""; }));
    // Counts the opening's writes, so writtenSince() returns only the PATCHes made by the updates
    // below.
    const auto opening = patchBodies().size();
    const auto writtenSince = [&] {
        const auto bodies = patchBodies();
        return std::vector<Json>(bodies.begin() + static_cast<std::ptrdiff_t>(opening), bodies.end());
    };

    // The same favourites twice, the defaults the record holds, then a new token: only the changes go out, in
    // order, so once the token is in nothing else is on its way.
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    manager->updateData(FIRDataKey::podcasts, {{"podcasts", ""}});
    manager->updateData(FIRDataKey::podcastStoppedAt, {{"0", 0}});
    manager->updateData(FIRDataKey::instanceIdToken, {{"instanceIdToken", "t1"}});
    manager->updateData(FIRDataKey::instanceIdToken, {{"instanceIdToken", "t1"}});
    ASSERT_TRUE(sim.waitUntil([&] { return record()["instanceIdToken"] == "t1"; })) << record();
    // Of the six updates, only two are written: the second "3,7" repeats the first, "" and {"0":
    // 0} equal the defaults already in the record, and the second "t1" repeats the first.
    EXPECT_EQ(writtenSince(), (std::vector<Json>{{{"channels", "3,7"}}, {{"instanceIdToken", "t1"}}}));

    // Changed elsewhere: the app's value is a change again, and is written.
    standIn.setValue("/users/" + *manager->userId() + "/channels", "5");
    // The manager must have seen "5" first; otherwise "3,7" would still match its view and the
    // update would be dropped.
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == "5"; }));
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    ASSERT_TRUE(sim.waitUntil([&] { return record()["channels"] == "3,7"; })) << record();
    EXPECT_EQ(writtenSince(), (std::vector<Json>{{{"channels", "3,7"}}, {{"instanceIdToken", "t1"}},
                                                 {{"channels", "3,7"}}}));
}

// Each case seeds the record with existing before setup, expects exactly the PATCH bodies in
// written, and expects channels as the manager's text, or no value when the channels child is not
// text.
struct ExistingRecordCase {
    const char* name;
    Json existing;
    std::vector<Json> written;
    std::optional<std::string> channels;
};

// ChannelsANumber holds all five children, so nothing is written even though channels and
// podcastStoppedAt are numbers. OnlyPodcasts gets the other four defaults in their usual order,
// with podcasts skipped.
const ExistingRecordCase kExistingRecords[] = {
    {"AudiencesMissing",
     {{"instanceIdToken", "t"}, {"channels", "3,7"}, {"podcasts", ""}, {"podcastStoppedAt", {{"12", 61000}}}},
     {{{"audiences", ""}}},
     "3,7"},
    {"ChannelsANumber",
     {{"instanceIdToken", ""}, {"channels", 5}, {"podcasts", ""}, {"audiences", "1"}, {"podcastStoppedAt", 3}},
     {},
     std::nullopt},
    {"OnlyPodcasts",
     {{"podcasts", "8"}},
     {{{"instanceIdToken", ""}}, {{"channels", ""}}, {{"audiences", ""}}, {{"podcastStoppedAt", {{"0", 0}}}}},
     ""},
};

class FirebaseManagerExistingRecordTest : public FirebaseManagerRecordTest,
                                          public ::testing::WithParamInterface<ExistingRecordCase> {};

TEST_P(FirebaseManagerExistingRecordTest, OnlyMissingChildrenAreWrittenAndChildrenOfAnotherKindAreKept) {
    const auto& c = GetParam();
    // Knowing the uid before setup lets the record be seeded under it; the manager then signs in
    // as that same user.
    const auto uid = signInFirst();
    standIn.setValue("/users/" + uid, c.existing);
    manager->setup();
    // For ChannelsANumber the expected count is zero from the start, so the podcasts value
    // arriving is what actually waits for the first read.
    ASSERT_TRUE(sim.waitUntil([&] {
        return patchBodies().size() == c.written.size() && manager->getText(FIRDataKey::podcasts).has_value();
    }));
    EXPECT_EQ(patchBodies(), c.written);
    Json expected = c.existing;
    // For AudiencesMissing, the four existing children plus audiences "".
    for (const auto& write : c.written) expected.update(write);
    EXPECT_TRUE(sim.waitUntil([&] { return record() == expected; })) << record();
    if (c.channels) {
        EXPECT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == c.channels; }));
    } else {
        // Bounded wait for a value that must not come.
        sim.waitUntil([&] { return manager->getData(FIRDataKey::channels).has_value(); }, 0.5);
        EXPECT_FALSE(manager->getData(FIRDataKey::channels));
    }
}

// The case name becomes the test name's suffix, for example
// Records/FirebaseManagerExistingRecordTest.OnlyMissingChildrenAreWrittenAndChildrenOfAnotherKindAreKept/OnlyPodcasts.
INSTANTIATE_TEST_SUITE_P(Records, FirebaseManagerExistingRecordTest, ::testing::ValuesIn(kExistingRecords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirebaseManagerRecordTest, WritesMadeBeforeTheRecordOpensAreWrittenAfterTheFirstReadTheLastPerChildWinning) {
    // No setup has run yet, so there is no user and these updates can only be held back.
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    manager->updateData(FIRDataKey::instanceIdToken, {{"instanceIdToken", "early"}});
    manager->updateData(FIRDataKey::channels, {{"channels", "9"}});
    manager->updateData(FIRDataKey::podcastStoppedAt, {{"12", 61000}});
    // Runs all queued work, so an empty PATCH list shows that the writes were held rather than
    // still on their way.
    sim.drain();
    EXPECT_TRUE(standIn.requests("PATCH", "").empty());

    openRecord();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == "9"; }));
    // Held writes take the place of their child's default in the default order: "early" for the
    // token, the later "9" over "3,7", and {"12": 61000} over {"0": 0}. Podcasts and audiences
    // still get their defaults.
    EXPECT_EQ(patchBodies(), (std::vector<Json>{{{"instanceIdToken", "early"}},
                                                {{"channels", "9"}},
                                                {{"podcasts", ""}},
                                                {{"audiences", ""}},
                                                {{"podcastStoppedAt", {{"12", 61000}}}}}));
    EXPECT_EQ(manager->getPlaybackPositions(), (std::map<std::string, std::int64_t>{{"12", 61000}}));
}

// Signed in, but the record's first read still on its way: the write waits for the read and is merged after it,
// so neither the value read nor a default replaces it.
TEST_F(FirebaseManagerRecordTest, AWriteMadeWhileTheFirstReadIsOnItsWaySurvivesIt) {
    manager->setup();
    ASSERT_TRUE(sim.waitUntil([&] { return manager->userId().has_value(); }));
    // The read has reached the database, its answer not the manager: the queues do not run meanwhile.
    const std::string readPath = "/users/" + *manager->userId() + ".json";
    // A real-time wait, because the simulated queues are not advanced here, so the read's answer
    // cannot be handled in the meantime; ten seconds bounds it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (standIn.requests("GET", readPath).empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    ASSERT_EQ(standIn.requests("GET", readPath).size(), 1u) << "the first read never went out";
    // A channels value would mean the first read had already been handled, and the race under test
    // would not happen.
    ASSERT_FALSE(manager->getData(FIRDataKey::channels)) << "the first read is in already";
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    manager->updateData(FIRDataKey::podcastStoppedAt, {{"12", 61000}});

    // Writes go out one after another; the positions child is the last the opening writes.
    ASSERT_TRUE(sim.waitUntil([&] {
        const auto bodies = patchBodies();
        // The opening is over once audiences is in the record and the last PATCH is the positions
        // child.
        return record().contains("audiences") && !bodies.empty() && bodies.back().contains("podcastStoppedAt");
    })) << record().dump();
    EXPECT_EQ(record()["channels"], "3,7");
    EXPECT_EQ(record()["podcastStoppedAt"], Json({{"12", 61000}}));
    // Neither written value may be followed by the default for its child.
    for (const auto& body : patchBodies()) {
        EXPECT_NE(body, Json({{"channels", ""}})) << "a default went over the write";
        EXPECT_NE(body, Json({{"podcastStoppedAt", {{"0", 0}}}})) << "a default went over the write";
    }
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == "3,7"; }));
    EXPECT_EQ(manager->getText(FIRDataKey::channels), "3,7");
}

TEST_F(FirebaseManagerRecordTest, AFailedSignInIsTriedAgainWithGrowingWaitsUntilTheRecordOpens) {
    // Forcing wifi keeps retries from waiting on the network. Restore's destructor clears the
    // override even when an ASSERT ends the test early.
    platform::Reachability::setStatusForTesting(platform::NetworkStatus::wifi);
    struct Restore {
        ~Restore() { platform::Reachability::setStatusForTesting(std::nullopt); }
    } restore;
    // Every sign-up now fails with 503, so each attempt adds one error report.
    standIn.failSignUps(503, "UNAVAILABLE");
    manager->setup();
    const auto signUps = [&] { return standIn.requests("POST", "/v1/accounts:signUp").size(); };
    const auto errorReports = [&] {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), "--- ERROR ---");
    };
    ASSERT_TRUE(sim.waitUntil([&] { return errorReports() == 1; }));
    const auto first = signUps();

    // The first wait is 5 s, the next 10 s.
    sim.advance(4.9);
    // At 4.9 s into the 5 s wait no retry has gone out; the next 0.1 s reaches it.
    EXPECT_EQ(signUps(), first);
    sim.advance(0.1);
    ASSERT_TRUE(sim.waitUntil([&] { return signUps() > first; }));
    const auto second = signUps();
    ASSERT_TRUE(sim.waitUntil([&] { return errorReports() == 2; }));
    sim.advance(9.9);
    EXPECT_EQ(signUps(), second);
    // Two failed attempts leave the manager without a user.
    EXPECT_FALSE(manager->userId());
    sim.advance(0.1);

    // The third wait would be 20 s, but the connection comes back after being gone: tried at the next look.
    ASSERT_TRUE(sim.waitUntil([&] { return errorReports() == 3; }));
    const auto third = signUps();
    // While the network is unreachable, five seconds pass with no attempt.
    platform::Reachability::setStatusForTesting(platform::NetworkStatus::notReachable);
    sim.advance(5);
    EXPECT_EQ(signUps(), third);
    platform::Reachability::setStatusForTesting(platform::NetworkStatus::wifi);
    standIn.failSignUps(0);
    // Five seconds after the network returns, 10 s into a 20 s wait, the attempt goes out and
    // succeeds.
    sim.advance(5);
    ASSERT_TRUE(sim.waitUntil([&] { return manager->userId() && record() == kNewRecord; }));
    // Exactly one sign-up after the network came back.
    EXPECT_EQ(signUps(), third + 1);
}

TEST_F(FirebaseManagerRecordTest, DeliveredValuesAreKeptByKindAndAudiencesReachTheirTopics) {
    openRecord();
    const std::string user = "/users/" + *manager->userId();
    log.clear();

    standIn.setValue(user + "/audiences", "4,9");
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::audiences) == "4,9"; }));
    // "4,9" is split into one subscribe line per id, each prefixed with "audience_".
    EXPECT_EQ(topicLines(), (std::vector<std::string>{"subscribe(toTopic:) audience_4", "subscribe(toTopic:) audience_9"}));
    // The subscribed list is also kept in the user defaults for the next run.
    EXPECT_EQ(FirebaseManager::storedSubscriptions(FIRDataKey::audiences), "4,9");

    // A positions map with a text value is kept but cannot be read as positions.
    standIn.setValue(user + "/podcastStoppedAt", {{"12", "soon"}});
    // A map with a text entry no longer counts as positions, so the manager reports no data for
    // the child.
    ASSERT_TRUE(sim.waitUntil([&] { return !manager->getData(FIRDataKey::podcastStoppedAt); }));
    EXPECT_FALSE(manager->getPlaybackPositions());

    // A deleted child and a child of another kind are forgotten.
    standIn.setValue(user + "/instanceIdToken", nullptr);
    // A number where text is expected makes the manager forget audiences, as the deletion above
    // does for the token.
    standIn.setValue(user + "/audiences", 7);
    ASSERT_TRUE(sim.waitUntil([&] {
        return !manager->getData(FIRDataKey::instanceIdToken) && !manager->getData(FIRDataKey::audiences);
    }));
    // Forgetting audiences this way prints no subscribe or unsubscribe lines.
    EXPECT_TRUE(topicLines().empty());
}

// A positions write names the positions the listener changed: the record's others stay (an entry that is no
// position does not), whatever the app's memory held.
TEST_F(FirebaseManagerRecordTest, APositionsWriteKeepsThePositionsItDoesNotNameAndOtherWritesOnlyTheirChild) {
    openRecord();
    const std::string user = "/users/" + *manager->userId();
    // "14" holds text, so it is not a position and is dropped by the next positions write.
    standIn.setValue(user + "/podcastStoppedAt", {{"12", 1000}, {"13", 2000}, {"14", "soon"}});
    standIn.setValue(user + "/podcasts", "8");
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::podcasts) == "8"; }));

    manager->updateData(FIRDataKey::podcastStoppedAt, {{"12", 61000}});
    manager->updateData(FIRDataKey::channels, {{"channels", "3,7"}});
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getText(FIRDataKey::channels) == "3,7"; }));
    // "12" is replaced, "13" is kept from the record, and "14" is gone.
    const std::map<std::string, std::int64_t> kept{{"12", 61000}, {"13", 2000}};
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getPlaybackPositions() == kept; }));
    EXPECT_EQ(standIn.value(user + "/podcastStoppedAt"), (Json{{"12", 61000}, {"13", 2000}}));
    // The channels write touched only its own child; podcasts still holds "8".
    EXPECT_EQ(standIn.value(user + "/podcasts"), "8");

    // A second write on the heels of the first keeps what the first wrote, before the record has it back.
    manager->updateData(FIRDataKey::podcastStoppedAt, {{"15", 3000}});
    manager->updateData(FIRDataKey::podcastStoppedAt, {{"16", 4000}});
    // Four positions means "15" survived the write of "16", even though the record had not sent
    // "15" back yet.
    ASSERT_TRUE(sim.waitUntil([&] { return manager->getPlaybackPositions() && manager->getPlaybackPositions()->size() == 4; }));
    EXPECT_EQ(standIn.value(user + "/podcastStoppedAt"), (Json{{"12", 61000}, {"13", 2000}, {"15", 3000}, {"16", 4000}}));
}

TEST_F(FirebaseManagerRecordTest, WithoutSignInTheRecordStaysClosed) {
    platform::CloudOptions options = standIn.options(folder.path());
    // Without an identity endpoint there is no sign-in; configure() builds a fresh manager with
    // these options.
    options.identityEndpoint.reset();
    configure(options);
    manager->setup();
    manager->updateData(FIRDataKey::channels, {{"channels", "3"}});
    sim.drain();
    EXPECT_FALSE(manager->userId());
    EXPECT_FALSE(manager->getData(FIRDataKey::channels));
    EXPECT_TRUE(standIn.requests().empty());
}
