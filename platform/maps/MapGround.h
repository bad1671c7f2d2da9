#pragma once
// The map's ground: which tiles a camera needs, and the drawing of the tiles, the names, the lines and the haze
// onto a picture of the view. The tiles are read at their own resolution and resampled onto the view in one pass
// through the camera's projection, row by row: each row from the zoom whose tiles match its ground scale, or far
// off, where a point of the view covers much more ground along the view than across it, a quarter of that
// length, so the far ground comes from lower zooms, out to kMaximumGroundScale; beyond that, and above the
// horizon, haze, which the farthest ground fades into. The names of a tile source that keeps them on a layer of
// their own (label tiles, clear where no name stands) are laid over the tiles the same way, but only where they
// show large enough to read: a flat view shows them all, a tilted one squeezes them along the view more the
// farther off, and leaves them out from where they would be drawn smaller than kLeastLabelScale of their size.
// Lines are outlines laid on the ground (narrower farther away) and filled at the view's resolution. Markers are
// not ground: the map shows them as views over it. Used by MapView and its benchmark.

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
    // The names over the tiles and under the lines: the label tile (of the same zooms) when it is in memory, else
    // nullptr.
    std::function<std::shared_ptr<const Image>(const TileKey&)> label;
    bool hasLabels = false;
    int maximumTileZoom = 19;
    // In drawing order, the first lowest.
    std::vector<GroundLine> lines;
};

// The ground scale (ground points per screen point) where the haze starts to show; at kMaximumGroundScale the
// ground is haze.
inline constexpr double kHazeStartGroundScale = 16.0;

// How large a name of the label layer must show along the view, as a share of its own size (that of a flat view at
// its tiles' zoom), to be drawn: smaller ones are left out, and from kReadableLabelScale down to this they fade out,
// so that no row cuts a name off sharply. A tilted view at the greatest tilt shows them at half their size where
// the camera looks, and a flat one at no less than 1/√2 of it (half a zoom off its tiles' zoom).
inline constexpr double kLeastLabelScale = 0.4;
inline constexpr double kReadableLabelScale = 0.5;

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

// How much of the label layer each pixel row of a picture at `scale` pixels per point shows, 0 to 1, from the top:
// 1 on a flat view; on a tilted one by the size its names take along the view, read from the foot up, so that once
// they are left out they stay out on every row farther off.
std::vector<double> labelShares(const MapProjection& projection, int maximumTileZoom, double scale);

// The label tiles the projection shows: those of tilesShown() under the rows that show names.
std::vector<TileKey> labelTilesShown(const MapProjection& projection, int maximumTileZoom);

// A path's points in the zoom-0 world; with `geodesic`, segments longer than half a degree as great-circle arcs
// of chords. Coordinates that are not valid are left out.
std::vector<Point> worldPointsOfPath(const Path& path, bool geodesic);

// How much haze covers the ground at a ground scale: 0 up to kHazeStartGroundScale, 1 from kMaximumGroundScale.
double hazeAtGroundScale(double groundScale);

// Draws the ground into `pixels` (premultiplied ARGB, `width` × `height`, `scale` pixels per point), every pixel.
void drawGround(const MapProjection& projection, double scale, const GroundScene& scene, std::uint32_t* pixels, int width,
                int height);

}  // namespace platform
