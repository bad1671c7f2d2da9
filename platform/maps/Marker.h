#pragma once
// A marker on the map: a place with a title, a snippet, and an icon drawn as an image or as a view of its own.

#include <any>
#include <memory>
#include <string>

#include "platform/location/Location.h"

namespace platform {

class Image;
class View;

struct Marker {
    Coordinate position;
    std::string title;
    std::string snippet;
    std::shared_ptr<const Image> icon;
    // Drawn in place of the icon when set.
    std::shared_ptr<View> iconView;
    // What the marker's owner keeps with it.
    std::any userData;
};

}  // namespace platform
