#pragma once
// A marker on the map: a place with a title, a snippet, and an icon drawn as an image or as a view of its own.
// Markers are held by std::shared_ptr; a marker is on at most one map, which it refers to weakly. The map reads
// the marker's values when it draws and notices when they change.

#include <any>
#include <memory>
#include <string>

#include "platform/location/Location.h"

namespace platform {

class Image;
class MapSurface;
class View;

struct Marker : std::enable_shared_from_this<Marker> {
    Coordinate position;
    std::string title;
    std::string snippet;
    std::shared_ptr<const Image> icon;
    // Drawn in place of the icon when set.
    std::shared_ptr<View> iconView;
    // What the marker's owner keeps with it.
    std::any userData;
    // Degrees clockwise: the icon turns with the map's north when flat, on the screen otherwise.
    double rotation = 0;
    // Drawn on the ground (turned and tilted with the map) rather than standing upright.
    bool flat = false;
    // Higher ones are drawn over lower ones; equal ones in the order they were put on the map.
    int zIndex = 0;
    // 0 (not drawn) to 1.
    double opacity = 1;

    // The map showing the marker, or nullptr.
    std::shared_ptr<MapSurface> map() const { return map_.lock(); }
    // Puts the marker on `map` (taking it off the one it was on), or off any map with nullptr. Putting it on the
    // map it is on changes nothing.
    void setMap(const std::shared_ptr<MapSurface>& map);

private:
    std::weak_ptr<MapSurface> map_;
};

}  // namespace platform
