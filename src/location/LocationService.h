#pragma once
// The location service: the listener's last location fix, kept for the screens and the usage log.
//
// The service is made on first use of shared(). Code that must not make it (the usage log, which may run on any
// thread) reads the fix through existingCurrentLocation(), which leaves the service unmade. The fix is read and
// written under a lock, from any thread.

#include <mutex>
#include <optional>

#include "platform/location/Location.h"

namespace vemora {

class LocationService {
public:
    // The app's one service, made on first use.
    static LocationService& shared();
    // The service's current location when the service exists; missing when it does not (it is not made) or has
    // no fix.
    static std::optional<platform::Location> existingCurrentLocation();

    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // The last stored fix; missing until the first one.
    std::optional<platform::Location> currentLocation() const;
    void setCurrentLocation(std::optional<platform::Location> location);

private:
    LocationService() = default;

    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
};

}  // namespace vemora
