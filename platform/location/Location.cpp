/*
 * Spherical trigonometry on a sphere of kEarthRadiusMetres: the great-circle distance by the
 * haversine formula, the initial bearing, and the range check for coordinates that the location
 * and map code rely on.
 */
#include "platform/location/Location.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

double distanceBetween(const Coordinate& a, const Coordinate& b) {
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double lat1 = a.latitude * toRadians;
    const double lat2 = b.latitude * toRadians;
    const double dLat = lat2 - lat1;
    const double dLon = (b.longitude - a.longitude) * toRadians;
    // Haversine: well-conditioned for the short distances of a drive as for long ones.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push sqrt(h) a hair above 1 for nearly antipodal points; the clamp keeps asin
    // from returning NaN.
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearingBetween(const Coordinate& a, const Coordinate& b) {
    constexpr double toRadians = std::numbers::pi / 180.0;
    const double lat1 = a.latitude * toRadians;
    const double lat2 = b.latitude * toRadians;
    const double dLon = (b.longitude - a.longitude) * toRadians;
    const double y = std::sin(dLon) * std::cos(lat2);
    const double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    if (x == 0 && y == 0) return 0;
    const double degrees = std::atan2(y, x) / toRadians;
    // atan2 gives (-180, 180]; negative results are shifted by a full turn, so a due-west bearing
    // of -90 becomes 270.
    return degrees < 0 ? degrees + 360.0 : degrees;
}

bool isValidCoordinate(const Coordinate& c) {
    // A NaN fails isfinite, so it is rejected before the range checks run.
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && std::abs(c.latitude) <= 90.0 &&
           std::abs(c.longitude) <= 180.0;
}

}  // namespace platform
