#pragma once
// Directions answers for the route's checks: a whole one, and the pieces to build others.

#include <string>
#include <vector>

#include "platform/foundation/JSON.h"
#include "platform/location/Location.h"
#include "platform/maps/PolylineCodec.h"

namespace route_testing {

using platform::Json;

inline constexpr const char* kKey = "AIzaTestKey-0123456789abcdefghijklmnopq";

// A line of `count` points going north from 59.91, 10.75 in steps of about 11 m.
inline std::string line(int count, double start = 59.91) {
    std::vector<platform::Coordinate> points;
    for (int i = 0; i < count; ++i) points.push_back({start + i * 0.0001, 10.75});
    return *platform::encodePolyline(points);
}

inline Json point(double lat, double lng) { return {{"lat", lat}, {"lng", lng}}; }

inline Json step(int distance, const std::string& points, Json start) {
    return {{"distance", {{"text", "0,2 km"}, {"value", distance}}},
            {"duration", {{"text", "1 min"}, {"value", 40}}},
            {"polyline", {{"points", points}}},
            {"start_location", std::move(start)}};
}

// A whole answer: one route of one leg of three steps, "1 time 5 min" (3900 s), ending at 59.95, 10.80.
inline Json fullAnswer() {
    Json leg = {{"duration", {{"text", "1 time 5 min"}, {"value", 3900}}},
                {"distance", {{"text", "12 km"}, {"value", 12000}}},
                {"end_location", point(59.95, 10.80)},
                {"steps", Json::array({step(215, line(4), point(59.91, 10.75)), step(100, "", point(59.92, 10.75)),
                                       step(300, line(5, 59.93), point(59.93, 10.75))})}};
    Json route = {{"bounds", {{"northeast", point(59.95, 10.80)}, {"southwest", point(59.90, 10.70)}}},
                  {"legs", Json::array({leg})},
                  {"overview_polyline", {{"points", line(6)}}}};
    return {{"routes", Json::array({route})}, {"status", "OK"}};
}

}  // namespace route_testing
