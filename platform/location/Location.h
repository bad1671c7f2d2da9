#pragma once
// A location fix: a coordinate in degrees (WGS 84) with what the source knows of it, and a compass heading.
// Values a source does not know are negative (accuracy, course, speed, heading) or zero (altitude, time stamp).

#include <chrono>

namespace platform {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const Coordinate&) const = default;
};

// The mean radius of the earth, in metres, of the sphere every distance of the app is measured on.
inline constexpr double kEarthRadiusMetres = 6'371'009.0;

// The great-circle distance between two coordinates, in metres.
double distanceBetween(const Coordinate& a, const Coordinate& b);

// The initial bearing of the great circle from `a` to `b`, in degrees clockwise from true north, in [0, 360); 0
// when the two are the same place.
double bearingBetween(const Coordinate& a, const Coordinate& b);

// A coordinate the app can use: both numbers finite, the latitude within ±90 and the longitude within ±180.
bool isValidCoordinate(const Coordinate& coordinate);

struct Location {
    Coordinate coordinate;
    double altitude = 0;             // metres above sea level
    double horizontalAccuracy = -1;  // metres; negative: unknown
    double course = -1;              // degrees from true north, clockwise; negative: unknown
    double speed = -1;               // metres per second; negative: unknown
    std::chrono::system_clock::time_point timestamp{};

    // The distance from `other` in metres.
    double distance(const Location& from) const { return distanceBetween(coordinate, from.coordinate); }

    bool operator==(const Location&) const = default;
};

struct Heading {
    double trueHeading = -1;      // degrees from true north; negative: unknown
    double magneticHeading = -1;  // degrees from magnetic north
    double headingAccuracy = -1;  // degrees; negative: not valid
    std::chrono::system_clock::time_point timestamp{};

    bool operator==(const Heading&) const = default;
};

}  // namespace platform
