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
// The fix is cleared (no fix, and the next fix is accepted again) only once updates have stopped delivering for
// 120 s: every stop (after a fix, when car mode closes, or a failure of the source) schedules the one pending
// clearing afresh, and an accepted fix or a restart of updates cancels it. In car mode, where updates keep
// running, each fix's stop schedules it again, so the fix is held while fixes come and cleared 120 s after the
// last one. A restart outside car mode also takes the next fix even while one is held, so that the updates it
// started stop again.
//
// The usage log, which may run on any thread, also at the very end of the program, reads the fix through
// existingCurrentLocation(), which asks for no installed service. The fix is read and written under a lock, from any
// thread; the location manager, its answers and every other field live on the main thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
class View;
}  // namespace platform

namespace vemora {

class KMLDocument;
class KMLPlacemark;

// The style of the map markers of one style of the markers feed.
struct KmlMarkerStyle {
    std::string name;
    std::string iconUrl;
    double heading = 0;

    bool operator==(const KmlMarkerStyle&) const = default;
};

// How the map markers' icons are loaded: the screens' image loader and its cache, handed to the service by the
// composition (the services sit below the screens). Without one no icon loads.
struct MarkerIconLoader {
    using Done = std::function<void(std::shared_ptr<const platform::Image> icon)>;
    // The cached picture of an address, or null.
    std::function<std::shared_ptr<const platform::Image>(const std::string& url)> cached;
    // Loads (http and https only) and caches the picture of an address; `done` runs once, on any queue, with the
    // picture or null when it could not be loaded.
    std::function<void(const std::string& url, Done done)> load;
};

class LocationService : public std::enable_shared_from_this<LocationService> {
public:
    // How long an accepted fix is held after updates stop, in seconds.
    static constexpr double kClearingDelay = 120.0;
    // How long the map markers' icon chain waits for one icon, in seconds.
    static constexpr double kMarkerIconWait = 4.0;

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
    // Starts location updates when authorised and cancels a pending clearing; otherwise nothing.
    void startUpdatingLocation();
    // Outside car mode stops location updates; in both modes schedules the clearing, in place of a pending one.
    void stopUpdatingLocation();
    // The manager's heading filter, in degrees.
    void setHeadingFilter(double degrees);
    // The manager's heading orientation from how the device is held.
    void setHeadingOrientation();

    // Whether the fix taken is still held and blocks further fixes outside car mode; see above.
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
    // channel list or when no channel has a footprint; an empty list without a fix. A stored list's footprints
    // are read and measured once, at its first ask, and kept until another list is stored. On the main thread.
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
    // The marker styles of every processed markers feed, and each style's loaded icon at the same position (null
    // until loaded, and where the load failed); the two lists are always equally long.
    std::vector<KmlMarkerStyle> kmlStyles;
    std::vector<std::shared_ptr<const platform::Image>> kmlStyleIcons;
    // The markers built from the last processed markers feed.
    std::vector<std::shared_ptr<platform::Marker>> mapMarkers;
    // The last travel-time estimate, as text and in seconds.
    std::string estimatedTravelTimeText;
    std::int64_t estimatedTravelTimeValue = 0;

    // ----- The map markers of the markers feed (main thread)
    //
    // A processed document appends an entry to kmlStyles for each of its styles, in the table's order, and an
    // empty icon beside each; its icon chain then loads its own entries' icons one after the other (an icon in the
    // image cache without a request; an icon address only over http or https, through the image loader) and stores
    // each at its entry's position. The chain waits at most kMarkerIconWait for each icon: one that has not come
    // by then stays empty (the loader still caches it when it comes, for the next document), so one slow icon
    // host holds the markers back by that much at most. At the chain's end the markers are built from the
    // document's placemarks and announced with notes::AddMarkers. Two documents' chains never write each other's
    // entries.
    // resetMarkerStyles() empties both style lists and ends any running chain at its next step; that chain still
    // builds its markers, with the lists as they then stand.

    // Loads the markers feed (the feed host's "mapmarkers" address) as a document with its map objects, and
    // processes it on arrival.
    void loadKml();
    // Records the document's styles, loads their icons, then builds and announces the markers of its placemarks.
    // A document without placemarks or without styles does nothing.
    void processKmlDocument(const std::shared_ptr<KMLDocument>& document);
    // Loads the icons of the entries from `index` to the current end of kmlStyles, one after the other, then runs
    // `completion` (on the main queue).
    // Nothing in the app calls this today (processKmlDocument runs loadStyleIcons itself).
    void loadStyleIcon(std::size_t index, std::function<void()> completion);
    // One marker per placemark with a point, in order: its position, title (the name), snippet (the description)
    // and, when the first style entry of its style's name has an icon, that icon, framed in the sponsor view
    // unless some entry of that name has the heading 0. Replaces mapMarkers and announces them.
    void buildMapMarkers(const std::vector<std::shared_ptr<KMLPlacemark>>& placemarks);
    // Posts notes::AddMarkers with mapMarkers.
    void postMarkers();
    // Empties kmlStyles and kmlStyleIcons; a running icon chain ends without reading past them. For the route
    // reset.
    void resetMarkerStyles();
    void setMarkerIconLoader(MarkerIconLoader loader) { markerIconLoader_ = std::move(loader); }
    // ----- The route and the travel-time estimates (location/LocationServiceRoute.cpp). Requests go to the
    // setting "MapsWebServicesHost" with the key "MapsApiKey"; answers are read on the URL session's queue and
    // applied on the main queue in one go, so the main queue sees the old route or the whole new one. The route
    // belongs to one destination: a first route (not a recalculation) forgets the route before it, and an answer
    // to a request made before the route was last forgotten (a route, a recalculation or a travel time for a
    // destination the driver has left) is dropped. Among the answers for the same destination the last to arrive
    // wins, also once car mode has closed.

