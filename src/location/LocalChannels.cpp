// The local channels: which channels' footprints contain the listener's current fix.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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

// The footprints of one stored channel list, read once. A stored list is never changed, only replaced by
// another, so its footprints' paths hold for as long as it is the stored one; a length is measured the first
// time its footprint covers a fix. Main thread only, as the choice is.
class FootprintTable {
public:
    struct Footprint {
        const Channel* channel;
        std::shared_ptr<platform::MutablePath> path;
        std::optional<double> length;
    };

    // The footprints of `channels`, read again only when another list is given.
    std::vector<Footprint>& footprintsOf(const std::shared_ptr<const std::vector<Channel>>& channels) {
        if (list_.lock() != channels) {
            footprints_.clear();
            for (const auto& channel : *channels) {
                if (channel.geoFootprint) footprints_.push_back({&channel, parseFootprintPath(*channel.geoFootprint), {}});
            }
            list_ = channels;
        }
        return footprints_;
    }

private:
    std::weak_ptr<const std::vector<Channel>> list_;
    std::vector<Footprint> footprints_;
};

FootprintTable& footprintTable() {
    static FootprintTable* table = new FootprintTable;
    return *table;
}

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
    auto& footprints = footprintTable().footprintsOf(channels);
    if (footprints.empty()) return std::nullopt;

    std::vector<Channel> local;
    const auto location = currentLocation();
    if (!location) return local;
    std::vector<Covering> covering;
    for (auto& footprint : footprints) {
        if (!platform::containsCoordinate(*footprint.path, location->coordinate)) continue;
        if (!footprint.length) footprint.length = platform::pathLength(*footprint.path);
        // A length that is not a number is not greater than the limit: it passes.
        if (*footprint.length > limit) continue;
        covering.push_back({footprint.channel, *footprint.length});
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
