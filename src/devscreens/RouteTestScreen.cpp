/*
 * Builds a route inspection screen: labels for travel and arrival times, a bordered map area with
 * two shape layers and a dot overlay, and two buttons. The buttons ask the location service to
 * draw the route or to refresh the estimates. Five notifications feed the screen: two set the time
 * labels directly. setPolyline, setNewPath and fitToBounds store coordinates in line_, path_,
 * starts_ and bounds_, then call redraw. redraw projects every stored coordinate through mapPoint
 * into the map area and replaces the drawn lines and dots.
 */
#include "devscreens/RouteTestScreen.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "location/LocationService.h"
#include "platform/maps/Polyline.h"
#include "platform/ui/Font.h"

namespace vemora {

using platform::Color;
using platform::Coordinate;
using platform::Point;
using platform::Rect;

namespace {

// Points of space between the map area's edges and the projected route, on whichever axis limits
// the scale.
constexpr double kMargin = 12;
// The side of each step-start dot, in points.
constexpr double kDotSize = 7;

std::shared_ptr<platform::Label> label(Rect frame, const char* outlet, double size, platform::FontWeight weight) {
    auto made = std::make_shared<platform::Label>(frame);
    made->setFont(platform::Font::system(size, weight));
    made->setTextColor(Color::black());
    made->setAccessibilityIdentifier(outlet);
    return made;
}

std::shared_ptr<platform::Button> button(Rect frame, const char* title, const char* outlet) {
    auto made = std::make_shared<platform::Button>(platform::Button::Type::Custom, frame);
    made->setTitle(title);
    made->setTitleColor(Color::white());
    made->setBackgroundColor(Color::fromRGBA(0.13, 0.33, 0.62, 1));
    made->layer().setCornerRadius(8);
    made->setAccessibilityIdentifier(outlet);
    return made;
}

}  // namespace

void RouteTestScreen::registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<RouteTestScreen>(services); });
}

