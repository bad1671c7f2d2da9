/*
 * Reads element feed objects into Element values and fetches them. init reads one object through
 * FeedObject, and list runs init over an array through readList, which drops rejected objects and
 * keeps feed order. The two fetch functions hand init or list as the reader to fetchFeed, with a
 * rule that answers a transport error with nothing and never skips a repeated body.
 */
#include "feeds/Element.h"

#include <utility>

#include "feeds/FeedJson.h"
#include "platform/foundation/Text.h"

namespace vemora {

namespace {

// The "url" of the object under `key`, when there is such an object.
std::optional<std::string> nestedUrl(const FeedObject& object, std::string_view key) {
    const platform::Json* nested = object.object(key);
    return nested ? FeedObject(*nested).text("url") : std::nullopt;
}

}  // namespace

std::optional<Element> Element::init(const platform::Json& json) {
    const FeedObject object(json);
    auto title = object.text("title");
    // A missing or non-text title rejects the whole object, so list leaves it out and fetchElement
    // completes with nothing.
    if (!title) return std::nullopt;

    Element element;
    element.title = std::move(*title);
    // Lower-casing first means a feed "Music" or "MUSIC" still matches the "music" test for the
    // aspect ratio below.
    if (auto type = object.text("type")) element.type = platform::lowercased(*type);
    element.subtitle = object.text("subTitle");
    element.startTime = object.text("startTime");
    // A missing type also gives "16:9", because an empty optional never equals "music".
    element.aspectRatio = element.type == "music" ? "1:1" : "16:9";
    element.url = object.text("url");
    element.imageUrl = nestedUrl(object, "image");
    // The duration is read only inside an "audio" object, so an audio object without a "url" can
    // still carry a duration.
    if (const platform::Json* audio = object.object("audio")) {
        const FeedObject audioObject(*audio);
        element.audioUrl = audioObject.text("url");
        element.audioDuration = audioObject.integer("duration");
    }
    element.videoUrl = nestedUrl(object, "video");
    // A sponsors array holding even one non-object leaves sponsors absent rather than empty.
    if (const platform::Json* sponsors = object.objectList("sponsors")) element.sponsors = Sponsor::list(*sponsors);
    return element;
}

std::vector<Element> Element::list(const platform::Json& json) {
    return readList<Element>(json, [](const platform::Json& item) { return Element::init(item); });
}

void Element::fetchElement(const std::string& url, FeedCompletion<Element> completion) {
    fetchFeed<Element>(
        url, {FeedShape::Object, OnTransportError::CallBackWithNothing, nullptr},
        [](const platform::Json& feed) { return Element::init(feed); }, std::move(completion));
}

void Element::fetchElements(const std::string& url, FeedCompletion<std::vector<Element>> completion) {
    fetchFeed<std::vector<Element>>(
        url, {FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, nullptr},
        [](const platform::Json& feed) { return Element::list(feed); }, std::move(completion));
}

}  // namespace vemora
