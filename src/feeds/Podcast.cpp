/*
 * Reads podcasts and podcast groups from feed JSON and fetches the podcasts feed. Podcast::init
 * and Podcast::list both start at depth 0. From there readPodcast and readPodcasts call each
 * other, and each nested "podcasts" list is read one level deeper. Once the depth reaches
 * kMaxPodcastGroupDepth, a group's members are left unread.
 */
#include "feeds/Podcast.h"

#include <utility>

#include "feeds/FeedJson.h"

namespace vemora {


namespace {

// Declared ahead because readPodcast and readPodcasts call each other.
std::vector<Podcast> readPodcasts(const platform::Json& json, int depth);

// `depth` counts the groups above the object.
std::optional<Podcast> readPodcast(const platform::Json& json, int depth) {
    const FeedObject object(json);
    auto title = object.text("title");
    // Only the title can reject the object; every other key falls back or stays missing.
    if (!title) return std::nullopt;

    Podcast podcast;
    podcast.id = object.integer("id").value_or(0);
    podcast.title = std::move(*title);
    podcast.isGroup = object.flag("isGroup").value_or(false);
    podcast.numberOfItems = object.integer("numberOfItems").value_or(0);
    podcast.imageUrl = object.text("imageUrl");
    const platform::Json* members = object.objectList("podcasts");
    // A group at depth 31 reads its members at depth 32, but a group at depth 32 keeps `podcasts`
    // missing, which ends the recursion.
    if (members && depth < kMaxPodcastGroupDepth) podcast.podcasts = readPodcasts(*members, depth + 1);
    return podcast;
}

std::vector<Podcast> readPodcasts(const platform::Json& json, int depth) {
    return readList<Podcast>(json, [depth](const platform::Json& item) { return readPodcast(item, depth); });
}

}  // namespace

std::optional<Podcast> Podcast::init(const platform::Json& json) { return readPodcast(json, 0); }

std::vector<Podcast> Podcast::list(const platform::Json& json) { return readPodcasts(json, 0); }

void Podcast::fetch(const std::string& url, std::shared_ptr<LastFeedText> lastFeedText,
                    FeedCompletion<std::vector<Podcast>> completion) {
    // The raw pointer is taken before the shared pointer moves into the reader's capture, which
    // keeps the object alive for as long as the reader lives.
    LastFeedText* last = lastFeedText.get();
    fetchFeed<std::vector<Podcast>>(
        url, {FeedShape::ArrayOfObjects, OnTransportError::DoNotCallBack, last},
        [held = std::move(lastFeedText)](const platform::Json& feed) { return Podcast::list(feed); },
        std::move(completion));
}

}  // namespace vemora
