#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UsageReport.h"

namespace {

TEST(UsageReport, DeliveryStreamRecordsShowTheirActionChannelAndPodcast) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"action":"play_radio","channelId":1,"deviceId":"d"})", "delivery stream: play_radio channel 1"},
        {R"({"action":"play_radio","channelId":1})"
         "\n",
         "delivery stream: play_radio channel 1"},
        {R"({"action":"play_podcast","podcast":{"id":101006,"title":"x"}})", "delivery stream: play_podcast podcast 101006"},
        {R"({"action":"install"})", "delivery stream: install"},
        {R"({"action":"add_favorite","channelId":null})", "delivery stream: add_favorite"},
        // Anything else is shown as it came.
        {R"({"event":"other"})", R"(delivery stream: {"event":"other"})"},
        {"not json", "delivery stream: not json"},
    };
    for (const auto& [record, line] : cases) EXPECT_EQ(demo::deliveryStreamLine(record), line) << record;
}

TEST(UsageReport, AnalyticsHitsShowTheirKind) {
    using Hit = testing_support::AnalyticsStandIn::Hit;
    const std::vector<std::pair<Hit, std::string>> cases = {
        {{{"t", "event"}, {"ec", "stream"}, {"ea", "play-started"}}, "analytics: event stream/play-started"},
        {{{"t", "event"}, {"ec", "tab"}, {"ea", "open"}, {"el", "vemora-news"}}, "analytics: event tab/open (vemora-news)"},
        {{{"t", "timing"}, {"utc", "stream"}, {"utv", "listening"}, {"utt", "61000"}},
         "analytics: timing stream/listening 61000 ms"},
        {{{"t", "screenview"}}, "analytics: screenview"},
    };
    for (const auto& [hit, line] : cases) EXPECT_EQ(demo::analyticsLine(hit), line);
}

TEST(UsageReport, CloudWritesAndSignInsAreShownButNotReads) {
    const auto request = [](std::string method, std::string path) {
        testing_support::CloudRequest made;
        made.method = std::move(method);
        made.path = std::move(path);
        return made;
    };
    const std::vector<std::pair<testing_support::CloudRequest, std::string>> cases = {
        {request("PATCH", "/users/u1/favorites.json"), "cloud: PATCH users/u1/favorites"},
        {request("PUT", "/users/u1/settings/push.json"), "cloud: PUT users/u1/settings/push"},
        {request("POST", "/v1/accounts:signUp"), "cloud: sign-up of a new listener"},
        {request("POST", "/v1/token"), "cloud: token refresh"},
        {request("GET", "/users/u1.json"), ""},
    };
    for (const auto& [cloudRequest, line] : cases) EXPECT_EQ(demo::cloudLine(cloudRequest), line) << cloudRequest.path;
}

}  // namespace
