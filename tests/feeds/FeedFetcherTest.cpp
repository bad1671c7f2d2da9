/*
 * Tests the generic fetchFeed, which fetches an address, checks that the body's JSON has the shape
 * a FeedRule asks for, and hands the reader's result to a completion. fetchIds records each call,
 * the ids and whether the completion ran on the shared session's delegate queue; waitFor runs the
 * Simulation until a call arrives and then drains, so a second call would show. A FeedRule pairs
 * the expected shape, what to do on a transport error and an optional LastFeedText; a body equal
 * to that text ends with nothing and is not read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "feeds/FeedJson.h"
#include "platform/foundation/JSON.h"
#include "platform/net/URLSession.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using platform::URLSession;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::FeedRule;
using vemora::FeedShape;
using vemora::LastFeedText;
using vemora::OnTransportError;

namespace {

using Ids = std::vector<std::int64_t>;

// Stands in for a record list reader: the "id" of each object that has one.
Ids readIds(const Json& feed) {
    // readList applies the lambda to each item and keeps only the non-empty results, so an object
    // without an integer id is skipped.
    return vemora::readList<std::int64_t>(feed, [](const Json& item) { return vemora::FeedObject(item).integer("id"); });
}

struct Received {
    int calls = 0;
    std::optional<Ids> ids;
    bool onSessionQueue = false;
};

// The Received is shared with the completion, so it stays alive and readable while the fetch is in
// flight and after this returns.
std::shared_ptr<Received> fetchIds(const std::string& address, const FeedRule& rule) {
    auto received = std::make_shared<Received>();
    vemora::fetchFeed<Ids>(address, rule, readIds, [received](std::optional<Ids> ids) {
        ++received->calls;
        received->ids = std::move(ids);
        // Records whether the completion ran on the session's delegate queue, which the tests
        // expect for every completion.
        received->onSessionQueue = URLSession::shared().delegateQueue().isCurrent();
    });
    return received;
}

void waitFor(Simulation& sim, const std::shared_ptr<Received>& received) {
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on with
    // its checks.
    ASSERT_TRUE(sim.waitUntil([&] { return received->calls > 0; })) << "no completion";
    // Draining after the first call lets any second completion arrive before the caller counts
    // calls.
    sim.drain();
}

// Channel-like feeds skip unchanged bodies through last and stay silent on transport errors; the
// rule holds last's address, so last must outlive every fetch that uses it.
FeedRule channelsLike(LastFeedText& last) {
    return {FeedShape::ArrayOfObjects, OnTransportError::DoNotCallBack, &last};
}

// No last text, so every body is read; a transport error still calls back with nullopt.
const FeedRule kSponsorsLike{FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, nullptr};

}  // namespace

// feedRequest keeps the URL unchanged, query included, sends no headers, and uses a 30-second
// request timeout and a 60-second resource timeout.
TEST(FeedRequest, IsAPlainGetWithThirtyAndSixtySecondTimeOuts) {
    const auto url = platform::URL::make("https://feeds.example/channels.json?v=2");
    ASSERT_TRUE(url);
    const auto request = vemora::feedRequest(*url);
    EXPECT_EQ(request.url.absoluteString(), "https://feeds.example/channels.json?v=2");
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.timeoutInterval, 30.0);
    EXPECT_EQ(request.resourceTimeout, 60.0);
    EXPECT_TRUE(request.headers.empty());
}

// With a LastFeedText, a body equal to the stored text ends with nullopt and is not read; a body
// that reads replaces the text, and a body failing parse or shape leaves it alone.
TEST(FeedFetcher, SkipsAnUnchangedBodyAndKeepsTheLastTextOnFailures) {
    Simulation sim;
    LoopbackServer server;
    struct Step {
        std::string body;
        std::optional<Ids> expected;
        std::string lastTextAfter;
    };
    const std::string one = R"([{"id":1}])";
    const std::string two = R"([{"id":2},{"name":"no id"}])";
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Trace of "a failure does not reset the last text": one reads [1] and is stored; the object
    // body fails and the text stays one; one again equals the stored text and gives nothing; two
    // differs, reads [2] and is stored.
    const Case cases[] = {
        // An empty first body equals the empty starting text.
        {"empty first body", {{"", std::nullopt, ""}}},
        {"same body twice", {{one, Ids{1}, one}, {one, std::nullopt, one}}},
        {"empty list twice", {{"[]", Ids{}, "[]"}, {"[]", std::nullopt, "[]"}}},
        {"not JSON, then a feed", {{"not json", std::nullopt, ""}, {one, Ids{1}, one}}},
        {"a failure does not reset the last text",
         {{one, Ids{1}, one}, {"{\"id\":1}", std::nullopt, one}, {one, std::nullopt, one}, {two, Ids{2}, two}}},
        {"an object at the top", {{R"({"id":1})", std::nullopt, ""}}},
        {"an array with a number in it", {{R"([{"id":1},2])", std::nullopt, ""}}},
        {"a bare JSON fragment", {{"12", std::nullopt, ""}}},
        {"a body that is not UTF-8", {{"[{\"id\":1,\"name\":\"\xff\"}]", std::nullopt, ""}}},
        {"a changed body is read again", {{one, Ids{1}, one}, {two, Ids{2}, two}, {one, Ids{1}, one}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh LastFeedText starts empty for each case, which is why an empty first body counts
        // as unchanged.
        LastFeedText last;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.body);
            server.serve("/channels.json", 200, step.body);
            const auto received = fetchIds(server.url("/channels.json"), channelsLike(last));
            waitFor(sim, received);
            // Even a skipped or failed body calls back exactly once with nullopt.
            EXPECT_EQ(received->calls, 1);
            EXPECT_EQ(received->ids, step.expected);
            EXPECT_EQ(last.text, step.lastTextAfter);
        }
    }
}

// The skip is per LastFeedText: the same body fetched into two separate texts gives [7] both
// times, and a rule without a text never skips.
TEST(FeedFetcher, EachFeedComparesWithItsOwnLastText) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/feed", 200, R"([{"id":7}])");
    LastFeedText channels;
    LastFeedText podcasts;
    for (auto* last : {&channels, &podcasts}) {
        const auto received = fetchIds(server.url("/feed"), channelsLike(*last));
        waitFor(sim, received);
        EXPECT_EQ(received->ids, Ids{7});
    }
    // A feed without a last text reads the same body every time.
    for (int i = 0; i < 2; ++i) {
        const auto received = fetchIds(server.url("/feed"), kSponsorsLike);
        waitFor(sim, received);
        EXPECT_EQ(received->ids, Ids{7});
    }
}

// The status does not decide: a valid array served with 500 is read, and a 404 HTML page fails the
// shape; neither prints, and every completion runs on the session queue.
TEST(FeedFetcher, ReadsWhateverTheStatusAndPrintsNothingForABadBody) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/valid-500", 500, R"([{"id":5}])");
    server.serve("/empty", 200, "");
    // Any other path answers 404 with an HTML page.
    LogCapture log;
    LastFeedText last;
    struct Case {
        const char* path;
        FeedRule rule;
        std::optional<Ids> expected;
    };
    const Case cases[] = {
        {"/valid-500", channelsLike(last), Ids{5}},
        {"/missing", channelsLike(last), std::nullopt},
        {"/missing", kSponsorsLike, std::nullopt},
        {"/empty", kSponsorsLike, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto received = fetchIds(server.url(c.path), c.rule);
        waitFor(sim, received);
        EXPECT_EQ(received->ids, c.expected);
        EXPECT_TRUE(received->onSessionQueue);
    }
    EXPECT_EQ(log.text(), "");
}

// With FeedShape::Object the reader gets the top-level object; an array body fails the shape
// before the reader is called.
TEST(FeedFetcher, AnObjectFeedGivesTheObjectToItsReader) {
    Simulation sim;
    LoopbackServer server;
    const FeedRule rule{FeedShape::Object, OnTransportError::DoNotCallBack, nullptr};
    struct Case {
        const char* body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"imageUrl":"https://img/1.png","items":[]})", "https://img/1.png"},
        // The reader rejects the object: the completion gets nothing.
        {R"({"items":[]})", std::nullopt},
        {R"([{"imageUrl":"https://img/1.png"}])", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/episodes", 200, c.body);
        int calls = 0;
        std::optional<std::string> got;
        vemora::fetchFeed<std::string>(
            server.url("/episodes"), rule, [](const Json& feed) { return vemora::FeedObject(feed).text("imageUrl"); },
            [&](std::optional<std::string> imageUrl) {
                ++calls;
                got = std::move(imageUrl);
            });
        ASSERT_TRUE(sim.waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(got, c.expected);
    }
}

// A space inside the path, empty text or a leading space forms no URL, so fetchFeed sends nothing
// and calls back under neither rule.
TEST(FeedFetcher, TextThatFormsNoAddressSendsNothingAndNeverCallsBack) {
    Simulation sim;
    LoopbackServer server;
    server.serve("/feed", 200, R"([{"id":1}])");
    LogCapture log;
    LastFeedText last;
    std::vector<std::shared_ptr<Received>> unanswered;
    for (const std::string& text : {server.url("/feed list.json"), std::string(), std::string(" ") + server.url("/feed")}) {
        unanswered.push_back(fetchIds(text, channelsLike(last)));
        unanswered.push_back(fetchIds(text, kSponsorsLike));
    }
    // A good request behind them on the same serial queue comes back; the others still have not.
    const auto answered = fetchIds(server.url("/feed"), kSponsorsLike);
    waitFor(sim, answered);
    for (const auto& received : unanswered) EXPECT_EQ(received->calls, 0);
    // Only the good request reached the server.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(log.text(), "");
}

// A transport error prints the frame with the query cut off, then the rule decides: DoNotCallBack
// leaves calls at 0 and the last text unchanged, while CallBackWithNothing calls once with
// nullopt.
TEST(FeedFetcher, ATransportErrorIsPrintedThenEndsAsTheRuleSays) {
    Simulation sim;
    LogCapture log;
    const std::string refused = LoopbackServer::refusedUrl("/channels.json?key=secret");
    // The address is named without its query, which may carry a key.
    const std::string address = refused.substr(0, refused.find('?'));
    const std::vector<std::string> frame = {"--- ERROR ---", "Error:  Could not connect to the server (GET " + address + ").",
                                            "Could not connect to the server (GET " + address + ").", "---"};

    // last starts as "[]" so the test can see that the error leaves it untouched.
    LastFeedText last{"[]"};
    const auto notCalled = fetchIds(refused, channelsLike(last));
    // No completion is coming, so the wait is for the four lines of the frame instead.
    ASSERT_TRUE(sim.waitUntil([&] { return log.lines().size() >= 4; }));
    sim.drain();
    EXPECT_EQ(log.lines(), frame);
    EXPECT_EQ(notCalled->calls, 0);
    EXPECT_EQ(last.text, "[]");

    // Cleared so that the second fetch's frame is compared alone.
    log.clear();
    const auto calledWithNothing = fetchIds(refused, kSponsorsLike);
    waitFor(sim, calledWithNothing);
    EXPECT_EQ(calledWithNothing->calls, 1);
    EXPECT_EQ(calledWithNothing->ids, std::nullopt);
    EXPECT_EQ(log.lines(), frame);
    EXPECT_EQ(log.text().find("secret"), std::string::npos);
}
