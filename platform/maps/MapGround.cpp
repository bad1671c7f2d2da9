#include "platform/maps/MapGround.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/maps/Path.h"
#include "platform/render/Blend.h"
#include "platform/render/PolygonFill.h"
#include "platform/ui/Image.h"

namespace platform {

namespace {

constexpr double kWorldSize = 256.0;
constexpr double kRadians = std::numbers::pi / 180.0;
// The most tiles one band draws.
constexpr std::size_t kMaximumTilesPerBand = 96;
// How many lower zoom levels stand in for a missing tile; for a missing label tile, only the next lower one (its
// names drawn twice their size), as names of farther zooms would be too large and too blurred to stand in.
constexpr int kFallbackLevels = 8;
constexpr int kLabelFallbackLevels = 1;
// How many pixels ahead of the one it samples a row asks for the source lines it will read. A row of the tilted
// ground walks its tiles on a slant and, far off, reads other source rows than the row above: the cache's own
// fetching ahead does not see where it goes next, so the row says so itself.
constexpr int kFetchAhead = 64;
// Positions in the samplers are fixed point with this many fraction bits.
constexpr int kFraction = 16;
// A tile is 256 units of its zoom's plane: 8 bits above the fraction.
constexpr int kTileShift = kFraction + 8;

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

// A tile over a band: where it lies (x unwrapped, so it may lie one world over) and its key.
struct TileAt {
    long long x = 0, y = 0;
    TileKey key;
};

// Tiles of zoom `z` over `box`, nearest `centre` first, at most kMaximumTilesPerBand.
std::vector<TileAt> tilesOver(const WorldBox& box, int z, Point centre) {
    std::vector<TileAt> tiles;
    if (box.empty) return tiles;
    const long long n = 1ll << z;
    const double size = kWorldSize / static_cast<double>(n);
    const long long x0 = static_cast<long long>(std::floor(box.minX / size));
    const long long x1 = static_cast<long long>(std::floor(box.maxX / size));
    const long long y0 = std::max(0ll, static_cast<long long>(std::floor(box.minY / size)));
    const long long y1 = std::min(n - 1, static_cast<long long>(std::floor(box.maxY / size)));
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return tiles;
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
    struct Near {
        double distance;
        long long x, y;
    };
    std::vector<Near> near;
    for (long long y = y0; y <= y1; ++y) {
        for (long long x = x0; x <= x1; ++x) {
            if (!meetsQuad(static_cast<double>(x) * size, static_cast<double>(y) * size)) continue;
            const double dx = (static_cast<double>(x) + 0.5) * size - centre.x;
            const double dy = (static_cast<double>(y) + 0.5) * size - centre.y;
            near.push_back({dx * dx + dy * dy, x, y});
        }
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
    if (near.size() > kMaximumTilesPerBand) near.resize(kMaximumTilesPerBand);
    for (const auto& t : near) {
        tiles.push_back({t.x, t.y, {z, static_cast<int>(((t.x % n) + n) % n), static_cast<int>(t.y)}});
    }
    return tiles;
}

int tileZoomFor(const MapProjection& projection, int level, int maximumTileZoom) {
    const int z = static_cast<int>(std::lround(projection.camera().zoom)) - level;
    return std::clamp(z, 0, std::max(0, maximumTileZoom));
}

// The level of ground resolution a footprint is drawn at: 0 up to 1, then one more per doubling.
int levelOfFootprint(double footprint) {
    if (!(footprint > 1)) return 0;
    // The least k with 2^k at least the footprint (less a hair, as for a power of two worked out inexactly): by
    // doubling, as it runs for every row of a tilted picture.
    const double wanted = std::min(footprint * (1 - 1e-9), 0x1p60);
    int level = 0;
    for (double power = 1; power < wanted; power *= 2) ++level;
    return level;
}

// How many times longer than across a pixel's footprint on the ground may be, along the view, and still be read
// from the tiles that match it across. A tilted row steps down the ground by its ground scale squared over the
// cosine of the tilt: far off a row then skips many source lines and shares none with its neighbours, which is
// slow to read and shimmers as the camera moves. Longer footprints are read from tiles that match a quarter of
// their length along the view, so that each row reads one or two lines on from the row before; the ground near
// the target (where the footprint is at most this much longer than wide) is drawn as it matches across.
constexpr double kLongestFootprint = 4.0;

// The footprint (in ground points per screen point) the tiles of a row at `groundScale` are chosen by, in a view
// tilted by `cosTilt`.
double footprintOfGroundScale(double groundScale, double cosTilt) {
    return std::max(groundScale, groundScale * groundScale / (cosTilt * kLongestFootprint));
}

// The ground scale of the rows whose footprint is `footprint`: the inverse of the above.
double groundScaleOfFootprint(double footprint, double cosTilt) {
    const double bend = cosTilt * kLongestFootprint;
    return footprint <= bend ? footprint : std::sqrt(footprint * bend);
}

std::uint32_t premultiplied(const Color& c) {
    const double a = std::clamp(c.alpha, 0.0, 1.0);
    auto channel = [&](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    return (static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (channel(c.red) << 16) | (channel(c.green) << 8) |
           channel(c.blue);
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

// ----- The tiles of one band, and the sampler that reads them

// Which blocks of kNameBlock × kNameBlock pixels of a label tile hold anything: names stand on a small part of
// their tiles, and the rest is neither read nor laid over the ground.
constexpr int kNameBlock = 16;
constexpr int kNameBlockShift = 4;

struct NameBlocks {
    int perSide = 0;
    std::vector<bool> held;
    bool any(int bx, int by) const { return held[static_cast<std::size_t>(by * perSide + bx)]; }
};

// The blocks of a square picture whose side is a multiple of kNameBlock, worked out once while the picture lives.
std::shared_ptr<const NameBlocks> nameBlocksOf(const std::shared_ptr<const Image>& image) {
    struct Known {
        std::weak_ptr<const Image> image;
        std::shared_ptr<const NameBlocks> blocks;
    };
    // A table a thread (the ground is drawn on the main thread); bounded, those of pictures gone going first.
    thread_local std::map<const Image*, Known> known;
    if (auto it = known.find(image.get()); it != known.end() && it->second.image.lock() == image) return it->second.blocks;
    if (known.size() >= 1024) std::erase_if(known, [](const auto& entry) { return entry.second.image.expired(); });
    if (known.size() >= 1024) known.clear();
    const int side = image->pixelWidth();
    auto blocks = std::make_shared<NameBlocks>();
    blocks->perSide = side >> kNameBlockShift;
    blocks->held.assign(static_cast<std::size_t>(blocks->perSide * blocks->perSide), false);
    const std::uint32_t* pixels = image->pixels().data();
    for (int y = 0; y < side; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * side;
        for (int bx = 0; bx < blocks->perSide; ++bx) {
            const std::size_t index = static_cast<std::size_t>((y >> kNameBlockShift) * blocks->perSide + bx);
            if (blocks->held[index]) continue;
            const std::uint32_t* block = row + bx * kNameBlock;
            blocks->held[index] = std::any_of(block, block + kNameBlock, [](std::uint32_t p) { return p != 0; });
        }
    }
    known[image.get()] = {image, blocks};
    return blocks;
}

// What stands for one tile of a band: its own picture, a lower zoom's (`up` levels), or nothing (the background).
struct TileSlot {
    std::shared_ptr<const Image> image;
    const std::uint32_t* pixels = nullptr;
    // The picture's side is 256 << sideShift pixels.
    int sideShift = 0;
    int up = 0;
    // The picture's tile in its own zoom's plane.
    long long x = 0, y = 0;
    // For a label tile: where it holds names.
    std::shared_ptr<const NameBlocks> names;
};

using TileSource = std::function<std::shared_ptr<const Image>(const TileKey&)>;

class BandTiles {
public:
    // The tiles from `source` (none: every slot empty), a missing one standing in for by a lower zoom's, at most
    // `fallbackLevels` up; with `names`, label tiles, each with the blocks it holds names in.
    BandTiles(const TileSource* source, int fallbackLevels, const std::vector<TileAt>& tiles, bool names = false) {
        if (tiles.empty()) return;
        minX_ = maxX_ = tiles.front().x;
        minY_ = maxY_ = tiles.front().y;
        for (const auto& t : tiles) {
            minX_ = std::min(minX_, t.x);
            maxX_ = std::max(maxX_, t.x);
            minY_ = std::min(minY_, t.y);
            maxY_ = std::max(maxY_, t.y);
        }
        width_ = maxX_ - minX_ + 1;
        table_.assign(static_cast<std::size_t>(width_ * (maxY_ - minY_ + 1)), -1);
        slots_.reserve(tiles.size());
        for (const auto& t : tiles) {
            table_[static_cast<std::size_t>((t.y - minY_) * width_ + (t.x - minX_))] = static_cast<int>(slots_.size());
            slots_.push_back(resolve(source, fallbackLevels, t));
            if (names && slots_.back().image) slots_.back().names = nameBlocksOf(slots_.back().image);
        }
    }

    // The slot of the tile at (x, y) of the band's zoom (x unwrapped), or nullptr for the background.
    const TileSlot* at(long long x, long long y) const {
        if (x < minX_ || x > maxX_ || y < minY_ || y > maxY_) return nullptr;
        const int index = table_[static_cast<std::size_t>((y - minY_) * width_ + (x - minX_))];
        if (index < 0 || !slots_[static_cast<std::size_t>(index)].pixels) return nullptr;
        return &slots_[static_cast<std::size_t>(index)];
    }

private:
    static TileSlot resolve(const TileSource* source, int fallbackLevels, const TileAt& t) {
        TileSlot slot;
        if (!source || !*source) return slot;
        for (int up = 0; up <= fallbackLevels && t.key.z - up >= 0; ++up) {
            const TileKey key{t.key.z - up, t.key.x >> up, t.key.y >> up};
            auto image = (*source)(key);
            if (!image) continue;
            const int side = image->pixelWidth();
            if (image->pixelHeight() != side || (side != 256 && side != 512) ||
                image->pixels().size() < static_cast<std::size_t>(side) * side) {
                continue;
            }
            slot.image = std::move(image);
            slot.pixels = slot.image->pixels().data();
            slot.sideShift = side == 512 ? 1 : 0;
            slot.up = up;
            slot.x = t.x >> up;
            slot.y = t.y >> up;
            return slot;
        }
        return slot;
    }

    long long minX_ = 0, maxX_ = -1, minY_ = 0, maxY_ = -1, width_ = 0;
    std::vector<int> table_;
    std::vector<TileSlot> slots_;
};

void fill(std::uint32_t* out, int count, std::uint32_t colour) { std::fill(out, out + count, colour); }

// Samples `count` pixels of one tile's picture bilinearly, from (x, y) in steps of (dx, dy) (pixels of the
// picture, fixed point); positions outside the picture take its nearest edge.
void sampleEdges(const TileSlot& slot, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy, std::uint32_t* out,
                 int count) {
    const int side = 256 << slot.sideShift;
    const std::uint32_t* source = slot.pixels;
    const std::int32_t last = (side - 1) << kFraction;
    auto mix = [](std::uint32_t a, std::uint32_t b, unsigned f) {
        const std::uint32_t rb = (((a & 0x00ff00ffu) * (256 - f) + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
        const std::uint32_t ag = (((a >> 8) & 0x00ff00ffu) * (256 - f) + ((b >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
        return rb | ag;
    };
    for (int i = 0; i < count; ++i, x += dx, y += dy) {
        const std::int32_t cx = std::clamp(x, 0, last), cy = std::clamp(y, 0, last);
        // The left and upper pixel of the four, held one inside the last so that the right and lower one exist;
        // at the last pixel its weight is then whole.
        const int ix = std::min(cx >> kFraction, side - 2), iy = std::min(cy >> kFraction, side - 2);
        const unsigned ux = static_cast<unsigned>(cx - (ix << kFraction)) >> (kFraction - 8);
        const unsigned uy = static_cast<unsigned>(cy - (iy << kFraction)) >> (kFraction - 8);
        const std::uint32_t* p = source + static_cast<std::size_t>(iy) * static_cast<std::size_t>(side) + ix;
        out[i] = mix(mix(p[0], p[side], uy), mix(p[1], p[side + 1], uy), ux);
    }
}

// The same where every position lies inside the picture with its right and lower neighbours: no clamping, and
// two pixels at a time, asking for the lines kFetchAhead pixels on.
void sampleInside(const std::uint32_t* source, int side, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
                  std::uint32_t* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi32(0xff);
    const __m128i full = _mm_set1_epi16(256);
    const std::int32_t aheadX = kFetchAhead * dx, aheadY = kFetchAhead * dy;
    for (; i + 2 <= count; i += 2) {
        const std::int32_t x1 = x + dx, y1 = y + dy;
        if (i + kFetchAhead < count) {
            const std::uint32_t* next =
                source + static_cast<std::size_t>((y + aheadY) >> kFraction) * side + ((x + aheadX) >> kFraction);
            _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next + side), _MM_HINT_T0);
        }
        const std::uint32_t* a = source + static_cast<std::size_t>(y >> kFraction) * side + (x >> kFraction);
        const std::uint32_t* b = source + static_cast<std::size_t>(y1 >> kFraction) * side + (x1 >> kFraction);
        // The four pixels of each: the upper two of both, then the lower two of both.
        const __m128i upper = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
        const __m128i lower = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + side)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + side)));
        // The weights of 256ths, in 16-bit lanes: [uy of a ×4, uy of b ×4] rows down, [256 − ux, ux] of each
        // across.
        const __m128i fractions = _mm_and_si128(_mm_srli_epi32(_mm_set_epi32(y1, y, x1, x), kFraction - 8), mask);
        // fractions: [ux(a), ux(b), uy(a), uy(b)] as 32-bit lanes.
        const __m128i packed = _mm_packs_epi32(fractions, fractions);  // [uxa, uxb, uya, uyb, ...] 16-bit
        const __m128i wyA = _mm_shufflelo_epi16(packed, 0xaa), wyB = _mm_shufflelo_epi16(packed, 0xff);
        const __m128i wy0 = _mm_unpacklo_epi64(wyA, wyA), wy1 = _mm_unpacklo_epi64(wyB, wyB);
        const __m128i ua = _mm_shufflelo_epi16(packed, 0x00), ub = _mm_shufflelo_epi16(packed, 0x55);
        const __m128i wx0 = _mm_unpacklo_epi64(_mm_sub_epi16(full, ua), ua);
        const __m128i wx1 = _mm_unpacklo_epi64(_mm_sub_epi16(full, ub), ub);
        const __m128i upperA = _mm_unpacklo_epi8(upper, zero), upperB = _mm_unpackhi_epi8(upper, zero);
        const __m128i lowerA = _mm_unpacklo_epi8(lower, zero), lowerB = _mm_unpackhi_epi8(lower, zero);
        const __m128i rowsA = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(upperA, _mm_sub_epi16(full, wy0)), _mm_mullo_epi16(lowerA, wy0)), 8);
        const __m128i rowsB = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(upperB, _mm_sub_epi16(full, wy1)), _mm_mullo_epi16(lowerB, wy1)), 8);
        const __m128i across0 = _mm_mullo_epi16(rowsA, wx0), across1 = _mm_mullo_epi16(rowsB, wx1);
        // Left halves plus right halves: [a, b].
        const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(across0, across1), _mm_unpackhi_epi64(across0, across1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(_mm_srli_epi16(sums, 8), zero));
        x = x1 + dx;
        y = y1 + dy;
    }
#endif
    for (; i < count; ++i, x += dx, y += dy) {
        const std::uint32_t* p = source + static_cast<std::size_t>(y >> kFraction) * side + (x >> kFraction);
        const unsigned ux = static_cast<unsigned>(x >> (kFraction - 8)) & 0xff, uy = static_cast<unsigned>(y >> (kFraction - 8)) & 0xff;
        auto mix = [](std::uint32_t a, std::uint32_t b, unsigned f) {
            const std::uint32_t rb = (((a & 0x00ff00ffu) * (256 - f) + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
            const std::uint32_t ag = (((a >> 8) & 0x00ff00ffu) * (256 - f) + ((b >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
            return rb | ag;
        };
        out[i] = mix(mix(p[0], p[side], uy), mix(p[1], p[side + 1], uy), ux);
    }
}

// How many of `count` steps from `v` by `d` stay within [low, high] (fixed point), counted from the first; and
// how many come before the first that does.
void stepsWithin(std::int64_t v, std::int64_t d, std::int64_t low, std::int64_t high, int count, int& first, int& end) {
    first = 0;
    end = count;
    if (d == 0) {
        if (v < low || v > high) end = 0;
        return;
    }
    // Steps i with low ≤ v + i·d ≤ high.
    auto ceilDiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    auto floorDiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    std::int64_t from, to;
    if (d > 0) {
        from = ceilDiv(low - v, d);
        to = floorDiv(high - v, d);
    } else {
        from = ceilDiv(v - high, -d);
        to = floorDiv(v - low, -d);
    }
    first = static_cast<int>(std::clamp<std::int64_t>(from, 0, count));
    end = static_cast<int>(std::clamp<std::int64_t>(to + 1, first, count));
}

// One run of pixels within one tile's picture: the inside fast, the edges (and a lower zoom's picture, whose
// positions are rounded) held at the picture's edge.
void sampleRun(const TileSlot& slot, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy, std::uint32_t* out,
               int count) {
    const int side = 256 << slot.sideShift;
    int firstX, endX, firstY, endY;
    const std::int64_t inner = static_cast<std::int64_t>(side - 1) << kFraction;
    stepsWithin(x, dx, 0, inner - 1, count, firstX, endX);
    stepsWithin(y, dy, 0, inner - 1, count, firstY, endY);
    const int first = std::max(firstX, firstY), end = std::min(endX, endY);
    if (slot.up > 0 || first >= end) {
        sampleEdges(slot, x, y, dx, dy, out, count);
        return;
    }
    if (first > 0) sampleEdges(slot, x, y, dx, dy, out, first);
    sampleInside(slot.pixels, side, x + first * dx, y + first * dy, dx, dy, out + first, end - first);
    if (end < count) sampleEdges(slot, x + end * dx, y + end * dy, dx, dy, out + end, count - end);
}

// Lays a row of names (premultiplied) over a row of ground, at `share` (0..256) of their strength.
void layOver(std::uint32_t* row, const std::uint32_t* names, int count, unsigned share) {
    for (int i = 0; i < count; ++i) {
        std::uint32_t name = names[i];
        if (name == 0) continue;
        if (share < 256) {
            name = (((name & 0x00ff00ffu) * share >> 8) & 0x00ff00ffu) | ((((name >> 8) & 0x00ff00ffu) * share) & 0xff00ff00u);
        }
        row[i] = overPixel(name, row[i]);
    }
}

// Lays the names of one run within a label tile over `row`, at `share` (0..256) of their strength: runs of
// kNameBlock pixels that read only blocks without names are neither read nor laid.
void layNamesRun(const TileSlot& slot, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy, std::uint32_t* row,
                 int count, unsigned share) {
    const NameBlocks& names = *slot.names;
    const int last = names.perSide - 1;
    // Pieces that read names, next to each other, are sampled and laid as one span.
    constexpr int kSpan = 16 * kNameBlock;
    std::uint32_t sampled[kSpan];
    int spanStart = 0, spanLength = 0;
    auto laySpan = [&] {
        if (spanLength == 0) return;
        sampleRun(slot, static_cast<std::int32_t>(x + static_cast<std::int64_t>(spanStart) * dx),
                  static_cast<std::int32_t>(y + static_cast<std::int64_t>(spanStart) * dy), dx, dy, sampled, spanLength);
        layOver(row + spanStart, sampled, spanLength, share);
        spanLength = 0;
    };
    for (int i = 0; i < count; i += kNameBlock) {
        const int n = std::min(kNameBlock, count - i);
        const std::int64_t x0 = x + static_cast<std::int64_t>(i) * dx, y0 = y + static_cast<std::int64_t>(i) * dy;
        const std::int64_t x1 = x0 + static_cast<std::int64_t>(n - 1) * dx, y1 = y0 + static_cast<std::int64_t>(n - 1) * dy;
        // The blocks under the pixels the piece reads (each sample also reads the pixel right of and below it).
        auto block = [&](std::int64_t v, int extra) {
            return static_cast<int>(std::clamp<std::int64_t>(((v >> kFraction) + extra) >> kNameBlockShift, 0, last));
        };
        const int bx0 = block(std::min(x0, x1), 0), bx1 = block(std::max(x0, x1), 1);
        const int by0 = block(std::min(y0, y1), 0), by1 = block(std::max(y0, y1), 1);
        bool held = false;
        for (int by = by0; by <= by1 && !held; ++by) {
            for (int bx = bx0; bx <= bx1 && !held; ++bx) held = names.any(bx, by);
        }
        if (!held || spanLength + n > kSpan) laySpan();
        if (!held) continue;
        if (spanLength == 0) spanStart = i;
        spanLength += n;
    }
    laySpan();
}

// Walks `count` pixels of a row through the band's tiles, from (x, y) in steps of (dx, dy): fixed-point positions
// in the plane of the band's zoom (256 units a tile). The row is cut where it passes from one tile into the next,
// and `run` is called with each piece: its tile (nullptr where there is none), its position and steps in that
// tile's picture, its first pixel and its length.
template <typename Run>
void walkRow(const BandTiles& tiles, long long worldTiles, std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy,
             int count, Run run) {
    constexpr std::int64_t kTile = std::int64_t{1} << kTileShift;
    int i = 0;
    while (i < count) {
        const std::int64_t tx = x >> kTileShift, ty = y >> kTileShift;
        std::int64_t n = count - i;
        // The pixels before the position leaves this tile.
        if (dx > 0) n = std::min<std::int64_t>(n, ((tx + 1) * kTile - x + dx - 1) / dx);
        if (dx < 0) n = std::min<std::int64_t>(n, (x - tx * kTile) / -dx + 1);
        if (dy > 0) n = std::min<std::int64_t>(n, ((ty + 1) * kTile - y + dy - 1) / dy);
        if (dy < 0) n = std::min<std::int64_t>(n, (y - ty * kTile) / -dy + 1);
        n = std::max<std::int64_t>(n, 1);
        const TileSlot* slot = ty >= 0 && ty < worldTiles ? tiles.at(tx, ty) : nullptr;
        if (!slot) {
            run(nullptr, 0, 0, 0, 0, i, static_cast<int>(n));
        } else {
            // The position in the picture's own pixels: a lower zoom's plane is 2^up smaller.
            const int up = slot->up, shift = slot->sideShift;
            const std::int64_t px = ((x >> up) - (slot->x << kTileShift)) << shift;
            const std::int64_t py = ((y >> up) - (slot->y << kTileShift)) << shift;
            const std::int64_t pdx = (dx << shift) >> up, pdy = (dy << shift) >> up;
            constexpr std::int64_t kLimit = std::int64_t{1} << 30;
            run(slot, static_cast<std::int32_t>(std::clamp(px, -kLimit, kLimit)),
                static_cast<std::int32_t>(std::clamp(py, -kLimit, kLimit)), static_cast<std::int32_t>(pdx),
                static_cast<std::int32_t>(pdy), i, static_cast<int>(n));
        }
        i += static_cast<int>(n);
        x += n * dx;
        y += n * dy;
    }
}

// Fills `count` pixels of a row from the band's tiles (see walkRow), `background` where there is no tile.
void sampleRow(const BandTiles& tiles, long long worldTiles, std::int64_t x, std::int64_t y, std::int64_t dx,
               std::int64_t dy, std::uint32_t* out, int count, std::uint32_t background) {
    walkRow(tiles, worldTiles, x, y, dx, dy, count,
            [&](const TileSlot* slot, std::int32_t px, std::int32_t py, std::int32_t pdx, std::int32_t pdy, int at, int n) {
                if (slot) {
                    sampleRun(*slot, px, py, pdx, pdy, out + at, n);
                } else {
                    fill(out + at, n, background);
                }
            });
}

// Lays the names of the band's label tiles over `count` pixels of a row (see walkRow), at `share` (0..256).
void layNames(const BandTiles& labels, long long worldTiles, std::int64_t x, std::int64_t y, std::int64_t dx,
              std::int64_t dy, std::uint32_t* row, int count, unsigned share) {
    walkRow(labels, worldTiles, x, y, dx, dy, count,
            [&](const TileSlot* slot, std::int32_t px, std::int32_t py, std::int32_t pdx, std::int32_t pdy, int at, int n) {
                if (slot && slot->names) layNamesRun(*slot, px, py, pdx, pdy, row + at, n, share);
            });
}

// Mixes a row towards `colour` by `amount` (0..256).
void hazeRow(std::uint32_t* row, int count, std::uint32_t colour, unsigned amount) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i haze = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero),
                                         _mm_set1_epi16(static_cast<short>(amount)));
    const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - amount));
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)), zero);
        const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, keep), haze), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(mixed, zero));
    }
    for (; i < count; ++i) {
#else
    for (int i = 0; i < count; ++i) {
#endif
        const std::uint32_t p = row[i];
        const std::uint32_t rb = (((p & 0x00ff00ffu) * (256 - amount) + (colour & 0x00ff00ffu) * amount) >> 8) & 0x00ff00ffu;
        const std::uint32_t ag = ((((p >> 8) & 0x00ff00ffu) * (256 - amount) + ((colour >> 8) & 0x00ff00ffu) * amount)) & 0xff00ff00u;
        row[i] = rb | ag;
    }
}

