/*
 * Tests how Element reads one JSON object or a list of them, and how its two fetches deliver
 * results from a local HTTP server. The reader cases build the expected Element from titled("T")
 * plus each case's edits, then compare it with Element::init on the parsed JSON. The fetch cases
 * serve a body on a LoopbackServer and go through feed_probe::fetchAndWait, which runs the
 * Simulation until the completion fires once on the session queue. A LogCapture checks that bad
 * bodies print nothing, while a refused connection prints a four-line error frame for each fetch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Element.h"
#include "feeds/FeedProbe.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::Element;
using vemora::Sponsor;

namespace {

using Elements = std::vector<Element>;

// An element with only a title, as the reader makes it from {"title": title}.
Element titled(std::string title) {
    Element element;
    element.title = std::move(title);
    // 16:9 is the ratio every reader case expects unless the type lower-cases to exactly "music",
    // so a plain titled element must carry it to compare equal.
    element.aspectRatio = "16:9";
    return element;
}

// kSponsorJson below is the JSON that the sponsor cases expect to read back as exactly this value.
const Sponsor kSponsor{"Bakeriet", "https://bakeriet.example", "https://img.example/bakeriet.png", std::nullopt};
const std::string kSponsorJson =
    R"({"name":"Bakeriet","url":"https://bakeriet.example","image":{"url":"https://img.example/bakeriet.png"}})";

}  // namespace

// Each case starts from titled("T") and applies its edits, so a case using `none` asserts that
// every other key in its JSON was skipped.
TEST(ElementReader, ReadsEachFieldByItsKeyAndKind) {
    struct Case {
        std::string json;
        // Changes to an element that holds only the title "T".
        std::function<void(Element&)> expect;
    };
    // No edits: the case's JSON must read as an element holding only the title and the default
    // ratio.
    const auto none = [](Element&) {};
    const Case cases[] = {
        {R"({"title":"T"})", none},
        {R"({"title":"T","subTitle":"Under","startTime":"14:32","url":"https://x.example/a"})",
         [](Element& e) {
             // The JSON key is "subTitle" with a capital T, while the field is subtitle; the next
             // case shows that "subtitle" in lower case is ignored.
             e.subtitle = "Under";
             e.startTime = "14:32";
             e.url = "https://x.example/a";
         }},
        // Keys match exactly, case included; other keys are ignored.
        {R"({"title":"T","subtitle":"Under","Url":"https://x.example/a","imageUrl":"https://img/1.jpg"})", none},
        // Text is never read from another kind, and null is missing.
        {R"({"title":"T","subTitle":3,"startTime":1432,"url":null,"type":null})", none},
        {R"({"title":"T","subTitle":"","startTime":""})",
         [](Element& e) {
             e.subtitle = "";
             e.startTime = "";
         }},
        // Nested addresses are read only from objects.
        {R"({"title":"T","image":{"url":"https://img/1.jpg"},"video":{"url":"https://v/1.m3u8"}})",
         [](Element& e) {
             // Image and video addresses come from the "url" key inside each nested object, not
             // from a top-level string.
             e.imageUrl = "https://img/1.jpg";
             e.videoUrl = "https://v/1.m3u8";
         }},
        {R"({"title":"T","image":"https://img/1.jpg","audio":"https://a/1.mp3","video":"https://v/1.m3u8"})", none},
        {R"({"title":"T","image":{"url":7},"audio":{"url":null},"video":{}})", none},
        {R"({"title":"T","image":[{"url":"https://img/1.jpg"}]})", none},
        // The clip's address and duration are read independently of each other.
        {R"({"title":"T","audio":{"url":"https://a/1.mp3","duration":185}})",
         [](Element& e) {
             e.audioUrl = "https://a/1.mp3";
             // The duration is read as a whole number from inside the audio object; a later case
             // shows that a top-level "duration" is never read.
             e.audioDuration = 185;
         }},
        {R"({"title":"T","audio":{"duration":185}})", [](Element& e) { e.audioDuration = 185; }},
        {R"({"title":"T","audio":{"url":"https://a/1.mp3","duration":"185"}})",
         [](Element& e) { e.audioUrl = "https://a/1.mp3"; }},
        {R"({"title":"T","duration":185,"audio":{}})", none},
        // A fraction is cut toward zero; a Bool reads as 1 or 0.
        {R"({"title":"T","audio":{"duration":95.9}})", [](Element& e) { e.audioDuration = 95; }},
        {R"({"title":"T","audio":{"duration":-1.5}})", [](Element& e) { e.audioDuration = -1; }},
        {R"({"title":"T","audio":{"duration":true}})", [](Element& e) { e.audioDuration = 1; }},
        {R"({"title":"T","audio":{"duration":false}})", [](Element& e) { e.audioDuration = 0; }},
        // An empty title is still a title.
        {R"({"title":""})", [](Element& e) { e.title = ""; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // expected is rebuilt for each case, so edits made by one case never carry into the next.
        Element expected = titled("T");
        c.expect(expected);
        // init gives an optional; comparing it with a plain Element is false whenever init
        // rejected the object, so a rejection fails the case instead of crashing.
        EXPECT_EQ(Element::init(Json::parse(c.json)), expected);
    }
}

// None of these has a string under the exact key "title", so init gives nothing; the last one
// shows that "Title" fails even when other fields are present.
TEST(ElementReader, RejectsAnObjectWithoutATextTitle) {
    for (const char* json : {R"({})", R"({"title":null})", R"({"title":12})", R"({"title":{"text":"T"}})",
                             R"({"title":["T"]})", R"({"title":true})", R"({"Title":"T","subTitle":"S"})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(Element::init(Json::parse(json)), std::nullopt);
    }
}

// The type is stored lower-cased but never trimmed, and the 1:1 ratio is chosen only when the
// lowered text equals "music" exactly: "MUSIC" becomes "music" with 1:1, while "music " keeps its
// space and stays 16:9.
TEST(ElementReader, StoresTheTypeLowerCasedAndSquaresOnlyMusic) {
    struct Case {
        const char* json;
        std::optional<std::string> type;
        const char* aspectRatio;
    };
    const Case cases[] = {
        {R"({"title":"T"})", std::nullopt, "16:9"},
        {R"({"title":"T","type":"music"})", "music", "1:1"},
        {R"({"title":"T","type":"Music"})", "music", "1:1"},
        {R"({"title":"T","type":"MUSIC"})", "music", "1:1"},
        {R"({"title":"T","type":"music "})", "music ", "16:9"},
        {R"({"title":"T","type":" Music"})", " music", "16:9"},
        {R"({"title":"T","type":"musical"})", "musical", "16:9"},
        {R"({"title":"T","type":"News"})", "news", "16:9"},
        {R"({"title":"T","type":""})", "", "16:9"},
        // Unicode lower-casing, not only ASCII.
        {R"({"title":"T","type":"ÅPEN SENDING"})", "åpen sending", "16:9"},
        {R"({"title":"T","type":7})", std::nullopt, "16:9"},
        {R"({"title":"T","type":null})", std::nullopt, "16:9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto element = Element::init(Json::parse(c.json));
        // ASSERT ends the case here, because the lines below dereference the result.
        ASSERT_TRUE(element);
        EXPECT_EQ(element->type, c.type);
        EXPECT_EQ(element->aspectRatio, c.aspectRatio);
    }
}

// sponsors stays nullopt unless its value is an array made only of objects; within such an array
// the sponsors the reader rejects are dropped, so the list can end up empty.
TEST(ElementReader, SponsorsAreAListOnlyWhenEveryItemIsAnObject) {
    struct Case {
        std::string sponsors;
        std::optional<std::vector<Sponsor>> expected;
    };
    const Case cases[] = {
        // Present but empty differs from missing.
        {"[]", std::vector<Sponsor>{}},
        {"[" + kSponsorJson + "]", std::vector<Sponsor>{kSponsor}},
        // Rejected sponsors are left out of the list.
        {"[" + kSponsorJson + R"(,{"name":"Uten logo","url":"https://x.example"}])", std::vector<Sponsor>{kSponsor}},
        {R"([{"name":"Uten logo"}])", std::vector<Sponsor>{}},
        // Anything but objects in the array makes the whole key missing.
        {"[" + kSponsorJson + R"(,"Bakeriet"])", std::nullopt},
        {"[null]", std::nullopt},
        {kSponsorJson, std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sponsors);
        // Each case puts its sponsors value into an object titled "T", so init itself always
        // succeeds and only the sponsors field varies.
        const auto element = Element::init(Json::parse(R"({"title":"T","sponsors":)" + c.sponsors + "}"));
        ASSERT_TRUE(element);
        EXPECT_EQ(element->sponsors, c.expected);
    }
    // The missing-key case sits outside the table because every table case writes a sponsors key.
    ASSERT_TRUE(Element::init(Json::parse(R"({"title":"T"})")));
    EXPECT_EQ(Element::init(Json::parse(R"({"title":"T"})"))->sponsors, std::nullopt);
}

// Element::list drops the objects init rejects and keeps the order of the rest; the "Music" item
// shows that list applies the same lower-casing and ratio as init.
TEST(ElementReader, ListLeavesOutRejectedObjectsAndKeepsTheOrder) {
    const auto list = Element::list(Json::parse(R"([
        {"title":"Første"}, {"subTitle":"uten tittel"}, {"title":"Andre","type":"Music"}, {"title":3},
        {"title":"Tredje"}
    ])"));
    Element second = titled("Andre");
    second.type = "music";
    second.aspectRatio = "1:1";
    EXPECT_EQ(list, (Elements{titled("Første"), second, titled("Tredje")}));
    // An empty array and an array whose every object is rejected both give an empty vector.
    EXPECT_EQ(Element::list(Json::array()), Elements{});
    EXPECT_EQ(Element::list(Json::parse(R"([{"name":"a"},{"title":null}])")), Elements{});
}

// fetchElements gives nullopt when the body is not a JSON array of objects, and otherwise the list
// reading, whatever the status: a 500 with a valid array still yields its elements, while a 404
// HTML page yields nothing.
TEST(ElementFetch, ListGivesTheElementsOrNothingByTheShapeOfTheBody) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    struct Case {
        std::string body;
        int status;
        std::optional<Elements> expected;
    };
    const Case cases[] = {
        {"[]", 200, Elements{}},
        {R"([{"title":"A"},{"subTitle":"uten tittel"},{"title":"B"}])", 200, Elements{titled("A"), titled("B")}},
        // Every object rejected: an empty list, not nothing.
        {R"([{"subTitle":"uten tittel"},{"title":12}])", 200, Elements{}},
        {R"([{"title":"A"},1])", 200, std::nullopt},
        {R"({"title":"A"})", 200, std::nullopt},
        {"ikke json", 200, std::nullopt},
        {"", 200, std::nullopt},
        {"<html>Ikke funnet</html>", 404, std::nullopt},
        {R"([{"title":"A"}])", 500, Elements{titled("A")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // serve replaces the body at the same path for each case, so one server is reused across
        // the loop.
        server.serve("/news.json", c.status, c.body);
        // fetchAndWait also expects exactly one call, made on the session's delegate queue.
        const auto received = feed_probe::fetchAndWait<Elements>(
            sim, [&](auto completion) { Element::fetchElements(server.url("/news.json"), std::move(completion)); });
        EXPECT_EQ(received->result, c.expected);
    }
    // None of these bodies or statuses prints anything to the log.
    EXPECT_EQ(log.text(), "");
}

// fetchElement needs a top-level object that init accepts: an array holding that same object, an
// empty array or an empty body all give nothing.
TEST(ElementFetch, OneElementIsAnObjectWithATextTitle) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    Element music = titled("Kveldssol");
    music.type = "music";
    music.aspectRatio = "1:1";
    music.subtitle = "Sigrid Aune";
    struct Case {
        std::string body;
        std::optional<Element> expected;
    };
    const Case cases[] = {
        {R"({"title":"Kveldssol","subTitle":"Sigrid Aune","type":"Music"})", music},
        {R"({"subTitle":"Sigrid Aune"})", std::nullopt},
        {R"({"title":null})", std::nullopt},
        {R"([{"title":"Kveldssol"}])", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/onair", 200, c.body);
        const auto received = feed_probe::fetchAndWait<Element>(
            sim, [&](auto completion) { Element::fetchElement(server.url("/onair"), std::move(completion)); });
        EXPECT_EQ(received->result, c.expected);
    }
    EXPECT_EQ(log.text(), "");
}

// A refused connection gives nullopt to both fetches, and each fetch prints its own four-line
// frame.
TEST(ElementFetch, ATransportErrorIsPrintedAndCallsBackWithNothing) {
    Simulation sim;
    LogCapture log;
    // Nothing accepts connections at this address, so the request ends in a transport error before
    // any HTTP response.
    const std::string refused = LoopbackServer::refusedUrl("/feed.json");
    const auto one = feed_probe::fetchAndWait<Element>(
        sim, [&](auto completion) { Element::fetchElement(refused, std::move(completion)); });
    EXPECT_EQ(one->result, std::nullopt);
    const auto list = feed_probe::fetchAndWait<Elements>(
        sim, [&](auto completion) { Element::fetchElements(refused, std::move(completion)); });
    EXPECT_EQ(list->result, std::nullopt);
    // The second line is "Error:" followed by two spaces and the message; the message names the
    // method and the full address, which has no query here.
    const std::vector<std::string> frame = {"--- ERROR ---", "Error:  Could not connect to the server (GET " + refused + ").",
                                            "Could not connect to the server (GET " + refused + ").", "---"};
    std::vector<std::string> twice = frame;
    // The two fetches run one after the other, so the expected log is the same frame twice in a
    // row.
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(log.lines(), twice);
}
