#pragma once
// The car-mode screen's driving view. Upright: the travel time in a bar at the top of the screen, under the
// map-marker banner, and the arrival time with "Avslutt" in an area of the lower panel over the small buttons. On
// its side: both estimates and "Avslutt" in a strip under the map. Each estimate shows "-" until the route's value
// comes. The screen builds it with its view tree, wires its stop buttons, hands it the estimates and tells it which
// orientation to show; the rest of the screen's layout for driving stays the screen's. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace vemora {

class CarmodeDrivingPanel {
public:
    // Points: the height of the strip under the map.
    static constexpr double kStripHeight = 35;

    // The views (hidden) into `root`, the bar `barHeight` points high below `banner`, and the upright estimates
    // area into the lower panel `mainArea`, the strip on top of it.
    void build(const std::shared_ptr<platform::View>& root, const std::shared_ptr<platform::View>& mainArea,
               const std::shared_ptr<platform::View>& banner, double barHeight);
    // Calls `wire` with each stop button: the upright area's and the strip's.
    void wireStopButtons(const std::function<void(const std::shared_ptr<platform::Button>&)>& wire) const;

    // ----- Appearance
    // The arrival times in grey, the estimates' digits of equal width.
    void setupEstimatedLabels();
    // The areas' grey background and the shadows under the bar and the strip.
    void colourAreas();
    void addDropShadows();

    // ----- What it shows
    // The bar's height (0 folds it away), and how far below the screen's top it lies.
    void setBarHeight(double height);
    void setBarTop(double top);
    // Upright: the bar with its shadow and the estimates area shown, the strip hidden; on its side the reverse.
    void showUpright();
    void showOnItsSide();
    // Everything hidden, the bar folded away.
    void hide();
    // The bar and the strip hidden (while the selection panel fills the screen).
    void hideBarAndStrip();
    // The height of the upright estimates area, as laid out.
    double estimatesAreaHeight() const;
    // "-" for both estimates.
    void clearEstimates();
    // An estimate's text (none: unchanged).
    void showTravelTime(const std::optional<std::string>& text);
    void showArrivalTime(const std::optional<std::string>& text);

private:
    std::shared_ptr<platform::View> drivingTopViewPortraitShadow;
    std::shared_ptr<platform::View> drivingTopViewPortrait;
    std::shared_ptr<platform::Label> drivingEstimatedPortraitTravelTimeValueLabel;
    std::shared_ptr<platform::LayoutConstraint> drivingTopViewPortraitHeightConstraint;
    // The bar below the screen's top (below the banner while one shows).
    std::shared_ptr<platform::LayoutConstraint> drivingTopViewPortraitTopConstraint;
    std::shared_ptr<platform::View> drivingEstimatesWrapper;
    std::shared_ptr<platform::Label> drivingEstimatedPortraitArrivalTimeLabel;
    std::shared_ptr<platform::Label> drivingEstimatedPortraitArrivalTimeValueLabel;
    std::shared_ptr<platform::Button> drivingStopButton;
    std::shared_ptr<platform::View> drivingLandscapeShadow;
    std::shared_ptr<platform::View> drivingEstimatesLandscape;
    std::shared_ptr<platform::Label> drivingEstimatedLandscapeTravelTimeValueLabel;
    std::shared_ptr<platform::Label> drivingEstimatedLandscapeArrivalTimeLabel;
    std::shared_ptr<platform::Label> drivingEstimatedLandscapeArrivalTimeValueLabel;
    std::shared_ptr<platform::Button> drivingExitLandscapeButton;
};

}  // namespace vemora
