#pragma once
// The location manager: the app's authorisation to use the listener's location, and the fixes while updates
// run. Fixes and authorisation changes come from a provider; the desktop has no location source of its own, so
// its provider answers a request for authorisation with what it was told (denied until then) and hands out the
// fixes it is given (a test's, or a future source's).
//
// The delegate is told on the main queue, after the manager's own values have changed. Managers and the
// provider are used on the main thread.

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/WeakList.h"
#include "platform/location/Location.h"

namespace platform {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };

bool isAuthorized(AuthorizationStatus status);

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // The fixes since the last call, the newest last.
    virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void locationManagerDidChangeAuthorization(LocationManager&, AuthorizationStatus) {}
};

// Where the managers' authorisation and fixes come from; scriptable.
class LocationProvider {
public:
    // The process's provider, which new managers use unless given another.
    static std::shared_ptr<LocationProvider> shared();

    AuthorizationStatus authorizationStatus() const { return status_; }
    // Changes the status and tells every manager's delegate.
    void setAuthorizationStatus(AuthorizationStatus status);
    // What a request for authorisation turns a status that is not determined into (Denied unless set).
    void setAnswerToRequest(AuthorizationStatus answer) { answer_ = answer; }
    // A request for authorisation: a status not yet determined becomes the answer; any other stays.
    void requestAuthorization();
    // Hands a fix to every manager whose updates run.
    void deliver(const Location& location);

private:
    friend class LocationManager;
    void add(const std::shared_ptr<LocationManager>& manager);

    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    AuthorizationStatus answer_ = AuthorizationStatus::Denied;
    WeakList<LocationManager> managers_;
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> make(std::shared_ptr<LocationProvider> provider = LocationProvider::shared());

    AuthorizationStatus authorizationStatus() const { return provider_->authorizationStatus(); }
    void requestWhenInUseAuthorization() { provider_->requestAuthorization(); }
    // Fixes reach the delegate while updates run and the app is authorised.
    void startUpdatingLocation() { updating_ = true; }
    void stopUpdatingLocation() { updating_ = false; }
    bool isUpdatingLocation() const { return updating_; }
    // The last fix this manager received; none before the first.
    std::optional<Location> location() const { return location_; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<LocationManagerDelegate>& delegate) { delegate_ = delegate; }

private:
    friend class LocationProvider;
    explicit LocationManager(std::shared_ptr<LocationProvider> provider) : provider_(std::move(provider)) {}
    void receive(const Location& location);
    void authorizationChanged(AuthorizationStatus status);

    std::shared_ptr<LocationProvider> provider_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    bool updating_ = false;
    std::optional<Location> location_;
};

}  // namespace platform
