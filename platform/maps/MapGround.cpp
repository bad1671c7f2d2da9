#include "platform/maps/MapGround.h"

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/maps/Path.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

constexpr double kWorldSize = 256.0;
constexpr double kRadians = std::numbers::pi / 180.0;
// The largest side of one band's picture, in pixels.
constexpr int kMaximumBandSide = 2560;
// The most tiles one band draws.
constexpr std::size_t kMaximumTilesPerBand = 96;
// How many lower zoom levels stand in for a missing tile.
constexpr int kFallbackLevels = 8;

struct WorldBox {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;
    // The ground the box was made of, when it is a band's four corners in order (tiles outside it are left out).
    std::vector<Point> quad;
    void add(Point p) {
        if (empty) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            empty = false;
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
};

// The ground under screen rows [top, bottom].
WorldBox boxOfRows(const MapProjection& projection, double top, double bottom) {
    WorldBox box;
    const double w = projection.size().width;
    for (Point p : {Point{0, top}, Point{w, top}, Point{w, bottom}, Point{0, bottom}}) {
        if (auto world = projection.worldOfScreenPoint(p)) {
            box.add(*world);
            box.quad.push_back(*world);
        }
    }
    if (box.quad.size() != 4) box.quad.clear();
    return box;
}

// Tiles of zoom `z` over `box`, nearest `centre` first.
std::vector<TileKey> tilesOver(const WorldBox& box, int z, Point centre) {
    std::vector<TileKey> keys;
    if (box.empty) return keys;
    const int n = 1 << z;
    const double size = kWorldSize / n;
    const long long x0 = static_cast<long long>(std::floor(box.minX / size));
    const long long x1 = static_cast<long long>(std::floor(box.maxX / size));
    const long long y0 = std::max(0ll, static_cast<long long>(std::floor(box.minY / size)));
    const long long y1 = std::min(static_cast<long long>(n) - 1, static_cast<long long>(std::floor(box.maxY / size)));
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return keys;
    struct Near {
        double distance;
        long long x, y;
    };
    // Whether the tile's square meets the band's ground (a margin of a fiftieth of a tile round it).
    auto meetsQuad = [&](double tx, double ty) {
        if (box.quad.size() != 4) return true;
        const double margin = size / 50;
        for (std::size_t i = 0; i < 4; ++i) {
            const Point a = box.quad[i], b = box.quad[(i + 1) % 4];
            const double nx = -(b.y - a.y), ny = b.x - a.x;
            const double length = std::hypot(nx, ny);
            if (length <= 0) continue;
            double qMin = INFINITY, qMax = -INFINITY, rMin = INFINITY, rMax = -INFINITY;
            for (const Point& q : box.quad) {
                const double d = (q.x * nx + q.y * ny) / length;
                qMin = std::min(qMin, d);
                qMax = std::max(qMax, d);
            }
            for (double cx : {tx, tx + size}) {
                for (double cy : {ty, ty + size}) {
                    const double d = (cx * nx + cy * ny) / length;
                    rMin = std::min(rMin, d);
                    rMax = std::max(rMax, d);
                }
            }
            if (rMax < qMin - margin || rMin > qMax + margin) return false;
        }
        return true;
    };
    std::vector<Near> near;
    for (long long y = y0; y <= y1; ++y) {
        for (long long x = x0; x <= x1; ++x) {
            if (!meetsQuad(x * size, y * size)) continue;
            const double dx = (x + 0.5) * size - centre.x;
            const double dy = (y + 0.5) * size - centre.y;
            near.push_back({dx * dx + dy * dy, x, y});
        }
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    if (near.size() > kMaximumTilesPerBand) near.resize(kMaximumTilesPerBand);
    for (const auto& t : near) {
        keys.push_back({z, static_cast<int>(((t.x % n) + n) % n), static_cast<int>(t.y)});
    }
    return keys;
}

int tileZoomFor(const MapProjection& projection, int level, int maximumTileZoom) {
    const int z = static_cast<int>(std::lround(projection.camera().zoom)) - level;
    return std::clamp(z, 0, std::max(0, maximumTileZoom));
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

SurfacePtr surfaceOf(const Image& image) {
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
    return SurfacePtr(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                          image.pixelHeight(), image.pixelWidth() * 4));
}

// Fills the world rectangle (x, y, size) with `image` laid over the world rectangle (ix, iy, isize).
void fillFrom(cairo_t* cr, const Image& image, double x, double y, double size, double ix, double iy, double isize) {
    auto surface = surfaceOf(image);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, size, size);
    cairo_translate(cr, ix, iy);
    cairo_scale(cr, isize / image.pixelWidth(), isize / image.pixelHeight());
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Great-circle points between two coordinates, `a` excluded, `b` included.
void appendArc(const Coordinate& a, const Coordinate& b, std::vector<Point>& out) {
    // Arcs are drawn as chords of at most half a degree: a shorter segment is its own chord.
    if (std::abs(a.latitude - b.latitude) < 0.25 && std::abs(a.longitude - b.longitude) < 0.25) {
        out.push_back(worldPoint(b));
        return;
    }
    const double la1 = a.latitude * kRadians, lo1 = a.longitude * kRadians;
    const double la2 = b.latitude * kRadians, lo2 = b.longitude * kRadians;
    const double ax = std::cos(la1) * std::cos(lo1), ay = std::cos(la1) * std::sin(lo1), az = std::sin(la1);
    const double bx = std::cos(la2) * std::cos(lo2), by = std::cos(la2) * std::sin(lo2), bz = std::sin(la2);
    const double dot = std::clamp(ax * bx + ay * by + az * bz, -1.0, 1.0);
    const double angle = std::acos(dot);
    // One point per half a degree of arc; short segments stay straight.
    const int steps = std::clamp(static_cast<int>(std::ceil(angle / (0.5 * kRadians))), 1, 256);
    if (steps == 1 || std::sin(angle) < 1e-12) {
        out.push_back(worldPoint(b));
        return;
    }
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double wa = std::sin((1 - t) * angle) / std::sin(angle);
        const double wb = std::sin(t * angle) / std::sin(angle);
        const double x = wa * ax + wb * bx, y = wa * ay + wb * by, z = wa * az + wb * bz;
        const Coordinate c{std::atan2(z, std::hypot(x, y)) / kRadians, std::atan2(y, x) / kRadians};
        out.push_back(worldPoint(c));
    }
}

// Draws the tiles, lines and flat markers over `box` with the context in zoom-0 world units.
void drawLayer(cairo_t* cr, const MapProjection& projection, const GroundScene& scene, const WorldBox& box, int tileZoom,
               double worldPerPixel) {
    const Point target = worldPoint(projection.camera().target);
    if (scene.hasTiles && scene.tile) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const double size = kWorldSize / (1 << tileZoom);
        for (const TileKey& key : tilesOver(box, tileZoom, target)) {
            // The tile's place on this side of the world (x may lie one world over).
            const double unwrapped = std::floor((target.x - (key.x + 0.5) * size) / kWorldSize + 0.5) * kWorldSize;
            const double x = key.x * size + unwrapped;
            const double y = key.y * size;
            if (auto image = scene.tile(key)) {
                fillFrom(cr, *image, x, y, size, x, y, size);
                continue;
            }
            bool drawn = false;
            for (int up = 1; up <= kFallbackLevels && key.z - up >= 0 && !drawn; ++up) {
                const TileKey parent{key.z - up, key.x >> up, key.y >> up};
                if (auto image = scene.tile(parent)) {
                    const double parentSize = size * (1 << up);
                    fillFrom(cr, *image, x, y, size, parent.x * parentSize + unwrapped, parent.y * parentSize,
                             parentSize);
                    drawn = true;
                }
            }
            if (!drawn) {
                // The background, where no tile of any zoom is at hand.
                cairo_rectangle(cr, x, y, size, size);
                cairo_set_source_rgba(cr, scene.background.red, scene.background.green, scene.background.blue, 1);
                cairo_fill(cr);
            }
        }
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    }