void RouteTestScreen::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::white());
    const Rect bounds = root->bounds();
    const double width = bounds.width();

    auto title = label({16, 44, width - 32, 30}, "routeTitle", 22, platform::FontWeight::Semibold);
    title->setText("Rute");
    root->addSubview(title);
    travelTimeLabel_ = label({16, 80, width - 32, 24}, "travelTimeLabel", 17, platform::FontWeight::Regular);
    travelTimeLabel_->setText("Reisetid: –");
    root->addSubview(travelTimeLabel_);
    arrivalTimeLabel_ = label({16, 106, width - 32, 24}, "arrivalTimeLabel", 17, platform::FontWeight::Regular);
    arrivalTimeLabel_->setText("Ankomst: –");
    root->addSubview(arrivalTimeLabel_);
    routeInfoLabel_ = label({16, 132, width - 32, 20}, "routeInfoLabel", 13, platform::FontWeight::Regular);
    routeInfoLabel_->setTextColor(Color::fromRGBA(0.38, 0.38, 0.38, 1));
    root->addSubview(routeInfoLabel_);

    // The buttons sit 110 points above the bottom. The map area starts at 160 and ends 16 points
    // above them, but it is at least 100 points high even if that reaches past the buttons' top.
    const double buttonsTop = bounds.height() - 110;
    mapArea_ = std::make_shared<platform::View>(Rect{16, 160, width - 32, std::max(100.0, buttonsTop - 176)});
    mapArea_->setBackgroundColor(Color::fromRGBA(0.93, 0.94, 0.92, 1));
    mapArea_->layer().setBorderWidth(1);
    mapArea_->layer().setBorderColor(Color::fromRGBA(0.75, 0.75, 0.75, 1));
    mapArea_->layer().setMasksToBounds(true);
    mapArea_->setAccessibilityIdentifier("routeMap");
    // The layers and the overlay are sized to the map area's bounds as they are at this moment.
    const Rect area = mapArea_->bounds();
    routeLine_ = std::make_shared<platform::ShapeLayer>();
    routeLine_->setFrame({0, 0, area.width(), area.height()});
    routeLine_->setStrokeColor(Color::fromRGBA(0.1, 0.35, 0.9, 0.8));
    routeLine_->setLineWidth(5);
    mapArea_->layer().addSublayer(routeLine_);
    detailedPath_ = std::make_shared<platform::ShapeLayer>();
    detailedPath_->setFrame({0, 0, area.width(), area.height()});
    detailedPath_->setStrokeColor(Color::fromRGBA(0.85, 0.15, 0.15, 1));
    detailedPath_->setLineWidth(2);
    mapArea_->layer().addSublayer(detailedPath_);
    stepStarts_ = std::make_shared<platform::View>(Rect{0, 0, area.width(), area.height()});
    // The dot overlay takes no touches, so it does not block the map area beneath it.
    stepStarts_->setUserInteractionEnabled(false);
    mapArea_->addSubview(stepStarts_);
    root->addSubview(mapArea_);

    drawRouteButton_ = button({16, buttonsTop, (width - 44) / 2, 44}, "Tegn ruten", "drawRouteButton");
    drawRouteButton_->addAction(platform::ControlEvent::TouchUpInside,
                               [services = services_](platform::Control&) { services->location().drawRoute(); });
    root->addSubview(drawRouteButton_);
    estimatesButton_ = button({28 + (width - 44) / 2, buttonsTop, (width - 44) / 2, 44}, "Oppdater tid", "estimatesButton");
    estimatesButton_->addAction(platform::ControlEvent::TouchUpInside,
                               [services = services_](platform::Control&) { services->location().requestEstimates(); });
    root->addSubview(estimatesButton_);

    notifications = {
        Notification::of<notes::UpdateEstimatedTravelTime>([this](const notes::UpdateEstimatedTravelTime& note) {
            // A note without a value shows a dash, as before any estimate arrived.
            travelTimeLabel_->setText("Reisetid: " + note.value.value_or("–"));
        }),
        Notification::of<notes::UpdateEstimatedArrivalTime>([this](const notes::UpdateEstimatedArrivalTime& note) {
            arrivalTimeLabel_->setText("Ankomst: " + note.value.value_or("–"));
        }),
        Notification::of<notes::SetPolyline>(this, &RouteTestScreen::setPolyline),
        Notification::of<notes::SetNewPath>(this, &RouteTestScreen::setNewPath),
        Notification::of<notes::FitToBounds>(this, &RouteTestScreen::fitToBounds),
    };
    registerNotifications(notifications, weak_from_this());
}

void RouteTestScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Location updates run only while the screen is visible: they start here and stop in
    // viewDidDisappear.
    services_->location().startUpdatingLocation();
}

void RouteTestScreen::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    services_->location().stopUpdatingLocation();
}

void RouteTestScreen::setPolyline(const notes::SetPolyline& note) {
    // A note without a polyline clears the line, and redraw then draws nothing for it.
    line_ = note.polyline ? note.polyline->path()->coordinates() : std::vector<Coordinate>{};
    redraw();
}

void RouteTestScreen::setNewPath(const notes::SetNewPath& note) {
    path_ = note.path ? note.path->coordinates() : std::vector<Coordinate>{};
    // Step starts are read from the location service's steps at the moment a new path arrives;
    // steps without a start location are skipped.
    starts_.clear();
    for (const auto& step : services_->location().steps) {
        if (step.startLocation) starts_.push_back(step.startLocation->coordinate);
    }
    redraw();
}

void RouteTestScreen::fitToBounds(const notes::FitToBounds& note) {
    // A note without coordinates leaves the earlier bounds in place.
    if (!note.coordinates) return;
    const auto& c = *note.coordinates;
    // The first four values are read as two latitude and longitude pairs, in CoordinateBounds' own
    // corner order, so the list must hold at least four values.
    bounds_ = platform::CoordinateBounds{{c[0], c[1]}, {c[2], c[3]}};
    redraw();
}

