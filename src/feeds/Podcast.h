#pragma once
// One podcast, or a group of podcasts, of the broadcaster's podcasts feed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

// How deep groups are read below the feed's top list. Members of a group nested deeper are not read (that group
// has no member list), so a feed that nests without end cannot exhaust the stack.
inline constexpr int kMaxPodcastGroupDepth = 32;

struct Podcast {
    std::int64_t id = 0;
    std::string title;
    bool isGroup = false;
    std::int64_t numberOfItems = 0;
    std::optional<std::string> imageUrl;
    // The members of a group, read independently of `isGroup`.
    std::optional<std::vector<Podcast>> podcasts;

    // One podcast object: only a text "title" is required; "id", "isGroup" and "numberOfItems" fall back to 0
    // and false; "podcasts" counts only as an array of objects, read as a list of its own (down to
    // kMaxPodcastGroupDepth levels). Nothing when the object is rejected.
    static std::optional<Podcast> init(const platform::Json& json);
    // The podcasts of an array of objects that `init` accepts, in order.
    static std::vector<Podcast> list(const platform::Json& json);

    // Fetches the podcasts feed (an array of podcast objects) by the feed request rule, skipping a body equal to
    // `lastFeedText` (the podcast catalogue's, held until the answer is read). The completion runs on the shared
    // session's callback queue with the list (possibly empty), or with nothing when the body is the one read last
    // time or could not be read. After a transport error (printed) it is not called at all.
    static void fetch(const std::string& url, std::shared_ptr<LastFeedText> lastFeedText,
                      FeedCompletion<std::vector<Podcast>> completion);

    bool operator==(const Podcast&) const = default;
};

}  // namespace vemora