    const double worldPerPoint = projection.worldPerPoint();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    std::vector<Point> points;
    for (const Polyline* line : scene.lines) {
        if (!line || !line->path() || line->path()->count() < 2) continue;
        points.clear();
        const auto& coordinates = line->path()->coordinates();
        const Coordinate* last = nullptr;
        for (const auto& c : coordinates) {
            if (!isValidCoordinate(c)) continue;
            if (line->geodesic && last) {
                appendArc(*last, c, points);
            } else {
                points.push_back(worldPoint(c));
            }
            last = &c;
        }
        if (points.size() < 2) continue;
        // Simplified to the picture: points closer than half a pixel to the last one drawn are left out.
        const double tolerance = worldPerPixel * 0.5;
        cairo_new_path(cr);
        Point drawn = points.front();
        cairo_move_to(cr, drawn.x, drawn.y);
        for (std::size_t i = 1; i < points.size(); ++i) {
            const Point& p = points[i];
            if (i + 1 < points.size() && std::abs(p.x - drawn.x) < tolerance && std::abs(p.y - drawn.y) < tolerance) {
                continue;
            }
            cairo_line_to(cr, p.x, p.y);
            drawn = p;
        }
        const Color& c = line->strokeColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_set_line_width(cr, std::max(0.0, line->strokeWidth) * worldPerPoint);
        cairo_stroke(cr);
    }

