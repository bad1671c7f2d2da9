/*
 * Tests EventStreamParser by feeding it server-sent event text and comparing the events it
 * returns. One test runs a table of inputs, each cut into pieces of 1, 2 and 7 bytes and also fed
 * whole, so the results must not depend on where chunks split or which line ending is used. The
 * other test checks that a parser with a 64-byte limit reports overflow and then yields nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cloud/EventStream.h"

using platform::EventStreamParser;
using platform::ServerSentEvent;

namespace {

// Feeds consecutive substrings of pieceSize bytes, with the last piece possibly shorter because
// substr clamps, and gathers the events from every feed call in order.
std::vector<ServerSentEvent> parseInPieces(const std::string& text, std::size_t pieceSize) {
    EventStreamParser parser;
    std::vector<ServerSentEvent> events;
    for (std::size_t i = 0; i < text.size(); i += pieceSize) {
        for (auto& event : parser.feed(std::string_view(text).substr(i, pieceSize))) events.push_back(event);
    }
    return events;
}

}  // namespace

TEST(EventStream, EventsWhateverTheLineEndsAndCuts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ServerSentEvent> events;
    };
    const std::string put = R"({"path":"/","data":{"a":1}})";
    const Case cases[] = {
        {"line feeds", "event: put\ndata: " + put + "\n\n", {{"put", put}}},
        {"carriage returns and line feeds", "event: put\r\ndata: " + put + "\r\n\r\n", {{"put", put}}},
        {"carriage returns", "event: put\rdata: " + put + "\r\r", {{"put", put}}},
        {"no blank after the colon", "event:keep-alive\ndata:null\n\n", {{"keep-alive", "null"}}},
        {"data lines joined", "event: put\ndata: a\ndata: b\n\n", {{"put", "a\nb"}}},
        {"comments and other fields", ": hello\nid: 4\nretry: 10\nevent: cancel\ndata: x\n\n", {{"cancel", "x"}}},
        {"no event name", "data: x\n\n", {{"message", "x"}}},
        {"no data is no event", "event: put\n\nevent: patch\ndata: {}\n\n", {{"patch", "{}"}}},
        {"an unfinished event waits", "event: put\ndata: 1\n\nevent: put\ndata: 2\n", {{"put", "1"}}},
        {"byte order mark", "\xEF\xBB\xBF" "event: put\ndata: 1\n\n", {{"put", "1"}}},
        {"several", "event: put\ndata: 1\n\nevent: keep-alive\ndata: null\n\nevent: auth_revoked\ndata: \"c\"\n\n",
         {{"put", "1"}, {"keep-alive", "null"}, {"auth_revoked", "\"c\""}}},
    };
    for (const auto& c : cases) {
        // A piece size of c.text.size() feeds the whole text in one call.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.text.size()}) {
            EXPECT_EQ(parseInPieces(c.text, piece), c.events) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(EventStream, OverlongEventOverflowsAndTakesNothingMore) {
    EventStreamParser parser(64);
    // The 58 bytes fed here stay under the 64-byte limit, and the second feed adds 48 more, which
    // pushes the pending event past it.
    EXPECT_TRUE(parser.feed("event: put\ndata: " + std::string(40, 'a') + "\n").empty());
    EXPECT_FALSE(parser.overflowed());
    EXPECT_TRUE(parser.feed("data: " + std::string(40, 'b') + "\n\n").empty());
    EXPECT_TRUE(parser.overflowed());
    // Once overflowed, even a well-formed event produces nothing.
    EXPECT_TRUE(parser.feed("event: put\ndata: 1\n\n").empty());

    // A single 100-byte line with no line ending also overflows on its own.
    EventStreamParser line(64);
    EXPECT_TRUE(line.feed(std::string(100, 'x')).empty());
    EXPECT_TRUE(line.overflowed());
}
