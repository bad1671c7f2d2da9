/*
 * Reads sponsor objects and sponsor feeds, and fetches a sponsor feed. `init` takes the logo
 * address from the nested "image" object's "url". `list` keeps, in order, the objects that `init`
 * accepts.
 */
#include "feeds/Sponsor.h"

#include <utility>

#include "feeds/FeedJson.h"

namespace vemora {

std::optional<Sponsor> Sponsor::init(const platform::Json& json) {
    const FeedObject object(json);
    auto name = object.text("name");
    if (!name) return std::nullopt;
    auto url = object.text("url");
    if (!url) return std::nullopt;
    const platform::Json* image = object.object("image");
    // A missing or non-object "image" rejects the sponsor before its url is looked at.
    if (!image) return std::nullopt;
    auto imageUrl = FeedObject(*image).text("url");
    if (!imageUrl) return std::nullopt;
    return Sponsor{std::move(*name), std::move(*url), std::move(*imageUrl), object.text("text")};
}

std::vector<Sponsor> Sponsor::list(const platform::Json& json) {
    return readList<Sponsor>(json, [](const platform::Json& item) { return Sponsor::init(item); });
}

void Sponsor::fetch(const std::string& url, FeedCompletion<std::vector<Sponsor>> completion) {
    // Unlike the podcast feeds, a transport error still calls back, with nothing.
    fetchFeed<std::vector<Sponsor>>(
        url, {FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, nullptr},
        [](const platform::Json& feed) { return Sponsor::list(feed); }, std::move(completion));
}

}  // namespace vemora
