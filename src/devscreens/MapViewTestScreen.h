#pragma once
// A developer screen: the map view over the whole screen, at the location service's fix or else the middle of
// the demo town, zoom 17, tilted 60° and turned 30°, with a pin there ("marker Her"), to look at the tiles, the
// tilted ground and the gestures in the running program ("present MapViewTestScreen" in the automation). The
// button "tiltButton" turns it flat and north up, and back.

#include <memory>

#include "platform/maps/MapView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class MapViewTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "MapViewTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit MapViewTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}

    void loadView() override;

private:
    std::shared_ptr<platform::MapView> mapView_;
    ScreenServicesRef services_;
};

}  // namespace vemora