// ----- Lines: outlines on the ground, filled on the view

struct Projector {
    double m[3][3];
    // Ground no deeper than this (the projection's w, which grows with the distance) is drawn; all when flat.
    double farthest = INFINITY;
    // Nor any nearer than this (behind the camera the depth turns negative).
    double nearest = -INFINITY;
    // Pixels per point of the picture.
    double scale = 1;
    double depth(Point p) const { return m[2][0] * p.x + m[2][1] * p.y + m[2][2]; }
    Point screen(Point p, double w) const {
        return {(m[0][0] * p.x + m[0][1] * p.y + m[0][2]) / w, (m[1][0] * p.x + m[1][1] * p.y + m[1][2]) / w};
    }
};

// Puts one shape of the ground (a polygon in the world, which may overlap itself where a line bends) into the
// path: cut where the drawn ground ends, then turned so that every shape runs the same way round on the view (with
// the non-zero rule they fill as one).
void addShape(PolygonFill& fill, const Projector& projector, const Point* corners, int count) {
    // Cut by the farthest and the nearest depth drawn, one after the other.
    thread_local std::vector<Point> first, kept, screen;
    thread_local std::vector<double> firstDepths, depths;
    auto cut = [&](const Point* in, int inCount, std::vector<Point>& out, std::vector<double>& outDepths, double limit,
                   bool keepBelow) {
        out.clear();
        outDepths.clear();
        for (int i = 0; i < inCount; ++i) {
            const Point a = in[i], b = in[(i + 1) % inCount];
            const double da = projector.depth(a), db = projector.depth(b);
            const bool inA = keepBelow ? da <= limit : da >= limit, inB = keepBelow ? db <= limit : db >= limit;
            if (inA) {
                out.push_back(a);
                outDepths.push_back(da);
            }
            if (inA != inB) {
                const double t = (limit - da) / (db - da);
                out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                outDepths.push_back(limit);
            }
        }
    };
    cut(corners, count, first, firstDepths, projector.farthest, true);
    cut(first.data(), static_cast<int>(first.size()), kept, depths, projector.nearest, false);
    const int n = static_cast<int>(kept.size());
    if (n < 3) return;
    screen.resize(kept.size());
    double area = 0;
    for (int i = 0; i < n; ++i) {
        if (!(depths[i] > 1e-9)) return;
        screen[i] = projector.screen(kept[i], depths[i]);
    }
    for (int i = 0; i < n; ++i) {
        const Point& a = screen[i];
        const Point& b = screen[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    if (std::abs(area) < 1e-9) return;
    const double scale = projector.scale;
    if (area > 0) {
        fill.moveTo({screen[0].x * scale, screen[0].y * scale});
        for (int i = 1; i < n; ++i) fill.lineTo({screen[i].x * scale, screen[i].y * scale});
    } else {
        fill.moveTo({screen[n - 1].x * scale, screen[n - 1].y * scale});
        for (int i = n - 2; i >= 0; --i) fill.lineTo({screen[i].x * scale, screen[i].y * scale});
    }
    fill.closePath();
}

void addDisc(PolygonFill& fill, const Projector& projector, Point centre, double radius) {
    constexpr int kSides = 16;
    Point corners[kSides];
    for (int i = 0; i < kSides; ++i) {
        const double a = 2 * std::numbers::pi * i / kSides;
        corners[i] = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
    }
    addShape(fill, projector, corners, kSides);
}

struct GroundArea {
    double minX, minY, maxX, maxY;
    bool meets(Point a, Point b, double margin) const {
        return std::max(a.x, b.x) + margin >= minX && std::min(a.x, b.x) - margin <= maxX &&
               std::max(a.y, b.y) + margin >= minY && std::min(a.y, b.y) - margin <= maxY;
    }
};

// Adds a line's outline: a band of `half` world units either side of each segment, the bends and ends rounded.
// Points closer on the view than `tolerance` points to the last one kept are left out, and so are points that lie
// within a tenth of it of the chord from the last one kept to the next (with those left out before them), so that
// a gently curving line goes to the fill as chords a few points long.
void addLine(PolygonFill& fill, const Projector& projector, const GroundArea& area, const std::vector<Point>& world, double half,
             double tolerance) {
    // How many points in a row a chord may stand for.
    constexpr std::size_t kMostLeftOut = 16;
    const double straight = tolerance / 10;
    thread_local std::vector<Point> screens;
    thread_local std::vector<double> depths;
    screens.resize(world.size());
    depths.resize(world.size());
    auto shownAt = [&](std::size_t i) {
        const double w = depths[i];
        return w <= projector.farthest && w >= projector.nearest && w > 1e-9;
    };
    for (std::size_t i = 0; i < world.size(); ++i) {
        depths[i] = projector.depth(world[i]);
        if (shownAt(i)) screens[i] = projector.screen(world[i], depths[i]);
    }
    // Whether the points after the last one kept, up to `last`, lie near enough the chord from it to `to`.
    auto onChord = [&](std::size_t lastKept, std::size_t last, Point to) {
        const Point from = screens[lastKept];
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0)) return false;
        for (std::size_t j = lastKept + 1; j <= last; ++j) {
            if (std::abs((screens[j].x - from.x) * dy - (screens[j].y - from.y) * dx) > straight * length) return false;
        }
        return true;
    };
    std::vector<Point> kept;
    std::size_t lastKept = 0;
    bool lastShown = false;
    for (std::size_t i = 0; i < world.size(); ++i) {
        const Point& p = world[i];
        const bool shown = shownAt(i);
        const bool end = i == 0 || i + 1 == world.size();
        if (shown) {
            const Point s = screens[i];
            const Point lastScreen = screens[lastKept];
            bool keep = end || !lastShown || std::abs(s.x - lastScreen.x) >= tolerance || std::abs(s.y - lastScreen.y) >= tolerance;
            if (keep && !end && lastShown && shownAt(i + 1) && i - lastKept <= kMostLeftOut && onChord(lastKept, i, screens[i + 1])) {
                keep = false;
            }
            if (keep) {
                kept.push_back(p);
                lastKept = i;
                lastShown = true;
            }
        } else {
            // Beyond the drawn ground: only the points next to the ground are needed, to cut the segments there.
            if (end || lastShown || (i + 1 < world.size() && shownAt(i + 1))) kept.push_back(p);
            lastShown = false;
        }
    }
    if (kept.size() < 2) return;
    // Runs of segments that bend gently go in as one outline: the left edges forward, the right edges back, one
    // corner a side where two segments meet (where their edges meet), so the fill has half the edges of one
    // corner per segment end. The inner corner lies within both segments so long as both are longer than the
    // overlap of their inner edges; else the run ends there and the bend is drawn as separate shapes.
    thread_local std::vector<Point> left, right;
    left.clear();
    right.clear();
    auto endRun = [&] {
        if (left.size() >= 2) {
            left.insert(left.end(), right.rbegin(), right.rend());
            addShape(fill, projector, left.data(), static_cast<int>(left.size()));
        }
        left.clear();
        right.clear();
    };
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const Point a = kept[i], b = kept[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length <= 0 || !area.meets(a, b, half)) {
            endRun();
            continue;
        }
        const Point n{-dy / length * half, dx / length * half};
        // A run's first segment starts with its own ends; later ones start at the corners the bend before left.
        if (left.empty()) {
            left.push_back({a.x + n.x, a.y + n.y});
            right.push_back({a.x - n.x, a.y - n.y});
        }
        // The segment's end, where the run ends at b.
        auto endAtB = [&] {
            left.push_back({b.x + n.x, b.y + n.y});
            right.push_back({b.x - n.x, b.y - n.y});
            endRun();
        };
        if (i == 0 || i + 2 == kept.size()) {
            if (i == 0 && area.meets(a, a, half)) addDisc(fill, projector, a, half);
            if (i + 2 == kept.size() && area.meets(b, b, half)) addDisc(fill, projector, b, half);
        }
        if (i + 2 >= kept.size()) {
            endAtB();
            continue;
        }
        // The bend at b: within the run for a gentle one, a disc for a sharp one.
        const Point c = kept[i + 2];
        const double ex = c.x - b.x, ey = c.y - b.y;
        const double next = std::sqrt(ex * ex + ey * ey);
        if (next <= 0 || !area.meets(b, b, half)) {
            endAtB();
            continue;
        }
        const double turn = std::atan2(dx * ey - dy * ex, dx * ex + dy * ey);
        if (std::abs(turn) > 0.35) {
            endAtB();
            addDisc(fill, projector, b, half);
            continue;
        }
        // How far the inner edges cross past the bend.
        const double overlap = 2 * half * std::abs(std::sin(turn));
        const Point m{-ey / next * half, ex / next * half};
        if (length >= overlap && next >= overlap) {
            // The run goes on through the corners where the two segments' edges meet: on the inner side the
            // edges' crossing, on the outer side the point past the chord between them (at most 1.6% of the
            // half width farther out, the bend being gentle).
            const double k = half * half / (half * half + n.x * m.x + n.y * m.y);
            const Point corner{(n.x + m.x) * k, (n.y + m.y) * k};
            left.push_back({b.x + corner.x, b.y + corner.y});
            right.push_back({b.x - corner.x, b.y - corner.y});
        } else {
            endAtB();
            if (std::abs(turn) > 1e-3) {
                const Point wedgeLeft[3] = {b, {b.x + n.x, b.y + n.y}, {b.x + m.x, b.y + m.y}};
                const Point wedgeRight[3] = {b, {b.x - n.x, b.y - n.y}, {b.x - m.x, b.y - m.y}};
                addShape(fill, projector, wedgeLeft, 3);
                addShape(fill, projector, wedgeRight, 3);
            }
        }
    }
    endRun();
}

}  // namespace

