#pragma once
// A developer screen: loads the markers feed as car mode's map does (the KML document with its map objects, handed
// to the location service) and lists the markers the service announces with "addMarkers", one row each: the
// marker's icon view (a sponsor's frame) or its icon, or a grey dot for the map's default look, then its title and
// snippet ("present MapMarkersTestScreen" in the automation). Rows are named "mapMarker0"... for the automation.

#include <memory>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
struct Marker;
}  // namespace platform

namespace vemora {

class MapMarkersTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "MapMarkersTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit MapMarkersTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}
    // Points: the height of a row.
    static constexpr double kRowHeight = 72;

    void viewDidLoad() override;

    // Shows one row per marker, in order, in place of the rows shown before.
    void showMarkers(const std::vector<std::shared_ptr<platform::Marker>>& markers);

private:
    ScreenServicesRef services_;
    std::shared_ptr<platform::Label> status_;
    std::shared_ptr<platform::ScrollView> rows_;
    std::vector<Notification> notifications_;
};

}  // namespace vemora
