/*
 * Builds a test screen holding only a map. The camera centres on the current location fix, or the
 * demo town without one, zoomed, turned and tilted, with one titled marker at that point.
 */
#include "shell/MapViewTestScreen.h"

#include "location/LocationService.h"
#include "platform/maps/Marker.h"

namespace vemora {

namespace {

// The middle of the demo town.
constexpr platform::Coordinate kTownCentre{59.90275, 10.708};

}  // namespace

void MapViewTestScreen::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<MapViewTestScreen>(); });
}

void MapViewTestScreen::loadView() {
    mapView = std::make_shared<platform::MapView>();
    const auto fix = LocationService::shared().currentLocation();
    platform::CameraPosition camera;
    camera.target = fix ? fix->coordinate : kTownCentre;
    camera.zoom = 17;
    camera.bearing = 30;
    camera.viewingAngle = 60;
    mapView->setCamera(camera);
    auto pin = std::make_shared<platform::Marker>();
    // The marker takes the camera's target, so it always sits at the centre of the first view.
    pin->position = camera.target;
    pin->title = "Her";
    pin->setMap(mapView);
    setView(mapView);
}

}  // namespace vemora
