// The location service's route, its drawing and the travel-time estimates (see LocationService.h).

#include <cmath>
#include <memory>
#include <utility>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "location/LocationService.h"
#include "location/RouteParsing.h"
#include "location/RouteRequests.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/TimeFormat.h"
#include "platform/foundation/TimeZone.h"
#include "platform/maps/Polyline.h"
#include "platform/maps/PolylineCodec.h"

namespace vemora {

using platform::DispatchQueue;

namespace {

// A step counts as near while its start lies less than this many metres away.
constexpr double kNearestStepDistance = 30.0;
// Metres from a step's start within which the car stands at it rather than before or past it.
constexpr double kAtStepStartDistance = 1.0;
// Degrees off the course from which a step's start lies level with the car or behind it. A car just turned at a
// corner has the start of the street it left at right angles; one ahead on its street lies within a few degrees.
constexpr double kLevelWithCarAngle = 80.0;

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

void LocationService::getRoute(double originLat, double originLong, double destLat, double destLong,
                               bool isRecalculating) {
    MAIN_THREAD_ONLY();
    // A first route is for a destination of its own: what is left of the one before must not guide to it.
    if (!isRecalculating) forgetRoute();
    const std::string address = directionsAddress(Configuration::mapsWebServicesHost(), mapsApiKey(),
                                                  originLat, originLong, destLat, destLong);
    sendRequest(address, [weak = weak_from_this(), isRecalculating,
                          generation = routeGeneration_.load()](std::optional<platform::Dictionary> answer) {
        const auto self = weak.lock();
        if (self && answer) self->applyDirections(*answer, isRecalculating, generation);
    });
}

void LocationService::forgetRoute() {
    MAIN_THREAD_ONLY();
    ++routeGeneration_;
    resetRoute();
    endLocation.reset();
    estimatedTravelTimeText.clear();
    estimatedTravelTimeValue = 0;
}

void LocationService::sendRequest(const std::string& url,
                                  std::function<void(std::optional<platform::Dictionary>)> completion) {
    sendMapsRequest(url, std::move(completion));
}

void LocationService::parseDirections(const platform::Dictionary& answer, bool isRecalculating) {
    applyDirections(answer, isRecalculating, routeGeneration_.load());
}

void LocationService::applyDirections(const platform::Dictionary& answer, bool isRecalculating,
                                      std::uint64_t generation) {
    // An answer for a destination the driver has left is not even read.
    if (generation != routeGeneration_.load()) return;
    auto route = std::make_shared<DirectionsRoute>(parseDirectionsAnswer(answer, isRecalculating));
    DispatchQueue::main().async([weak = weak_from_this(), route = std::move(route), generation] {
        const auto self = weak.lock();
        if (!self || generation != self->routeGeneration_.load()) return;
        self->resetRoute();
        if (!route->hasRoute) return;
        self->steps = std::move(route->steps);
        if (route->endLocation) self->endLocation = route->endLocation;
        // The setters queue their posts; the line and the bounds follow them on the main queue.
        if (route->durationText) self->setEstimatedTravelTimeText(std::move(*route->durationText));
        if (route->durationValue) self->setEstimatedTravelTimeValue(*route->durationValue);
        // Like the estimates' posts, not made once the route has been forgotten in between.
        const auto current = [weak, generation] {
            const auto service = weak.lock();
            return service && generation == service->routeGeneration_.load();
        };
        if (auto polyline = std::move(route->overviewPolyline)) {
            DispatchQueue::main().async([current, polyline] {
                if (current()) post(notes::SetPolyline{.polyline = polyline});
            });
        }
        if (const auto& bounds = route->bounds) {
            DispatchQueue::main().async([current, numbers = std::vector<double>(bounds->begin(), bounds->end())] {
                if (current()) post(notes::FitToBounds{.coordinates = numbers});
            });
        }
    });
}

void LocationService::drawRoute() {
    MAIN_THREAD_ONLY();
    // Without a route (none found for the destination on screen, or its request failed) there is nothing to draw:
    // an empty line would stand for one on the map.
    if (steps.empty()) return;
    for (std::size_t position = 0; position < steps.size(); ++position) {
        if (routeFinished) break;
        if (stepsDrawn == static_cast<int>(steps.size())) {
            routeFinished = true;
            break;
        }
        ++stepsDrawn;
        index = static_cast<int>(position);
        // A line that does not decode, or decodes to nothing, adds nothing; the step still counts as drawn.
        if (const auto line = platform::pathFromEncodedPolyline(steps[position].points)) {
            for (const auto& coordinate : line->coordinates()) path->addCoordinate(coordinate);
        }
    }
    auto polyline = std::make_shared<platform::Polyline>(*path);
    post(notes::SetNewPath{.path = path});
    post(notes::SetPolyline{.polyline = std::move(polyline)});
}

bool LocationService::hasPassed(const platform::Location& location, const platform::Location& place) {
    if (location.course < 0) return false;
    if (place.distance(location) < kAtStepStartDistance) return false;
    const double bearing = platform::bearingBetween(location.coordinate, place.coordinate);
    return std::abs(std::remainder(bearing - location.course, 360.0)) >= kLevelWithCarAngle;
}

std::optional<platform::Location> LocationService::getNearestStep(const platform::Location& location) const {
    MAIN_THREAD_ONLY();
    for (const auto& step : steps) {
        if (!step.startLocation || step.startLocation->distance(location) >= kNearestStepDistance) continue;
        // A start behind the car is one it has driven past (a route asked for on the way starts where the car
        // was then): taken, it would put the car back on a road it has left, facing the way it drives now.
        if (hasPassed(location, *step.startLocation)) continue;
        return step.startLocation;
    }
    return std::nullopt;
}

void LocationService::resetRoute() {
    MAIN_THREAD_ONLY();
    steps.clear();
    index = 0;
    stepsDrawn = 0;
    path = std::make_shared<platform::MutablePath>();
    routeFinished = false;
    platform::stopTimer(updateEstimatesTimer);
    resetMarkerStyles();
}

void LocationService::clearSteps() { steps.clear(); }

void LocationService::updateEstimates(const void*) {
    MAIN_THREAD_ONLY();
    if (steps.empty() || updateEstimatesTimer) return;
    updateEstimatesTimer = platform::Timer::scheduledTimer(
        updateEstimatesTimerDelay, std::weak_ptr<void>(weak_from_this()), false,
        [weak = weak_from_this()](platform::Timer&) {
            if (const auto self = weak.lock()) self->updateEstimateValues();
        });
}

void LocationService::updateEstimateValues() { requestEstimates(); }

void LocationService::requestEstimates() {
    MAIN_THREAD_ONLY();
    platform::stopTimer(updateEstimatesTimer);
    const auto origin = currentLocation();
    if (!endLocation || !origin) return;
    const std::string address = distanceMatrixAddress(Configuration::mapsWebServicesHost(), mapsApiKey(),
                                                      origin->coordinate, endLocation->coordinate);
    sendRequest(address, [weak = weak_from_this(),
                          generation = routeGeneration_.load()](std::optional<platform::Dictionary> answer) {
        const auto self = weak.lock();
        if (self && answer) self->applyDistanceMatrix(*answer, generation);
    });
}

void LocationService::parseDistanceMatrix(const platform::Dictionary& answer) {
    applyDistanceMatrix(answer, routeGeneration_.load());
}

void LocationService::applyDistanceMatrix(const platform::Dictionary& answer, std::uint64_t generation) {
    if (generation != routeGeneration_.load()) return;
    auto estimate = parseDistanceMatrixAnswer(answer);
    if (!estimate) return;
    DispatchQueue::main().async([weak = weak_from_this(), estimate = std::move(*estimate), generation]() mutable {
        const auto self = weak.lock();
        if (!self || generation != self->routeGeneration_.load()) return;
        if (estimate.text) self->setEstimatedTravelTimeText(std::move(*estimate.text));
        if (estimate.value) self->setEstimatedTravelTimeValue(*estimate.value);
    });
}

void LocationService::setEstimatedTravelTimeText(std::string text) {
    MAIN_THREAD_ONLY();
    estimatedTravelTimeText = std::move(text);
    // The post reads the field when it runs: two quick answers may both announce the later text.
    DispatchQueue::main().async([weak = weak_from_this(), generation = routeGeneration_.load()] {
        const auto self = weak.lock();
        if (!self || generation != self->routeGeneration_.load()) return;
        post(notes::UpdateEstimatedTravelTime{.value = shortenTravelTimeText(self->estimatedTravelTimeText)});
    });
}

void LocationService::setEstimatedTravelTimeValue(std::int64_t value) {
    MAIN_THREAD_ONLY();
    estimatedTravelTimeValue = value;
    if (auto arrival = arrivalTimeText(value)) {
        DispatchQueue::main().async(
            [weak = weak_from_this(), generation = routeGeneration_.load(), arrival = std::move(*arrival)] {
                const auto self = weak.lock();
                if (!self || generation != self->routeGeneration_.load()) return;
                post(notes::UpdateEstimatedArrivalTime{.value = arrival});
            });
    }
}

std::string LocationService::shortenTravelTimeText(std::string text) {
    if (text.find("timer") != std::string::npos) {
        replaceAll(text, " timer", "t");
    } else if (text.find("time") != std::string::npos) {
        replaceAll(text, " time", "t");
    }
    if (text.find("min") != std::string::npos) replaceAll(text, " min", "m");
    return text;
}

std::optional<std::string> LocationService::arrivalTimeText(std::int64_t travelSeconds) {
    const std::int64_t minutes = travelSeconds / 60;
    const double arrival = platform::Clock::current().now() + static_cast<double>(minutes) * 60.0;
    auto text = platform::shortTimeText(arrival, platform::TimeZone::current());
    if (text) replaceAll(*text, ".", ":");
    return text;
}

}  // namespace vemora