std::optional<Point> RouteTestScreen::mapPoint(const Coordinate& coordinate) const {
    // The rectangle shown: the bounds the route came with, else the lines' own extent.
    std::optional<platform::CoordinateBounds> shown = bounds_;
    // Without bounds from a note, the extent starts at the first coordinate found in the line,
    // then the path, then the step starts, and widens to cover every point; it is worked out again
    // on every call.
    if (!shown) {
        for (const auto* list : {&line_, &path_, &starts_}) {
            for (const auto& c : *list) {
                if (!shown) shown = platform::CoordinateBounds{c, c};
                shown->northEast = {std::max(shown->northEast.latitude, c.latitude),
                                    std::max(shown->northEast.longitude, c.longitude)};
                shown->southWest = {std::min(shown->southWest.latitude, c.latitude),
                                    std::min(shown->southWest.longitude, c.longitude)};
            }
        }
    }
    // There is no point when nothing is stored yet, or before the map area exists.
    if (!shown || !mapArea_) return std::nullopt;
    // An equirectangular view around the middle latitude, scaled to fit with its proportions kept.
    const double middle = (shown->northEast.latitude + shown->southWest.latitude) / 2;
    // A degree of longitude shrinks by cos(latitude); at 60° this is 0.5, so a degree of longitude
    // is drawn half as wide as a degree of latitude.
    const double squeeze = std::cos(middle * std::numbers::pi / 180.0);
    // The spans are floored at 1e-6, so a single point or a due north-south line does not divide
    // by zero.
    const double spanX = std::max((shown->northEast.longitude - shown->southWest.longitude) * squeeze, 1e-6);
    const double spanY = std::max(shown->northEast.latitude - shown->southWest.latitude, 1e-6);
    const Rect area = mapArea_->bounds();
    // The smaller of the two scales keeps the proportions. For example, a 300 by 200 area with
    // spans of 0.01 by 0.01 gives min(276/0.01, 176/0.01) = 17600 points per degree.
    const double scale = std::min((area.width() - 2 * kMargin) / spanX, (area.height() - 2 * kMargin) / spanY);
    // left and top centre the scaled extent; the axis that set the scale gets exactly kMargin on
    // each side, e.g. top = (200 − 176) / 2 = 12.
    const double left = (area.width() - spanX * scale) / 2;
    const double top = (area.height() - spanY * scale) / 2;
    // Screen y grows downwards, so latitude is measured down from the north edge.
    return Point{left + (coordinate.longitude - shown->southWest.longitude) * squeeze * scale,
                 top + (shown->northEast.latitude - coordinate.latitude) * scale};
}

void RouteTestScreen::redraw() {
    // The layers and labels exist only after viewDidLoad.
    if (!isViewLoaded()) return;
    const auto project = [this](const std::vector<Coordinate>& coordinates) {
        std::vector<Point> points;
        for (const auto& c : coordinates) {
            // mapPoint returns none only when there is nothing to show, whatever the coordinate,
            // so each list is kept whole or dropped whole.
            if (const auto p = mapPoint(c)) points.push_back(*p);
        }
        return points;
    };
    routeLine_->setPoints(project(line_));
    detailedPath_->setPoints(project(path_));
    // This walks a copy of the subview list, so removing dots does not change the list being
    // iterated.
    for (const auto& dot : std::vector(stepStarts_->subviews())) dot->removeFromSuperview();
    for (const auto& p : project(starts_)) {
        auto dot = std::make_shared<platform::View>(Rect{p.x - kDotSize / 2, p.y - kDotSize / 2, kDotSize, kDotSize});
        dot->setBackgroundColor(Color::fromRGBA(0.1, 0.1, 0.1, 1));
        dot->layer().setCornerRadius(kDotSize / 2);
        stepStarts_->addSubview(dot);
    }
    // The counts are those of the stored coordinates, not of the points drawn.
    routeInfoLabel_->setText("Linje: " + std::to_string(line_.size()) + " punkter, sti: " +
                            std::to_string(path_.size()) + " punkter, " + std::to_string(starts_.size()) + " steg");
}

}  // namespace vemora
