/*
 * Reads live-TV feed objects into LiveTV values and fetches the whole feed as a list, using the
 * shared reading rule and fetchFeed.
 */
#include "feeds/LiveTV.h"

#include <utility>

#include "feeds/FeedJson.h"

namespace vemora {

std::optional<LiveTV> LiveTV::init(const platform::Json& json) {
    const FeedObject object(json);
    const auto channelId = object.integer("channelId");
    // Because channelId goes through integer, a boolean true reads as 1 and 3.7 reads as 3.
    if (!channelId) return std::nullopt;
    // The aggregate is filled by position, so "url" lands in infoUrl and "streamUrl" in streamUrl;
    // reordering the struct's fields would swap them.
    return LiveTV{*channelId, object.flag("isLive").value_or(false), object.text("url"), object.text("streamUrl")};
}

std::vector<LiveTV> LiveTV::list(const platform::Json& json) {
    return readList<LiveTV>(json, [](const platform::Json& item) { return LiveTV::init(item); });
}

void LiveTV::fetch(const std::string& url, FeedCompletion<std::vector<LiveTV>> completion) {
    fetchFeed<std::vector<LiveTV>>(
        url, {FeedShape::ArrayOfObjects, OnTransportError::CallBackWithNothing, nullptr},
        [](const platform::Json& feed) { return LiveTV::list(feed); }, std::move(completion));
}

}  // namespace vemora
