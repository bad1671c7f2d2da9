/*
 * Checks that every demo feed in the source tree's feeds folder reads with nothing lost. That
 * covers element lists, on-air elements, sponsors, and podcasts with nested groups. It also
 * requires exactly one episodes file for each podcast that has episodes. feedsMatching lists the
 * folder by pattern, so an added or missing file changes the name lists the tests compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "feeds/Element.h"
#include "feeds/FeedJson.h"
#include "feeds/Podcast.h"
#include "feeds/PodcastItem.h"
#include "feeds/Sponsor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "SourcePaths.h"

using platform::Json;
using vemora::Element;
using vemora::Podcast;
using vemora::PodcastItem;
using vemora::Sponsor;

namespace {

const std::filesystem::path kFeeds = VEMORA_DEMO_FEEDS;

Json readFeed(const std::string& name) {
    std::error_code error;
    const auto text = platform::Files::readFile(kFeeds / name, error);
    EXPECT_TRUE(text) << name << ": " << error.message();
    const auto json = text ? platform::parseJson(*text) : std::nullopt;
    EXPECT_TRUE(json) << name << " is not JSON";
    // On failure a default Json is returned, so the shape assertions in each test report it.
    return json.value_or(Json());
}

// The names in the demo feeds folder that match `pattern`, sorted.
std::vector<std::string> feedsMatching(const std::string& pattern) {
    // regex_match must match the whole name, so "elements-.+\.json" does not accept a name with a
    // prefix or a different ending.
    const std::regex re(pattern);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kFeeds)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, re)) names.push_back(name);
    }
    // directory_iterator gives no fixed order, so the names are sorted before any comparison.
    std::sort(names.begin(), names.end());
    return names;
}

bool isDemoAddress(const std::string& address, const std::string& folder) {
    return address.starts_with("http://127.0.0.1:8080/" + folder + "/");
}

// Every element of the feed object is kept, with every sponsor it carries and its image on the demo server.
void expectElementReadFully(const Json& json, const Element& element) {
    EXPECT_EQ(element.title, json["title"].get<std::string>());
    // Only the count of sponsors is compared; their content is checked in SponsorsReadFully.
    if (json.contains("sponsors")) {
        ASSERT_TRUE(element.sponsors);
        EXPECT_EQ(element.sponsors->size(), json["sponsors"].size());
    }
    if (json.contains("image")) {
        ASSERT_TRUE(element.imageUrl);
        EXPECT_TRUE(isDemoAddress(*element.imageUrl, "images")) << *element.imageUrl;
    }
    if (json.contains("audio")) {
        // An "audio" key must give both an address and a duration.
        ASSERT_TRUE(element.audioUrl && element.audioDuration);
        EXPECT_TRUE(isDemoAddress(*element.audioUrl, "clips")) << *element.audioUrl;
    }
    if (json.contains("video")) {
        ASSERT_TRUE(element.videoUrl);
        EXPECT_TRUE(isDemoAddress(*element.videoUrl, "clips")) << *element.videoUrl;
    }
}

int countPodcasts(const std::vector<Podcast>& podcasts) {
    int count = 0;
    // Counts each podcast plus everything nested under it at any depth.
    for (const auto& podcast : podcasts) count += 1 + (podcast.podcasts ? countPodcasts(*podcast.podcasts) : 0);
    return count;
}

int countPodcastObjects(const Json& list) {
    int count = 0;
    // The same count taken from the JSON, so equality means no podcast object was rejected at any
    // level.
    for (const auto& object : list) count += 1 + (object.contains("podcasts") ? countPodcastObjects(object["podcasts"]) : 0);
    return count;
}

void collectPodcastsWithEpisodes(const std::vector<Podcast>& podcasts, std::vector<Podcast>& out) {
    for (const auto& podcast : podcasts) {
        // A group must have at least one member and is not collected itself. Only leaves, which
        // carry episodes, go to `out`.
        if (podcast.isGroup) {
            EXPECT_TRUE(podcast.podcasts && !podcast.podcasts->empty()) << podcast.title;
            if (podcast.podcasts) collectPodcastsWithEpisodes(*podcast.podcasts, out);
        } else {
            out.push_back(podcast);
        }
    }
}

}  // namespace

TEST(DemoFeeds, ElementListsReadFully) {
    const auto names = feedsMatching(R"(elements-.+\.json)");
    // One feed for each list kind a channel's tabs can show.
    EXPECT_EQ(names, (std::vector<std::string>{"elements-history.json", "elements-list.json", "elements-news.json",
                                               "elements-recent.json", "elements-videos.json"}));
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Json feed = readFeed(name);
        // Checked before reading, so a shape error is reported on its own.
        ASSERT_TRUE(vemora::isArrayOfObjects(feed));
        const auto elements = Element::list(feed);
        ASSERT_EQ(elements.size(), feed.size());
        EXPECT_GE(elements.size(), 3u);
        for (std::size_t i = 0; i < elements.size(); ++i) expectElementReadFully(feed[i], elements[i]);
    }
}

TEST(DemoFeeds, OnAirElementsReadFully) {
    const auto names = feedsMatching(R"(onair-element-\d+\.json)");
    EXPECT_GE(names.size(), 3u);
    // onair-element-1.json must be among them, in addition to the minimum count.
    EXPECT_NE(std::find(names.begin(), names.end(), "onair-element-1.json"), names.end());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Json feed = readFeed(name);
        ASSERT_TRUE(feed.is_object());
        const auto element = Element::init(feed);
        ASSERT_TRUE(element);
        expectElementReadFully(feed, *element);
        // On-air elements also need a subtitle, a type and an image.
        EXPECT_TRUE(element->subtitle && element->type && element->imageUrl);
    }
}

TEST(DemoFeeds, SponsorsReadFully) {
    const Json feed = readFeed("sponsors.json");
    ASSERT_TRUE(vemora::isArrayOfObjects(feed));
    const auto sponsors = Sponsor::list(feed);
    ASSERT_EQ(sponsors.size(), feed.size());
    EXPECT_FALSE(sponsors.empty());
    // A sponsor's image address is a plain string here, so it is checked directly.
    for (const auto& sponsor : sponsors) EXPECT_TRUE(isDemoAddress(sponsor.imageUrl, "images")) << sponsor.imageUrl;
}

TEST(DemoFeeds, PodcastsAndTheirEpisodesReadFully) {
    const Json feed = readFeed("podcasts.json");
    ASSERT_TRUE(vemora::isArrayOfObjects(feed));
    const auto podcasts = Podcast::list(feed);
    EXPECT_EQ(countPodcasts(podcasts), countPodcastObjects(feed));
    std::vector<Podcast> withEpisodes;
    collectPodcastsWithEpisodes(podcasts, withEpisodes);
    // A group with members, and podcasts of their own beside it.
    EXPECT_GT(withEpisodes.size(), podcasts.size());
    EXPECT_LT(withEpisodes.size(), static_cast<std::size_t>(countPodcasts(podcasts)));

    std::vector<std::string> expectedEpisodeFeeds;
    for (const auto& podcast : withEpisodes) {
        SCOPED_TRACE(podcast.title);
        ASSERT_TRUE(podcast.imageUrl);
        // For example, podcast id 7 needs "episodes-7.json".
        const std::string name = "episodes-" + std::to_string(podcast.id) + ".json";
        expectedEpisodeFeeds.push_back(name);
        const Json episodesFeed = readFeed(name);
        const auto episodes = PodcastItem::list(episodesFeed);
        ASSERT_TRUE(episodes);
        ASSERT_EQ(episodes->size(), episodesFeed["items"].size());
        // The podcast's numberOfItems must equal the episodes actually read.
        EXPECT_EQ(static_cast<std::int64_t>(episodes->size()), podcast.numberOfItems);
        EXPECT_GE(episodes->size(), 5u);
        for (const auto& episode : *episodes) {
            // Each episode must use its podcast's image address.
            EXPECT_EQ(episode.imageUrl, *podcast.imageUrl);
            EXPECT_TRUE(isDemoAddress(episode.url, "clips")) << episode.url;
            EXPECT_GT(episode.duration, 0.0);
        }
    }
    std::sort(expectedEpisodeFeeds.begin(), expectedEpisodeFeeds.end());
    // Episode files on disk and podcasts with episodes must match one to one, so no stray or
    // missing file goes unnoticed.
    EXPECT_EQ(feedsMatching(R"(episodes-\d+\.json)"), expectedEpisodeFeeds);
}
