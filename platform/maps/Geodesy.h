#pragma once
// Measures on the sphere of the app's distances (platform::kEarthRadiusMetres).

#include "platform/location/Location.h"
#include "platform/maps/Path.h"

namespace platform {

// The length of a path in metres: the sum of its segments, without a closing one; 0 under two points.
double pathLength(const Path& path);

// Whether `point` lies inside the closed path `area` (the last point joins the first), whose edges are
// great-circle arcs. An area of under three points contains nothing. A point on an edge may fall either way.
bool containsCoordinate(const Path& area, const Coordinate& point);

}  // namespace platform
