/*
 * Tests the sponsor reader at three levels: init on one parsed object, list on a parsed array, and
 * fetch against a loopback server. init must reject any sponsor whose name, url or image.url is
 * missing or not text, while a text field of the wrong kind is only left out. list drops rejected
 * items and keeps the order of the rest. fetch gives nothing when the body is not an array of
 * objects or cannot be fetched, and feed_probe::fetchAndWait runs the simulation until fetch calls
 * back. Log captures show that only transport errors are printed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feeds/Sponsor.h"
#include "feeds/FeedProbe.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::Sponsor;

namespace {

using Sponsors = std::vector<Sponsor>;

// The sponsor every accepting case expects when no text is taken.
const Sponsor kBakery{"Bakeriet", "https://bakeriet.example", "https://img.example/bakeriet.png", std::nullopt};

}  // namespace

TEST(SponsorReader, NeedsNameLinkAndLogoAsTextAndTakesTheTextWhenItIsText) {
    struct Case {
        std::string json;
        std::optional<Sponsor> expected;
    };
    // The name and url, and the logo below, are joined with single changes so that each case
    // differs from the valid sponsor in only one field.
    const std::string base = R"("name":"Bakeriet","url":"https://bakeriet.example")";
    const std::string logo = R"("image":{"url":"https://img.example/bakeriet.png"})";
    const std::string sponsor = "{" + base + "," + logo;
    const Sponsor withText{kBakery.name, kBakery.url, kBakery.imageUrl, "Støttet av"};
    // Keys are matched with exact case: "Text", "Name" and "URL" count as missing.
    const Case cases[] = {
        {(sponsor + "}"), kBakery},
        {(sponsor + R"(,"text":"Støttet av"})"), withText},
        // A text of another kind only leaves the text out.
        {(sponsor + R"(,"text":12})"), kBakery},
        {(sponsor + R"(,"text":null})"), kBakery},
        {(sponsor + R"(,"Text":"Støttet av"})"), kBakery},
        // Empty texts are taken as they are.
        {R"({"name":"","url":"","image":{"url":""},"text":""})", Sponsor{"", "", "", ""}},
        // Each required value missing or of another kind rejects the sponsor.
        {(R"({"url":"https://bakeriet.example",)" + logo + "}"), std::nullopt},
        {(R"({"name":7,"url":"https://bakeriet.example",)" + logo + "}"), std::nullopt},
        {(R"({"name":null,"url":"https://bakeriet.example",)" + logo + "}"), std::nullopt},
        {(R"({"Name":"Bakeriet","url":"https://bakeriet.example",)" + logo + "}"), std::nullopt},
        {(R"({"name":"Bakeriet",)" + logo + "}"), std::nullopt},
        {(R"({"name":"Bakeriet","url":{"href":"x"},)" + logo + "}"), std::nullopt},
        {("{" + base + "}"), std::nullopt},
        {("{" + base + R"(,"image":"https://img.example/bakeriet.png"})"), std::nullopt},
        {("{" + base + R"(,"image":{}})"), std::nullopt},
        {("{" + base + R"(,"image":{"url":5}})"), std::nullopt},
        {("{" + base + R"(,"image":{"URL":"https://img.example/bakeriet.png"}})"), std::nullopt},
        {("{" + base + R"(,"image":[{"url":"https://img.example/bakeriet.png"}]})"), std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A rejected sponsor must compare equal to std::nullopt, not to a sponsor with empty
        // fields.
        EXPECT_EQ(Sponsor::init(Json::parse(c.json)), c.expected);
    }
}

TEST(SponsorReader, ListLeavesOutRejectedSponsorsAndKeepsTheOrder) {
    // B gives its image as a string rather than an object with a url, so only A and C remain, in
    // their original order.
    const auto list = Sponsor::list(Json::parse(R"([
        {"name":"A","url":"https://a.example","image":{"url":"https://img.example/a.png"}},
        {"name":"B","url":"https://b.example","image":"https://img.example/b.png"},
        {"name":"C","url":"https://c.example","image":{"url":"https://img.example/c.png"},"text":"Med"}
    ])"));
    const Sponsors expected{{"A", "https://a.example", "https://img.example/a.png", std::nullopt},
                            {"C", "https://c.example", "https://img.example/c.png", "Med"}};
    EXPECT_EQ(list, expected);
    // An empty array gives an empty list, not nothing.
    EXPECT_EQ(Sponsor::list(Json::array()), Sponsors{});
}

// Tells apart a body of the right shape that yields no sponsors from a body of the wrong shape.
TEST(SponsorFetch, GivesTheListOrNothingByTheShapeOfTheBody) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    const std::string bakery = R"({"name":"Bakeriet","url":"https://bakeriet.example",)"
                               R"("image":{"url":"https://img.example/bakeriet.png"}})";
    struct Case {
        std::string body;
        int status;
        std::optional<Sponsors> expected;
    };
    // An empty list means the body was an array of objects; nothing means the shape was wrong or
    // the fetch failed.
    const Case cases[] = {
        {"[]", 200, Sponsors{}},
        {"[" + bakery + "]", 200, Sponsors{kBakery}},
        // Rejected sponsors are left out; the list may end up empty.
        {"[" + bakery + R"(,{"name":"Uten logo","url":"https://x.example"}])", 200, Sponsors{kBakery}},
        {R"([{"name":"Uten logo"}])", 200, Sponsors{}},
        // One item that is no object makes the whole body the wrong shape.
        {"[" + bakery + ",1]", 200, std::nullopt},
        {bakery, 200, std::nullopt},
        {"", 200, std::nullopt},
        {"<html>Ikke funnet</html>", 404, std::nullopt},
        {"[" + bakery + "]", 500, Sponsors{kBakery}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/sponsors.json", c.status, c.body);
        // fetchAndWait hands the completion to this lambda and returns what it received.
        const auto received = feed_probe::fetchAndWait<Sponsors>(
            sim, [&](auto completion) { Sponsor::fetch(server.url("/sponsors.json"), std::move(completion)); });
        EXPECT_EQ(received->result, c.expected);
    }
    // No case prints, neither the 404 nor the bodies of the wrong shape.
    EXPECT_EQ(log.text(), "");
}

TEST(SponsorFetch, ATransportErrorIsPrintedAndCallsBackWithNothing) {
    Simulation sim;
    LogCapture log;
    // An address on which connections are refused, so fetch fails in transport.
    const std::string refused = LoopbackServer::refusedUrl("/sponsors.json");
    const auto received = feed_probe::fetchAndWait<Sponsors>(sim, [&](auto completion) {
        Sponsor::fetch(refused, std::move(completion));
    });
    EXPECT_EQ(received->result, std::nullopt);
    const std::string said = "Could not connect to the server (GET " + refused + ").";
    // The same four-line error frame that the settings fetch prints.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"--- ERROR ---", "Error:  " + said, said, "---"}));
}
