/*
 * Exercises the Database client against the database service served by standIn, signed in as one
 * anonymous user by the fixture's SetUp. Reads, writes and observers go through DatabaseReference.
 * A Recorder captures each callback into shared Received state, which the test polls with
 * sim.waitUntil, and notes whether the callback ran on the main queue. standIn's request logs show
 * what went over the wire: the auth parameter, PATCH bodies and event-stream GETs. sim.advance and
 * advanceUntil move the manual clock through retry and reconnection delays. A final test checks
 * DataSnapshot path lookups alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "CloudTesting.h"
#include "platform/cloud/Database.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"

using namespace platform;
using cloud_testing::CloudTest;
using testing_support::LogCapture;

namespace {

// What the blocks of a read, an observer or a write received.
struct Received {
    // Every snapshot delivered, in order; an observer appends one per change.
    std::vector<DataSnapshot> snapshots;
    // Errors handed to cancel blocks, in order.
    std::vector<Error> cancels;
    // One entry per write completion; nullopt means the write succeeded.
    std::vector<std::optional<Error>> writes;
    // Stays true only while every callback so far ran on the main queue; one call elsewhere makes
    // it false for good.
    bool allOnMain = true;
};

// Hands out blocks that all append to one shared Received. Each block holds its own copy of the
// shared_ptr, so a late delivery still has somewhere to write after the Recorder is gone.
struct Recorder {
    std::shared_ptr<Received> received = std::make_shared<Received>();

    SnapshotBlock block() const {
        return [r = received](const DataSnapshot& snapshot) {
            r->allOnMain = r->allOnMain && DispatchQueue::main().isCurrent();
            r->snapshots.push_back(snapshot);
        };
    }
    CancelBlock cancel() const {
        return [r = received](const Error& error) {
            r->allOnMain = r->allOnMain && DispatchQueue::main().isCurrent();
            r->cancels.push_back(error);
        };
    }
    WriteCompletion written() const {
        return [r = received](const std::optional<Error>& error) {
            r->allOnMain = r->allOnMain && DispatchQueue::main().isCurrent();
            r->writes.push_back(error);
        };
    }
    // last() requires at least one snapshot, so callers check snapshotCount first.
    std::size_t snapshotCount() const { return received->snapshots.size(); }
    const DataSnapshot& last() const { return received->snapshots.back(); }
};

}  // namespace

// Each test starts signed in. SetUp makes an Auth, signs in, and builds a Database on
// options().databaseURL that shares that Auth and URL session. It then points record at
// /users/<uid>. recordPath is how standIn logs REST requests for that record: the location with
// .json appended.
class DatabaseTest : public CloudTest {
protected:
    void SetUp() override {
        auth = makeAuth();
        const auto outcome = signIn(*auth);
        ASSERT_TRUE(outcome.user);
        uid = outcome.user->uid;
        database = Database::make(*options().databaseURL, auth, session);
        record = database->reference().child("users").child(uid);
        recordPath = "/users/" + uid + ".json";
    }

    // The token Auth would hand out now, or empty if none; compared with the auth parameter of
    // logged requests.
    std::string currentToken() { return idToken(*auth).token.value_or(""); }

    // Waits for the first callback of either kind, snapshot or cancel, so callers can check either
    // outcome.
    Recorder read(const DatabaseReference& reference) {
        Recorder recorder;
        reference.observeSingleEvent(recorder.block(), recorder.cancel());
        EXPECT_TRUE(sim.waitUntil([&] { return recorder.snapshotCount() + recorder.received->cancels.size() > 0; }));
        return recorder;
    }

    // Returns the completion's error: nullopt on success. It also returns nullopt if the wait
    // timed out, in which case the EXPECT has already failed.
    std::optional<Error> write(const DatabaseReference& reference, const Dictionary& values) {
        Recorder recorder;
        reference.updateChildValues(values, recorder.written());
        EXPECT_TRUE(sim.waitUntil([&] { return !recorder.received->writes.empty(); }));
        return recorder.received->writes.empty() ? std::nullopt : recorder.received->writes.front();
    }

    // Counts only GETs whose Accept header asks for an event stream, so one-shot reads at the same
    // path are not counted.
    std::size_t streamRequests(const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : standIn.requests("GET", path)) {
            count += request.header("Accept") == "text/event-stream" ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<Auth> auth;
    std::string uid;
    std::shared_ptr<Database> database;
    std::optional<DatabaseReference> record;
    std::string recordPath;
};

// Both the read and the write must pass the current ID token as the auth query parameter. The
// write is a PATCH whose JSON body holds exactly the given children, so channels stays as it was.
TEST_F(DatabaseTest, ReadsAndWritesCarryTheUsersToken) {
    standIn.setValue("/users/" + uid, Json{{"channels", "3,7"}, {"podcastStoppedAt", {{"0", 0}}}});
    const auto got = read(*record);
    ASSERT_EQ(got.snapshotCount(), 1u);
    const DataSnapshot& snapshot = got.last();
    EXPECT_EQ(snapshot.key(), uid);
    EXPECT_TRUE(snapshot.exists());
    EXPECT_TRUE(snapshot.hasChild("channels"));
    EXPECT_FALSE(snapshot.hasChild("audiences"));
    EXPECT_EQ(snapshot.childSnapshot("channels").value(), Value("3,7"));
    EXPECT_EQ(snapshot.value(), Value(Dictionary{{"channels", "3,7"}, {"podcastStoppedAt", Dictionary{{"0", 0}}}}));
    EXPECT_TRUE(got.received->allOnMain);

    EXPECT_EQ(write(*record, {{"audiences", ""}, {"instanceIdToken", "T"}}), std::nullopt);
    const auto patches = standIn.requests("PATCH", recordPath);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(parseJson(patches[0].body), (Json{{"audiences", ""}, {"instanceIdToken", "T"}}));
    EXPECT_EQ(patches[0].header("Content-Type"), "application/json");
    const std::string token = currentToken();
    // The PATCH and the earlier GET both carry the token held now, which no refresh has replaced
    // in between.
    EXPECT_EQ(patches[0].parameter("auth"), token);
    EXPECT_EQ(standIn.requests("GET", recordPath).at(0).parameter("auth"), token);
    EXPECT_EQ(standIn.value("/users/" + uid + "/channels"), "3,7");
}

TEST_F(DatabaseTest, UpdateReplacesEachNamedChildWholeAndNullRemovesIt) {
    standIn.setValue("/users/" + uid, Json{{"channels", "3"}, {"podcastStoppedAt", {{"0", 0}, {"7", 5000}}}});
    // Each named key replaces its child whole: podcastStoppedAt {0, 7} becomes just {12}, while
    // channels is untouched.
    EXPECT_EQ(write(*record, {{"podcastStoppedAt", Dictionary{{"12", 61000}}}}), std::nullopt);
    EXPECT_EQ(standIn.value("/users/" + uid), (Json{{"channels", "3"}, {"podcastStoppedAt", {{"12", 61000}}}}));
    // A slash in a key reaches deeper, so 13 joins 12 without replacing the map, and nullptr
    // deletes channels.
    EXPECT_EQ(write(*record, {{"channels", nullptr}, {"podcastStoppedAt/13", 1000}}), std::nullopt);
    EXPECT_EQ(standIn.value("/users/" + uid), (Json{{"podcastStoppedAt", {{"12", 61000}, {"13", 1000}}}}));
}

// Five updates issued back to back must reach standIn as five PATCHes in issue order, so the
// stored value ends as "5".
TEST_F(DatabaseTest, WritesGoOutOneAtATimeInTheOrderMade) {
    Recorder recorder;
    for (int i = 1; i <= 5; ++i) record->updateChildValues({{"channels", std::to_string(i)}}, recorder.written());
    ASSERT_TRUE(sim.waitUntil([&] { return recorder.received->writes.size() == 5; }));
    std::vector<std::string> bodies;
    for (const auto& request : standIn.requests("PATCH", recordPath)) bodies.push_back(request.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"channels":"1"})", R"({"channels":"2"})", R"({"channels":"3"})",
                                                R"({"channels":"4"})", R"({"channels":"5"})"}));
    EXPECT_EQ(standIn.value("/users/" + uid + "/channels"), "5");
}

// Four threads each write five children under their own t<n> location at once. All 20 completions
// must arrive and, although issued off the main thread, be delivered on it.
TEST_F(DatabaseTest, CallsFromManyThreadsAllTakeEffect) {
    Recorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &recorder] {
            for (int i = 0; i < 5; ++i) {
                record->child("t" + std::to_string(t)).updateChildValues({{std::to_string(i), i}}, recorder.written());
            }
        });
    }
    // Joined before the wait, so every write has been issued before the completions are counted.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(sim.waitUntil([&] { return recorder.received->writes.size() == 20; }));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(standIn.value("/users/" + uid + "/t" + std::to_string(t)),
                  (Json{{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}}));
    }
    EXPECT_TRUE(recorder.received->allOnMain);
}

// Each operation must retry on the clock through two failures until its third attempt succeeds.
// None of them may report through a cancel block.
TEST_F(DatabaseTest, ServerErrorsAreOutlastedAndNothingIsLost) {
    // A write, a read and a stream each meet two server errors; each is tried again on the clock.
    Recorder recorder;
    standIn.failNextDatabaseRequests(2);
    record->updateChildValues({{"channels", "3"}}, recorder.written());
    ASSERT_TRUE(advanceUntil([&] { return recorder.received->writes.size() == 1; }));
    EXPECT_EQ(recorder.received->writes[0], std::nullopt);
    // Two failed attempts plus the one that succeeded: three PATCHes in all.
    EXPECT_EQ(standIn.requests("PATCH", recordPath).size(), 3u);
    EXPECT_EQ(standIn.value("/users/" + uid + "/channels"), "3");

    // Here the failing status is given as 500; the write and stream cases use the default.
    standIn.failNextDatabaseRequests(2, 500);
    record->observeSingleEvent(recorder.block(), recorder.cancel());
    ASSERT_TRUE(advanceUntil([&] { return recorder.snapshotCount() == 1; }));
    // The read sees the value the retried write stored.
    EXPECT_EQ(recorder.last().childSnapshot("channels").value(), Value("3"));

    standIn.failNextDatabaseRequests(2);
    Recorder watch;
    record->child("channels").observe(watch.block(), watch.cancel());
    ASSERT_TRUE(advanceUntil([&] { return watch.snapshotCount() == 1; }));
    EXPECT_EQ(watch.last().value(), Value("3"));
    // Three stream opens: two failed, the third delivered the value.
    EXPECT_EQ(streamRequests("/users/" + uid + "/channels.json"), 3u);
    EXPECT_TRUE(recorder.received->cancels.empty());
    EXPECT_TRUE(watch.received->cancels.empty());
}

// A 400, unlike the server errors above, ends each operation at once with ServiceError and a log
// line, with no clock time spent on retries.
TEST_F(DatabaseTest, OtherRefusalsFailAtOnce) {
    standIn.failNextDatabaseRequests(3, 400);
    LogCapture log;
    EXPECT_EQ(write(*record, {{"a", 1}})->code, static_cast<int>(DatabaseErrorCode::ServiceError));
    EXPECT_EQ(read(*record).received->cancels.at(0).code, static_cast<int>(DatabaseErrorCode::ServiceError));
    Recorder watch;
    record->observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.received->cancels.size() == 1; }));
    EXPECT_EQ(standIn.requests().size(), 4u);  // the sign-up and one request each
    EXPECT_NE(log.text().find("the database answered 400"), std::string::npos);
}

// A location with no data still delivers one snapshot, not a cancel; the snapshot does not exist,
// its value is null and it has no children.
TEST_F(DatabaseTest, MissingRecordReadsAsAnEmptySnapshot) {
    const auto got = read(*record);
    ASSERT_EQ(got.snapshotCount(), 1u);
    EXPECT_FALSE(got.last().exists());
    EXPECT_TRUE(got.last().value().isNull());
    EXPECT_FALSE(got.last().hasChild("channels"));
}

// Each case must fail locally with InvalidPath or InvalidValue, and comparing the request count
// with before shows nothing was sent. Bad names include empty ones, dots, $, #, brackets and
// control characters, whether in the reference's path, in a written key, or in a key nested inside
// a written value.
TEST_F(DatabaseTest, InvalidLocationsAndValuesAreRefusedWithoutSending) {
    const std::size_t before = standIn.requests().size();
    LogCapture log;
    struct Case {
        const char* name;
        DatabaseReference reference;
        Dictionary values;
        DatabaseErrorCode code;
    };
    // The last five cases fail on values: bytes, object references, non-finite numbers even inside
    // an array, and a bad name inside a nested dictionary.
    const Case cases[] = {
        {"empty child name", record->child(""), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"only separators", record->child("//"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"dot", record->child("a.b"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"dollar", record->child("$x"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"hash", record->child("a#"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"brackets", record->child("[0]"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"control character", record->child("a\nb"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"below an invalid one", record->child("a.b").child("c"), {{"a", 1}}, DatabaseErrorCode::InvalidPath},
        {"written name", *record, {{"a.b", 1}}, DatabaseErrorCode::InvalidPath},
        {"empty written name", *record, {{"", 1}}, DatabaseErrorCode::InvalidPath},
        {"bytes", *record, {{"a", Data{1, 2}}}, DatabaseErrorCode::InvalidValue},
        {"object reference", *record, {{"a", Value::object(std::make_shared<int>(1))}}, DatabaseErrorCode::InvalidValue},
        {"not a number", *record, {{"a", std::nan("")}}, DatabaseErrorCode::InvalidValue},
        {"infinity", *record, {{"a", Array{std::numeric_limits<double>::infinity()}}}, DatabaseErrorCode::InvalidValue},
        {"nested name", *record, {{"a", Dictionary{{"b]", 1}}}}, DatabaseErrorCode::InvalidValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = write(c.reference, c.values);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kDatabaseErrorDomain);
        EXPECT_EQ(error->code, static_cast<int>(c.code));
        // A reference that is itself invalid must also refuse a read and an observer through their
        // cancel blocks, once each, with no snapshot. Cases with a valid reference and a bad
        // written key skip this.
        if (c.code == DatabaseErrorCode::InvalidPath && !c.reference.isValid()) {
            Recorder recorder;
            c.reference.observeSingleEvent(recorder.block(), recorder.cancel());
            c.reference.observe(recorder.block(), recorder.cancel());
            // No callback is awaited here, so queued deliveries are drained before the cancels are
            // counted.
            sim.drain();
            ASSERT_EQ(recorder.received->cancels.size(), 2u);
            EXPECT_EQ(recorder.received->cancels[0].code, static_cast<int>(DatabaseErrorCode::InvalidPath));
            EXPECT_EQ(recorder.snapshotCount(), 0u);
        }
    }
    EXPECT_EQ(standIn.requests().size(), before);
    // The refusals are logged under the Database: writing prefix.
    EXPECT_NE(log.text().find("Database: writing"), std::string::npos);
}

// child() trims surrounding slashes and splits on inner ones. So "/users/" and
// "<uid>/podcastStoppedAt" join into one three-level path whose key is its last segment. The root
// has path "/" and no key.
TEST_F(DatabaseTest, ChildPathsAndNamesAreKeptAndEncoded) {
    const auto deep = database->reference().child("/users/").child(uid + "/podcastStoppedAt");
    EXPECT_EQ(deep.path(), "/users/" + uid + "/podcastStoppedAt");
    EXPECT_EQ(deep.key(), "podcastStoppedAt");
    EXPECT_EQ(database->reference().key(), std::nullopt);
    EXPECT_EQ(database->reference().path(), "/");

    // A name with blanks, "?", "%" and letters beyond ASCII reaches the service as the same name.
    const auto odd = record->child("a b?c%d æ");
    EXPECT_EQ(write(odd, {{"x", 1}}), std::nullopt);
    EXPECT_EQ(standIn.value("/users/" + uid + "/a b?c%d æ/x"), 1);
    // The single PATCH is logged under the name as given, with .json appended.
    EXPECT_EQ(standIn.requests("PATCH", "/users/" + uid + "/a b?c%d æ.json").size(), 1u);
}

// When the service rejects a token the client still thinks valid, the read is retried once with a
// refreshed token. The result is two GETs with different auth values and one token request.
TEST_F(DatabaseTest, RefusedTokenIsRefreshedOnceBeforeTheRefusalIsReported) {
    standIn.setValue("/users/" + uid + "/channels", "3");
    // The service has let the token run out before the client expected.
    standIn.expireTokens();
    const auto got = read(*record);
    ASSERT_EQ(got.snapshotCount(), 1u);
    const auto gets = standIn.requests("GET", recordPath);
    ASSERT_EQ(gets.size(), 2u);
    // The two GETs carry different tokens, so the retry used the refreshed one.
    EXPECT_NE(gets[0].parameter("auth"), gets[1].parameter("auth"));
    EXPECT_EQ(standIn.requests("POST", "/v1/token").size(), 1u);

    // Another user's record stays refused with a fresh token too.
    LogCapture log;
    // Another user's record is denied by the service's rules. The retry with a fresh token is
    // refused too, so the read ends in PermissionDenied after exactly two GETs.
    const auto other = read(database->reference().child("users").child("someone-else"));
    ASSERT_EQ(other.received->cancels.size(), 1u);
    EXPECT_EQ(other.received->cancels[0].code, static_cast<int>(DatabaseErrorCode::PermissionDenied));
    EXPECT_EQ(standIn.requests("GET", "/users/someone-else.json").size(), 2u);
    EXPECT_NE(log.text().find("Database: reading /users/someone-else failed"), std::string::npos);
    // A write to that record fails with the same code.
    EXPECT_EQ(write(database->reference().child("users").child("someone-else"), {{"a", 1}})->code,
              static_cast<int>(DatabaseErrorCode::PermissionDenied));
}

// An observer first gets the current value, then one whole snapshot of its location per change.
// The change may be a put below the location, a patch at it, or a put above it that replaces it.
TEST_F(DatabaseTest, ObserverGetsTheFirstValueAndEveryChange) {
    standIn.setValue("/users/" + uid, Json{{"channels", "3"}, {"audiences", "1"}});
    Recorder watch;
    record->observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));
    EXPECT_EQ(watch.last().value(), Value(Dictionary{{"channels", "3"}, {"audiences", "1"}}));

    standIn.setValue("/users/" + uid + "/channels", "3,7");  // a put below the location
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 2; }));
    EXPECT_EQ(watch.last().value(), Value(Dictionary{{"channels", "3,7"}, {"audiences", "1"}}));

    // The patch both removes audiences and adds podcasts, and this comes through as one snapshot.
    ASSERT_EQ(write(*record, {{"audiences", nullptr}, {"podcasts", "9"}}), std::nullopt);  // a patch
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 3; }));
    EXPECT_EQ(watch.last().value(), Value(Dictionary{{"channels", "3,7"}, {"podcasts", "9"}}));

    // Keep-alives and writes that change nothing deliver nothing; the next change still arrives.
    standIn.sendEvent("keep-alive", "null");
    standIn.setValue("/users/" + uid + "/podcasts", "9");
    standIn.setValue("/users", Json{{uid, {{"channels", "1"}}}});  // a put above the location
    // Waits for the fourth snapshot, then drains, so an extra delivery from the keep-alive or the
    // no-op write would show as a fifth.
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() >= 4; }));
    sim.drain();
    EXPECT_EQ(watch.snapshotCount(), 4u);
    EXPECT_EQ(watch.last().value(), Value(Dictionary{{"channels", "1"}}));
    // The put above the location still yields a snapshot keyed by the observed location.
    EXPECT_EQ(watch.last().key(), uid);
    EXPECT_TRUE(watch.received->cancels.empty());
    EXPECT_TRUE(watch.received->allOnMain);

    // The first GET at the record is the observer's stream: it asks for an event stream and
    // carries the current token.
    const auto stream = standIn.requests("GET", recordPath).at(0);
    EXPECT_EQ(stream.header("Accept"), "text/event-stream");
    EXPECT_EQ(stream.parameter("auth"), currentToken());
}

// After a dropped stream the observer reconnects on the clock and delivers the change it missed. A
// second drop with nothing changed reconnects without a repeated snapshot.
TEST_F(DatabaseTest, DroppedStreamReconnectsAndMissesNoChange) {
    const auto channels = record->child("channels");
    standIn.setValue("/users/" + uid + "/channels", "3");
    Recorder watch;
    channels.observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));

    standIn.dropStreams();
    // The record changes while no stream is open; reconnecting waits for the clock.
    standIn.setValue("/users/" + uid + "/channels", "3,7");
    ASSERT_TRUE(advanceUntil([&] { return watch.snapshotCount() == 2; }));
    EXPECT_EQ(watch.last().value(), Value("3,7"));
    EXPECT_EQ(watch.last().key(), "channels");
    // Two stream opens: the first and one reconnection.
    EXPECT_EQ(streamRequests("/users/" + uid + "/channels.json"), 2u);

    // The new stream carries later changes.
    standIn.setValue("/users/" + uid + "/channels", "7");
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 3; }));
    EXPECT_EQ(watch.last().value(), Value("7"));

    // A drop that misses nothing delivers nothing new.
    standIn.dropStreams();
    ASSERT_TRUE(advanceUntil([&] { return streamRequests("/users/" + uid + "/channels.json") == 3; }));
    // The third open has been requested; waiting until exactly one stream is open makes sure it is
    // live before checking that nothing new arrived.
    ASSERT_TRUE(sim.waitUntil([&] { return standIn.openStreamCount() == 1; }));
    sim.drain();
    EXPECT_EQ(watch.snapshotCount(), 3u);
    EXPECT_TRUE(watch.received->cancels.empty());
}

// An expired token on an open stream makes the client reconnect without waiting on the clock. It
// does this after exactly one token refresh, and the new stream carries the fresh token.
TEST_F(DatabaseTest, RevokedAuthReconnectsAtOnceWithAFreshToken) {
    standIn.setValue("/users/" + uid + "/audiences", "4");
    Recorder watch;
    record->child("audiences").observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));
    const std::string path = "/users/" + uid + "/audiences.json";

    standIn.expireTokens();
    standIn.setValue("/users/" + uid + "/audiences", "4,9");
    // No clock time passes: the reconnection does not wait.
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 2; }));
    EXPECT_EQ(watch.last().value(), Value("4,9"));
    const auto streams = standIn.requests("GET", path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NE(streams[0].parameter("auth"), streams[1].parameter("auth"));
    EXPECT_EQ(standIn.requests("POST", "/v1/token").size(), 1u);
    EXPECT_EQ(streams[1].parameter("auth"), currentToken());
}

TEST_F(DatabaseTest, RedirectsAreFollowed) {
    standIn.setValue("/users/" + uid + "/channels", "3");
    standIn.redirectNextRequests(1);
    Recorder watch;
    record->child("channels").observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));
    standIn.setValue("/users/" + uid + "/channels", "3,4");
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 2; }));
    const auto streams = standIn.requests("GET", "/users/" + uid + "/channels.json");
    ASSERT_EQ(streams.size(), 2u);
    // The second GET is the redirected one: it still asks for an event stream, and a later write
    // also follows a redirect.
    EXPECT_EQ(streams[1].parameter("redirected"), "1");
    EXPECT_EQ(streams[1].header("Accept"), "text/event-stream");

    standIn.redirectNextRequests(1);
    EXPECT_EQ(write(*record, {{"podcasts", "5"}}), std::nullopt);
    EXPECT_EQ(standIn.value("/users/" + uid + "/podcasts"), "5");
}

// A cancel event ends the observer with PermissionDenied and a log line.
TEST_F(DatabaseTest, CancelEventEndsTheWatch) {
    Recorder watch;
    record->observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));
    LogCapture log;
    standIn.sendEvent("cancel", "\"Permission denied\"");
    ASSERT_TRUE(sim.waitUntil([&] { return watch.received->cancels.size() == 1; }));
    EXPECT_EQ(watch.received->cancels[0].code, static_cast<int>(DatabaseErrorCode::PermissionDenied));
    EXPECT_NE(log.text().find("Database: watching /users/" + uid + " failed"), std::string::npos);

    // Two minutes of clock and 0.3 s of real waiting pass without a second GET at the record, and
    // the later change delivers nothing.
    sim.advance(120);
    EXPECT_FALSE(sim.waitUntil([&] { return standIn.requests("GET", recordPath).size() > 1; }, 0.3));
    standIn.setValue("/users/" + uid + "/channels", "1");
    sim.drain();
    EXPECT_EQ(watch.snapshotCount(), 1u);
}

// A second observer of the same location gets the cached value at once. Both observers get the
// next change, carried by a single stream.
TEST_F(DatabaseTest, ObserversOfOneLocationShareOneStream) {
    standIn.setValue("/users/" + uid + "/channels", "3");
    Recorder first;
    record->child("channels").observe(first.block());
    ASSERT_TRUE(sim.waitUntil([&] { return first.snapshotCount() == 1; }));
    Recorder second;
    record->child("channels").observe(second.block());
    sim.drain();
    ASSERT_EQ(second.snapshotCount(), 1u);
    EXPECT_EQ(second.last().value(), Value("3"));

    standIn.setValue("/users/" + uid + "/channels", "4");
    ASSERT_TRUE(sim.waitUntil([&] { return first.snapshotCount() == 2 && second.snapshotCount() == 2; }));
    EXPECT_EQ(streamRequests("/users/" + uid + "/channels.json"), 1u);
}

// Dropping the fixture's Database fails both queued writes with Closed and ends the open stream.
TEST_F(DatabaseTest, ClosingEndsStreamsAndFailsWaitingWrites) {
    Recorder watch;
    record->observe(watch.block(), watch.cancel());
    ASSERT_TRUE(sim.waitUntil([&] { return watch.snapshotCount() == 1; }));
    LogCapture log;
    Recorder writes;
    record->updateChildValues({{"a", 1}}, writes.written());
    record->updateChildValues({{"b", 2}}, writes.written());
    // The fixture holds this shared_ptr; resetting it is the close under test.
    database.reset();
    ASSERT_TRUE(sim.waitUntil([&] { return writes.received->writes.size() == 2; }));
    for (const auto& error : writes.received->writes) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, static_cast<int>(DatabaseErrorCode::Closed));
    }
    // The stream is gone: changes reach nobody and nothing reconnects.
    standIn.setValue("/users/" + uid + "/channels", "1");
    sim.advance(120);
    sim.drain();
    EXPECT_EQ(watch.snapshotCount(), 1u);
    // Only the original stream was ever opened at the record.
    EXPECT_EQ(streamRequests(recordPath), 1u);
}

// childSnapshot and hasChild walk slash-separated paths through dictionaries and arrays.
// Surrounding slashes are ignored and a null child counts as absent. Array indices must be plain
// decimals in range, so "01" and "3" miss. A path through a string, an empty path or a name with a
// dot also misses, and any miss yields a null value.
TEST(DataSnapshot, ChildrenByPath) {
    const DataSnapshot snapshot("abc", Value(Dictionary{
                                           {"channels", "3,7"},
                                           {"map", Dictionary{{"12", 61000}, {"gone", nullptr}}},
                                           {"list", Array{"a", nullptr, "c"}},
                                       }));
    struct Case {
        const char* path;
        bool has;
        Value value;
    };
    const Case cases[] = {
        {"channels", true, "3,7"},  {"map/12", true, 61000}, {"/map/12/", true, 61000}, {"map/13", false, {}},
        {"map/gone", false, {}},    {"list/0", true, "a"},   {"list/1", false, {}},     {"list/2", true, "c"},
        {"list/3", false, {}},      {"list/01", false, {}},  {"channels/x", false, {}}, {"", false, {}},
        {"a.b", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapshot.hasChild(c.path), c.has) << c.path;
        EXPECT_EQ(snapshot.childSnapshot(c.path).value(), c.value) << c.path;
    }
    // A child reached through a path is keyed by its last segment.
    EXPECT_EQ(snapshot.childSnapshot("map/12").key(), "12");
    // A default-constructed snapshot does not exist.
    EXPECT_FALSE(DataSnapshot().exists());
}