std::vector<GroundBand> groundBands(const MapProjection& projection, int maximumTileZoom) {
    const double h = projection.size().height;
    std::vector<GroundBand> bands;
    if (projection.camera().viewingAngle < 1e-6) {
        bands.push_back({0, h, 0, tileZoomFor(projection, 0, maximumTileZoom)});
        return bands;
    }
    // Band k holds the rows whose footprint is within (2^(k−1), 2^k], out to the farthest ground drawn.
    const double cosTilt = std::cos(projection.camera().viewingAngle * kRadians);
    double bottom = h;
    for (int level = 0; bottom > 0; ++level) {
        const double scale = std::min(groundScaleOfFootprint(std::exp2(level), cosTilt), kMaximumGroundScale);
        const double top = projection.rowOfGroundScale(scale);
        if (top < bottom) bands.push_back({top, bottom, level, tileZoomFor(projection, level, maximumTileZoom)});
        bottom = std::min(bottom, top);
        if (scale >= kMaximumGroundScale) break;
    }
    return bands;
}

std::vector<TileKey> tilesShown(const MapProjection& projection, int maximumTileZoom) {
    std::vector<TileKey> keys;
    const Point target = worldPoint(projection.camera().target);
    for (const auto& band : groundBands(projection, maximumTileZoom)) {
        for (const auto& tile : tilesOver(boxOfRows(projection, band.top, band.bottom), band.tileZoom, target)) {
            if (std::find(keys.begin(), keys.end(), tile.key) == keys.end()) keys.push_back(tile.key);
        }
    }
    return keys;
}

