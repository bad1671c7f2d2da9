#include "platform/location/LocationManager.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"

namespace platform {

bool isAuthorized(AuthorizationStatus status) {
    return status == AuthorizationStatus::AuthorizedAlways || status == AuthorizationStatus::AuthorizedWhenInUse;
}

std::shared_ptr<LocationProvider> LocationProvider::shared() {
    static const auto provider = std::make_shared<LocationProvider>();
    return provider;
}

void LocationProvider::setAuthorizationStatus(AuthorizationStatus status) {
    MAIN_THREAD_ONLY();
    status_ = status;
    for (const auto& manager : managers_.live()) manager->authorizationChanged(status);
}

void LocationProvider::requestAuthorization() {
    MAIN_THREAD_ONLY();
    if (status_ == AuthorizationStatus::NotDetermined) setAuthorizationStatus(answer_);
}

void LocationProvider::deliver(const Location& location) {
    MAIN_THREAD_ONLY();
    for (const auto& manager : managers_.live()) manager->receive(location);
}

void LocationProvider::add(const std::shared_ptr<LocationManager>& manager) { managers_.add(manager); }

std::shared_ptr<LocationManager> LocationManager::make(std::shared_ptr<LocationProvider> provider) {
    std::shared_ptr<LocationManager> manager(new LocationManager(provider));
    provider->add(manager);
    return manager;
}

void LocationManager::receive(const Location& location) {
    if (!updating_ || !isAuthorized(authorizationStatus())) return;
    location_ = location;
    DispatchQueue::main().async([weak = weak_from_this(), location] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->locationManagerDidUpdateLocations(*self, {location});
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
