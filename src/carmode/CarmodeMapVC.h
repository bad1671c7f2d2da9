#pragma once
// Car mode's map: the child screen in car mode's map area. It follows the driver with a tilted, close camera and
// the my-location arrow, shows the broadcaster's map markers, draws the route line, frames the whole route for a
// moment when driving starts, then follows the detailed route and asks for a new one when the driver leaves it.
//
// It routes and parses nothing itself: the location service delivers fixes, headings, route lines, the route's
// bounds and the markers as notifications, and the screen answers car mode through notifications
// ("toggleReCenterMapView", "setupMarkerNotificationView", "showInfoForVisibleMarkers", "showMarkerInfo").
//
// States: browsing (the camera follows every fix); the route overview (from "enterDrivingMode" until the driving
// timer fires 2.5 s later: fixes are only stored and each layout pass frames the route flat and north up);
// driving (the detailed route followed, fixes snapped to step starts, the off-path check); recalculating (inside
// driving, from a request for a new route until it is drawn or 60 s pass); the listener moving the map (from a
// gesture until "reCenterMapView").
//
// The map is a platform::MapSurface made by car mode's map services, handed in with the screen's services (the
// program's map view; tests hand in a recording map). Without a maker the screen has a plain view and every step
// on the map is skipped.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Notifications.h"
#include "platform/location/Location.h"
#include "platform/maps/CoordinateBounds.h"
#include "platform/maps/MapCamera.h"
#include "platform/maps/MapSurface.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Timer;
}  // namespace platform

namespace vemora {

class CarmodeMapVC : public platform::ViewController, public platform::MapViewDelegate {
public:
    // Seconds without a new route after which a request for one counts as failed, so the next check may ask again.
    static constexpr double kRecalculationTimeout = 60.0;
    // Metres from the path beyond which the driver has left the route.
    static constexpr double kOffPathTolerance = 50.0;
    // Points kept free around the route when it is framed.
    static constexpr double kRouteMargin = 30.0;

    explicit CarmodeMapVC(ScreenServicesRef services);

    // ----- What the map shows and follows, for the tests

    // The map the screen made (MapServices::makeMap), and the region it showed when it last came to rest.
    const std::shared_ptr<platform::MapSurface>& mapSurface() const { return mapView; }
    const std::optional<platform::CoordinateBounds>& restingBounds() const { return currentBounds; }
    const std::shared_ptr<platform::Marker>& locationMarker() const { return myLocationMarker; }
    const std::shared_ptr<platform::Polyline>& routeLine() const { return polyLine; }
    const std::shared_ptr<platform::MutablePath>& routePath() const { return path; }
    const std::optional<platform::CoordinateBounds>& routeBounds() const { return bounds; }
    const std::vector<std::shared_ptr<platform::Marker>>& markers() const { return allMarkers; }
    bool showingRoute() const { return isShowingRoute; }
    bool recalculating() const { return isRecalculating; }
    bool driving() const { return isDriving; }
    // Whether the route overview shows before driving starts.
    bool drivingStartPending() const { return drivingTimer != nullptr; }
    std::size_t observedNotificationCount() const { return notifications.size(); }
    // The location the camera follows, the last true heading, and whether the listener moved the map by hand:
    // read and set (a test puts the camera where it wants it).
    const std::optional<platform::Location>& followedLocation() const { return currentLocation; }
    void setFollowedLocation(std::optional<platform::Location> location) { currentLocation = std::move(location); }
    const std::optional<double>& heading() const { return defaultBearing; }
    void setHeading(std::optional<double> heading) { defaultBearing = heading; }
    bool userMovedMap() const { return userIsInteracting; }
    void setUserMovedMap(bool moved) { userIsInteracting = moved; }

    // ----- Operations

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void deviceRotated();
    void setPolyline(const notes::SetPolyline& notification);
    void setNewPath(const notes::SetNewPath& notification);
    // The optional handlers: called by the screen itself with none.
    void fitToBounds(const notes::FitToBounds* notification = nullptr);
    // Takes the held line (on the map or not), the bounds and the path away: on entering driving mode while the
    // service holds no route, they are another destination's.
    void clearRoute();
    void moveCenterPoint();
    void adjustCamera();
    void enterDrivingMode();
    void exitDrivingMode();
    void startDrawingDetailedRoute();
    void hideRoute();
    void reCenterMapView();
    void checkOffsetFromPath();
    void addMarkers(const notes::AddMarkers* notification = nullptr);
    void removeMarkers();
    void addMyLocationMarker();
    void findVisibleMarkers();
    void toggleMarkersVisibility();
    void updateCurrentBounds();
    void locationDidUpdate(const notes::LocationDidChange* notification = nullptr);
    void headingDidUpdate(const notes::HeadingDidChange& notification);

    // The follow camera for `location`: zoom 19, tilted 60°, turned to the heading when one is known, else the
    // location's course.
    platform::CameraPosition setDefaultCamera(const platform::Location& location) const;
    void drawPolyline();
    void clearPolyline();
    void getKmlMarkers();

    // ----- The map's delegate

    void mapViewWillMove(platform::MapSurface& map, bool gesture) override;
    void mapViewDidChangeCameraPosition(platform::MapSurface& map, const platform::CameraPosition& position) override;
    void mapViewDidFinishTileRendering(platform::MapSurface& map) override;
    bool mapViewDidTapMarker(platform::MapSurface& map, const std::shared_ptr<platform::Marker>& marker) override;
    void mapViewIdleAtCameraPosition(platform::MapSurface& map, const platform::CameraPosition& position) override;

private:
    // ----- State

    std::shared_ptr<platform::MapSurface> mapView;
    double defaultViewingAngle = 60.0;
    float defaultZoom = 19.0f;
    // Percent of the map's height: the followed location sits in the middle of a band this high at the foot.
    double defaultLocationOffsetFromBottom = 30.0;
    // The last true heading received.
    std::optional<double> defaultBearing;
    // Set while the route overview shows.
    std::shared_ptr<platform::Timer> drivingTimer;
    double drivingStartDelay = 2.5;
    bool userIsInteracting = false;
    bool isShowingRoute = false;
    bool isRecalculating = false;
    bool isDriving = false;
    // The route's bounds, framed by the overview.
    std::optional<platform::CoordinateBounds> bounds;
    // The route line held (on the map or not).
    std::shared_ptr<platform::Polyline> polyLine;
    // The detailed route's path, for the off-path check.
    std::shared_ptr<platform::MutablePath> path;
    std::shared_ptr<platform::Marker> myLocationMarker;
    // The region the map showed when it last came to rest.
    std::optional<platform::CoordinateBounds> currentBounds;
    // The location the camera follows.
    std::optional<platform::Location> currentLocation;
    std::vector<std::shared_ptr<platform::Marker>> allMarkers;
    // The eleven observer registrations, registered when the view loads and never removed.
    std::vector<Notification> notifications;
    // Ends a request for a new route that brought none (kRecalculationTimeout).
    std::shared_ptr<platform::Timer> recalculationTimer;

    // The screen as a weak pointer of its own type, for the blocks it queues.
    std::weak_ptr<CarmodeMapVC> weakSelf();
    void moveToDefaultCamera();
    void completeRecalculation();
    // The bearing the camera follows: the course above 5 m/s or without a heading, else the heading.
    double followBearing() const;
    // Puts the held line on the map in place of the one shown.
    void showHeldLine();

    ScreenServicesRef services_;
    // While driving, the line on the map that a new route's line is to take the place of.
    std::shared_ptr<platform::Polyline> replacedLine_;
};

}  // namespace vemora
