#pragma once
// One item of a feed list: a row of a channel tab's news or history list, or the answer of the on-air request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "feeds/Sponsor.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

struct Element {
    std::string title;
    // Stored lower-cased ("music").
    std::optional<std::string> type;
    std::optional<std::string> subtitle;
    // The feed's own text, not parsed.
    std::optional<std::string> startTime;
    // The shape of the image: "1:1" for music, "16:9" for everything else.
    std::string aspectRatio;
    std::optional<std::string> url;
    std::optional<std::string> imageUrl;
    std::optional<std::string> audioUrl;
    // The clip's duration as the feed gives it.
    std::optional<std::int64_t> audioDuration;
    std::optional<std::string> videoUrl;
    // An empty list (every sponsor rejected, or none given) differs from a missing one.
    std::optional<std::vector<Sponsor>> sponsors;

    // One element object. Only a text "title" is required; "subTitle" (capital T), "startTime", "url" and
    // "type" are text; "image", "audio" and "video" are objects whose "url" is read, "audio" also its
    // "duration"; "sponsors" counts only as an array of objects. Nothing when the object is rejected.
    static std::optional<Element> init(const platform::Json& json);
    // The elements of an array of objects that `init` accepts, in order.
    static std::vector<Element> list(const platform::Json& json);

    // Fetch one element (a JSON object) or a list of them (an array of objects) by the feed request rule. The
    // completion runs on the shared session's callback queue with the element or the list (possibly empty),
    // or with nothing when the feed could not be read or its one element is rejected; a transport error is
    // printed and also ends with nothing.
    static void fetchElement(const std::string& url, FeedCompletion<Element> completion);
    static void fetchElements(const std::string& url, FeedCompletion<std::vector<Element>> completion);

    bool operator==(const Element&) const = default;
};

}  // namespace vemora
