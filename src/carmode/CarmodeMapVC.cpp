/*
 * Car mode's map screen, driven almost entirely by the notifications registered in loadView. A fix
 * flows through locationDidUpdate, which snaps it to the route, moves the camera and arrow, and in
 * driving runs the recalculation steps. enterDrivingMode shows a framed overview until a timer
 * calls startDrawingDetailedRoute. setPolyline, drawPolyline and showHeldLine pass route lines
 * through polyLine and replacedLine_ so a driving map is never left without one. drivingTimer and
 * userIsInteracting are shared guards that stop camera following during the overview and after a
 * gesture.
 */
#include "carmode/CarmodeMapVC.h"

#include <algorithm>
#include <utility>

#include "location/MapServices.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Timer.h"
#include "platform/maps/Geodesy.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace vemora {

using platform::DispatchQueue;
using platform::PostedNotification;

CarmodeMapVC::CarmodeMapVC(ScreenServicesRef services) : services_(std::move(services)) {
    // Registrations are only built here; loadView registers them. The lambda forms pass a pointer
    // so those handlers can also be called directly with none.
    notifications = {
        Notification::of<notes::DeviceOrientationDidChange>(this, &CarmodeMapVC::deviceRotated),
        Notification::of<notes::SetNewPath>(this, &CarmodeMapVC::setNewPath),
        Notification::of<notes::SetPolyline>(this, &CarmodeMapVC::setPolyline),
        Notification::of<notes::DrawPolyline>(this, &CarmodeMapVC::drawPolyline),
        Notification::of<notes::FitToBounds>([this](const notes::FitToBounds& note) { fitToBounds(&note); }),
        Notification::of<notes::EnterDrivingMode>(this, &CarmodeMapVC::enterDrivingMode),
        Notification::of<notes::ExitDrivingMode>(this, &CarmodeMapVC::exitDrivingMode),
        Notification::of<notes::AddMarkers>([this](const notes::AddMarkers& note) { addMarkers(&note); }),
        Notification::of<notes::ReCenterMapView>(this, &CarmodeMapVC::reCenterMapView),
        Notification::of<notes::LocationDidChange>(
            [this](const notes::LocationDidChange& note) { locationDidUpdate(&note); }),
        Notification::of<notes::HeadingDidChange>(this, &CarmodeMapVC::headingDidUpdate),
    };
}

std::weak_ptr<CarmodeMapVC> CarmodeMapVC::weakSelf() {
    // shared_from_this comes from a base, so it is cast down. The screen must already be owned by
    // a shared_ptr when this runs.
    return std::static_pointer_cast<CarmodeMapVC>(shared_from_this());
}

// ----- Life cycle

void CarmodeMapVC::loadView() {
    MAIN_THREAD_ONLY();
    currentLocation = services_->location().currentLocation();
    mapView = services_->maps().makeMap();
    if (!mapView) {
        setView(std::make_shared<platform::View>());
        // Notifications are registered even without a map, so handlers still run; each map step
        // checks mapView itself.
        registerNotifications(notifications, weak_from_this());
        return;
    }
    // Without a fix the map keeps its own camera.
    if (currentLocation) mapView->animate(setDefaultCamera(*currentLocation));
    auto self = std::static_pointer_cast<CarmodeMapVC>(shared_from_this());
    // Uses the same shared ownership as weakSelf, so loadView also needs the screen to be held by
    // a shared_ptr.
    mapView->setDelegate(std::static_pointer_cast<platform::MapViewDelegate>(self));
    auto& settings = mapView->settings();
    settings.trafficEnabled = true;
    settings.rotateGestures = true;
    settings.scrollGestures = true;
    settings.zoomGestures = true;
    // Tilt gestures are off, so the listener cannot change the fixed viewing angle of the follow
    // camera.
    settings.tiltGestures = false;
    auto view = mapView->mapSurfaceView();
    view->setUserInteractionEnabled(true);
    setView(view);
    registerNotifications(notifications, weak_from_this());
}

void CarmodeMapVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidAppear(animated);
    // Before the KML markers are requested and car mode is asked to set up its marker view, the
    // arrow is added if a fix is already known.
    addMyLocationMarker();
    getKmlMarkers();
    post<notes::SetupMarkerNotificationView>();
}

void CarmodeMapVC::getKmlMarkers() { MAIN_THREAD_ONLY(); services_->location().loadKml(); }

