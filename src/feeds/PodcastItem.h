#pragma once
// One episode of a podcast's episodes feed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

struct PodcastItem {
    std::int64_t id = 0;
    std::string title;
    std::string description;
    // The episode's audio.
    std::string url;
    // Seconds.
    double duration = 0;
    // The feed's own text, not parsed.
    std::string publishedDate;
    // The image of the whole feed: every episode of one response carries the same one.
    std::string imageUrl;

    // One episode object with the feed's image address. "id", "title", "description", "url", "duration" and
    // "publishedDate" are all required; an episode's own "imageUrl" is not read. Nothing when the object is
    // rejected.
    static std::optional<PodcastItem> init(const platform::Json& json, const std::string& imageUrl);
    // The episodes feed object: its "items" (an array of objects) read with its text "imageUrl", rejected
    // episodes left out. Nothing (not an empty list) when either key is missing or of another kind.
    static std::optional<std::vector<PodcastItem>> list(const platform::Json& json);

    // Fetches an episodes feed (one object) by the feed request rule. The completion runs on the shared
    // session's callback queue with `list`'s result, or with nothing when the feed could not be read. After a
    // transport error (printed) it is not called at all.
    static void fetch(const std::string& url, FeedCompletion<std::vector<PodcastItem>> completion);

    bool operator==(const PodcastItem&) const = default;
};

}  // namespace vemora
