#pragma once
// A developer screen for the route, before car mode's map exists ("present RouteTestScreen" in the automation):
// it starts location updates when it appears, as car mode does, and shows what the location service announces
// for a route asked for meanwhile (the automation's `route LAT LON`): the travel and arrival times, the route line
// of "setPolyline" scaled into its map area (to the "fitToBounds" rectangle when one came, else to the lines
// themselves), and, after `drawRouteButton`, the detailed path of "setNewPath" with each step's start as a dot.
// `estimatesButton` asks for new estimates at once.

#include <memory>
#include <optional>
#include <vector>

#include "app/Notifications.h"
#include "platform/location/Location.h"
#include "platform/maps/CoordinateBounds.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Storyboard.h"
#include "ui/ScreenServices.h"

namespace vemora {

class RouteTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "RouteTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit RouteTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The route line (blue) and the detailed path (red) in the map area's coordinates, and the step starts'
    // dots; none before the screen's view is loaded.
    std::shared_ptr<const platform::ShapeLayer> routeLine() const { return routeLine_; }
    std::shared_ptr<const platform::ShapeLayer> detailedPath() const { return detailedPath_; }
    std::shared_ptr<const platform::View> stepStarts() const { return stepStarts_; }

    // Where a coordinate falls in the map area now; none before anything is shown.
    std::optional<platform::Point> mapPoint(const platform::Coordinate& coordinate) const;

private:
    std::shared_ptr<platform::Label> travelTimeLabel_;
    std::shared_ptr<platform::Label> arrivalTimeLabel_;
    std::shared_ptr<platform::Label> routeInfoLabel_;
    std::shared_ptr<platform::View> mapArea_;
    // The route line (blue) and the detailed path (red) in the map area's coordinates.
    std::shared_ptr<platform::ShapeLayer> routeLine_;
    std::shared_ptr<platform::ShapeLayer> detailedPath_;
    // The step starts' dots.
    std::shared_ptr<platform::View> stepStarts_;
    std::shared_ptr<platform::Button> drawRouteButton_;
    std::shared_ptr<platform::Button> estimatesButton_;

    ScreenServicesRef services_;
    void setPolyline(const notes::SetPolyline& note);
    void setNewPath(const notes::SetNewPath& note);
    void fitToBounds(const notes::FitToBounds& note);
    void redraw();

    std::vector<Notification> notifications;
    std::vector<platform::Coordinate> line_;
    std::vector<platform::Coordinate> path_;
    std::vector<platform::Coordinate> starts_;
    std::optional<platform::CoordinateBounds> bounds_;
};

}  // namespace vemora