void CarmodeMapVC::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLayoutSubviews();
    // Only the route overview is framed: isShowingRoute is set from enterDrivingMode until
    // hideRoute, and bounds arrives from fitToBounds.
    if (!isShowingRoute || !bounds) return;
    // The framing runs on a later main-queue turn with a copy of the bounds, after this layout
    // pass has settled. The weak pointer keeps the block from outliving the screen.
    DispatchQueue::main().async([weak = weakSelf(), route = *bounds] {
        const auto self = weak.lock();
        if (!self || !self->mapView) return;
        // In the overview the arrow is hidden, the camera is turned north and flat, and the
        // padding is cleared so the whole view can hold the route before fitBounds.
        if (self->myLocationMarker) self->myLocationMarker->opacity = 0;
        self->mapView->animateToBearing(0);
        self->mapView->animateToViewingAngle(0);
        self->mapView->setPadding({});
        self->mapView->fitBounds(route, kRouteMargin);
    });
}

void CarmodeMapVC::deviceRotated() {
    MAIN_THREAD_ONLY();
    // A rotation changes the map's height, so the padding is recomputed, the camera is turned
    // again, and the service is told the new orientation.
    moveCenterPoint();
    adjustCamera();
    services_->location().setHeadingOrientation();
}

// ----- The camera

platform::CameraPosition CarmodeMapVC::setDefaultCamera(const platform::Location& location) const {
    MAIN_THREAD_ONLY();
    platform::CameraPosition camera;
    camera.target = location.coordinate;
    camera.zoom = defaultZoom;
    // A known heading wins over the fix's course. followBearing instead prefers the course when
    // moving fast.
    camera.bearing = defaultBearing ? *defaultBearing : location.course;
    camera.viewingAngle = defaultViewingAngle;
    return camera;
}

void CarmodeMapVC::moveToDefaultCamera() {
    if (mapView && currentLocation) mapView->animate(setDefaultCamera(*currentLocation));
}

void CarmodeMapVC::moveCenterPoint() {
    MAIN_THREAD_ONLY();
    // Skipped during the overview so the framing's zero padding is kept.
    if (!mapView || drivingTimer) return;
    // With 30 percent, factor is 0.7. On a map 600 high the top padding is 420, leaving a
    // 180-point band at the foot whose centre the camera target occupies.
    const double factor = 1.0 - defaultLocationOffsetFromBottom / 100.0;
    const double height = mapView->mapSurfaceView()->bounds().height();
    auto map = mapView;
    platform::View::animate(0.3, [map, height, factor] { map->setPadding({height * factor, 0, 0, 0}); });
}

double CarmodeMapVC::followBearing() const {
    // Callers must have a currentLocation. At 8 m/s the course is used; at 3 m/s with a heading of
    // 90 the result is 90.
    return (currentLocation->speed > 5.0 || !defaultBearing) ? currentLocation->course : *defaultBearing;
}

void CarmodeMapVC::adjustCamera() {
    MAIN_THREAD_ONLY();
    // No following during the overview, after a gesture, or before the first fix.
    if (drivingTimer || userIsInteracting || !currentLocation) return;
    const double bearing = followBearing();
    if (myLocationMarker) myLocationMarker->rotation = bearing;
    if (mapView) mapView->animateToBearing(bearing);
}

// ----- The route

void CarmodeMapVC::setPolyline(const notes::SetPolyline& notification) {
    MAIN_THREAD_ONLY();
    // Notifications without linesOnly are ignored entirely, and the held line is kept.
    if (!notification.linesOnly) return;
    if (isDriving) {
        // The line on the map stays there until the new route's line takes its place, so that a new route never
        // leaves the map without one.
        if (polyLine && polyLine->map()) {
            if (replacedLine_) replacedLine_->setMap(nullptr);
            replacedLine_ = std::exchange(polyLine, nullptr);
        }
        // Reached only when the held line was not on the map; it is dropped without being staged.
        if (polyLine) polyLine->setMap(nullptr);
        polyLine = nullptr;
    } else {
        clearPolyline();
    }
    const auto line = notification.polyline;
    // A notification without a line leaves nothing held after the clearing above.
    if (!line) return;
    line->geodesic = true;
    line->strokeWidth = 5.0;
    line->strokeColor = platform::Color::fromRGBA(0, 0, 1, 0.7);
    polyLine = line;
}

