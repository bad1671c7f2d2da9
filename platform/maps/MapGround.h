#pragma once
// The map's ground: which tiles a camera needs, and the drawing of the tiles, the lines and the haze onto a
// picture of the view. The tiles are read at their own resolution and resampled onto the view in one pass
// through the camera's projection, row by row: each row from the zoom whose tiles match its ground scale, or far
// off, where a point of the view covers much more ground along the view than across it, a quarter of that
// length, so the far ground comes from lower zooms, out to kMaximumGroundScale; beyond that, and above the
// horizon, haze, which the farthest ground fades into. Lines are outlines laid on the ground (narrower farther
// away) and filled at the view's resolution. Markers are not ground: the map shows them as views over it. Used by
// MapView and its benchmark.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/maps/MapCamera.h"
#include "platform/maps/TileStore.h"
#include "platform/ui/Color.h"

namespace platform {

class Path;

// A line as the ground draws it.
struct GroundLine {
    // Its points in the zoom-0 world (great-circle arcs already laid out as chords), held by the map.
    const std::vector<Point>* world = nullptr;
    // In points at the camera's zoom.
    double width = 1;
    Color color;
};

struct GroundScene {
    // Land where no tile of any zoom is at hand.
    Color background;
    // Above the horizon and beyond the farthest ground.
    Color haze = Color::fromRGBA(0.84, 0.88, 0.93, 1);
    // The tile when it is in memory, else nullptr.
    std::function<std::shared_ptr<const Image>(const TileKey&)> tile;
    bool hasTiles = false;
    int maximumTileZoom = 19;
    // In drawing order, the first lowest.
    std::vector<GroundLine> lines;
};

// The ground scale (ground points per screen point) where the haze starts to show; at kMaximumGroundScale the
// ground is haze.
inline constexpr double kHazeStartGroundScale = 16.0;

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

// A path's points in the zoom-0 world; with `geodesic`, segments longer than half a degree as great-circle arcs
// of chords. Coordinates that are not valid are left out.
std::vector<Point> worldPointsOfPath(const Path& path, bool geodesic);

// How much haze covers the ground at a ground scale: 0 up to kHazeStartGroundScale, 1 from kMaximumGroundScale.
double hazeAtGroundScale(double groundScale);

// Draws the ground into `pixels` (premultiplied ARGB, `width` × `height`, `scale` pixels per point), every pixel.
void drawGround(const MapProjection& projection, double scale, const GroundScene& scene, std::uint32_t* pixels, int width,
                int height);

}  // namespace platform
