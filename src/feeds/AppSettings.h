#pragma once
// The broadcaster's settings feed in typed form: where the channels, podcasts and episodes feeds live, the
// live-TV status feed, the interstitial-ad unit and its timing, the terms page and its version, the location
// logging intervals, two fallback artwork images, four feature switches and the size limit of local-channel
// footprints.
//
// Only the channels and podcasts addresses are required. Every other value is missing when the feed lacks it
// or gives it with another kind; no default is put in its place, each reader decides what missing means.
//
// Also here: the three feed addresses fixed in the app (FeedEntryPoints), each the deployment's feed host
// followed by a fixed path.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/JSONFwd.h"

namespace vemora {

struct AppSettings {
    struct FeedEntryPoints {
        // "feedUrls" / "radioChannels": the channels feed.
        std::string channels;
        // "feedUrls" / "podcasts": the podcasts feed. Always present in a record: a feed without it is refused.
        std::string podcasts;
        // "feedUrls" / "podcastItems": the episodes feed's address up to its query; the podcast catalogue
        // appends "&id=<podcast id>&items=50".
        std::optional<std::string> podcastItems;

        bool operator==(const FeedEntryPoints&) const = default;
    };

    struct LiveTV {
        // "liveVideo" / "feedUrl": the live-TV status feed.
        std::optional<std::string> url;
        // "liveVideo" / "pollInterval": kept as the feed gives it; nothing reads it.
        std::optional<double> pollInterval;

        bool operator==(const LiveTV&) const = default;
    };

    struct Ads {
        // "ads" / "adUnitId": the interstitial ad unit.
        std::optional<std::string> adUnitId;
        // "ads" / "firstRequestDelay": milliseconds before the first interstitial request.
        std::optional<double> firstRequestDelay;
        // "ads" / "requestDelay": milliseconds between later interstitial requests.
        std::optional<double> requestInterval;

        bool operator==(const Ads&) const = default;
    };

    struct Disclaimer {
        // "disclaimer" / "url": the terms page.
        std::optional<std::string> url;
        // "disclaimer" / "version": the terms are shown again when it changes.
        std::optional<double> version;

        bool operator==(const Disclaimer&) const = default;
    };

    struct Location {
        // "location" / "loggingInterval" and "loggingIntervalCarmode": kept as the feed gives them; nothing
        // reads them.
        std::optional<double> logInterval;
        std::optional<double> carmodeLogInterval;

        bool operator==(const Location&) const = default;
    };

    struct DefaultImage {
        // "defaultImage" / "standard": fallback artwork while music is on air.
        std::optional<std::string> standard;
        // "defaultImage" / "wide": fallback artwork in every other case.
        std::optional<std::string> wide;

        bool operator==(const DefaultImage&) const = default;
    };

    struct FeatureToggler {
        // Top-level "enableAds", "enableVideoAds", "enableGoogleAnalytics" and "enableAwsKinesis".
        std::optional<bool> enableAds;
        std::optional<bool> enableVideoAds;
        std::optional<bool> enableGoogleAnalytics;
        std::optional<bool> enableAWSKinesis;

        bool operator==(const FeatureToggler&) const = default;
    };

    struct LocalRadioFilter {
        // Top-level "localChannelsPolygonLengthLimit": the longest footprint path a local channel may have.
        std::optional<double> geometryLengthLimit;

        bool operator==(const LocalRadioFilter&) const = default;
    };

    FeedEntryPoints feeds;
    LiveTV liveTV;
    Ads ads;
    Disclaimer disclaimer;
    Location location;
    DefaultImage defaultImage;
    FeatureToggler featureToggler;
    LocalRadioFilter localRadioFilter;

    bool operator==(const AppSettings&) const = default;

    // Reads a decoded settings feed by the feeds' reading rule (feeds/FeedJson.h). Nothing when `json` is not
    // an object, has no object "feedUrls", or that object lacks "radioChannels" or "podcasts" as text. Keys
    // not named above are ignored. Prints nothing.
    static std::optional<AppSettings> init(const platform::Json& json);
};

// The feed addresses fixed in the app.
enum class FeedEntryPoints {
    // The settings feed.
    Settings,
    // The map markers.
    MapMarkers,
    // The on-air element; the caller appends the channel id.
    CurrentOnairElement,
};

// The full address: the feed host (vemora::Configuration::feedHost(), scheme included) followed by the path
// and query of the entry point, spelled as the feed host expects them.
std::string address(FeedEntryPoints entryPoint);

// The entry point whose full address is exactly `address` (case included); nothing for any other text.
std::optional<FeedEntryPoints> feedEntryPoint(std::string_view address);

}  // namespace vemora
