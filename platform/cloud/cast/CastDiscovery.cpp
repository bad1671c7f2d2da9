#include "platform/cloud/cast/CastDiscovery.h"

#include <algorithm>

namespace platform {

CastDiscovery::CastDiscovery(std::vector<CastDevice> configured) : configured_(std::move(configured)) {}

CastDiscovery::~CastDiscovery() = default;

std::vector<CastDevice> CastDiscovery::devices() const {
    auto all = configured_;
    for (const auto& device : found_) {
        const bool listed = std::any_of(all.begin(), all.end(), [&](const CastDevice& known) {
            return known.id == device.id || (known.host == device.host && known.port == device.port);
        });
        if (!listed) all.push_back(device);
    }
    return all;
}

void CastDiscovery::setFound(std::vector<CastDevice> found) {
    std::stable_sort(found.begin(), found.end(),
                     [](const CastDevice& a, const CastDevice& b) { return a.name < b.name; });
    if (found == found_) return;
    found_ = std::move(found);
    auto listeners = listeners_;
    for (auto& weak : listeners) {
        if (auto listener = weak.lock()) listener->castDevicesDidChange(*this);
    }
}

void CastDiscovery::addListener(const std::shared_ptr<CastDiscoveryListener>& listener) {
    removeListener(listener.get());
    listeners_.push_back(listener);
}

void CastDiscovery::removeListener(const CastDiscoveryListener* listener) {
    std::erase_if(listeners_, [listener](const auto& weak) {
        auto held = weak.lock();
        return !held || held.get() == listener;
    });
}

}  // namespace platform