    for (const auto& marker : scene.flatMarkers) {
        if (marker.opacity <= 0) continue;
        const double w = marker.icon ? marker.icon->size().width : 16;
        const double h = marker.icon ? marker.icon->size().height : 16;
        cairo_save(cr);
        cairo_translate(cr, marker.world.x, marker.world.y);
        cairo_rotate(cr, marker.rotation * kRadians);
        cairo_scale(cr, worldPerPoint, worldPerPoint);
        if (marker.icon && marker.icon->pixelWidth() > 0 && marker.icon->pixelHeight() > 0) {
            auto surface = surfaceOf(*marker.icon);
            cairo_translate(cr, -w / 2, -h / 2);
            cairo_scale(cr, w / marker.icon->pixelWidth(), h / marker.icon->pixelHeight());
            cairo_set_source_surface(cr, surface.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint_with_alpha(cr, std::min(1.0, marker.opacity));
        } else {
            cairo_arc(cr, 0, 0, 8, 0, 2 * std::numbers::pi);
            cairo_set_source_rgba(cr, 0.1, 0.4, 0.9, std::min(1.0, marker.opacity));
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
}

// The inverse of a 3×3 matrix; false when it has none.
bool inverted(const double m[3][3], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-300) return false;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// Fills rows [y0, y1) of `out` from `source` through the projective map `t` (output pixel centre → source
// pixel position, homogeneous), sampling bilinearly; positions outside the source take its nearest edge.
void sampleProjected(const double t[3][3], const std::uint32_t* source, int sw, int sh, int sourceStride,
                     std::uint32_t* out, int width, int y0, int y1) {
    // The exact position every 64 pixels, straight steps between: along a row of the view the map from the
    // view to the ground is straight (the tilt is about the horizontal axis), so the steps are exact.
    constexpr int kSpan = 64;
    const std::int64_t maxX = static_cast<std::int64_t>(sw - 1) << 16, maxY = static_cast<std::int64_t>(sh - 1) << 16;
    auto at = [&](double px, double py, std::int64_t& fx, std::int64_t& fy) {
        const double w = t[2][0] * px + t[2][1] * py + t[2][2];
        if (w <= 1e-12) return false;
        const double x = (t[0][0] * px + t[0][1] * py + t[0][2]) / w - 0.5;
        const double y = (t[1][0] * px + t[1][1] * py + t[1][2]) / w - 0.5;
        // Pixel centres of the source sit at +0.5; held well inside the 16.16 range.
        fx = static_cast<std::int64_t>(std::clamp(x, -1.0, static_cast<double>(sw)) * 65536.0);
        fy = static_cast<std::int64_t>(std::clamp(y, -1.0, static_cast<double>(sh)) * 65536.0);
        return true;
    };
    // Block by block (64 × 64), so that neighbouring rows reuse the source lines just read.
    for (int blockY = y0; blockY < y1; blockY += kSpan)
    for (int x0 = 0; x0 < width; x0 += kSpan)
    for (int y = blockY; y < std::min(y1, blockY + kSpan); ++y) {
        const double py = y + 0.5;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * width;
        {
            const int x1 = std::min(width, x0 + kSpan);
            std::int64_t ax, ay, bx, by;
            if (!at(x0 + 0.5, py, ax, ay) || !at(x1 + 0.5, py, bx, by)) continue;
            const std::int64_t dx = (bx - ax) / (x1 - x0), dy = (by - ay) / (x1 - x0);
            std::int64_t fx = ax, fy = ay;
            for (int x = x0; x < x1; ++x, fx += dx, fy += dy) {
                const std::int64_t cx = std::clamp<std::int64_t>(fx, 0, maxX);
                const std::int64_t cy = std::clamp<std::int64_t>(fy, 0, maxY);
                const int ix = static_cast<int>(cx >> 16), iy = static_cast<int>(cy >> 16);
                const unsigned ux = static_cast<unsigned>((cx >> 8) & 0xff), uy = static_cast<unsigned>((cy >> 8) & 0xff);
                const int ix1 = ix + (ix + 1 < sw), iy1 = iy + (iy + 1 < sh);
                const std::uint32_t* r0 = source + static_cast<std::size_t>(iy) * sourceStride;
                const std::uint32_t* r1 = source + static_cast<std::size_t>(iy1) * sourceStride;
#if defined(__SSE2__)
                // Both pixels of each source row at once, their four channels in 16-bit lanes.
                const __m128i zero = _mm_setzero_si128();
                const __m128i top = _mm_unpacklo_epi8(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(r0[ix])), _mm_cvtsi32_si128(static_cast<int>(r0[ix1]))), zero);
                const __m128i bottom = _mm_unpacklo_epi8(
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(r1[ix])), _mm_cvtsi32_si128(static_cast<int>(r1[ix1]))), zero);
                // Rows mixed by uy, then the two columns by ux (weights of 256 in all, kept within 16 bits).
                const __m128i wy = _mm_set1_epi16(static_cast<short>(uy));
                const __m128i rows = _mm_srli_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - uy))), _mm_mullo_epi16(bottom, wy)), 8);
                const __m128i wx = _mm_set_epi16(static_cast<short>(ux), static_cast<short>(ux), static_cast<short>(ux),
                                                 static_cast<short>(ux), static_cast<short>(256 - ux), static_cast<short>(256 - ux),
                                                 static_cast<short>(256 - ux), static_cast<short>(256 - ux));
                const __m128i weighted = _mm_mullo_epi16(rows, wx);
                const __m128i both = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
                row[x] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(both, zero)));
