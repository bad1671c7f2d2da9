#pragma once
// The map's ground: which tiles a camera needs, and the drawing of background, tiles, lines and flat markers
// onto a picture of the view, flat and then through the camera's projective transform. Used by MapView and
// its benchmark.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/maps/MapCamera.h"
#include "platform/maps/MapView.h"
#include "platform/maps/Polyline.h"
#include "platform/maps/TileStore.h"

namespace platform {

// A flat marker as the ground draws it.
struct FlatMarkerDrawing {
    Point world;
    double rotation = 0;
    double opacity = 1;
    std::shared_ptr<const Image> icon;
};

struct GroundScene {
    Color background;
    // The tile when it is in memory, else nullptr.
    std::function<std::shared_ptr<const Image>(const TileKey&)> tile;
    bool hasTiles = false;
    int maximumTileZoom = 19;
    std::vector<const Polyline*> lines;
    std::vector<FlatMarkerDrawing> flatMarkers;
};

// One band of ground resolution: screen rows [top, bottom) drawn from tiles of zoom `tileZoom`, at `level`
// halvings of the view's resolution.
struct GroundBand {
    double top = 0;
    double bottom = 0;
    int level = 0;
    int tileZoom = 0;
};

// The bands of a projection, nearest first; a flat view has one.
std::vector<GroundBand> groundBands(const MapProjection& projection, int maximumTileZoom);

// The tiles the projection shows, nearest band first and in each band nearest the target first.
std::vector<TileKey> tilesShown(const MapProjection& projection, int maximumTileZoom);

// Draws the ground into `pixels` (premultiplied ARGB, `width` × `height`, `scale` pixels per point).
void drawGround(const MapProjection& projection, double scale, const GroundScene& scene, std::uint32_t* pixels, int width,
                int height);

}  // namespace platform
