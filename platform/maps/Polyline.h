#pragma once
// A line on the map: a copy of a path taken when it is made (appending to the path afterwards does not change
// the line), with how it is drawn. A model: nothing draws it on a map yet; whoever shows it reads its values.

#include <memory>

#include "platform/maps/Path.h"
#include "platform/ui/Color.h"

namespace platform {

class Polyline {
public:
    // A line of the coordinates `path` holds now; an empty line for a null path.
    explicit Polyline(const std::shared_ptr<const Path>& path)
        : path_(std::make_shared<const Path>(path ? path->coordinates() : std::vector<Coordinate>{})) {}
    explicit Polyline(const Path& path) : path_(std::make_shared<const Path>(path.coordinates())) {}

    const std::shared_ptr<const Path>& path() const { return path_; }

    // In points.
    double strokeWidth = 1.0;
    Color strokeColor = Color::fromRGBA(0, 0, 1, 1);
    // Whether the segments are drawn as great-circle arcs rather than straight on the projection.
    bool geodesic = false;

private:
    std::shared_ptr<const Path> path_;
};

}  // namespace platform
