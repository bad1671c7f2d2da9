/*
 * Reads podcast episodes and the episodes feed object, and fetches that feed. `list` takes the
 * feed's "items" array and its text "imageUrl", then hands that one address to `init` for every
 * episode, so each episode of a response carries the feed's image.
 */
#include "feeds/PodcastItem.h"

#include <utility>

#include "feeds/FeedJson.h"

namespace vemora {

std::optional<PodcastItem> PodcastItem::init(const platform::Json& json, const std::string& imageUrl) {
    const FeedObject object(json);
    auto id = object.integer("id");
    // The required keys are checked in order, and the first one that is missing or of the wrong
    // kind rejects the episode.
    if (!id) return std::nullopt;
    auto title = object.text("title");
    if (!title) return std::nullopt;
    auto description = object.text("description");
    if (!description) return std::nullopt;
    auto url = object.text("url");
    if (!url) return std::nullopt;
    auto duration = object.real("duration");
    if (!duration) return std::nullopt;
    auto publishedDate = object.text("publishedDate");
    if (!publishedDate) return std::nullopt;
    return PodcastItem{*id,       std::move(*title),         std::move(*description), std::move(*url),
                       *duration, std::move(*publishedDate), imageUrl};
}

std::optional<std::vector<PodcastItem>> PodcastItem::list(const platform::Json& json) {
    const FeedObject object(json);
    const platform::Json* items = object.objectList("items");
    // A missing key yields nothing rather than an empty list, so a caller can tell a malformed
    // feed from one with no episodes.
    if (!items) return std::nullopt;
    const auto imageUrl = object.text("imageUrl");
    if (!imageUrl) return std::nullopt;
    // `imageUrl` is captured by reference, which holds because the reader runs only during this
    // call.
    return readList<PodcastItem>(*items,
                                 [&](const platform::Json& item) { return PodcastItem::init(item, *imageUrl); });
}

void PodcastItem::fetch(const std::string& url, FeedCompletion<std::vector<PodcastItem>> completion) {
    // No last feed text is given, so a body equal to an earlier one is still read.
    fetchFeed<std::vector<PodcastItem>>(
        url, {FeedShape::Object, OnTransportError::DoNotCallBack, nullptr},
        [](const platform::Json& feed) { return PodcastItem::list(feed); }, std::move(completion));
}

}  // namespace vemora
