#pragma once
// The location service: the one owner of the app's location manager, the listener's last accepted fix and
// heading, and the state of the route, the travel-time estimates and the map markers that car mode reads.
//
// The composition makes the app's service and installs it; the root screen starts it when it loads. Starting it
// asks for when-in-use authorisation, sets the heading orientation, starts heading updates where the source has
// them, and starts location updates when the app is authorised while in use ("always" does not count here).
//
// Two modes follow AppState::carmodeIsActive:
// - outside car mode one fix is taken: the first fix is accepted and updates stop; later fixes are dropped until
//   the clearing below has run and updates are started again;
// - in car mode every fix and every heading is accepted and updates keep running.
// Each accepted fix becomes currentLocation, is recorded in the usage log (mode "location_service"), and is
// announced with notes::LocationDidChange from the main queue, the service as sender, followed by
// notes::PrepareInterstitial while an ad waits for a location (AppState::adWaitsForLocation, which the service
// never changes). Headings in car mode are announced with notes::HeadingDidChange, the service as sender.
// Every stop of updates (after a fix, or a failure of the source) schedules the clearing 120 s later: no fix,
// and the next fix is accepted again. A clearing is never cancelled; in car mode it can wipe a newer fix.
//
// The usage log, which may run on any thread, also at the very end of the program, reads the fix through
// existingCurrentLocation(), which asks for no installed service. The fix is read and written under a lock, from any
// thread; the location manager, its answers and every other field live on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "feeds/Channel.h"
#include "location/Step.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/location/Location.h"
#include "platform/location/LocationManager.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"

namespace platform {
class Image;
}  // namespace platform

namespace vemora {

// The style of the map markers of one style of the markers feed.
struct KmlMarkerStyle {
    std::string name;
    std::string iconUrl;
    double heading = 0;

    bool operator==(const KmlMarkerStyle&) const = default;
};

class LocationService : public std::enable_shared_from_this<LocationService> {
public:
    // How long an accepted fix is held after updates stop, in seconds.
    static constexpr double kClearingDelay = 120.0;

    // The service the composition installed (see composition/AppServices.h).
    static LocationService& shared();
    static void install(std::shared_ptr<LocationService> service);
    // A service over `manager` (by default one over the process's location provider), not started yet.
    static std::shared_ptr<LocationService> make(
        std::shared_ptr<platform::LocationManager> manager = platform::LocationManager::make());
    // The installed service's current location; missing when none is installed or it has no fix.
    static std::optional<platform::Location> existingCurrentLocation();

    ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // Becomes the manager's delegate, asks for the best accuracy for navigation with every movement reported,
    // asks for when-in-use authorisation, sets the heading orientation from the device, starts heading updates
    // when the source has them, and starts location updates when authorised; once, however often it is called.
    // On the main thread.
    void start();

    // The last accepted fix; missing until the first one and after the clearing. Any thread.
    std::optional<platform::Location> currentLocation() const;
    // Stores `location` as the current fix and touches nothing else. Any thread.
    void setCurrentLocation(std::optional<platform::Location> location);

    // True only while the app may use the location while in use; "always" is not authorised here.
    bool isAuthorized() const;
    // Starts location updates when authorised; otherwise nothing.
    void startUpdatingLocation();
    // Outside car mode stops location updates; in both modes schedules the clearing.
    void stopUpdatingLocation();
    // The manager's heading filter, in degrees.
    void setHeadingFilter(double degrees);
    // The manager's heading orientation from how the device is held.
    void setHeadingOrientation();

    // Whether the fix taken is still held (blocks further fixes outside car mode); see above.
    bool locationHasChanged() const { return locationHasChanged_; }
    const std::shared_ptr<platform::LocationManager>& locationManager() const { return locationManager_; }

    // The manager's answers.
    void didUpdateLocations(const std::vector<platform::Location>& locations);
    void didUpdateHeading(const platform::Heading& heading);
    void didChangeAuthorization(platform::AuthorizationStatus status);
    void didFail(const platform::Error& error);

    // ----- The local channels: the channels whose footprint contains the current fix (see location/Footprint.h).

    // The channels of the catalogue's flat list whose footprint contains the current fix and is not longer than
    // the settings' "localChannelsPolygonLengthLimit" (0 without it), shortest footprint first. None without a
    // channel list or when no channel has a footprint; an empty list without a fix. Each footprint is read and
    // measured once per call. On the main thread.
    std::optional<std::vector<Channel>> getLocalChannels() const;
    // The path of a footprint text.
    static std::shared_ptr<platform::MutablePath> getPath(const std::string& footprint);
    // Whether `area` contains the current fix; false without one.
    bool isWithinArea(const platform::Path& area) const;

