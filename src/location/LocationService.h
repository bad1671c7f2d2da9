#pragma once
// The location service: the listener's last location fix, kept for the screens and the usage log.
//
// The composition makes the app's service and installs it; the root screen starts it when it loads. Starting it
// asks for when-in-use authorisation and starts location updates when the app is already authorised (or becomes
// so).
// Each fix becomes the current location; the first fix, and every fix while car mode shows, posts
// "prepareInterstitial" on the main queue while an ad waits for a location (AppState::adWaitsForLocation).
//
// The usage log, which may run on any thread, also at the very end of the program, reads the fix through
// existingCurrentLocation(), which asks for no installed service. The fix is read and written under a lock, from any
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

    // The service the composition installed (see composition/AppServices.h).
    static LocationService& shared();
    static void install(std::shared_ptr<LocationService> service);
    // The app's service over the process's location provider, not started yet.
    static std::shared_ptr<LocationService> make();
    // The installed service's current location; missing when none is installed or it has no fix.
    static std::optional<platform::Location> existingCurrentLocation();

    // A service of its own over `manager`, started at once (tests; the app uses shared()).
    explicit LocationService(std::shared_ptr<platform::LocationManager> manager);
    ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // Becomes the manager's delegate, asks for when-in-use authorisation and starts the updates when authorised;
    // once, however often it is called. On the main thread.
    void start();

    // The last stored fix; missing until the first one.
    std::optional<platform::Location> currentLocation() const;
    void setCurrentLocation(std::optional<platform::Location> location);

    const std::shared_ptr<platform::LocationManager>& locationManager() const { return locationManager_; }

    // The manager's answers.
    void didUpdateLocations(const std::vector<platform::Location>& locations);
    void didChangeAuthorization(platform::AuthorizationStatus status);

private:
    struct Delegate;
    struct Unstarted {};
    LocationService(std::shared_ptr<platform::LocationManager> manager, Unstarted);

    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<Delegate> delegate_;
    bool hadFix_ = false;
    bool started_ = false;
};

}  // namespace vemora
