#pragma once
// One channel's live-TV state from the live-TV feed: whether the channel broadcasts live video now, its video
// stream and a page about the broadcast. The feed is an array of these objects, one or more per channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

struct LiveTV {
    // "channelId"
    std::int64_t channelId = 0;
    // "isLive"
    bool isLive = false;
    // "url": a web page about the broadcast.
    std::optional<std::string> infoUrl;
    // "streamUrl": the video stream.
    std::optional<std::string> streamUrl;

    // One feed object by the feeds' reading rule: "channelId" is required as a number (or a Bool); "isLive" is
    // false when missing; the two addresses are text or missing. Nothing when the object is rejected.
    static std::optional<LiveTV> init(const platform::Json& json);
    // The entries of an array of objects that `init` accepts, in feed order.
    static std::vector<LiveTV> list(const platform::Json& json);

    // Fetches the live-TV feed by the feed request rule. The completion runs on the shared session's callback
    // queue with the list (possibly empty), or with nothing when the body is no array of objects; a transport
    // error is printed and also ends with nothing.
    static void fetch(const std::string& url, FeedCompletion<std::vector<LiveTV>> completion);

    bool operator==(const LiveTV&) const = default;
};

}  // namespace vemora
