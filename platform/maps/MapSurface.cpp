#include "platform/maps/MapSurface.h"

#include "platform/maps/Marker.h"
#include "platform/maps/Polyline.h"

namespace platform {

namespace {

// Moves a marker or line from the map it is on to `map`: the old map lets go of it, the new one takes it.
template <typename Item, typename Remove, typename Add>
void moveToMap(Item& item, std::weak_ptr<MapSurface>& slot, const std::shared_ptr<MapSurface>& map, Remove remove,
               Add add) {
    auto current = slot.lock();
    if (current == map) return;
    slot.reset();
    if (current) remove(*current, item);
    slot = map;
    if (map) add(*map, item);
}

}  // namespace

void Marker::setMap(const std::shared_ptr<MapSurface>& map) {
    moveToMap(*this, map_, map, [](MapSurface& m, Marker& item) { m.removeMarker(item); },
              [](MapSurface& m, Marker& item) { m.addMarker(item.shared_from_this()); });
}

void Polyline::setMap(const std::shared_ptr<MapSurface>& map) {
    moveToMap(*this, map_, map, [](MapSurface& m, Polyline& item) { m.removePolyline(item); },
              [](MapSurface& m, Polyline& item) { m.addPolyline(item.shared_from_this()); });
}

}  // namespace platform
