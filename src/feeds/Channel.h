#pragma once
// The records of the channels feed: channels and channel groups with their logos, tabs and streams, read by
// the feeds' one reading rule (feeds/FeedJson.h). Records are plain values: copied freely and never changed
// after they are read. Readers reject silently; a list reader leaves rejected objects out and keeps the order
// of the rest.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/FeedFetcher.h"
#include "platform/foundation/JSONFwd.h"

namespace vemora {

// The channel's logo addresses, from the entries of its "images" list typed "LogoPrimary" and "LogoSecondary".
struct Logo {
    std::optional<std::string> primary;
    std::optional<std::string> secondary;

    // `images`: the channel's "images" list of objects, or null. Gives no logo only for null. Entries are
    // walked in order; a later entry of a type replaces what an earlier one set, also with no address.
    static std::optional<Logo> init(const platform::Json* images);

    bool operator==(const Logo&) const = default;
};

// A page the app builds for a channel.
struct Tab {
    std::string title;
    // "NowPlaying", "WebView", "List", "Videos", "Recent", "News", "History"; other texts build no page.
    std::string type;
    std::optional<std::string> url;
    // Seconds a loaded page stays fresh.
    double timeout = 0;
    // From "miniplayer": the mini player shows while this page is selected.
    bool miniPlayer = false;
    std::optional<std::string> gaEventName;
    std::optional<std::string> supportText;

    // Needs text "title" and "type".
    static std::optional<Tab> init(const platform::Json& json);
    static std::vector<Tab> list(const platform::Json& json);

    bool operator==(const Tab&) const = default;
};

// One live audio stream of a channel.
struct Stream {
    // "aac" or "mp3".
    std::string type;
    // "high", "medium" or "low".
    std::string quality;
    std::string url;

    // Needs all three keys as text.
    static std::optional<Stream> init(const platform::Json& json);
    static std::vector<Stream> list(const platform::Json& json);

    // The address of the first "aac" stream of `quality`, else of the first "mp3" stream of it; nothing else
    // (types and qualities compared exactly).
    static std::optional<std::string> select(const std::vector<Stream>& streams, const std::string& quality);
    // The stream to play for the asked quality: that quality, then "low", "medium" and "high".
    static std::optional<std::string> choose(const std::vector<Stream>& streams, const std::string& quality);

    bool operator==(const Stream&) const = default;
};

// A channel, or a group of channels (`isGroup`, with its members in `channels`).
struct Channel {
    std::int64_t id = 0;
    std::string name;
    // Hex colour text; the app's tint colour text when the feed gives none.
    std::string mainColor;
    // Absent only for a group without "images".
    std::optional<Logo> logo;
    // Points "lat lon" separated by ", ".
    std::optional<std::string> geoFootprint;
    bool adsEnabled = false;
    bool liveVideoEnabled = false;
    bool metaContentEnabled = false;
    bool isGroup = false;
    // Members, read with the same reader to any depth. An absent list differs from an empty one.
    std::optional<std::vector<Channel>> channels;
    std::optional<std::vector<Tab>> tabs;
    std::optional<std::vector<Stream>> streams;
    // The whole channel object as compact JSON text, every key included, for the cast receiver.
    std::optional<std::string> jsonStringRepresentable;

    // Rejects an object without a whole-number "id" or a text "name", and a channel that is not a group and has
    // no "images" list (an empty list is enough).
    static std::optional<Channel> init(const platform::Json& json);
    // The channels of a list of objects (the feed's top level, or a group's "channels").
    static std::vector<Channel> list(const platform::Json& json);

    // Whether the app can play the channel: it has a stream that Stream::choose() takes, whatever quality is asked
    // (every quality is tried).
    bool hasPlayableStream() const;

    // Fetches the channels feed at `url`, skipping a body equal to `lastFeedText` (the channel catalogue's, held
    // until the answer is read). The completion runs on the shared session's callback queue with the channels, or
    // with nothing for an unchanged or unreadable feed; after a transport error (printed) it is not called.
    static void fetch(const std::string& url, std::shared_ptr<LastFeedText> lastFeedText,
                      FeedCompletion<std::vector<Channel>> completion);

    bool operator==(const Channel&) const = default;
};

}  // namespace vemora
