#pragma once
// The location manager: the app's authorisation to use the listener's location, the fixes while location updates
// run, and the compass headings while heading updates run. Authorisation, fixes, headings and failures come from
// the process's location provider: the program installs one over the desktop's location service; without one
// (tests, or before the program installs its own) a scriptable provider answers a request for authorisation with
// what it was told (denied until then) and hands out the fixes it is given.
//
// The delegate is told on the main queue, after the manager's own values have changed. Managers and providers are
// used on the main thread.

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/WeakList.h"
#include "platform/location/Location.h"

namespace platform {

enum class AuthorizationStatus { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };

// Always or when in use.
bool isAuthorized(AuthorizationStatus status);

// Which way up the device is held, for headings; numbered as the device orientation is.
enum class HeadingOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };

// Desired accuracies, in metres; the two best are asked for by name.
inline constexpr double kLocationAccuracyBestForNavigation = -2;
inline constexpr double kLocationAccuracyBest = -1;
// The distance and heading filters that let every change through.
inline constexpr double kDistanceFilterNone = -1;
inline constexpr double kHeadingFilterNone = -1;

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // The fixes since the last call, the newest last.
    virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void locationManagerDidUpdateHeading(LocationManager&, const Heading&) {}
    virtual void locationManagerDidChangeAuthorization(LocationManager&, AuthorizationStatus) {}
    // The source failed while updates ran.
    virtual void locationManagerDidFailWithError(LocationManager&, const Error&) {}
};

// Where the managers' authorisation, fixes and headings come from. A provider tells its managers through the
// protected members below, on the main thread.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;

    // The process's provider, which new managers use unless given another: the installed one, else a scriptable
    // provider that denies.
    static std::shared_ptr<LocationProvider> shared();
    static void install(std::shared_ptr<LocationProvider> provider);

    AuthorizationStatus authorizationStatus() const { return status_; }
    // A request for when-in-use authorisation. The answer, when there is one, comes as a change of status.
    virtual void requestAuthorization() = 0;
    // Whether the source can deliver headings at all.
    virtual bool headingAvailable() const { return false; }
    // Whether some live manager's location updates run.
    bool updatesWanted() const;

protected:
    // Changes the status and tells every manager's delegate.
    void changeAuthorizationStatus(AuthorizationStatus status);
    // Hands a fix to every manager whose location updates run.
    void deliverLocation(const Location& location);
    // Hands a heading to every manager whose heading updates run (each applies its heading filter).
    void deliverHeading(const Heading& heading);
    // Tells every manager whose location updates run that the source failed.
    void deliverFailure(const Error& error);
    // Told when the first manager starts its location updates or the last one stops them.
    virtual void updatesWantedChanged(bool /*wanted*/) {}

private:
    friend class LocationManager;
    void add(const std::shared_ptr<LocationManager>& manager);
    void managerUpdatesChanged();

    AuthorizationStatus status_ = AuthorizationStatus::NotDetermined;
    WeakList<LocationManager> managers_;
    bool wanted_ = false;
};

// A provider driven by its caller: the tests', and the process's when nothing else is installed.
class ScriptableLocationProvider : public LocationProvider {
public:
    // Changes the status and tells every manager's delegate.
    void setAuthorizationStatus(AuthorizationStatus status) { changeAuthorizationStatus(status); }
    // What a request for authorisation turns a status that is not determined into (Denied unless set).
    void setAnswerToRequest(AuthorizationStatus answer) { answer_ = answer; }
    // A status not yet determined becomes the answer; any other stays.
    void requestAuthorization() override;
    bool headingAvailable() const override { return headingAvailable_; }
    void setHeadingAvailable(bool available) { headingAvailable_ = available; }

    void deliver(const Location& location) { deliverLocation(location); }
    void deliver(const Heading& heading) { deliverHeading(heading); }
    void fail(const Error& error) { deliverFailure(error); }

private:
    AuthorizationStatus answer_ = AuthorizationStatus::Denied;
    bool headingAvailable_ = false;
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> make(std::shared_ptr<LocationProvider> provider = LocationProvider::shared());
    ~LocationManager();

    AuthorizationStatus authorizationStatus() const { return provider_->authorizationStatus(); }
    void requestWhenInUseAuthorization() { provider_->requestAuthorization(); }

    // What the app asks of the fixes; the provider may deliver better or worse.
    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    // The least movement, in metres, between two fixes handed to the delegate; kDistanceFilterNone for every fix.
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }

    // Fixes reach the delegate while updates run and the app is authorised.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updating_; }
    // The last fix this manager received; none before the first.
    std::optional<Location> location() const { return location_; }

    // Headings reach the delegate while heading updates run, whatever the authorisation, when the source has them.
    bool headingAvailable() const { return provider_->headingAvailable(); }
    void startUpdatingHeading() { updatingHeading_ = true; }
    void stopUpdatingHeading() { updatingHeading_ = false; }
    bool isUpdatingHeading() const { return updatingHeading_; }
    // The least change, in degrees, between two headings handed to the delegate (1 until set);
    // kHeadingFilterNone for every heading.
    double headingFilter() const { return headingFilter_; }
    void setHeadingFilter(double degrees) { headingFilter_ = degrees; }
    HeadingOrientation headingOrientation() const { return headingOrientation_; }
    void setHeadingOrientation(HeadingOrientation orientation) { headingOrientation_ = orientation; }
    // The last heading handed to the delegate; none before the first.
    std::optional<Heading> heading() const { return heading_; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<LocationManagerDelegate>& delegate) { delegate_ = delegate; }

private:
    friend class LocationProvider;
    explicit LocationManager(std::shared_ptr<LocationProvider> provider) : provider_(std::move(provider)) {}
    void receive(const Location& location);
    void receive(const Heading& heading);
    void failed(const Error& error);
    void authorizationChanged(AuthorizationStatus status);

    std::shared_ptr<LocationProvider> provider_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kLocationAccuracyBest;
    double distanceFilter_ = kDistanceFilterNone;
    bool updating_ = false;
    std::optional<Location> location_;
    std::optional<Location> lastDelivered_;
    bool updatingHeading_ = false;
    double headingFilter_ = 1;
    HeadingOrientation headingOrientation_ = HeadingOrientation::Portrait;
    std::optional<Heading> heading_;
};

}  // namespace platform