    // ----- State read and written by car mode, the route, the estimates and the map markers (main thread).

    // The markers of the markers feed inside the visible map region.
    std::vector<std::shared_ptr<platform::Marker>> visibleMarkers;
    // The current route's destination.
    std::optional<platform::Location> endLocation;
    // The last heading taken in car mode.
    std::optional<platform::Heading> currentHeading;
    // The current route's steps, in route order.
    std::vector<Step> steps;
    // Route progress.
    int index = 0;
    int stepsDrawn = 0;
    // The drawn route's path; handed out by pointer, so the map draws the one the service appends to.
    std::shared_ptr<platform::MutablePath> path = std::make_shared<platform::MutablePath>();
    bool routeFinished = false;
    // The pending estimate timer and its period in seconds.
    std::shared_ptr<platform::Timer> updateEstimatesTimer;
    double updateEstimatesTimerDelay = 60.0;
    // The marker styles of the markers feed, and each style's loaded icon (null until loaded), in the same order.
    std::vector<KmlMarkerStyle> kmlStyles;
    std::vector<std::shared_ptr<platform::Image>> kmlStyleIcons;
    // The markers built from the markers feed.
    std::vector<std::shared_ptr<platform::Marker>> mapMarkers;
    // The last travel-time estimate, as text and in seconds.
    std::string estimatedTravelTimeText;
    std::int64_t estimatedTravelTimeValue = 0;

    // ----- The route and the travel-time estimates (location/LocationServiceRoute.cpp). Requests go to the
    // setting "MapsWebServicesHost" with the key "MapsApiKey"; answers are read on the URL session's queue and
    // applied on the main queue in one go, so the main queue sees the old route or the whole new one. The last
    // answer to arrive wins, also once car mode has closed.

    // Asks for a driving route; its answer replaces the route (see parseDirections). Main thread.
    void getRoute(double originLat, double originLong, double destLat, double destLong, bool isRecalculating);
    // One GET of a maps web service: `completion` runs once on the URL session's queue with the answer's JSON
    // object, or with nothing (a transport error, printed without the address, or a body that is no JSON object).
    void sendRequest(const std::string& url, std::function<void(std::optional<platform::Dictionary>)> completion);
    // Reads a directions answer here and applies it on the main queue: resetRoute(), then with a route the first
    // leg's steps, its end point and duration (text, then value, each announcing), and for a first route (not a
    // recalculation) "setPolyline" with the overview line and "fitToBounds" with the bounds, posted in that order.
    void parseDirections(const platform::Dictionary& answer, bool isRecalculating);
    // Appends every step's line to `path` on the first call after a reset, then posts "setNewPath" with `path`
    // and "setPolyline" with a line of it, at once; a further call sets routeFinished. Main thread.
    void drawRoute();
    // The start of the first step, in route order, that starts less than 30.0 m from `location`. Main thread.
    std::optional<platform::Location> getNearestStep(const platform::Location& location) const;
    // Empties the steps, the drawing progress (index, stepsDrawn, a new empty path, routeFinished), the pending
    // estimate timer and the marker styles. Main thread.
    void resetRoute();
    // Empties `steps` only.
    void clearSteps();
    // Arms the one-shot estimate timer (updateEstimatesTimerDelay, on the main run loop) when the route has steps
    // and no timer is held; the argument is not used.
    void updateEstimates(const void* sender = nullptr);
    // The estimate timer's action: requestEstimates().
    void updateEstimateValues();
    // Drops the timer and asks the distance-matrix service for the travel time from the current location to
    // endLocation; nothing without either. Main thread.
    void requestEstimates();
    // Reads a distance-matrix answer here and applies it on the main queue (text, then value, each announcing).
    void parseDistanceMatrix(const platform::Dictionary& answer);
    // Store the estimate and announce it: the text's post reads the field when it runs, shortened; the value's
    // arrival text is worked out at once and posted when there is one. Main thread.
    void setEstimatedTravelTimeText(std::string text);
    void setEstimatedTravelTimeValue(std::int64_t value);
    // "1 time 5 min" -> "1t 5m", "2 timer 10 min" -> "2t 10m", "45 min" -> "45m".
    static std::string shortenTravelTimeText(std::string text);
    // The clock time `travelSeconds` (whole minutes of them) from now, in the short time style of the desktop's
    // locale and time zone, with ":" for "."; none beyond the calendar.
    static std::optional<std::string> arrivalTimeText(std::int64_t travelSeconds);

private:
    struct Delegate;
    explicit LocationService(std::shared_ptr<platform::LocationManager> manager);
    void clear();

    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<Delegate> delegate_;
    bool locationHasChanged_ = false;
    bool started_ = false;
};

}  // namespace vemora
