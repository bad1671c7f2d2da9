#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "OnAir.h"
#include "feeds/Element.h"
#include "platform/foundation/JSON.h"
#include "SourcePaths.h"

using demo::OnAirItem;
using platform::Json;

namespace {

OnAirItem item(const std::string& title, int seconds) {
    OnAirItem made;
    made.title = title;
    made.seconds = seconds;
    return made;
}

TEST(OnAirSchedule, EachItemHoldsTheAirForItsOwnTimeThenTheCycleStartsAgain) {
    const demo::OnAirSchedule schedule({item("a", 30), item("b", 25), item("c", 0)});
    EXPECT_EQ(schedule.cycleSeconds(), 75);  // an item of no length counts as 20 seconds
    struct Case {
        double seconds;
        std::string title;
    };
    const std::vector<Case> cases = {{-4, "a"},   {0, "a"},   {29.9, "a"}, {30, "b"},   {54.99, "b"},
                                     {55, "c"},   {74.5, "c"}, {75, "a"},  {75 * 40 + 31, "b"}};
    for (const auto& c : cases) EXPECT_EQ(schedule.at(c.seconds).title, c.title) << c.seconds;
}

TEST(OnAirSchedule, AnEmptyListStillHasSomethingOnAir) {
    const demo::OnAirSchedule schedule({});
    EXPECT_FALSE(schedule.at(12).title.empty());
}

TEST(OnAirItems, ChangeEveryTwentyToFortySecondsAndDifferInTitleOrCopyCode) {
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& builtIn : demo::builtInItems()) {
        EXPECT_GE(builtIn.seconds, 20) << builtIn.title;
        EXPECT_LE(builtIn.seconds, 40) << builtIn.title;
        EXPECT_TRUE(seen.insert({builtIn.title, builtIn.copyCode}).second) << builtIn.title;
    }
}

// The in-band object carries what the app reads from it, with every path on the server's address.
TEST(OnAirItems, InBandObjectNamesTheItemOnTheServersAddress) {
    OnAirItem full = item("Nordavind", 30);
    full.id = 77;
    full.subtitle = "Hagen & Lie";
    full.type = "music";
    full.imagePath = "/images/onair/nordavind.jpg";
    full.pagePath = "/articles/musikk/nordavind";
    full.sponsored = true;
    full.copyCode = "VEM-77";
    full.musicId = "M-77";
    EXPECT_EQ(demo::inBandJson(full, "http://h:1"),
              (Json{{"metaContentId", 77},
                    {"title", "Nordavind"},
                    {"artist", "Hagen & Lie"},
                    {"subTitle", "Hagen & Lie"},
                    {"imageUrl", "http://h:1/images/onair/nordavind.jpg"},
                    {"url", "http://h:1/articles/musikk/nordavind"},
                    {"sponsorUrl", "http://h:1/feeds/sponsors.json"},
                    {"copyCode", "VEM-77"},
                    {"musicId", "M-77"},
                    {"type", "music"}}));
    EXPECT_EQ(demo::streamTitle(full), "Hagen & Lie - Nordavind");

    // Without artwork the app falls back to its default images, so no empty address is sent.
    OnAirItem bare = item("Nyheter", 20);
    bare.type = "news";
    bare.subtitle = "Siste nytt";
    EXPECT_EQ(demo::inBandJson(bare, "http://h:1"),
              (Json{{"metaContentId", 0}, {"title", "Nyheter"}, {"artist", "Siste nytt"}, {"subTitle", "Siste nytt"},
                    {"type", "news"}}));
    EXPECT_EQ(demo::streamTitle(bare), "Nyheter");
}

// The on-air request's answer is a list element the app's reader takes whole.
TEST(OnAirItems, OnAirAnswerReadsAsAListElementWithItsSponsors) {
    const Json sponsors = Json::parse(R"([{"name": "S", "url": "http://h:1/s", "image": {"url": "http://h:1/s.png"}}])");
    OnAirItem sponsored = item("Kveldssol", 30);
    sponsored.subtitle = "Sigrid Aune";
    sponsored.type = "music";
    sponsored.imagePath = "/images/onair/kveldssol.jpg";
    sponsored.sponsored = true;
    const auto element = vemora::Element::init(demo::elementJson(sponsored, "http://h:1", sponsors));
    ASSERT_TRUE(element);
    EXPECT_EQ(element->title, "Kveldssol");
    EXPECT_EQ(element->subtitle, "Sigrid Aune");
    EXPECT_EQ(element->type, "music");
    EXPECT_EQ(element->imageUrl, "http://h:1/images/onair/kveldssol.jpg");
    ASSERT_TRUE(element->sponsors);
    EXPECT_EQ(element->sponsors->size(), 1u);

    sponsored.sponsored = false;
    const auto plain = vemora::Element::init(demo::elementJson(sponsored, "http://h:1", sponsors));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->sponsors);
}

