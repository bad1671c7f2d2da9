#include "platform/maps/Geodesy.h"

#include <cmath>
#include <numbers>

namespace platform {

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;

// A longitude difference brought into (-180, 180].
double wrapped(double degrees) {
    // The difference of two longitudes within ±180 needs no division.
    double d = std::abs(degrees) <= 360.0 ? degrees : std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

}  // namespace

double pathLength(const Path& path) {
    double length = 0;
    for (std::size_t i = 1; i < path.count(); ++i) {
        length += distanceBetween(path.coordinateAtIndex(i - 1), path.coordinateAtIndex(i));
    }
    return length;
}

bool containsCoordinate(const Path& area, const Coordinate& point) {
    const std::size_t n = area.count();
    if (n < 3) return false;
    // Counts the edges that cross the point's meridian north of it: an odd count is inside.
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Coordinate& a = area.coordinateAtIndex(i);
        const Coordinate& b = area.coordinateAtIndex((i + 1) % n);
        // Longitudes relative to the point's meridian.
        const double la = wrapped(a.longitude - point.longitude);
        const double lb = wrapped(b.longitude - point.longitude);
        if ((la <= 0) == (lb <= 0)) continue;  // both on one side (a vertex on the meridian counts once)
        if (std::abs(lb - la) >= 180.0) continue;  // the edge crosses the opposite meridian
        // The latitude of the edge's great circle on the point's meridian.
        const double tanLatitude =
            (std::tan(a.latitude * kRadians) * std::sin(lb * kRadians) -
             std::tan(b.latitude * kRadians) * std::sin(la * kRadians)) /
            std::sin((lb - la) * kRadians);
        if (std::atan(tanLatitude) > point.latitude * kRadians) inside = !inside;
    }
    return inside;
}

}  // namespace platform