    // Asks for a driving route; its answer replaces the route (see parseDirections). A first route forgets the
    // route before it (forgetRoute). Main thread.
    void getRoute(double originLat, double originLong, double destLat, double destLong, bool isRecalculating);
    // Forgets the route of the destination before: resetRoute(), no endLocation, an empty estimate (announced to
    // no one: car mode shows "-" for a new destination); answers to every request made before are dropped. Main
    // thread.
    void forgetRoute();
    // One GET of a maps web service: `completion` runs once on the URL session's queue with the answer's JSON
    // object, or with nothing (a transport error, printed without the address, or a body that is no JSON object).
    void sendRequest(const std::string& url, std::function<void(std::optional<platform::Dictionary>)> completion);
    // Reads a directions answer for the route as it is now here and applies it on the main queue: resetRoute(),
    // then with a route the first leg's steps, its end point and duration (text, then value, each announcing), and
    // for a first route (not a recalculation) "setPolyline" with the overview line and "fitToBounds" with the
    // bounds, posted in that order. Nothing is applied once the route has been forgotten in between.
    void parseDirections(const platform::Dictionary& answer, bool isRecalculating);
    // Appends every step's line to `path` on the first call after a reset, then posts "setNewPath" with `path`
    // and "setPolyline" with a line of it, at once; a further call sets routeFinished. Main thread.
    void drawRoute();
    // The start of the first step, in route order, that starts less than 30.0 m from `location` and that the car
    // has not passed (see hasPassed). Main thread.
    std::optional<platform::Location> getNearestStep(const platform::Location& location) const;
    // Whether a car at `location` has reached or driven past `place`: with a course known, `place` lies more than
    // a metre away and 80° or more off the course, level with the car or behind it. Without a course nothing
    // counts as passed.
    static bool hasPassed(const platform::Location& location, const platform::Location& place);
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
    // Reads a distance-matrix answer for the route as it is now here and applies it on the main queue (text, then
    // value, each announcing), unless the route has been forgotten in between.
    void parseDistanceMatrix(const platform::Dictionary& answer);
    // Store the estimate and announce it: the text's post reads the field when it runs, shortened; the value's
    // arrival text is worked out at once and posted when there is one. A post still queued when the route is
    // forgotten is not made. Main thread.
    void setEstimatedTravelTimeText(std::string text);
    void setEstimatedTravelTimeValue(std::int64_t value);
    // "1 time 5 min" -> "1t 5m", "2 timer 10 min" -> "2t 10m", "45 min" -> "45m".
    static std::string shortenTravelTimeText(std::string text);
    // The clock time `travelSeconds` (whole minutes of them) from now, in the short time style of the desktop's
    // locale and time zone, with ":" for "."; none beyond the calendar.
    static std::optional<std::string> arrivalTimeText(std::int64_t travelSeconds);

private:
    struct Delegate;
    // The chain of loadStyleIcon over the entries [index, end) begun when the style lists were at `generation`.
    void loadStyleIcons(std::size_t index, std::size_t end, std::uint64_t generation, std::function<void()> completion);
    void styleIconLoaded(std::size_t index, std::size_t end, std::uint64_t generation,
                         std::shared_ptr<const platform::Image> icon, std::function<void()> completion);
    // Raised by every reset of the style lists.
    std::uint64_t markerStylesGeneration_ = 0;
    // Raised each time the route is forgotten (main thread); an answer carries the one of its request, and is read
    // against it on the URL session's queue too.
    std::atomic<std::uint64_t> routeGeneration_ = 0;
    // The answers as read, applied on the main queue while the route is still at `generation`.
    void applyDirections(const platform::Dictionary& answer, bool isRecalculating, std::uint64_t generation);
    void applyDistanceMatrix(const platform::Dictionary& answer, std::uint64_t generation);
    MarkerIconLoader markerIconLoader_;

    explicit LocationService(std::shared_ptr<platform::LocationManager> manager);
    void scheduleClearing();
    void clear();
    // The pending clearing of the fix, on the main run loop.
    std::shared_ptr<platform::Timer> clearingTimer_;

    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<Delegate> delegate_;
    bool locationHasChanged_ = false;
    bool started_ = false;
};

// The sponsor marker view: 63 x 49 points at (0, -6), clear, with the "cmSponsorMarker" frame at its own size and,
// over it, a clear holder at (7, 5) of 48 x 29 points showing `image` fitted inside it.
std::shared_ptr<platform::View> makeSponsorMarkerView(std::shared_ptr<const platform::Image> image);

}  // namespace vemora
