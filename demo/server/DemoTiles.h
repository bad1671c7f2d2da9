#pragma once
// The demo's map tiles: "/tiles/{z}/{x}/{y}.png", drawn on request with Cairo from the demo town (the land, the
// harbour's water, the park and the streets by class) for zooms 10 to 19 around the town, and the streets' names
// apart from them, from zoom 15, on a clear ground: "/labels/{z}/{x}/{y}.png", which the maps lay over the tiles;
// anything else is 404. Drawn tiles are kept in a bounded cache, the least recently asked for going first.

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "DemoMap.h"

namespace httplib {
class Server;
}

namespace demo {

class DemoTiles {
public:
    static constexpr int kMinimumZoom = 10;
    static constexpr int kMaximumZoom = 19;
    static constexpr int kMinimumLabelZoom = 15;
    static constexpr std::size_t kCachedTiles = 512;

    // The tiles, or the names laid over them.
    enum class Layer { Tiles, Labels };

    explicit DemoTiles(DemoMap map);

    // Serves "/tiles/{z}/{x}/{y}.png" and "/labels/{z}/{x}/{y}.png" on `server`.
    void route(httplib::Server& server);
    // The PNG of a tile of `layer`, or nothing outside its zooms or the town.
    std::optional<std::string> png(int z, int x, int y, Layer layer = Layer::Tiles);

private:
    std::string draw(int z, int x, int y, Layer layer) const;

    const DemoMap map_;
    // The town's extent in the zoom-0 world, with a margin.
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;

    std::mutex mutex_;
    using Key = std::tuple<Layer, int, int, int>;
    std::list<std::pair<Key, std::string>> cache_;
    std::map<Key, decltype(cache_)::iterator> index_;
};

}  // namespace demo
