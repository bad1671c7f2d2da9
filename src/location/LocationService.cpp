#include "location/LocationService.h"

#include <atomic>

namespace vemora {

namespace {

std::atomic<LocationService*>& instance() {
    static std::atomic<LocationService*> service{nullptr};
    return service;
}

}  // namespace

LocationService& LocationService::shared() {
    // Made once under the language's thread-safe initialisation and never released.
    static LocationService* service = [] {
        auto* made = new LocationService;
        instance().store(made);
        return made;
    }();
    return *service;
}

std::optional<platform::Location> LocationService::existingCurrentLocation() {
    const LocationService* service = instance().load();
    if (!service) return std::nullopt;
    return service->currentLocation();
}

std::optional<platform::Location> LocationService::currentLocation() const {
    std::lock_guard lock(mutex_);
    return currentLocation_;
}

void LocationService::setCurrentLocation(std::optional<platform::Location> location) {
    std::lock_guard lock(mutex_);
    currentLocation_ = location;
}

}  // namespace vemora
