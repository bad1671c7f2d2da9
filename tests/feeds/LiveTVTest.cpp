/*
 * Tests LiveTV's reading of one object and its fetch of a list. An entry exists only when
 * channelId is a number or a boolean, read as a whole number; isLive is a flag that defaults to
 * false, and url and streamUrl are kept only when they are text. The fetch goes through feed_probe
 * like the element fetches: a body that is not an array of objects gives nothing, rejected items
 * are dropped with order kept, and a refused connection prints the error frame and calls back with
 * nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedProbe.h"
#include "feeds/LiveTV.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::LiveTV;

namespace {

using Entries = std::vector<LiveTV>;

}  // namespace

// Each expected LiveTV lists channel id, live flag, info address and stream address, in the order
// the cases use.
TEST(LiveTVReader, NeedsANumericChannelIdAndReadsTheRestWhenOfItsKind) {
    struct Case {
        std::string json;
        std::optional<LiveTV> expected;
    };
    const Case cases[] = {
        {R"({"channelId": 5, "isLive": true, "url": "https://v.example/info", "streamUrl": "https://v.example/tv.m3u8",
             "other": 1})",
         LiveTV{5, true, "https://v.example/info", "https://v.example/tv.m3u8"}},
        {R"({"channelId": 5})", LiveTV{5, false, std::nullopt, std::nullopt}},
        // Numbers and booleans interchange; a fraction is cut toward zero.
        {R"({"channelId": 5.9, "isLive": 1})", LiveTV{5, true, std::nullopt, std::nullopt}},
        {R"({"channelId": true, "isLive": 0})", LiveTV{1, false, std::nullopt, std::nullopt}},
        {R"({"channelId": 5, "isLive": 0.5})", LiveTV{5, true, std::nullopt, std::nullopt}},
        // Values of another kind count as missing.
        {R"({"channelId": 5, "isLive": "true", "url": 7, "streamUrl": null})",
         LiveTV{5, false, std::nullopt, std::nullopt}},
        {R"({"channelId": 5, "IsLive": true, "URL": "x"})", LiveTV{5, false, std::nullopt, std::nullopt}},
        // Without a numeric channel id there is no entry, digits in text included.
        {R"({"channelId": "5", "isLive": true})", std::nullopt},
        {R"({"channelId": null, "isLive": true})", std::nullopt},
        {R"({"channelID": 5})", std::nullopt},
        {R"({"isLive": true})", std::nullopt},
        {R"({"channelId": [5]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // init gives an optional, so each case compares both acceptance and every field at once.
        EXPECT_EQ(LiveTV::init(Json::parse(c.json)), c.expected);
    }
}

// Items are neither merged nor sorted: channel 2 appears twice, and 1 stays between the two 2s, as
// in the feed.
TEST(LiveTVFetch, GivesTheEntriesInFeedOrderOrNothingByTheShapeOfTheBody) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    struct Case {
        std::string body;
        int status;
        std::optional<Entries> expected;
    };
    const Case cases[] = {
        {"[]", 200, Entries{}},
        {R"([{"channelId": 2, "isLive": true}, {"channelId": "3"}, {"channelId": 1}, {"channelId": 2}])", 200,
         Entries{{2, true, std::nullopt, std::nullopt},
                 {1, false, std::nullopt, std::nullopt},
                 {2, false, std::nullopt, std::nullopt}}},
        {R"([{"channelId": "3"}])", 200, Entries{}},
        // One item that is no object makes the whole body the wrong shape.
        {R"([{"channelId": 2}, 7])", 200, std::nullopt},
        {R"({"channelId": 2})", 200, std::nullopt},
        {"", 200, std::nullopt},
        {"<html>Ikke funnet</html>", 404, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/livetv.json", c.status, c.body);
        const auto received = feed_probe::fetchAndWait<Entries>(
            sim, [&](auto completion) { LiveTV::fetch(server.url("/livetv.json"), std::move(completion)); });
        EXPECT_EQ(received->result, c.expected);
    }
    // Neither a wrong shape nor a 404 prints anything.
    EXPECT_EQ(log.text(), "");
}

TEST(LiveTVFetch, ATransportErrorIsPrintedAndCallsBackWithNothing) {
    Simulation sim;
    LogCapture log;
    // Nothing accepts connections at this address, so the fetch ends in a transport error.
    const std::string refused = LoopbackServer::refusedUrl("/livetv.json");
    const auto received = feed_probe::fetchAndWait<Entries>(
        sim, [&](auto completion) { LiveTV::fetch(refused, std::move(completion)); });
    EXPECT_EQ(received->result, std::nullopt);
    const std::string said = "Could not connect to the server (GET " + refused + ").";
    // The frame is the marker line, "Error:" with two spaces and the message, the message again,
    // and a closing "---".
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"--- ERROR ---", "Error:  " + said, said, "---"}));
}
