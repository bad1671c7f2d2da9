// The demo's map tiles: pictures of the town at the zooms it draws, nothing elsewhere.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DemoTiles.h"
#include "SourcePaths.h"
#include "platform/maps/MapCamera.h"
#include "platform/ui/Image.h"

namespace {

// The tile of zoom `z` holding a coordinate.
std::pair<int, int> tileOf(const platform::Coordinate& c, int z) {
    const auto p = platform::worldPoint(c);
    const double n = std::exp2(z);
    return {static_cast<int>(p.x / 256 * n), static_cast<int>(p.y / 256 * n)};
}

}  // namespace

TEST(DemoTiles, DrawsTheTownAtItsZoomsAndNothingElsewhere) {
    demo::DemoTiles tiles(demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map"));
    const platform::Coordinate centre{59.90275, 10.708};
    for (int z : {10, 15, 19}) {
        const auto [x, y] = tileOf(centre, z);
        const auto png = tiles.png(z, x, y);
        ASSERT_TRUE(png) << z;
        const auto image = platform::Image::decode(platform::Data(png->begin(), png->end()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 256);
        EXPECT_EQ(image->pixelHeight(), 256);
        // The same bytes from the cache.
        EXPECT_EQ(tiles.png(z, x, y), png);
    }
    const auto [x9, y9] = tileOf(centre, 9);
    EXPECT_FALSE(tiles.png(9, x9, y9));
    const auto [x20, y20] = tileOf(centre, 20);
    EXPECT_FALSE(tiles.png(20, x20, y20));
    // Far from the town, and numbers outside the world.
    const auto [fx, fy] = tileOf({48.85, 2.35}, 15);
    EXPECT_FALSE(tiles.png(15, fx, fy));
    EXPECT_FALSE(tiles.png(15, -1, 0));
    EXPECT_FALSE(tiles.png(15, 1 << 15, 0));
}
