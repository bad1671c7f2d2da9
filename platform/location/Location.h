#pragma once
// A location fix: a coordinate in degrees (WGS 84).

namespace platform {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;

    bool operator==(const Coordinate&) const = default;
};

struct Location {
    Coordinate coordinate;

    bool operator==(const Location&) const = default;
};

}  // namespace platform
