#include "location/LocationService.h"

#include <atomic>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

namespace {

std::atomic<LocationService*>& instance() {
    static std::atomic<LocationService*> service{nullptr};
    return service;
}

}  // namespace

struct LocationService::Delegate : platform::LocationManagerDelegate {
    explicit Delegate(LocationService* service) : service(service) {}
    void locationManagerDidUpdateLocations(platform::LocationManager&,
                                           const std::vector<platform::Location>& locations) override {
        service->didUpdateLocations(locations);
    }
    void locationManagerDidChangeAuthorization(platform::LocationManager&,
                                               platform::AuthorizationStatus status) override {
        service->didChangeAuthorization(status);
    }
    LocationService* service;
};

LocationService& LocationService::shared() {
    // Made once under the language's thread-safe initialisation and never released.
    static LocationService* service = [] {
        auto* made = new LocationService(platform::LocationManager::make());
        instance().store(made);
        return made;
    }();
    return *service;
}

LocationService::LocationService(std::shared_ptr<platform::LocationManager> manager)
    : locationManager_(std::move(manager)), delegate_(std::make_shared<Delegate>(this)) {
    locationManager_->setDelegate(delegate_);
    locationManager_->requestWhenInUseAuthorization();
    if (platform::isAuthorized(locationManager_->authorizationStatus())) locationManager_->startUpdatingLocation();
}

LocationService::~LocationService() { locationManager_->stopUpdatingLocation(); }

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

void LocationService::didUpdateLocations(const std::vector<platform::Location>& locations) {
    MAIN_THREAD_ONLY();
    if (locations.empty()) return;
    setCurrentLocation(locations.back());
    const bool first = !hadFix_;
    hadFix_ = true;
    if ((first || AppState::carmodeIsActive()) && AppState::adWaitsForLocation()) {
        queuePost(kPrepareInterstitialNotification);
    }
}

void LocationService::didChangeAuthorization(platform::AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    if (platform::isAuthorized(status) && !locationManager_->isUpdatingLocation()) {
        locationManager_->startUpdatingLocation();
    }
}

}  // namespace vemora
