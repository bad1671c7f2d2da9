#pragma once
// A line on the map: a copy of a path taken when it is made (appending to the path afterwards does not change
// the line), with how it is drawn. Held by std::shared_ptr; a line is on at most one map, which it refers to
// weakly, and which reads its values each time it draws.

#include <memory>

#include "platform/maps/Path.h"
#include "platform/ui/Color.h"

namespace platform {

class MapSurface;

class Polyline : public std::enable_shared_from_this<Polyline> {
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
    // Higher ones are drawn over lower ones, all under the map's markers; equal ones in the order put on the map.
    int zIndex = 0;

    // The map showing the line, or nullptr.
    std::shared_ptr<MapSurface> map() const { return map_.lock(); }
    // Puts the line on `map` (taking it off the one it was on), or off any map with nullptr; putting it on the
    // map it is on changes nothing.
    void setMap(const std::shared_ptr<MapSurface>& map);

private:
    std::shared_ptr<const Path> path_;
    std::weak_ptr<MapSurface> map_;
};

}  // namespace platform
