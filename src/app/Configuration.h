#pragma once
// The values that differ between builds of the app for different brands or channels, read from the main
// bundle's information dictionary, and the deployment settings kept beside them.
//
// The dictionary is taken from the main bundle once, on first use, and kept for the process; every read
// looks its key up again and converts the value by its kind. A value is missing when there is no dictionary,
// the key is absent, or the value is of another kind: text only from text, a whole number only from a number
// (a number written as text does not count), a Bool only from a Bool or a number.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vemora {

class Configuration {
public:
    Configuration() = delete;

    // "CFBundleShortVersionString"
    static std::optional<std::string> bundleShortVersionString();
    // "CFBundleVersion"
    static std::optional<std::string> bundleVersion();
    // "StreamQueryStringVariables": appended to the stream address of channels with on-air metadata.
    static std::optional<std::string> streamQueryStringVariables();
    // "ChannelId": the app's own channel. From a whole number, or a fraction holding a whole number.
    static std::optional<std::int64_t> channelId();
    // "AppId": the app's store id.
    static std::optional<std::string> appId();
    // "EnableNewsBreakNotification": from a Bool, or a number (true when it is not 0).
    static std::optional<bool> enableNewsBreakNotification();
    // "ReceiverApplicationID": the cast receiver's application id.
    static std::optional<std::string> receiverApplicationId();

    // "FeedHost": where the broadcaster's feeds are served; the local demo server when not set.
    static std::string feedHost();
    // "MapsApiKey": the key of the maps web services, a deployment setting; empty when not set.
    static std::string mapsApiKey();
    // "MapsWebServicesHost": where the maps web services (directions, distance matrix, places) are asked (scheme, host
    // and port); the services' public https host when not set.
    static std::string mapsWebServicesHost();
    // "VideoAdServer": the server the live video's pre-roll ads are requested from (scheme, host and port);
    // empty when not set.
    static std::string videoAdServer();
    // "VideoAdNetworkCode": the broadcaster's ad network code in the ad unit of those requests; empty when
    // not set.
    static std::string videoAdNetworkCode();
    // "StoreWebHost": the host of the app store's web pages (the app's store page is on it); empty when not set.
    static std::string storeWebHost();
    // "FeedbackEmail": the broadcaster's address for the listeners' feedback; empty when not set.
    static std::string feedbackEmail();

    // "MapTileURLTemplate": where the maps' tiles come from, an http or https address with {z}, {x} and {y};
    // empty when not set (the maps then show no tiles).
    static std::string mapTileURLTemplate();
    // "MapTileMaxZoom": the highest zoom the tile source has, 0 to 22; 19 when not set.
    static int mapTileMaxZoom();
    // "MapTileAttribution": the line the tile source asks maps to show in a corner; empty when not set.
    static std::string mapTileAttribution();
    // "MapLabelTileURLTemplate": where the tile source's names come from, apart from its tiles (which then carry
    // none), with {z}, {x} and {y} as the tiles'; empty when not set (the names are those the tiles carry).
    static std::string mapLabelTileURLTemplate();

    // Tests only: uses `info` in place of the main bundle's dictionary (none: no dictionary at all).
    static void setInfoDictionaryForTesting(std::optional<platform::Dictionary> info);
};

// What the value of the deployment setting `key` should have been, when `value` is not of the kind and range the
// app reads it as (for "FeedHost": text holding an http or https address; for "ScreenScale": a number from 1 to
// 4); nothing when it fits or the app reads no such key. The program makes this the main bundle's value check,
// so a setting that does not fit is named at start and its default used.
std::optional<std::string> deploymentSettingProblem(const std::string& key, const platform::Value& value);

// The program's version line: "Vemora <short version> (<build>)", with "?" for a missing part.
std::string versionLine();

}  // namespace vemora
