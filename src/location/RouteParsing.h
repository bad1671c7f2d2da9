#pragma once
// Reading the answers of the directions and distance-matrix web services. Reading changes nothing: it gives what
// an answer brings, which the location service then applies on the main queue in one go.
//
// What is read, and what counts as missing (every key of another kind counts as missing):
// - directions: the first of "routes"; of it the first of "legs" with its "duration" ("text", "value"), its
//   "end_location" ("lat", "lng") and its "steps" (each with "distance" and "duration" "value", "polyline"
//   "points" and "start_location"); the route's "overview_polyline" "points" and its "bounds" ("northeast" and
//   "southwest", each "lat" and "lng"). "status" is never read.
// - distance matrix: the first element of the first of "rows", its "duration" ("text", "value").
// A duration or distance "value" is a whole number of seconds or metres: a fraction is cut towards zero in the
// directions answer and is missing in the distance matrix; a value that is not finite or lies outside the 64-bit
// range is missing in both.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location/Step.h"
#include "platform/foundation/Value.h"
#include "platform/location/Location.h"
#include "platform/maps/Polyline.h"

namespace vemora {

// What one directions answer brings.
struct DirectionsRoute {
    // False when "routes" is missing, not a list of objects, or empty: the route is then only reset.
    bool hasRoute = false;
    std::optional<std::string> durationText;
    std::optional<std::int64_t> durationValue;
    std::optional<platform::Location> endLocation;
    // One entry per step of the answer, in order.
    std::vector<Step> steps;
    // The overview line; none when it is missing or does not decode, and not read for a recalculation.
    std::shared_ptr<platform::Polyline> overviewPolyline;
    // Northeast latitude and longitude, southwest latitude and longitude; none when any is missing, and not read
    // for a recalculation.
    std::optional<std::array<double, 4>> bounds;
};

// Reads a directions answer; a recalculation leaves out the overview line and the bounds.
DirectionsRoute parseDirectionsAnswer(const platform::Dictionary& answer, bool isRecalculating);
// The pieces, each on the object named: the route's legs (the first one, its duration, end and steps), a leg's
// steps, the route's overview line, the route's bounds.
void parseLegs(const platform::Dictionary& route, DirectionsRoute& into);
void parseSteps(const platform::Dictionary& leg, DirectionsRoute& into);
void parseOverviewPolyline(const platform::Dictionary& route, DirectionsRoute& into);
void parseBounds(const platform::Dictionary& route, DirectionsRoute& into);

// What one distance-matrix answer brings.
struct TravelEstimate {
    std::optional<std::string> text;
    std::optional<std::int64_t> value;
};
// Reads a distance-matrix answer; none when its rows, elements or duration are missing.
std::optional<TravelEstimate> parseDistanceMatrixAnswer(const platform::Dictionary& answer);

}  // namespace vemora
