/*
 * Turns single requests seen by the delivery stream, analytics, cloud and function servers into
 * one-line usage-report text, then checks the reporter that gathers them. The formatters take one
 * request each, plus a FeedNames table that maps channel and podcast ids to names for records that
 * carry only an id. Each formatter passes free text through oneLine, so a request never spans two
 * lines or grows without bound. UsageReporter reads each server's RecentLog from where its last
 * report stopped. It writes every request at most once, and when the log dropped entries first, it
 * writes a count of the missed ones.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "UsageReport.h"
#include "support/standins/AnalyticsStandIn.h"
#include "support/standins/CloudStandIn.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/RecentLog.h"

namespace {

// Ids 1 and 3 are known channels and 101 is a known podcast; the cases below use other ids, such
// as 77 and 5, to check the fallback wording for an id with no name.
demo::FeedNames names() {
    demo::FeedNames made;
    made.channels = {{"1", "Vemora"}, {"3", "Vemora Pop"}};
    made.podcasts = {{"101", "Morgenpraten"}};
    return made;
}

// Each case pairs a raw record with its expected line; a trailing newline is dropped before
// parsing, so the second case reads the same as the first.
TEST(UsageReport, DeliveryStreamRecordsNameTheirChannelOrPodcast) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"action":"play_radio","channelId":1,"deviceId":"d"})", "delivery stream: play_radio Vemora (1)"},
        {R"({"action":"play_radio","channelId":1})"
         "\n",
         "delivery stream: play_radio Vemora (1)"},
        // The channel the record carries, with the name the app sent; of several, the last one.
        {R"({"action":"switch_radio","channels":[{"id":1,"name":"Vemora"},{"id":3,"name":"Vemora Pop"}]})",
         "delivery stream: switch_radio Vemora Pop (3)"},
        {R"({"action":"heard_element","channelId":1,"channels":[{"id":1,"name":"Vemora"}]})",
         "delivery stream: heard_element Vemora (1)"},
        {R"({"action":"play_radio","channelId":77})", "delivery stream: play_radio channel 77"},
        {R"({"action":"play_podcast","podcast":{"id":101006,"title":"Søndagsåpent"}})",
         "delivery stream: play_podcast Søndagsåpent (101006)"},
        {R"({"action":"play_podcast","podcast":{"id":101}})", "delivery stream: play_podcast Morgenpraten (101)"},
        {R"({"action":"play_podcast","podcast":{"id":5}})", "delivery stream: play_podcast podcast 5"},
        // The episode of a podcast record, and how far the listener got.
        {R"({"action":"podcast_listened","podcast":{"id":101,"item":{"id":101006,"title":"Fyr","elapsed":31000}}})",
         "delivery stream: podcast_listened Morgenpraten (101), episode Fyr (101006), elapsed 31000 ms"},
        {R"({"action":"play_podcast","podcast":{"id":101,"item":{"id":7}}})",
         "delivery stream: play_podcast Morgenpraten (101), episode 7"},
        {R"({"action":"install"})", "delivery stream: install"},
        // Where the listener was, and in which mode.
        {R"({"action":"location","mode":"location_service","location":{"latitude":59.9062618,"longitude":10.7}})",
         "delivery stream: location (location_service) at 59.90626,10.70000"},
        {R"({"action":"location","location":{"latitude":"59.9","longitude":10.7}})", "delivery stream: location"},
        {R"({"action":"add_favorite","channelId":null})", "delivery stream: add_favorite"},
        // A name cannot break the line.
        {R"({"action":"play_radio","channels":[{"id":9,"name":"Two\nlines"}]})",
         "delivery stream: play_radio Two lines (9)"},
        // Anything else is shown as it came, on one line.
        {R"({"event":"other"})", R"(delivery stream: {"event":"other"})"},
        {"not json", "delivery stream: not json"},
        {"not\njson", "delivery stream: not json"},
    };
    // names() is built anew for each case, so no case can change the table another case sees.
    for (const auto& [record, line] : cases) EXPECT_EQ(demo::deliveryStreamLine(record, names()), line) << record;
}

// The expected lines show the order of parts: type, category/action, a channel named from ev when
// names() knows that id, then the label in quotes, except for stream events, where the label is
// the channel name itself.
TEST(UsageReport, AnalyticsHitsShowTheirKindAndChannel) {
    using Hit = testing_support::AnalyticsStandIn::Hit;
    const std::vector<std::pair<Hit, std::string>> cases = {
        {{{"t", "event"}, {"ec", "stream"}, {"ea", "play-started"}}, "analytics: event stream/play-started"},
        // The app's stream events carry the channel's name as label and its id as number.
        {{{"t", "event"}, {"ec", "stream"}, {"ea", "play"}, {"el", "Vemora"}, {"ev", "1"}},
         "analytics: event stream/play Vemora (1)"},
        {{{"t", "event"}, {"ec", "tab"}, {"ea", "selected"}, {"el", "vemora-news"}, {"ev", "3"}},
         "analytics: event tab/selected Vemora Pop (3) \"vemora-news\""},
        {{{"t", "event"}, {"ec", "tab"}, {"ea", "open"}, {"el", "vemora-news"}}, "analytics: event tab/open \"vemora-news\""},
        {{{"t", "event"}, {"ec", "x"}, {"ea", "y"}, {"ev", "42"}}, "analytics: event x/y value 42"},
        {{{"t", "event"}, {"ec", "x"}, {"ea", "y"}, {"el", "a\r\nb"}}, "analytics: event x/y \"a  b\""},
        {{{"t", "timing"}, {"utc", "stream"}, {"utv", "listening"}, {"utt", "61000"}},
         "analytics: timing stream/listening 61000 ms"},
        {{{"t", "screenview"}}, "analytics: screenview"},
    };
    // A hit with only "t" set, like the screenview case, gives just the hit type.
    for (const auto& [hit, line] : cases) EXPECT_EQ(demo::analyticsLine(hit, names()), line);
}

// A text over the limit keeps limit minus three bytes and ends in "..."; for "abcdefghijk" at 10
// that is the seven bytes "abcdefg" plus the dots.
TEST(UsageReport, LongTextsAreCutWithoutSplittingALetter) {
    EXPECT_EQ(demo::oneLine("kort", 10), "kort");
    EXPECT_EQ(demo::oneLine("abcdefghijk", 10), "abcdefg...");
    // "ø" takes two bytes; a cut inside it moves back before it.
    EXPECT_EQ(demo::oneLine("abcdefø123", 9), "abcdef...");
    // With no limit given, a 5000-byte text comes back exactly 400 bytes long, dots included.
    EXPECT_EQ(demo::oneLine(std::string(5000, 'x')).size(), 400u);
}

// A cloud line drops the leading slash and the .json suffix from the path; an empty expected line
// means the request gives no line at all, as with the GET read.
TEST(UsageReport, CloudWritesAndSignInsAreShownButNotReads) {
    // Builds a CloudRequest from method, path and an optional body, so each case below fits on one
    // line.
    const auto request = [](std::string method, std::string path, std::string body = {}) {
        testing_support::CloudRequest made;
        made.method = std::move(method);
        made.path = std::move(path);
        made.body = std::move(body);
        return made;
    };
    // The users/u1 PATCH shows its JSON body compacted, with the newline and the spaces removed;
    // the favorites PATCH has no body, so only the path is shown.
    const std::vector<std::pair<testing_support::CloudRequest, std::string>> cases = {
        {request("PATCH", "/users/u1/favorites.json"), "cloud: PATCH users/u1/favorites"},
        {request("PATCH", "/users/u1.json", "{\"channels\": \"1,2,5\",\n \"podcasts\": \"\"}"),
         "cloud: PATCH users/u1 {\"channels\":\"1,2,5\",\"podcasts\":\"\"}"},
        {request("PUT", "/users/u1/settings/push.json"), "cloud: PUT users/u1/settings/push"},
        {request("POST", "/v1/accounts:signUp"), "cloud: sign-up of a new listener"},
        {request("POST", "/v1/token"), "cloud: token refresh"},
        {request("GET", "/users/u1.json"), ""},
    };
    // The path is streamed on failure because several cases share a method, so the path alone
    // identifies the case.
    for (const auto& [cloudRequest, line] : cases) EXPECT_EQ(demo::cloudLine(cloudRequest), line) << cloudRequest.path;
}

// A long-running stand-in keeps only its newest entries; a reader asking from a number on gets what is still
// kept and the count of what it missed.
TEST(UsageReport, AStandInsLogKeepsItsNewestEntriesAndCountsWhatAReaderMissed) {
    // The log numbers every entry added since it was built, so indices keep counting after older
    // entries are dropped.
    testing_support::RecentLog<int> log;
    for (int i = 0; i < 5; ++i) log.add(i);
    // keepAtMost(3) drops entries 0 and 1 at once; adding 5 then leaves entries 3, 4 and 5 kept
    // and a total of 6.
    log.keepAtMost(3);
    log.add(5);
    EXPECT_EQ(log.kept(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(log.total(), 6u);
    struct Case {
        std::size_t from;
        std::vector<int> entries;
        std::size_t missed;
    };
    // Asking from 0 misses entries 0, 1 and 2, so missed is 3; from 2 only entry 2 is gone, so
    // missed is 1; from 6 or beyond there is nothing yet, and nothing counts as missed.
    const std::vector<Case> cases = {{0, {3, 4, 5}, 3}, {2, {3, 4, 5}, 1}, {3, {3, 4, 5}, 0}, {5, {5}, 0}, {6, {}, 0},
                                     {9, {}, 0}};
    for (const auto& [from, entries, missed] : cases) {
        const auto since = log.since(from);
        EXPECT_EQ(since.entries, entries) << from;
        EXPECT_EQ(since.missed, missed) << from;
        // next is the total, 6, in every case, so a reader that passes it back next time resumes
        // just after the newest entry.
        EXPECT_EQ(since.next, 6u) << from;
    }
}

// The demo's stand-ins keep a bounded window; the report writes each request once, and says how many it never
// saw when more came between two reports than the window holds.
TEST(UsageReport, TheReportWritesEachRequestOnceFromABoundedWindow) {
    testing_support::CloudStandIn cloud;
    testing_support::DeliveryStreamStandIn deliveryStream;
    testing_support::AnalyticsStandIn analytics;
    testing_support::FunctionStandIn functions;
    // Only the cloud log is bounded here, so of five sign-ups only the last three are kept before
    // the first report.
    cloud.keepAtMost(3);
    httplib::Client client("127.0.0.1", cloud.port());
    const auto signUps = [&](int count) {
        // ASSERT inside the lambda only ends the lambda on failure, not the test; the size check
        // after it catches a sign-up that did not arrive.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(client.Post("/v1/accounts:signUp", "{}", "application/json"));
    };
    signUps(5);
    EXPECT_EQ(cloud.requests().size(), 3u);

    std::mutex mutex;
    std::vector<std::string> lines;
    // The output callback takes the lock, so the test can read lines without racing whatever
    // thread calls it.
    demo::UsageReporter reporter(deliveryStream, analytics, cloud, functions, names(), [&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    // The first report finds two of the five sign-ups already dropped, so it writes the missed
    // count before the three kept sign-ups.
    reporter.report();
    signUps(2);
    // The second report starts from where the first stopped and writes only the two new sign-ups,
    // so no sign-up line appears twice.
    reporter.report();
    std::lock_guard lock(mutex);
    const std::string signUp = "cloud: sign-up of a new listener";
    EXPECT_EQ(lines, (std::vector<std::string>{"2 cloud requests arrived too fast to be shown", signUp, signUp,
                                               signUp, signUp, signUp}));
}

}  // namespace
