#pragma once
// The demo's map tiles: "/tiles/{z}/{x}/{y}.png", drawn on request with Cairo from the demo town (the land, the
// harbour's water, the park, the streets by class, and their names from zoom 15) for zooms 10 to 19 around the
// town; anything else is 404. Drawn tiles are kept in a bounded cache, the least recently asked for going first.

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
    static constexpr std::size_t kCachedTiles = 512;

    explicit DemoTiles(DemoMap map);

    // Serves "/tiles/{z}/{x}/{y}.png" on `server`.
    void route(httplib::Server& server);
    // The PNG of a tile, or nothing outside the zooms or the town.
    std::optional<std::string> png(int z, int x, int y);

private:
    std::string draw(int z, int x, int y) const;

    const DemoMap map_;
    // The town's extent in the zoom-0 world, with a margin.
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;

    std::mutex mutex_;
    using Key = std::tuple<int, int, int>;
    std::list<std::pair<Key, std::string>> cache_;
    std::map<Key, decltype(cache_)::iterator> index_;
};

}  // namespace demo
