#include "location/LocationService.h"

#include <utility>

#include "app/AppState.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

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

LocationService& LocationService::shared() { return *Installed<LocationService>::slot().get(); }

void LocationService::install(std::shared_ptr<LocationService> service) {
    Installed<LocationService>::slot().install(std::move(service));
}

std::shared_ptr<LocationService> LocationService::make() {
    return std::shared_ptr<LocationService>(new LocationService(platform::LocationManager::make(), Unstarted{}));
}

LocationService::LocationService(std::shared_ptr<platform::LocationManager> manager)
    : LocationService(std::move(manager), Unstarted{}) {
    start();
}

LocationService::LocationService(std::shared_ptr<platform::LocationManager> manager, Unstarted)
    : locationManager_(std::move(manager)), delegate_(std::make_shared<Delegate>(this)) {}

void LocationService::start() {
    if (started_) return;
    started_ = true;
    locationManager_->setDelegate(delegate_);
    locationManager_->requestWhenInUseAuthorization();
    if (platform::isAuthorized(locationManager_->authorizationStatus())) locationManager_->startUpdatingLocation();
}

LocationService::~LocationService() { locationManager_->stopUpdatingLocation(); }

std::optional<platform::Location> LocationService::existingCurrentLocation() {
    const auto service = Installed<LocationService>::slot().find();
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
        queuePost<notes::PrepareInterstitial>();
    }
}

void LocationService::didChangeAuthorization(platform::AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    if (platform::isAuthorized(status) && !locationManager_->isUpdatingLocation()) {
        locationManager_->startUpdatingLocation();
    }
}

}  // namespace vemora
