/*
 * Turns a decoded settings feed into AppSettings, and maps the three fixed entry points to and
 * from full addresses. init rejects the feed only when "feedUrls" or its two required texts are
 * missing. Every other section is read through nested(), so a missing or non-object section leaves
 * its fields missing and never fails the read. address and feedEntryPoint both walk the one
 * entryPointPaths table, so an entry added there serves both directions.
 */
#include "feeds/AppSettings.h"

#include <array>
#include <utility>

#include "app/Configuration.h"
#include "feeds/FeedJson.h"

namespace vemora {

using platform::Json;

namespace {

// The keys of the object at `key`; no keys when it is missing or not an object.
FeedObject nested(const FeedObject& parent, std::string_view key) {
    // The one empty value used for every missing or non-object section, so reads on it find no
    // keys.
    static const Json none;
    const Json* object = parent.object(key);
    return FeedObject(object ? *object : none);
}

struct EntryPointPath {
    FeedEntryPoints entryPoint;
    const char* path;
};

// The settings path is lower case on the feed host and the other two are not; each is sent as it stands.
constexpr std::array<EntryPointPath, 3> entryPointPaths{{
    {FeedEntryPoints::Settings, "/services/appmetacontent.ashx?m=settings"},
    {FeedEntryPoints::MapMarkers, "/services/AppMetaContent.ashx?m=mapmarkers"},
    {FeedEntryPoints::CurrentOnairElement, "/services/AppMetaContent.ashx?m=onair-element&nograce=1&channelid="},
}};

}  // namespace

std::optional<AppSettings> AppSettings::init(const Json& json) {
    const FeedObject top(json);
    const Json* feedUrls = top.object("feedUrls");
    // Only this object and the two texts below can make the whole read fail.
    if (!feedUrls) return std::nullopt;
    const FeedObject feedsObject(*feedUrls);
    auto channels = feedsObject.text("radioChannels");
    if (!channels) return std::nullopt;
    auto podcasts = feedsObject.text("podcasts");
    if (!podcasts) return std::nullopt;

    AppSettings settings;
    // podcastItems may be missing and is stored as read.
    settings.feeds = {std::move(*channels), std::move(*podcasts), feedsObject.text("podcastItems")};

    const FeedObject liveVideo = nested(top, "liveVideo");
    settings.liveTV = {liveVideo.text("feedUrl"), liveVideo.real("pollInterval")};

    const FeedObject ads = nested(top, "ads");
    settings.ads = {ads.text("adUnitId"), ads.real("firstRequestDelay"), ads.real("requestDelay")};

    const FeedObject disclaimer = nested(top, "disclaimer");
    settings.disclaimer = {disclaimer.text("url"), disclaimer.real("version")};

    const FeedObject location = nested(top, "location");
    settings.location = {location.real("loggingInterval"), location.real("loggingIntervalCarmode")};

    const FeedObject defaultImage = nested(top, "defaultImage");
    settings.defaultImage = {defaultImage.text("standard"), defaultImage.text("wide")};

    // The four switches sit at the top level, not in a section.
    settings.featureToggler = {top.flag("enableAds"), top.flag("enableVideoAds"), top.flag("enableGoogleAnalytics"),
                               top.flag("enableAwsKinesis")};
    settings.localRadioFilter = {top.real("localChannelsPolygonLengthLimit")};
    return settings;
}

std::string address(FeedEntryPoints entryPoint) {
    for (const auto& [point, path] : entryPointPaths) {
        // The host comes first, then the path exactly as in the table: Settings gives
        // "<host>/services/appmetacontent.ashx?m=settings".
        if (point == entryPoint) return Configuration::feedHost() + path;
    }
    // Reached only by an enum value that has no row in the table.
    return {};
}

std::optional<FeedEntryPoints> feedEntryPoint(std::string_view address) {
    const std::string host = Configuration::feedHost();
    // Host and path must both match exactly. The on-air address with a channel id appended is
    // therefore not recognised; only the bare text ending in "channelid=" matches.
    if (!address.starts_with(host)) return std::nullopt;
    const std::string_view rest = address.substr(host.size());
    for (const auto& [point, path] : entryPointPaths) {
        if (rest == path) return point;
    }
    return std::nullopt;
}

}  // namespace vemora
