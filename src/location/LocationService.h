#pragma once
// The location service: the listener's last location fix, kept for the screens and the usage log.
//
// The service is made on first use of shared(), which the root screen does when it loads. Making it asks for
// when-in-use authorisation and starts location updates when the app is already authorised (or becomes so).
// Each fix becomes the current location; the first fix, and every fix while car mode shows, posts
// "prepareInterstitial" on the main queue while an ad waits for a location (AppState::adWaitsForLocation).
//
// Code that must not make the service (the usage log, which may run on any thread) reads the fix through
// existingCurrentLocation(), which leaves the service unmade. The fix is read and written under a lock, from any
// thread; the location manager and its answers live on the main thread.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/location/Location.h"
#include "platform/location/LocationManager.h"

namespace vemora {

class LocationService {
public:
    // notes::PrepareInterstitial is posted while an ad waits for a location.

    // The app's one service, made on first use over the process's location provider.
    static LocationService& shared();
    // The service's current location when the service exists; missing when it does not (it is not made) or has
    // no fix.
    static std::optional<platform::Location> existingCurrentLocation();

    // A service of its own over `manager` (tests; the app uses shared()).
    explicit LocationService(std::shared_ptr<platform::LocationManager> manager);
    ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // The last stored fix; missing until the first one.
    std::optional<platform::Location> currentLocation() const;
    void setCurrentLocation(std::optional<platform::Location> location);

    const std::shared_ptr<platform::LocationManager>& locationManager() const { return locationManager_; }

    // The manager's answers.
    void didUpdateLocations(const std::vector<platform::Location>& locations);
    void didChangeAuthorization(platform::AuthorizationStatus status);

private:
    struct Delegate;

    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<Delegate> delegate_;
    bool hadFix_ = false;
};

}  // namespace vemora
