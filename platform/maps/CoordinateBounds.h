#pragma once
// A rectangle on the map between two corners: from the south-west corner's latitude up to the north-east one's,
// and eastwards from the south-west corner's longitude to the north-east one's (across the 180th meridian when the
// south-west longitude is the larger).

#include "platform/location/Location.h"

namespace platform {

struct CoordinateBounds {
    Coordinate northEast;
    Coordinate southWest;

    // Whether `point` lies inside or on the edge.
    bool contains(const Coordinate& point) const {
        if (point.latitude < southWest.latitude || point.latitude > northEast.latitude) return false;
        if (southWest.longitude <= northEast.longitude) {
            return point.longitude >= southWest.longitude && point.longitude <= northEast.longitude;
        }
        return point.longitude >= southWest.longitude || point.longitude <= northEast.longitude;
    }

    bool operator==(const CoordinateBounds&) const = default;
};

}  // namespace platform