#else
                auto mix = [](std::uint32_t p, std::uint32_t q, unsigned f) {
                    const std::uint32_t rb = (((p & 0x00ff00ffu) * (256 - f) + (q & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
                    const std::uint32_t ag = (((p >> 8) & 0x00ff00ffu) * (256 - f) + ((q >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
                    return rb | ag;
                };
                row[x] = mix(mix(r0[ix], r1[ix], uy), mix(r0[ix1], r1[ix1], uy), ux);
#endif
            }
        }
    }
}

}  // namespace

std::vector<GroundBand> groundBands(const MapProjection& projection, int maximumTileZoom) {
    const double h = projection.size().height;
    std::vector<GroundBand> bands;
    if (projection.camera().viewingAngle < 1e-6) {
        bands.push_back({0, h, 0, tileZoomFor(projection, 0, maximumTileZoom)});
        return bands;
    }
    // Band k holds the rows whose ground scale is within (2^(k−1), 2^k].
    double bottom = h;
    for (int level = 0; bottom > 0; ++level) {
        const double scale = std::exp2(level);
        if (scale > kMaximumGroundScale) break;
        const double top = projection.rowOfGroundScale(scale);
        if (top < bottom) bands.push_back({top, bottom, level, tileZoomFor(projection, level, maximumTileZoom)});
        bottom = std::min(bottom, top);
    }
    return bands;
}

std::vector<TileKey> tilesShown(const MapProjection& projection, int maximumTileZoom) {
    std::vector<TileKey> keys;
    const Point target = worldPoint(projection.camera().target);
    for (const auto& band : groundBands(projection, maximumTileZoom)) {
        for (const auto& key : tilesOver(boxOfRows(projection, band.top, band.bottom), band.tileZoom, target)) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        }
    }
    return keys;
}

