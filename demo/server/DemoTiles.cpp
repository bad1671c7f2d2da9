/*
 * Draws the demo town's map as 256-pixel PNG tiles with cairo, in two layers: base tiles with
 * land, harbour, park and streets, and a transparent layer of street names. The constructor finds
 * the town's bounds in zoom-0 world points and adds a margin. png() refuses bad zooms, coordinates
 * and tiles outside those bounds, then answers from an LRU cache or calls draw() and caches the
 * result. route() registers both layers on an httplib server. The cache is guarded by mutex_;
 * drawing happens outside the lock.
 */
#include "DemoTiles.h"

#include <cairo.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>

#include "platform/maps/MapCamera.h"

namespace demo {

namespace {

// cairo's PNG writer calls this for each chunk, and appending to the std::string given as closure
// gathers the whole file.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The width is in points at zoom 17 and scales by 2^(z-17) when drawn; r, g and b are the fill
// colour.
struct Style {
    double width;  // metres-ish, in points at zoom 17
    double r, g, b;
};

// Any class not listed, residential included, gets the narrowest white style.
Style styleOf(const std::string& streetClass) {
    if (streetClass == "primary") return {9, 0.99, 0.84, 0.55};
    if (streetClass == "secondary") return {7.5, 0.99, 0.93, 0.70};
    if (streetClass == "tertiary") return {6.5, 1, 1, 1};
    return {5, 1, 1, 1};
}

}  // namespace

DemoTiles::DemoTiles(DemoMap map) : map_(std::move(map)) {
    // first makes the bounds start from the first real point instead of from a guess.
    bool first = true;
    auto add = [&](const platform::Coordinate& c) {
        const auto p = platform::worldPoint(c);
        if (first) {
            minX_ = maxX_ = p.x;
            minY_ = maxY_ = p.y;
            first = false;
        }
        minX_ = std::min(minX_, p.x);
        maxX_ = std::max(maxX_, p.x);
        minY_ = std::min(minY_, p.y);
        maxY_ = std::max(maxY_, p.y);
    };
    for (const auto& street : map_.streets)
        for (const auto& c : street.line) add(c);
    for (const auto& c : map_.harbour.outline) add(c);
    for (const auto& c : map_.park.outline) add(c);
    // Some country round the town: a zoom-10 tile's width (a quarter of a degree or so).
    const double margin = 256.0 / 1024;
    minX_ -= margin;
    minY_ -= margin;
    maxX_ += margin;
    maxY_ += margin;
}

void DemoTiles::route(httplib::Server& server) {
    // Both layers share one z/x/y pattern. The digit limits keep stoi within int, and png() does
    // the real range checks.
    for (const auto& [pattern, layer] : {std::pair{R"(/tiles/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png)", Layer::Tiles},
                                         std::pair{R"(/labels/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png)", Layer::Labels}}) {
        // layer is copied into the capture because the structured binding refers to an
        // initializer-list element that ends with the loop.
        server.Get(pattern, [this, layer = layer](const httplib::Request& req, httplib::Response& res) {
            const int z = std::stoi(req.matches[1]);
            const int x = std::stoi(req.matches[2]);
            const int y = std::stoi(req.matches[3]);
            if (auto tile = png(z, x, y, layer)) {
                res.set_header("Cache-Control", "max-age=86400");
                res.set_content(*tile, "image/png");
            } else {
                // Left without a body, so the server's error handler may fill one in.
                res.status = 404;
            }
        });
    }
}

std::optional<std::string> DemoTiles::png(int z, int x, int y, Layer layer) {
    if (z < (layer == Layer::Labels ? kMinimumLabelZoom : kMinimumZoom) || z > kMaximumZoom) return std::nullopt;
    // There are n tiles per axis at zoom z (2^17 = 131072 at z 17), and x or y outside 0..n-1 is
    // refused.
    const long long n = 1ll << z;
    if (x < 0 || y < 0 || x >= n || y >= n) return std::nullopt;
    const double size = 256.0 / n;
    // Each tile spans 256/n world points, 0.25 at z 10; a tile lying wholly outside the padded
    // bounds gets no image.
    if ((x + 1) * size < minX_ || x * size > maxX_ || (y + 1) * size < minY_ || y * size > maxY_) return std::nullopt;
    const Key key{layer, z, x, y};
    {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            // splice moves a hit to the front as the most recent entry and keeps the index's
            // iterators valid.
            cache_.splice(cache_.begin(), cache_, it->second);
            return it->second->second;
        }
    }
    // Drawing outside the lock lets other tiles be served meanwhile. Two threads missing the same
    // key may both draw it, and only the first to insert is kept.
    std::string tile = draw(z, x, y, layer);
    std::lock_guard lock(mutex_);
    if (!index_.contains(key)) {
        cache_.emplace_front(key, tile);
        index_[key] = cache_.begin();
        // The oldest entries leave from the back until the cache holds kCachedTiles.
        while (cache_.size() > kCachedTiles) {
            index_.erase(cache_.back().first);
            cache_.pop_back();
        }
    }
    return tile;
}

