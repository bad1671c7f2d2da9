/*
 * Connects providers to their managers. A provider keeps a weak list of managers and fans
 * authorisation, fixes, headings and failures out to them on the main thread. Each manager applies
 * its own gates and filters and posts what passes to its weakly held delegate on the main queue.
 * Managers report starts and stops back to the provider, which recounts and calls
 * updatesWantedChanged only when the answer flips. The process-wide provider lives in a slot whose
 * fallback is a scriptable provider.
 */
#include "platform/location/LocationManager.h"

#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/InstanceSlot.h"
#include "platform/foundation/MainThreadChecker.h"

namespace platform {

namespace {

InstanceSlot<LocationProvider>& providerSlot() {
    // The slot is allocated once and never freed, so it outlives static destruction; its fallback
    // is a scriptable provider, which denies until told otherwise.
    static auto* slot = new InstanceSlot<LocationProvider>(
        [] { return std::shared_ptr<LocationProvider>(std::make_shared<ScriptableLocationProvider>()); });
    return *slot;
}

// The heading a filter compares: the true one where known, else the magnetic one.
double direction(const Heading& heading) {
    return heading.trueHeading >= 0 ? heading.trueHeading : heading.magneticHeading;
}

// The smaller angle between two directions, in degrees.
double turn(double from, double to) {
    // fmod keeps large differences within one turn; from 350 to 10 the raw difference is 340,
    // reported as the smaller turn of 20.
    const double difference = std::fmod(std::abs(to - from), 360.0);
    return difference > 180.0 ? 360.0 - difference : difference;
}

}  // namespace

bool isAuthorized(AuthorizationStatus status) {
    return status == AuthorizationStatus::AuthorizedAlways || status == AuthorizationStatus::AuthorizedWhenInUse;
}

std::shared_ptr<LocationProvider> LocationProvider::shared() { return providerSlot().get(); }

void LocationProvider::install(std::shared_ptr<LocationProvider> provider) { providerSlot().install(std::move(provider)); }

bool LocationProvider::updatesWanted() const {
    for (const auto& manager : managers_.live()) {
        if (manager->isUpdatingLocation()) return true;
    }
    return false;
}

void LocationProvider::changeAuthorizationStatus(AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    status_ = status;
    for (const auto& manager : managers_.live()) manager->authorizationChanged(status);
}

void LocationProvider::deliverLocation(const Location& location) {
    MAIN_THREAD_ONLY();
    for (const auto& manager : managers_.live()) manager->receive(location);
}

void LocationProvider::deliverHeading(const Heading& heading) {
    MAIN_THREAD_ONLY();
    for (const auto& manager : managers_.live()) manager->receive(heading);
}

void LocationProvider::deliverFailure(const Error& error) {
    MAIN_THREAD_ONLY();
    for (const auto& manager : managers_.live()) manager->failed(error);
}

void LocationProvider::add(const std::shared_ptr<LocationManager>& manager) { managers_.add(manager); }

void LocationProvider::managerUpdatesChanged() {
    const bool wanted = updatesWanted();
    // Only transitions reach the subclass: with two managers running, the second start and the
    // first stop change nothing.
    if (wanted == wanted_) return;
    wanted_ = wanted;
    updatesWantedChanged(wanted);
}

void ScriptableLocationProvider::requestAuthorization() {
    MAIN_THREAD_ONLY();
    if (authorizationStatus() == AuthorizationStatus::NotDetermined) changeAuthorizationStatus(answer_);
}

std::shared_ptr<LocationManager> LocationManager::make(std::shared_ptr<LocationProvider> provider) {
    std::shared_ptr<LocationManager> manager(new LocationManager(provider));
    // The private constructor makes this the only way in, so every manager is owned by a
    // shared_ptr (which weak_from_this relies on) and is registered with its provider.
    provider->add(manager);
    return manager;
}

LocationManager::~LocationManager() {
    // Only a manager whose updates ran can change whether any are wanted, so the provider recounts
    // only then.
    if (updating_) provider_->managerUpdatesChanged();
}

void LocationManager::startUpdatingLocation() {
    MAIN_THREAD_ONLY();
    updating_ = true;
    provider_->managerUpdatesChanged();
}

void LocationManager::stopUpdatingLocation() {
    MAIN_THREAD_ONLY();
    updating_ = false;
    // Forgetting the last delivered fix lets the first fix after a restart through the distance
    // filter.
    lastDelivered_.reset();
    provider_->managerUpdatesChanged();
}

void LocationManager::receive(const Location& location) {
    if (!updating_ || !isAuthorized(authorizationStatus())) return;
    // Compared with the last fix delivered, not every fix received: with a 50 m filter, a fix 30 m
    // from the last delivered one is dropped and a later one 60 m away is delivered. A dropped fix
    // also leaves location() unchanged.
    if (distanceFilter_ > 0 && lastDelivered_ && location.distance(*lastDelivered_) < distanceFilter_) return;
    lastDelivered_ = location;
    location_ = location;
    // The weak capture means a manager destroyed before the queue runs tells nobody; each fix is
    // delivered alone in a one-element vector.
    DispatchQueue::main().async([weak = weak_from_this(), location] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->locationManagerDidUpdateLocations(*self, {location});
    });
}

void LocationManager::receive(const Heading& heading) {
    if (!updatingHeading_) return;
    // Unlike locations, headings ignore authorisation; the turn is measured from the last heading
    // delivered.
    if (headingFilter_ > 0 && heading_ && turn(direction(*heading_), direction(heading)) < headingFilter_) return;
    heading_ = heading;
    DispatchQueue::main().async([weak = weak_from_this(), heading] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->locationManagerDidUpdateHeading(*self, heading);
    });
}

void LocationManager::failed(const Error& error) {
    // Failures reach only managers whose location updates run, while authorisation changes reach
    // every manager.
    if (!updating_) return;
    DispatchQueue::main().async([weak = weak_from_this(), error] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->locationManagerDidFailWithError(*self, error);
    });
}

void LocationManager::authorizationChanged(AuthorizationStatus status) {
    DispatchQueue::main().async([weak = weak_from_this(), status] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->locationManagerDidChangeAuthorization(*self, status);
    });
}

}  // namespace platform