TEST(OnAirItems, AnElementFeedFileBecomesAnItemWithPathsOnTheServer) {
    const Json element = Json::parse(R"({"title": "Kveldssol", "subTitle": "Sigrid Aune", "type": "Music",
        "url": "http://127.0.0.1:8080/articles/musikk/kveldssol",
        "image": {"url": "http://127.0.0.1:8080/images/onair/kveldssol.jpg"},
        "sponsors": [{"name": "S"}]})");
    const auto read = demo::itemFromElement(element, demo::kFeedFilesBase);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "Kveldssol");
    EXPECT_EQ(read->subtitle, "Sigrid Aune");
    EXPECT_EQ(read->type, "music");
    EXPECT_EQ(read->pagePath, "/articles/musikk/kveldssol");
    EXPECT_EQ(read->imagePath, "/images/onair/kveldssol.jpg");
    EXPECT_TRUE(read->sponsored);

    EXPECT_FALSE(demo::itemFromElement(Json::parse(R"({"subTitle": "no title"})"), demo::kFeedFilesBase));
    EXPECT_FALSE(demo::itemFromElement(Json::parse(R"({"title": 12})"), demo::kFeedFilesBase));
}

TEST(Catalogue, AddressesInFeedsMoveToTheServersAddress) {
    struct Case {
        std::string text;
        std::string base;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"a":"http://127.0.0.1:8080/x","b":"http://127.0.0.1:8080/y"})", "http://127.0.0.1:41234",
         R"({"a":"http://127.0.0.1:41234/x","b":"http://127.0.0.1:41234/y"})"},
        {R"({"a":"http://127.0.0.1:8080/x"})", "http://127.0.0.1:8080", R"({"a":"http://127.0.0.1:8080/x"})"},
        {R"("http://127.0.0.1:8080http://127.0.0.1:8080")", "http://127.0.0.1:9",
         R"("http://127.0.0.1:9http://127.0.0.1:9")"},
        // Another port that only starts with the same digits stays.
        {R"({"a":"http://127.0.0.1:80801/x"})", "http://127.0.0.1:9", R"({"a":"http://127.0.0.1:80801/x"})"},
        {"no addresses", "http://127.0.0.1:1", "no addresses"},
    };
    for (const auto& c : cases) EXPECT_EQ(demo::onBase(c.text, c.base), c.expected) << c.text;
}

// Every stream the channels feed names is served, in the format and at the rate the feed gives.
TEST(Catalogue, EveryStreamOfTheChannelsFeedIsServed) {
    const demo::Catalogue catalogue(VEMORA_DEMO_FEEDS);
    const auto text = demo::readText(std::filesystem::path(VEMORA_DEMO_FEEDS) / "channels.json");
    ASSERT_TRUE(text);
    std::size_t named = 0;
    const std::function<void(const Json&)> visit = [&](const Json& channels) {
        for (const auto& channel : channels) {
            for (const auto& stream : channel.value("streams", Json::array())) {
                ++named;
                const std::string path = stream["url"].get<std::string>().substr(std::string(demo::kFeedFilesBase).size());
                const auto served = catalogue.stream(path);
                ASSERT_TRUE(served) << path;
                EXPECT_EQ(served->channelId, channel["id"].get<std::int64_t>()) << path;
                EXPECT_EQ(served->encoding.format,
                          stream["type"] == "aac" ? demo::AudioFormat::Aac : demo::AudioFormat::Mp3)
                    << path;
                EXPECT_EQ(served->encoding.kilobitsPerSecond, stream["bitrate"].get<int>()) << path;
            }
            if (channel.contains("channels")) visit(channel["channels"]);
        }
    };
    visit(Json::parse(*text));
    EXPECT_GE(named, 2u);
    EXPECT_EQ(catalogue.streams().size(), named);
    // The main channel's own on-air element comes first in its cycle.
    ASSERT_TRUE(catalogue.channel(1));
    EXPECT_EQ(catalogue.channel(1)->items.front().title, "Kveldssol");
    EXPECT_EQ(catalogue.channelForImage("vemora-pop-primary")->name, "Vemora Pop");
    EXPECT_EQ(catalogue.channelForImage("vemora-primary")->name, "Vemora");
    EXPECT_EQ(catalogue.channelForImage("elsewhere"), nullptr);
}

}  // namespace
