/*
 * Checks how podcast feeds are read and fetched. Podcast::init reads one podcast object with
 * lenient kinds and nested members down to kMaxPodcastGroupDepth, and Podcast::list keeps only
 * entries with a text title. PodcastItem::init needs all six episode keys with their kinds and
 * takes the feed's image address; PodcastItem::list needs that address and an items array of
 * objects. Through a loopback server and a simulation, Podcast::fetch skips a body equal to the
 * shared LastFeedText, PodcastItem::fetch reads every body, and a refused connection prints an
 * error frame without calling back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Element.h"
#include "feeds/FeedProbe.h"
#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"
#include "platform/foundation/JSON.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using platform::Json;
using testing_support::LogCapture;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using vemora::Podcast;
using vemora::PodcastItem;

namespace {

using Podcasts = std::vector<Podcast>;
using Episodes = std::vector<PodcastItem>;

// The base every podcast expectation starts from: a podcast holding only a title.
Podcast titled(std::string title) {
    Podcast podcast;
    podcast.title = std::move(title);
    return podcast;
}

// What a refused request to `url` prints.
std::vector<std::string> refusedFrame(const std::string& url) {
    const std::string said = "Could not connect to the server (GET " + url + ").";
    // A header line, the message after "Error:" and two spaces, the message alone, and a closing
    // line.
    return {"--- ERROR ---", "Error:  " + said, said, "---"};
}

// A complete episode object; `replace` is merged over it (a null value removes the key).
Json episode(std::int64_t id, const Json& replace = Json::object()) {
    Json json = {{"id", id},
                 {"title", "Episode " + std::to_string(id)},
                 {"description", "Om episode " + std::to_string(id)},
                 {"url", "https://clips.example/" + std::to_string(id) + ".mp3"},
                 {"duration", 1800},
                 {"publishedDate", "2026-11-28T06:00:00+01:00"}};
    // A null erases the key, so episode(2, {{"publishedDate", nullptr}}) has no date at all and
    // the reader rejects it.
    for (const auto& [key, value] : replace.items()) {
        if (value.is_null()) {
            json.erase(key);
        } else {
            json[key] = value;
        }
    }
    return json;
}

// The item the reader should make from episode(id): the same texts, the duration as 1800.0, and
// the feed's image address passed in.
PodcastItem episodeItem(std::int64_t id, const std::string& imageUrl) {
    return {id,
            "Episode " + std::to_string(id),
            "Om episode " + std::to_string(id),
            "https://clips.example/" + std::to_string(id) + ".mp3",
            1800.0,
            "2026-11-28T06:00:00+01:00",
            imageUrl};
}

// `depth` groups, each holding the next, around a last podcast without members.
Json nestedGroups(int depth) {
    // nestedGroups(2) nests two "Gruppe" objects around {"title":"Innerst"}, so depth groups and
    // the innermost podcast form a chain of depth + 1.
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"title":"Gruppe","isGroup":true,"podcasts":[)";
    text += R"({"title":"Innerst"})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return Json::parse(text);
}

}  // namespace

TEST(PodcastReader, ReadsEachFieldWithItsFallback) {
    struct Case {
        std::string json;
        // Changes to a podcast that holds only the title "P".
        std::function<void(Podcast&)> expect;
    };
    const auto none = [](Podcast&) {};
    // Text, null and a wrong-case key all leave the base podcast unchanged; true reads as id 1 and
    // 0.5 as a true isGroup.
    const Case cases[] = {
        {R"({"title":"P"})", none},
        {R"({"title":"P","id":42,"isGroup":false,"numberOfItems":8,"imageUrl":"https://img/p.jpg"})",
         [](Podcast& p) {
             p.id = 42;
             p.numberOfItems = 8;
             p.imageUrl = "https://img/p.jpg";
         }},
        // Digits in text are not a number; null is missing.
        {R"({"title":"P","id":"42","numberOfItems":"8","isGroup":"true","imageUrl":7})", none},
        {R"({"title":"P","id":null,"numberOfItems":null,"isGroup":null,"imageUrl":null})", none},
        // Numbers and Bools interchange; fractions are cut toward zero.
        {R"({"title":"P","id":42.9,"numberOfItems":12.7,"isGroup":1})",
         [](Podcast& p) {
             p.id = 42;
             p.numberOfItems = 12;
             p.isGroup = true;
         }},
        {R"({"title":"P","id":true,"numberOfItems":false,"isGroup":0.5})",
         [](Podcast& p) {
             p.id = 1;
             p.isGroup = true;
         }},
        {R"({"title":"P","isGroup":0})", none},
        {R"({"title":"P","id":-3.9})", [](Podcast& p) { p.id = -3; }},
        // Keys match exactly.
        {R"({"title":"P","ID":42,"IsGroup":true,"imageURL":"https://img/p.jpg"})", none},
        // Members are read whatever "isGroup" says, and only from an array of objects.
        {R"({"title":"P","podcasts":[]})", [](Podcast& p) { p.podcasts = Podcasts{}; }},
        {R"({"title":"P","isGroup":false,"podcasts":[{"title":"A"},{"id":2},{"title":"B","id":3}]})",
         [](Podcast& p) {
             // {"id":2} is dropped for lacking a title while A and B keep their order; the next
             // case's non-object "B" leaves no member list at all, though isGroup is still read.
             Podcast b = titled("B");
             b.id = 3;
             p.podcasts = Podcasts{titled("A"), b};
         }},
        {R"({"title":"P","isGroup":true,"podcasts":[{"title":"A"},"B"]})", [](Podcast& p) { p.isGroup = true; }},
        {R"({"title":"P","podcasts":{"title":"A"}})", none},
        {R"({"title":"P","podcasts":null})", none},
        // Members of members are read too.
        {R"({"title":"P","podcasts":[{"title":"A","podcasts":[{"title":"A1"}]}]})",
         [](Podcast& p) {
             Podcast a = titled("A");
             a.podcasts = Podcasts{titled("A1")};
             p.podcasts = Podcasts{a};
         }},
    };
    // The expectation is the base podcast with the case's changes, and whole podcasts are
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Podcast expected = titled("P");
        c.expect(expected);
        EXPECT_EQ(Podcast::init(Json::parse(c.json)), expected);
    }
}

TEST(PodcastReader, ListLeavesOutPodcastsWithoutATextTitleAndKeepsTheOrder) {
    // {"id":2} has no title, {"title":5} a number and {"title":null} a null, so only two entries
    // remain, in feed order; an empty array gives an empty list, not none.
    const auto list = Podcast::list(Json::parse(R"([
        {"title":"Første","id":1}, {"id":2}, {"title":5,"id":3}, {"title":null}, {"title":"Andre"}
    ])"));
    Podcast first = titled("Første");
    first.id = 1;
    EXPECT_EQ(list, (Podcasts{first, titled("Andre")}));
    EXPECT_EQ(Podcast::list(Json::array()), Podcasts{});
}

TEST(PodcastReader, GroupsAreReadDownToTheDepthLimitAndNoFurther) {
    // Follows the first member down, returning the chain's length and whether its last podcast has
    // a member list.
    const auto chainLength = [](const Podcast& top) {
        int length = 1;
        const Podcast* podcast = &top;
        while (podcast->podcasts && !podcast->podcasts->empty()) {
            podcast = &podcast->podcasts->front();
            ++length;
        }
        return std::pair{length, podcast->podcasts.has_value()};
    };
    constexpr int limit = vemora::kMaxPodcastGroupDepth;
    // Groups down to the limit are read whole: the innermost podcast has no member list in the feed.
    auto top = Podcast::init(nestedGroups(limit));
    ASSERT_TRUE(top);
    EXPECT_EQ(chainLength(*top), std::pair(limit + 1, false));
    // Below the limit the members are not read: the last group read has no member list.
    for (int depth : {limit + 1, 100000}) {
        SCOPED_TRACE(depth);
        top = Podcast::init(nestedGroups(depth));
        ASSERT_TRUE(top);
        // Whatever the depth, the chain stops at limit + 1 podcasts and the top one is still the
        // outer group.
        EXPECT_EQ(chainLength(*top), std::pair(limit + 1, false));
        EXPECT_EQ(top->title, "Gruppe");
    }
}

TEST(PodcastItemReader, NeedsEveryKeyOfTheEpisodeWithItsKind) {
    const std::string image = "https://img/feed.jpg";
    struct Case {
        Json json;
        std::optional<PodcastItem> expected;
    };
    // Accepted oddities: id 7.8 reads as 7, so fractionId is the plain item; a duration of 1799.5
    // stays fractional; true reads as 1.0; empty texts are kept.
    PodcastItem fractionId = episodeItem(7, image);
    PodcastItem realDuration = episodeItem(7, image);
    realDuration.duration = 1799.5;
    PodcastItem flagDuration = episodeItem(7, image);
    flagDuration.duration = 1.0;
    PodcastItem emptyTexts = episodeItem(7, image);
    emptyTexts.title = emptyTexts.description = emptyTexts.url = emptyTexts.publishedDate = "";
    // Each key needs its kind: a text id or duration, a numeric title or date, or an object url
    // rejects the whole item.
    const Case cases[] = {
        {episode(7), episodeItem(7, image)},
        // The episode's own image is not read: the feed's image is.
        {episode(7, {{"imageUrl", "https://img/own.jpg"}}), episodeItem(7, image)},
        {episode(7, {{"id", 7.8}}), fractionId},
        {episode(7, {{"duration", 1799.5}}), realDuration},
        {episode(7, {{"duration", true}}), flagDuration},
        {episode(7, {{"title", ""}, {"description", ""}, {"url", ""}, {"publishedDate", ""}}), emptyTexts},
        {episode(7, {{"id", "7"}}), std::nullopt},
        {episode(7, {{"duration", "1800"}}), std::nullopt},
        {episode(7, {{"title", 7}}), std::nullopt},
        {episode(7, {{"publishedDate", 20261128}}), std::nullopt},
        {episode(7, {{"url", Json::object({{"href", "https://clips.example/7.mp3"}})}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.dump());
        EXPECT_EQ(PodcastItem::init(c.json, image), c.expected);
    }
    // Each of the six keys, missing or null, rejects the item.
    for (const char* key : {"id", "title", "description", "url", "duration", "publishedDate"}) {
        SCOPED_TRACE(key);
        Json missing = episode(7);
        missing.erase(key);
        EXPECT_EQ(PodcastItem::init(missing, image), std::nullopt);
        Json null = episode(7);
        null[key] = nullptr;
        EXPECT_EQ(PodcastItem::init(null, image), std::nullopt);
    }
}

TEST(PodcastItemReader, TheFeedNeedsItemsAndItsImageAddress) {
    // Episode 2 has no date and is rejected, so a complete feed gives episodes 3 and 1 in feed
    // order.
    const Json items = Json::array({episode(3), episode(2, {{"publishedDate", nullptr}}), episode(1)});
    struct Case {
        const char* name;
        Json feed;
        std::optional<Episodes> expected;
    };
    // A feed whose episodes are all rejected still gives an empty list, but a missing or non-text
    // imageUrl, missing or non-array items, a non-object in items, or keys in another case give
    // none.
    const Case cases[] = {
        {"complete", {{"imageUrl", "https://img/feed.jpg"}, {"items", items}},
         Episodes{episodeItem(3, "https://img/feed.jpg"), episodeItem(1, "https://img/feed.jpg")}},
        {"no items", {{"imageUrl", "https://img/feed.jpg"}, {"items", Json::array()}}, Episodes{}},
        {"every episode rejected",
         {{"imageUrl", "https://img/feed.jpg"}, {"items", Json::array({episode(1, {{"url", nullptr}})})}}, Episodes{}},
        {"no image address", {{"items", items}}, std::nullopt},
        {"a numeric image address", {{"imageUrl", 5}, {"items", items}}, std::nullopt},
        {"a null image address", {{"imageUrl", nullptr}, {"items", items}}, std::nullopt},
        {"no items key", {{"imageUrl", "https://img/feed.jpg"}}, std::nullopt},
        {"items an object", {{"imageUrl", "https://img/feed.jpg"}, {"items", episode(1)}}, std::nullopt},
        {"items holding a number",
         {{"imageUrl", "https://img/feed.jpg"}, {"items", Json::array({episode(1), 2})}}, std::nullopt},
        {"keys in another case", {{"ImageUrl", "https://img/feed.jpg"}, {"Items", items}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PodcastItem::list(c.feed), c.expected);
    }
}

TEST(PodcastFetch, SkipsTheBodyItReadLastAndKeepsItsOwnLastText) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    // The last text is shared by every fetch: a body equal to it gives no podcasts, and only a
    // body read successfully replaces it.
    const auto lastFeedText = std::make_shared<vemora::LastFeedText>();
    const std::string one = R"([{"title":"Morgenpraten","id":200}])";
    const std::string two = R"([{"title":"Musikkquiz","id":201},{"id":202}])";
    Podcast morning = titled("Morgenpraten");
    morning.id = 200;
    Podcast quiz = titled("Musikkquiz");
    quiz.id = 201;
    struct Step {
        std::string body;
        std::optional<Podcasts> expected;
        std::string lastTextAfter;
    };
    // "[]" and then one are each read once and skipped when repeated; two gives only Musikkquiz,
    // since {"id":202} has no title, and one is read again afterwards because the stored text is
    // then two.
    const Step steps[] = {
        // An empty first body equals the empty text the app starts with.
        {"", std::nullopt, ""},
        {"[]", Podcasts{}, "[]"},
        {"[]", std::nullopt, "[]"},
        {one, Podcasts{morning}, one},
        {one, std::nullopt, one},
        // Failures leave the last text as it was.
        {"ikke json", std::nullopt, one},
        {R"({"title":"Morgenpraten"})", std::nullopt, one},
        {R"([{"title":"Morgenpraten"},1])", std::nullopt, one},
        {"[{\"title\":\"\xff\"}]", std::nullopt, one},
        {two, Podcasts{quiz}, two},
        {one, Podcasts{morning}, one},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        server.serve("/podcasts.json", 200, step.body);
        const auto received = feed_probe::fetchAndWait<Podcasts>(
            sim, [&](auto completion) { Podcast::fetch(server.url("/podcasts.json"), lastFeedText, std::move(completion)); });
        EXPECT_EQ(received->result, step.expected);
        EXPECT_EQ(lastFeedText->text, step.lastTextAfter);
    }
    // The other record feeds neither skip that body nor touch the podcasts' last text.
    server.serve("/news.json", 200, R"([{"title":"Morgenpraten","id":200}])");
    const auto news = feed_probe::fetchAndWait<std::vector<vemora::Element>>(
        sim, [&](auto completion) { vemora::Element::fetchElements(server.url("/news.json"), std::move(completion)); });
    ASSERT_TRUE(news->result);
    // The body the podcasts feed just read still gives one element through Element::fetchElements,
    // and nothing is printed for skipped or rejected bodies.
    EXPECT_EQ(news->result->size(), 1u);
    EXPECT_EQ(lastFeedText->text, one);
    EXPECT_EQ(log.text(), "");
}

TEST(EpisodesFetch, ReadsEveryBodyAndGivesNothingWithoutItemsAndImage) {
    Simulation sim;
    LoopbackServer server;
    LogCapture log;
    const Json feed = {{"imageUrl", "https://img/feed.jpg"}, {"items", Json::array({episode(2), episode(1)})}};
    const Episodes expected{episodeItem(2, "https://img/feed.jpg"), episodeItem(1, "https://img/feed.jpg")};
    struct Case {
        std::string body;
        std::optional<Episodes> expected;
    };
    // A feed without imageUrl, with items an object, wrapped in an array, empty or unparsable
    // gives none; an image with an empty items array gives an empty list.
    const Case cases[] = {
        {feed.dump(), expected},
        // The episodes feed has no unchanged-body check: the same body is read again.
        {feed.dump(), expected},
        {R"({"items":[]})", std::nullopt},
        {R"({"imageUrl":"https://img/feed.jpg","items":[]})", Episodes{}},
        {R"({"imageUrl":"https://img/feed.jpg","items":{}})", std::nullopt},
        {"[" + feed.dump() + "]", std::nullopt},
        {"", std::nullopt},
        {"ikke json", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/episodes", 200, c.body);
        const auto received = feed_probe::fetchAndWait<Episodes>(sim, [&](auto completion) {
            PodcastItem::fetch(server.url("/episodes?m=podcast-items&id=200&items=50"), std::move(completion));
        });
        EXPECT_EQ(received->result, c.expected);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(PodcastFetch, ATransportErrorIsPrintedAndNeverCallsBack) {
    Simulation sim;
    LogCapture log;
    // The last text starts as "[]" so the end shows a failed transport leaves it alone.
    const auto lastFeedText = std::make_shared<vemora::LastFeedText>(vemora::LastFeedText{"[]"});
    const std::string refused = LoopbackServer::refusedUrl("/feed.json");
    // start begins the fetch without waiting; its four printed lines are awaited before the
    // episodes fetch starts, so the two frames cannot interleave.
    const auto podcasts = feed_probe::start<Podcasts>(
        [&](auto completion) { Podcast::fetch(refused, lastFeedText, std::move(completion)); });
    ASSERT_TRUE(sim.waitUntil([&] { return log.lines().size() >= 4; }));
    const auto episodes = feed_probe::start<Episodes>(
        [&](auto completion) { PodcastItem::fetch(refused, std::move(completion)); });
    ASSERT_TRUE(sim.waitUntil([&] { return log.lines().size() >= 8; }));
    // The drain lets any late completion run before the counts are read, and both stay zero.
    sim.drain();
    EXPECT_EQ(podcasts->calls, 0);
    EXPECT_EQ(episodes->calls, 0);
    const auto once = refusedFrame(refused);
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // The log holds exactly two frames, the podcasts fetch's first and the episodes fetch's
    // second.
    EXPECT_EQ(log.lines(), twice);
    EXPECT_EQ(lastFeedText->text, "[]");
}
