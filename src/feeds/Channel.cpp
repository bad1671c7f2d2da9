/*
 * Readers for Logo, Tab, Stream and Channel, built on FeedObject and readList, plus the choice of
 * stream to play and the channels feed fetch. Channel::init reads its logo, tabs and streams
 * through the smaller readers. It reads group members recursively through Channel::list, and keeps
 * the whole object as compact JSON. fetch hands Channel::list to fetchFeed as the parser of the
 * feed body.
 */
#include "feeds/Channel.h"

#include <utility>

#include "app/ProcessValues.h"
#include "feeds/FeedJson.h"

namespace vemora {

using platform::Json;

std::optional<Logo> Logo::init(const Json* images) {
    if (!images) return std::nullopt;
    Logo logo;
    // A non-array still counts as present and gives a logo with neither address, so the channel is
    // not rejected.
    if (!images->is_array()) return logo;
    for (const auto& entry : *images) {
        const FeedObject image(entry);
        const auto type = image.text("type");
        // Entries without a text "type" are skipped, and types other than the two logo types are
        // ignored.
        if (!type) continue;
        if (*type == "LogoPrimary") {
            // A later entry of the same type replaces the address, even with nothing when it lacks
            // a text "url".
            logo.primary = image.text("url");
        } else if (*type == "LogoSecondary") {
            logo.secondary = image.text("url");
        }
    }
    return logo;
}

std::optional<Tab> Tab::init(const Json& json) {
    const FeedObject object(json);
    auto title = object.text("title");
    auto type = object.text("type");
    if (!title || !type) return std::nullopt;
    Tab tab;
    tab.title = std::move(*title);
    tab.type = std::move(*type);
    tab.url = object.text("url");
    // A missing or non-number timeout becomes 0, and a missing miniplayer flag becomes false.
    tab.timeout = object.real("timeout").value_or(0);
    tab.miniPlayer = object.flag("miniplayer").value_or(false);
    tab.gaEventName = object.text("gaEventName");
    tab.supportText = object.text("supportText");
    return tab;
}

std::vector<Tab> Tab::list(const Json& json) { return readList<Tab>(json, Tab::init); }

std::optional<Stream> Stream::init(const Json& json) {
    const FeedObject object(json);
    auto type = object.text("type");
    auto quality = object.text("quality");
    auto url = object.text("url");
    if (!type || !quality || !url) return std::nullopt;
    return Stream{std::move(*type), std::move(*quality), std::move(*url)};
}

std::vector<Stream> Stream::list(const Json& json) { return readList<Stream>(json, Stream::init); }

std::optional<std::string> Stream::select(const std::vector<Stream>& streams, const std::string& quality) {
    // Type is the outer loop, so aac beats mp3 at the same quality: [mp3 low, aac low] asked for
    // "low" gives the aac address.
    for (const char* type : {"aac", "mp3"}) {
        for (const auto& stream : streams) {
            if (stream.type == type && stream.quality == quality) return stream.url;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Stream::choose(const std::vector<Stream>& streams, const std::string& quality) {
    // The asked quality is tried first and may be tried again later, which is harmless. Asking
    // "high" with only an mp3 medium stream tries high and low in vain, then returns the medium
    // address.
    for (const std::string& tried : {quality, std::string("low"), std::string("medium"), std::string("high")}) {
        if (auto url = select(streams, tried)) return url;
    }
    return std::nullopt;
}

// Asking "low" still falls back to medium and high, so any aac or mp3 stream of one of the three
// qualities makes the channel playable.
bool Channel::hasPlayableStream() const { return streams && Stream::choose(*streams, "low"); }

std::optional<Channel> Channel::init(const Json& json) {
    const FeedObject object(json);
    const auto id = object.integer("id");
    if (!id) return std::nullopt;
    auto name = object.text("name");
    if (!name) return std::nullopt;

    Channel channel;
    channel.id = *id;
    channel.name = std::move(*name);
    channel.logo = Logo::init(object.objectList("images"));
    channel.isGroup = object.flag("isGroup").value_or(false);
    // Groups may lack images; other channels need at least a present "images" value.
    if (!channel.isGroup && !channel.logo) return std::nullopt;

    // Members that fail the reader are dropped; an empty list still sets channels, unlike an
    // absent one.
    if (const Json* members = object.objectList("channels")) channel.channels = Channel::list(*members);
    channel.mainColor = object.text("mainColor").value_or(globalTintColorHex);
    channel.geoFootprint = object.text("geoFootprint");
    channel.adsEnabled = object.flag("adsEnabled").value_or(false);
    channel.liveVideoEnabled = object.flag("liveVideoEnabled").value_or(false);
    channel.metaContentEnabled = object.flag("metaContentEnabled").value_or(false);
    if (const Json* tabs = object.objectList("tabs")) channel.tabs = Tab::list(*tabs);
    if (const Json* streams = object.objectList("streams")) channel.streams = Stream::list(*streams);
    // The writer never fails: text that is not UTF-8 is written with replacement characters.
    channel.jsonStringRepresentable = platform::compactJson(json);
    return channel;
}

std::vector<Channel> Channel::list(const Json& json) { return readList<Channel>(json, Channel::init); }

void Channel::fetch(const std::string& url, std::shared_ptr<LastFeedText> lastFeedText,
                    FeedCompletion<std::vector<Channel>> completion) {
    // The raw pointer is taken before the move below empties lastFeedText; the parser's `held`
    // copy keeps the object alive for as long as that lambda lives.
    LastFeedText* last = lastFeedText.get();
    fetchFeed<std::vector<Channel>>(
        url, {FeedShape::ArrayOfObjects, OnTransportError::DoNotCallBack, last},
        [held = std::move(lastFeedText)](const Json& feed) { return Channel::list(feed); }, std::move(completion));
}

}  // namespace vemora