std::vector<double> labelShares(const MapProjection& projection, int maximumTileZoom, double scale) {
    const int rows = std::max(0, static_cast<int>(std::ceil(projection.size().height * scale - 1e-9)));
    std::vector<double> shares(static_cast<std::size_t>(rows), 1.0);
    if (projection.camera().viewingAngle < 1e-6 || !(scale > 0)) return shares;
    // A tilted view: a row of ground scale g (points of ground across a point of the view, at the camera's zoom)
    // draws from the tiles of its band's zoom, whose pixel is 2^(zoom − tile zoom) points of that ground, and steps
    // g²/cos(tilt) of ground down the view per point: a pixel of its label tiles, and so a name, shows at
    // 2^(zoom − tile zoom) × cos(tilt)/g² of its size along the view. The smallest of that from the foot up decides.
    const double cosTilt = std::cos(projection.camera().viewingAngle * kRadians);
    const double zoom = projection.camera().zoom;
    double smallest = INFINITY;
    for (int y = rows - 1; y >= 0; --y) {
        const auto groundScale = projection.groundScaleAtRow((y + 0.5) / scale);
        if (!groundScale || *groundScale > kMaximumGroundScale) smallest = 0;
        if (smallest > 0) {
            const double g = *groundScale;
            const int level = levelOfFootprint(footprintOfGroundScale(g, cosTilt));
            const double along = std::exp2(zoom - tileZoomFor(projection, level, maximumTileZoom)) * cosTilt / (g * g);
            smallest = std::min(smallest, along);
        }
        const double t = std::clamp((smallest - kLeastLabelScale) / (kReadableLabelScale - kLeastLabelScale), 0.0, 1.0);
        shares[static_cast<std::size_t>(y)] = t * t * (3 - 2 * t);
    }
    return shares;
}

