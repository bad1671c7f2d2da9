// The local channels: which channels' footprints contain the listener's current fix.

#include <algorithm>
#include <cstddef>

#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/Footprint.h"
#include "location/LocationService.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/maps/Geodesy.h"

namespace vemora {

namespace {

// A channel with a footprint, its path and length made once for the whole call.
struct Candidate {
    const Channel* channel;
    std::shared_ptr<platform::MutablePath> path;
    double length;
};

}  // namespace

std::optional<std::vector<Channel>> LocationService::getLocalChannels() const {
    MAIN_THREAD_ONLY();
    const auto channels = ChannelManager::shared().channelsUngrouped();
    if (!channels) return std::nullopt;
    const auto settings = SettingsManager::shared().appSettings();
    const double limit = settings ? settings->localRadioFilter.geometryLengthLimit.value_or(0.0) : 0.0;

    std::vector<Candidate> candidates;
    for (const auto& channel : *channels) {
        if (!channel.geoFootprint) continue;
        auto path = parseFootprintPath(*channel.geoFootprint);
        const double length = platform::pathLength(*path);
        candidates.push_back({&channel, std::move(path), length});
    }
    if (candidates.empty()) return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return compareFootprintLength(a.length, b.length);
    });

    std::vector<Channel> local;
    const auto location = currentLocation();
    if (!location) return local;
    for (const auto& candidate : candidates) {
        if (!platform::containsCoordinate(*candidate.path, location->coordinate)) continue;
        // A length that is not a number is not greater than the limit: it passes.
        if (candidate.length > limit) continue;
        local.push_back(*candidate.channel);
    }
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
