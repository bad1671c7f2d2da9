#include "platform/maps/Geodesy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

using Vector = std::array<double, 3>;

Vector unitVector(const Coordinate& c) {
    const double latitude = c.latitude * kRadians;
    const double longitude = c.longitude * kRadians;
    return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
}

Vector cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const Vector& a) { return std::sqrt(dot(a, a)); }

// The distance from `p` to the shorter great-circle arc from `a` to `b`.
double distanceToSegment(const Coordinate& a, const Coordinate& b, const Coordinate& p) {
    const double toEnds = std::min(distanceBetween(a, p), distanceBetween(b, p));
    const Vector va = unitVector(a);
    const Vector vb = unitVector(b);
    const Vector vp = unitVector(p);
    const Vector normal = cross(va, vb);
    const double length = norm(normal);
    // Equal or opposite ends make no one great circle: the ends decide.
    if (length < 1e-15) return toEnds;
    const Vector n{normal[0] / length, normal[1] / length, normal[2] / length};
    // The foot of the perpendicular from p on the arc's great circle lies between the ends when it is on the
    // inner side of both.
    const double offPlane = dot(vp, n);
    const Vector foot{vp[0] - offPlane * n[0], vp[1] - offPlane * n[1], vp[2] - offPlane * n[2]};
    if (dot(cross(va, foot), n) >= 0 && dot(cross(foot, vb), n) >= 0 && norm(foot) > 0) {
        return std::min(toEnds, kEarthRadiusMetres * std::atan2(std::abs(offPlane), norm(foot)));
    }
    return toEnds;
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

double distanceToPath(const Path& path, const Coordinate& point) {
    const std::size_t n = path.count();
    if (n == 0) return std::numeric_limits<double>::infinity();
    if (n == 1) return distanceBetween(path.coordinateAtIndex(0), point);
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < n; ++i) {
        nearest = std::min(nearest, distanceToSegment(path.coordinateAtIndex(i - 1), path.coordinateAtIndex(i), point));
    }
    return nearest;
}

bool isLocationOnPath(const Coordinate& point, const Path& path, double toleranceMetres) {
    return distanceToPath(path, point) <= toleranceMetres;
}

}  // namespace platform