std::vector<TileKey> labelTilesShown(const MapProjection& projection, int maximumTileZoom) {
    // The rows from the first that shows names, a point at a time.
    const auto shares = labelShares(projection, maximumTileZoom, 1);
    const auto first = std::find_if(shares.begin(), shares.end(), [](double share) { return share > 0; });
    if (first == shares.end()) return {};
    const double top = static_cast<double>(first - shares.begin());
    std::vector<TileKey> keys;
    const Point target = worldPoint(projection.camera().target);
    for (const auto& band : groundBands(projection, maximumTileZoom)) {
        if (band.bottom <= top) continue;
        for (const auto& tile : tilesOver(boxOfRows(projection, std::max(band.top, top), band.bottom), band.tileZoom, target)) {
            if (std::find(keys.begin(), keys.end(), tile.key) == keys.end()) keys.push_back(tile.key);
        }
    }
    return keys;
}

std::vector<Point> worldPointsOfPath(const Path& path, bool geodesic) {
    std::vector<Point> out;
    out.reserve(path.count());
    const Coordinate* last = nullptr;
    for (const auto& b : path.coordinates()) {
        if (!isValidCoordinate(b)) continue;
        if (!geodesic || !last) {
            out.push_back(worldPoint(b));
            last = &b;
            continue;
        }
        const Coordinate& a = *last;
        last = &b;
        // Arcs are drawn as chords of at most half a degree: a shorter segment is its own chord.
        if (std::abs(a.latitude - b.latitude) < 0.25 && std::abs(a.longitude - b.longitude) < 0.25) {
            out.push_back(worldPoint(b));
            continue;
        }
        const double la1 = a.latitude * kRadians, lo1 = a.longitude * kRadians;
        const double la2 = b.latitude * kRadians, lo2 = b.longitude * kRadians;
        const double ax = std::cos(la1) * std::cos(lo1), ay = std::cos(la1) * std::sin(lo1), az = std::sin(la1);
        const double bx = std::cos(la2) * std::cos(lo2), by = std::cos(la2) * std::sin(lo2), bz = std::sin(la2);
        const double angle = std::acos(std::clamp(ax * bx + ay * by + az * bz, -1.0, 1.0));
        const int steps = std::clamp(static_cast<int>(std::ceil(angle / (0.5 * kRadians))), 1, 256);
        if (steps == 1 || std::sin(angle) < 1e-12) {
            out.push_back(worldPoint(b));
            continue;
        }
        for (int i = 1; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double wa = std::sin((1 - t) * angle) / std::sin(angle);
            const double wb = std::sin(t * angle) / std::sin(angle);
            const double x = wa * ax + wb * bx, y = wa * ay + wb * by, z = wa * az + wb * bz;
            out.push_back(worldPoint({std::atan2(z, std::hypot(x, y)) / kRadians, std::atan2(y, x) / kRadians}));
        }
    }
    return out;
}

