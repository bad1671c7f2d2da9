#include "location/LocationService.h"

#include <utility>

#include "app/AppState.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Device.h"
#include "telemetry/AmazonLogManager.h"

namespace vemora {

using platform::AuthorizationStatus;
using platform::DispatchQueue;

struct LocationService::Delegate : platform::LocationManagerDelegate {
    explicit Delegate(LocationService* service) : service(service) {}
    void locationManagerDidUpdateLocations(platform::LocationManager&,
                                           const std::vector<platform::Location>& locations) override {
        service->didUpdateLocations(locations);
    }
    void locationManagerDidUpdateHeading(platform::LocationManager&, const platform::Heading& heading) override {
        service->didUpdateHeading(heading);
    }
    void locationManagerDidChangeAuthorization(platform::LocationManager&, AuthorizationStatus status) override {
        service->didChangeAuthorization(status);
    }
    void locationManagerDidFailWithError(platform::LocationManager&, const platform::Error& error) override {
        service->didFail(error);
    }
    LocationService* service;
};

LocationService& LocationService::shared() { return *Installed<LocationService>::slot().get(); }

void LocationService::install(std::shared_ptr<LocationService> service) {
    Installed<LocationService>::slot().install(std::move(service));
}

std::shared_ptr<LocationService> LocationService::make(std::shared_ptr<platform::LocationManager> manager) {
    return std::shared_ptr<LocationService>(new LocationService(std::move(manager)));
}

LocationService::LocationService(std::shared_ptr<platform::LocationManager> manager)
    : locationManager_(std::move(manager)), delegate_(std::make_shared<Delegate>(this)) {}

LocationService::~LocationService() { locationManager_->stopUpdatingLocation(); }

void LocationService::start() {
    MAIN_THREAD_ONLY();
    if (started_) return;
    started_ = true;
    locationManager_->setDelegate(delegate_);
    locationManager_->setDesiredAccuracy(platform::kLocationAccuracyBestForNavigation);
    locationManager_->setDistanceFilter(platform::kDistanceFilterNone);
    locationManager_->requestWhenInUseAuthorization();
    setHeadingOrientation();
    // Heading updates run whatever the authorisation, and the service never stops them.
    if (locationManager_->headingAvailable()) locationManager_->startUpdatingHeading();
    if (isAuthorized()) locationManager_->startUpdatingLocation();
}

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

bool LocationService::isAuthorized() const {
    return locationManager_->authorizationStatus() == AuthorizationStatus::AuthorizedWhenInUse;
}

void LocationService::startUpdatingLocation() {
    MAIN_THREAD_ONLY();
    if (isAuthorized()) locationManager_->startUpdatingLocation();
}

void LocationService::stopUpdatingLocation() {
    MAIN_THREAD_ONLY();
    if (!AppState::carmodeIsActive()) locationManager_->stopUpdatingLocation();
    DispatchQueue::main().asyncAfter(kClearingDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->clear();
    });
}

void LocationService::clear() {
    MAIN_THREAD_ONLY();
    setCurrentLocation(std::nullopt);
    locationHasChanged_ = false;
}

void LocationService::setHeadingFilter(double degrees) { locationManager_->setHeadingFilter(degrees); }

void LocationService::setHeadingOrientation() {
    // The two enumerations share their numbering.
    locationManager_->setHeadingOrientation(
        static_cast<platform::HeadingOrientation>(static_cast<int>(platform::Device::orientation())));
}

void LocationService::didUpdateLocations(const std::vector<platform::Location>& locations) {
    MAIN_THREAD_ONLY();
    if (locations.empty()) return;
    const platform::Location location = locations.front();
    if (!AppState::carmodeIsActive() && locationHasChanged_) return;
    locationHasChanged_ = true;
    setCurrentLocation(location);
    AmazonLogManager::logLocation(LogMode::location);
    const bool adWaits = AppState::adWaitsForLocation();
    DispatchQueue::main().async([weak = weak_from_this(), location, adWaits] {
        const auto self = weak.lock();
        if (!self) return;
        post(notes::LocationDidChange{.location = location}, self.get());
        if (adWaits) post<notes::PrepareInterstitial>();
    });
    stopUpdatingLocation();
}

void LocationService::didUpdateHeading(const platform::Heading& heading) {
    MAIN_THREAD_ONLY();
    if (!AppState::carmodeIsActive()) return;
    currentHeading = heading;
    DispatchQueue::main().async([weak = weak_from_this(), heading] {
        if (const auto self = weak.lock()) post(notes::HeadingDidChange{.heading = heading}, self.get());
    });
}

void LocationService::didChangeAuthorization(AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    if (status == AuthorizationStatus::AuthorizedWhenInUse) startUpdatingLocation();
}

void LocationService::didFail(const platform::Error&) {
    MAIN_THREAD_ONLY();
    stopUpdatingLocation();
}

}  // namespace vemora