void drawGround(const MapProjection& projection, double scale, const GroundScene& scene, std::uint32_t* pixels, int width,
                int height) {
    if (width <= 0 || height <= 0) return;
    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                           width, height, width * 4));
    cairo_t* cr = cairo_create(surface.get());
    const MapProjection::Matrix worldToScreen = projection.worldToScreen();
    const auto& m = worldToScreen.m;
    const auto bands = groundBands(projection, scene.maximumTileZoom);
    // The background: everywhere when flat, else above the farthest ground (the bands fill the rest).
    cairo_set_source_rgba(cr, scene.background.red, scene.background.green, scene.background.blue, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (projection.camera().viewingAngle < 1e-6 || bands.empty()) {
        cairo_paint(cr);
    } else {
        cairo_rectangle(cr, 0, 0, width, std::ceil(bands.back().top * scale) + 1);
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (projection.camera().viewingAngle < 1e-6) {
        // Flat: the projection is affine, and Cairo draws the ground straight onto the view.
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, m[0][0] / m[2][2] * scale, m[1][0] / m[2][2] * scale, m[0][1] / m[2][2] * scale,
                          m[1][1] / m[2][2] * scale, m[0][2] / m[2][2] * scale, m[1][2] / m[2][2] * scale);
        cairo_set_matrix(cr, &matrix);
        const WorldBox box = boxOfRows(projection, 0, projection.size().height);
        drawLayer(cr, projection, scene, box, bands.front().tileZoom, projection.worldPerPoint() / scale);
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        return;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());

    // Tilted: each band is drawn flat at its own resolution, then put on the view through the projection.
    double screenToWorld[3][3];
    if (!inverted(m, screenToWorld)) return;
    for (const auto& band : bands) {
        const WorldBox box = boxOfRows(projection, band.top, band.bottom);
        if (box.empty) continue;
        double perWorld = scale / projection.worldPerPoint() / std::exp2(band.level);
        const double spanX = box.maxX - box.minX, spanY = box.maxY - box.minY;
        const double side = std::max(spanX, spanY) * perWorld;
        if (side > kMaximumBandSide) perWorld *= kMaximumBandSide / side;
        const int bw = std::max(1, static_cast<int>(std::ceil(spanX * perWorld)) + 2);
        const int bh = std::max(1, static_cast<int>(std::ceil(spanY * perWorld)) + 2);
        const double originX = box.minX - 1 / perWorld, originY = box.minY - 1 / perWorld;

        // The band's pixels are kept from picture to picture (a frame a sixtieth of a second asks for the same).
        thread_local std::vector<std::uint32_t> scratch[8];
        auto& store = scratch[std::min(band.level, 7)];
        if (store.size() < static_cast<std::size_t>(bw) * bh) store.resize(static_cast<std::size_t>(bw) * bh);
        SurfacePtr picture(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(store.data()),
                                                               CAIRO_FORMAT_ARGB32, bw, bh, bw * 4));
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) continue;
        cairo_t* bcr = cairo_create(picture.get());
        // The tiles (or the background in their place) cover the picture when the band's tiles are all drawn
        // and the band lies inside the world; otherwise the background goes under them first.
        WorldBox area = box;
        area.minX -= 2 / perWorld;
        area.minY -= 2 / perWorld;
        area.maxX += 2 / perWorld;
        area.maxY += 2 / perWorld;
        const double tileSize = kWorldSize / (1 << band.tileZoom);
        const double tilesAcross = std::floor(area.maxX / tileSize) - std::floor(area.minX / tileSize) + 1;
        const double tilesDown = std::floor(area.maxY / tileSize) - std::floor(area.minY / tileSize) + 1;
        const bool covered = scene.hasTiles && scene.tile && area.minY >= 0 && area.maxY <= kWorldSize &&
                             tilesAcross * tilesDown <= kMaximumTilesPerBand;
        if (!covered) {
            cairo_set_source_rgba(bcr, scene.background.red, scene.background.green, scene.background.blue, 1);
            cairo_paint(bcr);
        }
        cairo_matrix_t matrix;
        cairo_matrix_init(&matrix, perWorld, 0, 0, perWorld, -originX * perWorld, -originY * perWorld);
        cairo_set_matrix(bcr, &matrix);
        drawLayer(bcr, projection, scene, area, band.tileZoom, 1 / perWorld);
        cairo_destroy(bcr);
        cairo_surface_flush(picture.get());

        // Destination pixel → screen point → world → band picture pixel.
        const double toPoints[3][3] = {{1 / scale, 0, 0}, {0, 1 / scale, 0}, {0, 0, 1}};
        const double toPicture[3][3] = {{perWorld, 0, -originX * perWorld}, {0, perWorld, -originY * perWorld}, {0, 0, 1}};
        double a[3][3] = {}, t[3][3] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 3; ++i) a[r][c] += screenToWorld[r][i] * toPoints[i][c];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 3; ++i) t[r][c] += toPicture[r][i] * a[i][c];
        const int y0 = std::clamp(static_cast<int>(std::floor(band.top * scale)), 0, height);
        const int y1 = std::clamp(static_cast<int>(std::ceil(band.bottom * scale)), 0, height);
        sampleProjected(t, reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(picture.get())), bw, bh,
                        cairo_image_surface_get_stride(picture.get()) / 4, pixels, width, y0, y1);
    }
    cairo_surface_mark_dirty(surface.get());
}

}  // namespace platform