double hazeAtGroundScale(double groundScale) {
    if (!(groundScale > kHazeStartGroundScale)) return 0;
    if (groundScale >= kMaximumGroundScale) return 1;
    const double t = std::log2(groundScale / kHazeStartGroundScale) / std::log2(kMaximumGroundScale / kHazeStartGroundScale);
    return t * t * (3 - 2 * t);
}

void drawGround(const MapProjection& projection, double scale, const GroundScene& scene, std::uint32_t* pixels, int width,
                int height) {
    if (width <= 0 || height <= 0 || !(scale > 0)) return;
    const std::uint32_t background = premultiplied(scene.background.withAlpha(1));
    const std::uint32_t haze = premultiplied(scene.haze.withAlpha(1));
    const MapProjection::Matrix worldToScreen = projection.worldToScreen();
    double screenToWorld[3][3];
    if (!inverted(worldToScreen.m, screenToWorld)) {
        fill(pixels, width * height, background);
        return;
    }
    const bool flat = projection.camera().viewingAngle < 1e-6;
    const double cosTilt = std::cos(projection.camera().viewingAngle * kRadians);
    const Point target = worldPoint(projection.camera().target);

    // The tiles of each band, looked up once a picture; its label tiles once a row of it shows names.
    std::vector<GroundBand> bands = groundBands(projection, scene.maximumTileZoom);
    std::vector<std::unique_ptr<BandTiles>> bandTiles(bands.size());
    std::vector<std::unique_ptr<BandTiles>> bandLabels(bands.size());
    const TileSource* tileSource = scene.hasTiles ? &scene.tile : nullptr;
    auto tilesOfLevel = [&](int level) -> const GroundBand* {
        for (std::size_t i = 0; i < bands.size(); ++i) {
            if (bands[i].level != level) continue;
            if (!bandTiles[i]) {
                const auto& b = bands[i];
                bandTiles[i] = std::make_unique<BandTiles>(tileSource, kFallbackLevels,
                                                           tilesOver(boxOfRows(projection, b.top, b.bottom), b.tileZoom, target));
            }
            return &bands[i];
        }
        return nullptr;
    };
    auto labelsOf = [&](const GroundBand* band, double top) -> const BandTiles& {
        auto& labels = bandLabels[static_cast<std::size_t>(band - bands.data())];
        if (!labels) {
            labels = std::make_unique<BandTiles>(
                &scene.label, kLabelFallbackLevels,
                tilesOver(boxOfRows(projection, std::max(band->top, top), band->bottom), band->tileZoom, target), true);
        }
        return *labels;
    };
    // How much of the names each row shows (none without a label layer).
    std::vector<double> labelShare;
    double labelTop = height;
    if (scene.hasLabels && scene.label) {
        labelShare = labelShares(projection, scene.maximumTileZoom, scale);
        labelShare.resize(static_cast<std::size_t>(height), 0.0);
        for (int y = 0; y < height; ++y) {
            if (labelShare[static_cast<std::size_t>(y)] > 0) {
                labelTop = y / scale;
                break;
            }
        }
    }

    // The lines' outlines, laid out before the ground is drawn, so that each band of rows gets its lines (over the
    // tiles) and its haze (over both) while its pixels are still in the cache.
    thread_local std::vector<PolygonFill> lineFills;
    std::vector<std::pair<PolygonFill*, std::uint32_t>> lines;
    if (!scene.lines.empty()) {
        Projector projector;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) projector.m[r][c] = worldToScreen.m[r][c];
        projector.scale = scale;
        const double farRow = flat ? 0.0 : projection.rowOfGroundScale(kMaximumGroundScale);
        if (!flat) {
            if (auto far = projection.worldOfScreenPoint({projection.focus().x, farRow})) projector.farthest = projector.depth(*far);
            // A quarter of the depth of the view's foot: everything nearer lies below the view.
            if (auto foot = projection.worldOfScreenPoint({projection.focus().x, projection.size().height})) {
                projector.nearest = projector.depth(*foot) / 4;
            }
        }
        const WorldBox box = boxOfRows(projection, farRow, projection.size().height);
        if (!box.empty) {
            if (lineFills.size() < scene.lines.size()) lineFills.resize(scene.lines.size());
            const GroundArea area{box.minX, box.minY, box.maxX, box.maxY};
            for (std::size_t i = 0; i < scene.lines.size(); ++i) {
                const auto& line = scene.lines[i];
                if (!line.world || line.world->size() < 2 || !(line.width > 0) || line.color.alpha <= 0) continue;
                PolygonFill& fill = lineFills[i];
                fill.begin(width, height);
                addLine(fill, projector, area, *line.world, line.width / 2 * projection.worldPerPoint(), 0.5 / scale);
                fill.finish();
                lines.emplace_back(&fill, premultiplied(line.color));
            }
        }
    }

    // Row by row: the ground under it (along a row of the view the map to the ground is straight, the tilt being
    // about the horizontal axis, so each row is a straight run through the plane of its zoom), or haze. Each row is
    // drawn whole: a row of the flat ground reads few source lines, which the next row finds still in the cache;
    // a row of the far ground shares none with the next, and asks for its lines ahead.
    const double& a0 = screenToWorld[0][0];
    for (int bandTop = 0; bandTop < height; bandTop += PolygonFill::kBandRows) {
        const int bandEnd = std::min(height, bandTop + PolygonFill::kBandRows);
        for (int y = bandTop; y < bandEnd; ++y) {
            std::uint32_t* row = pixels + static_cast<std::size_t>(y) * width;
            const double py = (y + 0.5) / scale;
            const auto groundScale = flat ? std::optional<double>(1.0) : projection.groundScaleAtRow(py);
            const GroundBand* band =
                groundScale && *groundScale <= kMaximumGroundScale ? tilesOfLevel(flat ? 0 : levelOfFootprint(footprintOfGroundScale(*groundScale, cosTilt))) : nullptr;
            if (!band) {
                fill(row, width, haze);
                continue;
            }
            // The world at the first and last pixel centres of the row.
            auto world = [&](double px) {
                const double w = screenToWorld[2][0] * px + screenToWorld[2][1] * py + screenToWorld[2][2];
                return Point{(a0 * px + screenToWorld[0][1] * py + screenToWorld[0][2]) / w,
                             (screenToWorld[1][0] * px + screenToWorld[1][1] * py + screenToWorld[1][2]) / w};
            };
            const Point first = world(0.5 / scale);
            const Point last = world((width - 0.5) / scale);
            // The plane of the band's zoom: 256 units a tile, fixed point.
            const double units = std::exp2(band->tileZoom) * static_cast<double>(1 << kFraction);
            const double steps = std::max(1, width - 1);
            // A row that reaches beyond what the fixed point holds is too far away to show.
            const double fx = first.x * units, fy = first.y * units;
            const double dx = (last.x - first.x) * units / steps, dy = (last.y - first.y) * units / steps;
            if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(dx) || !std::isfinite(dy) || std::abs(fx) > 4e18 ||
                std::abs(fy) > 4e18 || std::abs(dx) > 1e9 || std::abs(dy) > 1e9) {
                fill(row, width, background);
                continue;
            }
            const std::int64_t x0 = static_cast<std::int64_t>(std::floor(fx)), y0 = static_cast<std::int64_t>(std::floor(fy));
            const std::int64_t stepX = std::llround(dx), stepY = std::llround(dy);
            sampleRow(*bandTiles[static_cast<std::size_t>(band - bands.data())], 1ll << band->tileZoom, x0, y0, stepX, stepY,
                      row, width, background);
            // The names over the tiles, as much as the row shows of them.
            if (!labelShare.empty()) {
                const unsigned share = static_cast<unsigned>(std::lround(labelShare[static_cast<std::size_t>(y)] * 256));
                if (share > 0) layNames(labelsOf(band, labelTop), 1ll << band->tileZoom, x0, y0, stepX, stepY, row, width, share);
            }
        }

        // The lines, over the tiles and under the haze.
        for (const auto& [lineFill, colour] : lines) lineFill->fillBand(pixels, colour, bandTop);

        // The far ground fades into the haze.
        if (!flat) {
            for (int y = bandTop; y < bandEnd; ++y) {
                const auto groundScale = projection.groundScaleAtRow((y + 0.5) / scale);
                if (!groundScale || *groundScale > kMaximumGroundScale) continue;
                const unsigned amount = static_cast<unsigned>(std::lround(hazeAtGroundScale(*groundScale) * 256));
                if (amount > 0) hazeRow(pixels + static_cast<std::size_t>(y) * width, width, haze, std::min(256u, amount));
            }
        }
    }
}

}  // namespace platform