void CarmodeMapVC::drawPolyline() {
    MAIN_THREAD_ONLY();
    if (!polyLine) return;
    showHeldLine();
    // Runs the fix handling again with the stored location, so the camera and arrow are updated
    // against the newly drawn route.
    locationDidUpdate();
}

void CarmodeMapVC::showHeldLine() {
    if (!polyLine) return;
    polyLine->setMap(mapView);
    // The check keeps the line just put on the map from being taken off again when both pointers
    // are the same.
    if (replacedLine_ && replacedLine_ != polyLine) replacedLine_->setMap(nullptr);
    replacedLine_ = nullptr;
}

void CarmodeMapVC::clearPolyline() {
    MAIN_THREAD_ONLY();
    if (polyLine) polyLine->setMap(nullptr);
    polyLine = nullptr;
    if (replacedLine_) replacedLine_->setMap(nullptr);
    replacedLine_ = nullptr;
}

void CarmodeMapVC::setNewPath(const notes::SetNewPath& notification) {
    MAIN_THREAD_ONLY();
    // A notification without a path keeps the current one, so the off-path check keeps its last
    // path.
    if (notification.path) path = notification.path;
}

void CarmodeMapVC::fitToBounds(const notes::FitToBounds* notification) {
    MAIN_THREAD_ONLY();
    if (!notification) return;
    const auto& numbers = notification->coordinates;
    // Fewer than four numbers are ignored. The first two and last two numbers are paired
    // element-wise: {2, 5, 1, 7} gives {2, 7} as the first corner and {1, 5} as the second.
    if (!numbers || numbers->size() < 4) return;
    const auto& c = *numbers;
    const platform::CoordinateBounds route{{std::max(c[0], c[2]), std::max(c[1], c[3])},
                                           {std::min(c[0], c[2]), std::min(c[1], c[3])}};
    // The bounds are stored and markers removed on a later main-queue turn. A layout pass before
    // then finds no bounds to frame.
    DispatchQueue::main().async([weak = weakSelf(), route] {
        const auto self = weak.lock();
        if (!self) return;
        self->bounds = route;
        self->removeMarkers();
    });
}

void CarmodeMapVC::clearRoute() {
    MAIN_THREAD_ONLY();
    clearPolyline();
    bounds = std::nullopt;
    path = nullptr;
    isRecalculating = false;
    // Resets the recalculation state as well, so a stale timer or flag cannot carry over to the
    // next route.
    platform::stopTimer(recalculationTimer);
}

void CarmodeMapVC::enterDrivingMode() {
    MAIN_THREAD_ONLY();
    isShowingRoute = true;
    // The heading filter is raised to 25 while driving; exitDrivingMode sets it back to 0.
    services_->location().setHeadingFilter(25.0);
    // Without a route (none found for the destination on screen, or its request failed) a line or bounds still
    // held are another destination's: nothing is drawn or framed.
    if (services_->location().steps.empty()) clearRoute();
    drawPolyline();
    addMarkers();
    // The overview is framed by a layout pass; the driving view's changes to car mode's layout bring one, and
    // the map asks for one itself, so that the route is framed also when nothing around it moves.
    if (isViewLoaded()) view()->setNeedsLayout();
    // While this timer is set, locationDidUpdate only stores fixes, and adjustCamera and
    // moveCenterPoint do nothing.
    drivingTimer = platform::Timer::scheduledTimer(drivingStartDelay, std::weak_ptr<void>(weak_from_this()), false,
                                                   [weak = weakSelf()](platform::Timer&) {
                                                       if (const auto self = weak.lock()) self->startDrawingDetailedRoute();
                                                   });
}

void CarmodeMapVC::startDrawingDetailedRoute() {
    MAIN_THREAD_ONLY();
    // hideRoute clears isShowingRoute, so later layout passes stop framing the overview.
    hideRoute();
    // Posts "setNewPath" and "setPolyline", handled before it returns.
    services_->location().drawRoute();
    drawPolyline();
    if (myLocationMarker) myLocationMarker->opacity = 1.0;
    // Clearing bounds keeps a late layout pass from framing the route again.
    bounds = std::nullopt;
    platform::stopTimer(drivingTimer);
    isDriving = true;
    isRecalculating = false;
    platform::stopTimer(recalculationTimer);
}

void CarmodeMapVC::hideRoute() {
    MAIN_THREAD_ONLY();
    isShowingRoute = false;
    clearPolyline();
    moveToDefaultCamera();
}

