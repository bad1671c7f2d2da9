// The demo's map tiles: pictures of the town at the zooms it draws, nothing elsewhere; the streets' names on label
// tiles of their own.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(DemoTiles, NamesComeOnClearLabelTilesFromZoom15AndNeverOnTheTiles) {
    demo::DemoTiles tiles(demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map"));
    const platform::Coordinate centre{59.90275, 10.708};
    using Layer = demo::DemoTiles::Layer;
    const auto decode = [](const std::string& png) { return platform::Image::decode(platform::Data(png.begin(), png.end())); };
    // Names are dark grey; nothing else on a tile is darker than the streets' casing.
    const auto dark = [](std::uint32_t argb) {
        const std::uint32_t alpha = argb >> 24;
        if (alpha < 0x80) return false;
        for (int shift : {0, 8, 16}) {
            // Premultiplied: the colour as drawn over nothing, back at full strength.
            if ((argb >> shift & 0xff) * 255 / alpha > 0x80) return false;
        }
        return true;
    };
    int namedTiles = 0;
    const auto [cx, cy] = tileOf(centre, 17);
    for (int x = cx - 3; x <= cx + 3; ++x) {
        for (int y = cy - 3; y <= cy + 3; ++y) {
            SCOPED_TRACE(std::to_string(x) + "/" + std::to_string(y));
            const auto ground = tiles.png(17, x, y, Layer::Tiles);
            const auto names = tiles.png(17, x, y, Layer::Labels);
            ASSERT_TRUE(ground && names);
            const auto groundImage = decode(*ground), namesImage = decode(*names);
            ASSERT_TRUE(groundImage && namesImage);
            EXPECT_EQ(namesImage->pixelWidth(), 256);
            EXPECT_EQ(std::count_if(groundImage->pixels().begin(), groundImage->pixels().end(), dark), 0);
            std::size_t clear = 0, named = 0;
            for (const std::uint32_t p : namesImage->pixels()) {
                clear += p == 0;
                named += dark(p);
            }
            // What is not a name is clear.
            EXPECT_GT(clear, namesImage->pixels().size() * 8 / 10);
            namedTiles += named > 0;
        }
    }
    EXPECT_GT(namedTiles, 0);
    // Names only from zoom 15, the tiles from zoom 10.
    const auto [x14, y14] = tileOf(centre, 14);
    EXPECT_TRUE(tiles.png(14, x14, y14, Layer::Tiles));
    EXPECT_FALSE(tiles.png(14, x14, y14, Layer::Labels));
}
