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

// The distance in metres from `point` to the nearest point of the open path `path`, whose segments are
// great-circle arcs (the shorter arc between two points); the distance to the point itself for a path of one
// point, and infinity for an empty path.
double distanceToPath(const Path& path, const Coordinate& point);

// Whether `point` lies within `toleranceMetres` of `path` (distanceToPath); never on an empty path.
bool isLocationOnPath(const Coordinate& point, const Path& path, double toleranceMetres);

}  // namespace platform