void CarmodeMapVC::exitDrivingMode() {
    MAIN_THREAD_ONLY();
    services_->location().setHeadingFilter(0.0);
    // Clearing the steps makes the next enterDrivingMode without a new route discard what is held.
    services_->location().steps.clear();
    hideRoute();
    if (myLocationMarker) myLocationMarker->opacity = 1.0;
    isDriving = false;
    // Leaving within the overview: the timer must not turn the map back to driving.
    platform::stopTimer(drivingTimer);
}

void CarmodeMapVC::reCenterMapView() {
    MAIN_THREAD_ONLY();
    // Ends the listener's manual control; the camera returns to the follow position at once.
    userIsInteracting = false;
    moveToDefaultCamera();
}

void CarmodeMapVC::checkOffsetFromPath() {
    MAIN_THREAD_ONLY();
    if (!path || isRecalculating || !currentLocation) return;
    // A fix within 50 metres of the path is on route and needs nothing.
    if (platform::isLocationOnPath(currentLocation->coordinate, *path, kOffPathTolerance)) return;
    auto& service = services_->location();
    // Without a destination there is nothing to route to, and isRecalculating stays false.
    if (!service.endLocation) return;
    isRecalculating = true;
    // A route that never comes lets the next check ask again, at most once a minute.
    if (recalculationTimer) recalculationTimer->invalidate();
    recalculationTimer = platform::Timer::scheduledTimer(kRecalculationTimeout, std::weak_ptr<void>(weak_from_this()),
                                                         false, [weak = weakSelf()](platform::Timer&) {
                                                             const auto self = weak.lock();
                                                             if (!self) return;
                                                             self->isRecalculating = false;
                                                             self->recalculationTimer = nullptr;
                                                         });
    // The final true argument is passed to getRoute with this request.
    service.getRoute(currentLocation->coordinate.latitude, currentLocation->coordinate.longitude,
                     service.endLocation->coordinate.latitude, service.endLocation->coordinate.longitude, true);
}

void CarmodeMapVC::completeRecalculation() {
    auto& service = services_->location();
    // An unchanged service path means the new route has not arrived yet, so nothing happens and
    // the flag stays set until the route arrives or the timer ends it.
    if (!isDriving || !isRecalculating || service.path == path || service.steps.empty()) return;
    // Posts "setNewPath" and "setPolyline" for the new route, handled before it returns; its line then takes the
    // place of the one shown.
    service.drawRoute();
    showHeldLine();
    isRecalculating = false;
    platform::stopTimer(recalculationTimer);
}

// ----- Fixes and headings

void CarmodeMapVC::locationDidUpdate(const notes::LocationDidChange* notification) {
    MAIN_THREAD_ONLY();
    if (notification) {
        // A notification without a location keeps the stored one. Called with none, the handler
        // reruns on the stored fix.
        if (notification->location) currentLocation = notification->location;
    }
    if (drivingTimer || userIsInteracting || !currentLocation) return;
    auto& service = services_->location();
    // The snapped coordinate is stored in currentLocation, so later camera moves and the off-path
    // check use the step's start.
    if (auto start = service.getNearestStep(*currentLocation)) {
        // The place snaps to the step's start; the fix's course and speed stay, so that the camera and the arrow
        // keep to the road (a step's start has none, and read as north they turned both away from it).
        currentLocation->coordinate = start->coordinate;
    }
    moveToDefaultCamera();
    if (myLocationMarker) {
        // The arrow turns with the camera now, not a turn of the main queue later.
        myLocationMarker->position = currentLocation->coordinate;
        myLocationMarker->rotation = followBearing();
    } else {
        // Car mode opened before the first fix: the arrow comes with it.
        addMyLocationMarker();
    }
    service.updateEstimates();
    if (isDriving) {
        // Completion runs before the check, so a newly arrived route is drawn and its path used
        // before the driver is measured against it.
        completeRecalculation();
        checkOffsetFromPath();
    }
    // Visible markers are only collected outside the route overview.
    if (!isShowingRoute) findVisibleMarkers();
}

void CarmodeMapVC::headingDidUpdate(const notes::HeadingDidChange& notification) {
    MAIN_THREAD_ONLY();
    if (!notification.heading) return;
    // The camera turns to every heading unless the listener has moved the map. Unlike
    // adjustCamera, the overview's driving timer does not stop this.
    defaultBearing = notification.heading->trueHeading;
    if (myLocationMarker) myLocationMarker->rotation = *defaultBearing;
    if (!userIsInteracting && mapView) mapView->animateToBearing(*defaultBearing);
}

