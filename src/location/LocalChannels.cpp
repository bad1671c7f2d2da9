// The local channels: which channels' footprints contain the listener's current fix.

#include <algorithm>

#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/Footprint.h"
#include "location/LocationService.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/maps/Geodesy.h"

namespace vemora {

namespace {

// A channel whose footprint contains the fix, with its footprint's length.
struct Covering {
    const Channel* channel;
    double length;
};

}  // namespace

// The channels are chosen first and ordered afterwards: the order of the chosen ones is the same as in the whole
// list ordered by length (a stable sort by a strict weak order), and only the footprints that contain the fix are
// measured.
std::optional<std::vector<Channel>> LocationService::getLocalChannels() const {
    MAIN_THREAD_ONLY();
    // The stored list itself, not a copy of it: a later store replaces it and never changes it.
    const auto channels = ChannelManager::shared().channelsUngroupedSnapshot();
    if (!channels) return std::nullopt;
    const auto settings = SettingsManager::shared().appSettings();
    const double limit = settings ? settings->localRadioFilter.geometryLengthLimit.value_or(0.0) : 0.0;
    const bool anyFootprint = std::any_of(channels->begin(), channels->end(),
                                          [](const Channel& channel) { return channel.geoFootprint.has_value(); });
    if (!anyFootprint) return std::nullopt;

    std::vector<Channel> local;
    const auto location = currentLocation();
    if (!location) return local;
    std::vector<Covering> covering;
    for (const auto& channel : *channels) {
        if (!channel.geoFootprint) continue;
        const auto path = parseFootprintPath(*channel.geoFootprint);
        if (!platform::containsCoordinate(*path, location->coordinate)) continue;
        const double length = platform::pathLength(*path);
        // A length that is not a number is not greater than the limit: it passes.
        if (length > limit) continue;
        covering.push_back({&channel, length});
    }
    std::stable_sort(covering.begin(), covering.end(), [](const Covering& a, const Covering& b) {
        return compareFootprintLength(a.length, b.length);
    });
    local.reserve(covering.size());
    for (const auto& found : covering) local.push_back(*found.channel);
    return local;
}

std::shared_ptr<platform::MutablePath> LocationService::getPath(const std::string& footprint) {
    return parseFootprintPath(footprint);
}

bool LocationService::isWithinArea(const platform::Path& area) const {
    const auto location = currentLocation();
    return location && platform::containsCoordinate(area, location->coordinate);
}

}  // namespace vemora
