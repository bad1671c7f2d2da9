/*
 * Builds a full-screen map view in loadView, centred on the location service's current fix when
 * there is one, else on a fixed town centre. A pin sits at that centre, and a button toggles the
 * camera between tilted and flat. The map view itself is set as the controller's view, so the
 * button is a subview of the map.
 */
#include "devscreens/MapViewTestScreen.h"

#include "location/LocationService.h"
#include "platform/maps/Marker.h"
#include "platform/ui/Button.h"

namespace vemora {

namespace {

// The middle of the demo town.
constexpr platform::Coordinate kTownCentre{59.90275, 10.708};

}  // namespace

void MapViewTestScreen::registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<MapViewTestScreen>(services); });
}

void MapViewTestScreen::loadView() {
    mapView_ = std::make_shared<platform::MapView>();
    // The fix is read once when the view loads; the camera does not follow later fixes.
    const auto fix = services_->location().currentLocation();
    platform::CameraPosition camera;
    camera.target = fix ? fix->coordinate : kTownCentre;
    camera.zoom = 17;
    camera.bearing = 30;
    camera.viewingAngle = 60;
    mapView_->setCamera(camera);
    auto pin = std::make_shared<platform::Marker>();
    pin->position = camera.target;
    pin->title = "Her";
    pin->setMap(mapView_);
    // Flat and north up, or back to tilted and turned.
    auto tilt = std::make_shared<platform::Button>();
    tilt->setTitle("Flat / skrå", platform::ControlState::Normal);
    tilt->setTitleColor(platform::Color::white(), platform::ControlState::Normal);
    tilt->setBackgroundColor(platform::Color::fromRGBA(0, 0, 0, 0.6));
    tilt->layer().setCornerRadius(8);
    tilt->setFrame({16, 50, 120, 36});
    tilt->setAccessibilityIdentifier("tiltButton");
    // The action holds the map only weakly; the map owns the button, so a strong capture would
    // have the map held by its own subview's closure.
    std::weak_ptr<platform::MapView> weak = mapView_;
    tilt->addAction(platform::ControlEvent::TouchUpInside, [weak](platform::Control&) {
        auto map = weak.lock();
        if (!map) return;
        auto camera = map->camera();
        // Any tilt above 0 counts as tilted, so a tilted map goes flat and north up, and a flat
        // one returns to 60° and 30°.
        const bool flat = camera.viewingAngle > 0;
        camera.viewingAngle = flat ? 0 : 60;
        camera.bearing = flat ? 0 : 30;
        map->animate(camera);
    });
    mapView_->addSubview(tilt);
    setView(mapView_);
}

}  // namespace vemora