// ----- Markers

void CarmodeMapVC::addMyLocationMarker() {
    MAIN_THREAD_ONLY();
    // At most one arrow is made, and only once a fix exists; later fixes move it instead.
    if (myLocationMarker || !currentLocation) return;
    auto marker = std::make_shared<platform::Marker>();
    marker->position = currentLocation->coordinate;
    marker->icon = platform::Image::named("cmMyLocationMarker");
    marker->flat = true;
    marker->rotation = currentLocation->course;
    // zIndex 100 draws the arrow above markers with a lower zIndex.
    marker->zIndex = 100;
    myLocationMarker = marker;
    marker->setMap(mapView);
}

void CarmodeMapVC::addMarkers(const notes::AddMarkers* notification) {
    MAIN_THREAD_ONLY();
    // A markersOnly notification replaces the whole set when it carries markers and does nothing
    // without them. Any other call puts the held set back on the map.
    if (notification && notification->markersOnly) {
        if (const auto& markers = notification->markers) {
            for (const auto& marker : allMarkers) marker->setMap(nullptr);
            allMarkers = *markers;
            for (const auto& marker : allMarkers) marker->setMap(mapView);
        }
        return;
    }
    for (const auto& marker : allMarkers) marker->setMap(mapView);
}

void CarmodeMapVC::removeMarkers() {
    MAIN_THREAD_ONLY();
    // allMarkers is kept, so addMarkers can put the same markers back later.
    services_->location().visibleMarkers.clear();
    for (const auto& marker : allMarkers) marker->setMap(nullptr);
}

void CarmodeMapVC::updateCurrentBounds() {
    MAIN_THREAD_ONLY();
    if (!mapView) return;
    currentBounds = platform::boundsOfRegion(mapView->visibleRegion());
}

void CarmodeMapVC::findVisibleMarkers() {
    MAIN_THREAD_ONLY();
    if (!currentBounds) return;
    auto& visible = services_->location().visibleMarkers;
    for (const auto& marker : allMarkers) {
        if (!currentBounds->contains(marker->position)) continue;
        // Markers are only added to the service's list here, never removed or duplicated;
        // removeMarkers empties it.
        if (std::find(visible.begin(), visible.end(), marker) == visible.end()) visible.push_back(marker);
    }
    post<notes::ShowInfoForVisibleMarkers>();
}

void CarmodeMapVC::toggleMarkersVisibility() {
    MAIN_THREAD_ONLY();
    if (!mapView) return;
    // Markers show only when zoomed in past 8.5 and no more than 20 are visible. At zoom 10 with
    // 21 visible they are removed.
    if (mapView->camera().zoom > 8.5f && services_->location().visibleMarkers.size() <= 20) {
        addMarkers();
    } else {
        removeMarkers();
    }
}

// ----- The map's delegate

void CarmodeMapVC::mapViewWillMove(platform::MapSurface&, bool gesture) {
    MAIN_THREAD_ONLY();
    // Only the first gesture of an interaction posts, so car mode hears once until reCenterMapView
    // clears the flag.
    if (!gesture || userIsInteracting) return;
    userIsInteracting = true;
    post(notes::ToggleReCenterMapView{.userIsInteracting = true});
}

void CarmodeMapVC::mapViewDidChangeCameraPosition(platform::MapSurface&, const platform::CameraPosition&) {
    MAIN_THREAD_ONLY();
    if (!mapView) return;
    toggleMarkersVisibility();
    // Runs on every camera change. adjustCamera returns early after a gesture or during the
    // overview, so it does not fight them.
    adjustCamera();
}

// A render pass can come after a size change, so the padding is recomputed here as well.
void CarmodeMapVC::mapViewDidFinishTileRendering(platform::MapSurface&) { MAIN_THREAD_ONLY(); moveCenterPoint(); }

bool CarmodeMapVC::mapViewDidTapMarker(platform::MapSurface&, const std::shared_ptr<platform::Marker>& marker) {
    MAIN_THREAD_ONLY();
    post(notes::ShowMarkerInfo{.marker = marker});
    return true;
}

void CarmodeMapVC::mapViewIdleAtCameraPosition(platform::MapSurface&, const platform::CameraPosition&) {
    MAIN_THREAD_ONLY();
    // The resting region feeds findVisibleMarkers on the next fix.
    updateCurrentBounds();
}

}  // namespace vemora