std::string DemoTiles::draw(int z, int x, int y, Layer layer) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(surface);
    // scale is 2^z, which turns world points into pixels; subtracting the tile's origin places
    // them in the tile. For example, a world x of 100.5 at z 1, tile 0, lands on pixel 201.
    const double scale = std::exp2(z);
    // Tile pixels from zoom-0 world points.
    auto place = [&](const platform::Coordinate& c) {
        const auto p = platform::worldPoint(c);
        return std::pair{p.x * scale - x * 256.0, p.y * scale - y * 256.0};
    };
    auto outline = [&](const std::vector<platform::Coordinate>& line) {
        // cairo_line_to on an empty path acts as move_to, so the first point starts the path.
        cairo_new_path(cr);
        for (const auto& c : line) {
            const auto [px, py] = place(c);
            cairo_line_to(cr, px, py);
        }
    };
    if (layer == Layer::Tiles) {
        // The tiles: land.
        cairo_set_source_rgb(cr, 0.95, 0.94, 0.91);
        cairo_paint(cr);
        // The harbour's water and the park.
        outline(map_.harbour.outline);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.67, 0.83, 0.94);
        cairo_fill(cr);
        outline(map_.park.outline);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.78, 0.90, 0.72);
        cairo_fill(cr);
        // Streets: casing first, then the fill, widths growing with the zoom.
        const double widthScale = std::exp2(z - 17);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // All casings are drawn before any fill, so fills cover the casings where streets cross
        // and the streets look joined.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& street : map_.streets) {
                const Style style = styleOf(street.streetClass);
                const double width = std::max(1.0, style.width * widthScale);
                outline(street.line);
                if (pass == 0) {
                    cairo_set_source_rgb(cr, 0.75, 0.73, 0.70);
                    // The casing adds a quarter of the width, at least 1; 9 points gives 11.25.
                    cairo_set_line_width(cr, width + std::max(1.0, width * 0.25));
                } else {
                    cairo_set_source_rgb(cr, style.r, style.g, style.b);
                    cairo_set_line_width(cr, width);
                }
                cairo_stroke(cr);
            }
        }
    } else {
        // The names: each street's along the middle of its longest segment, on a clear ground.
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // The font grows by √2 per zoom level around 11 points at z 17 and is kept between 9 and
        // 16; z 15 gives 5.5, which is raised to 9.
        cairo_set_font_size(cr, std::clamp(11.0 * std::exp2((z - 17) * 0.5), 9.0, 16.0));
        for (const auto& street : map_.streets) {
            // With two or more points, best ends at least 1, because longest starts below any
            // length, so best - 1 is valid.
            if (street.name.empty() || street.line.size() < 2) continue;
            std::size_t best = 0;
            double longest = -1;
            for (std::size_t i = 1; i < street.line.size(); ++i) {
                const auto [ax, ay] = place(street.line[i - 1]);
                const auto [bx, by] = place(street.line[i]);
                const double length = std::hypot(bx - ax, by - ay);
                if (length > longest) {
                    longest = length;
                    best = i;
                }
            }
            auto [ax, ay] = place(street.line[best - 1]);
            auto [bx, by] = place(street.line[best]);
            // Ordering the ends left to right keeps the rotation within ±90°, so names never read
            // upside down.
            if (bx < ax) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            cairo_text_extents_t extents;
            cairo_text_extents(cr, street.name.c_str(), &extents);
            // A name longer than its segment in pixels is skipped, so short streets go unlabelled
            // at low zooms.
            if (extents.width > longest) continue;
            cairo_save(cr);
            cairo_translate(cr, (ax + bx) / 2, (ay + by) / 2);
            cairo_rotate(cr, std::atan2(by - ay, bx - ax));
            // Offsets by the text's extents, so the centre of the ink, not the start of the
            // baseline, sits on the segment's midpoint.
            cairo_move_to(cr, -extents.width / 2 - extents.x_bearing, -extents.height / 2 - extents.y_bearing);
            cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
            cairo_show_text(cr, street.name.c_str());
            cairo_restore(cr);
        }
    }
    cairo_destroy(cr);
    std::string bytes;
    // The PNG bytes are gathered into bytes through appendBytes.
    cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

}  // namespace demo
