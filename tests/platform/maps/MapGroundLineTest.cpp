#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/maps/MapCamera.h"
#include "platform/maps/MapGround.h"

using platform::CameraPosition;
using platform::Color;
using platform::GroundScene;
using platform::MapProjection;
using platform::Point;

namespace {

constexpr std::uint32_t kWhite = 0xffffffffu;

// Red, but for a level or two where shapes of the outline meet.
bool isRed(std::uint32_t pixel) {
    return (pixel >> 24) == 0xff && ((pixel >> 16) & 0xff) >= 0xfc && ((pixel >> 8) & 0xff) <= 3 && (pixel & 0xff) <= 3;
}

// A line drawn on a flat map of 200 × 200 points at scale 2 with no tiles, its points given in points from the
// view's centre.
struct DrawnLine {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(400 * 400);
    MapProjection projection;
    std::vector<Point> world;

    DrawnLine(const std::vector<Point>& points, double width, double bearing)
        : projection(camera(bearing), {200, 200}) {
        const double step = projection.worldPerPoint();
        const auto centre = *projection.worldOfScreenPoint({100, 100});
        for (const Point& p : points) world.push_back({centre.x + p.x * step, centre.y + p.y * step});
        GroundScene scene;
        scene.background = Color::fromRGBA(1, 1, 1, 1);
        scene.lines.push_back({&world, width, Color::fromRGBA(1, 0, 0, 1)});
        platform::drawGround(projection, 2, scene, pixels.data(), 400, 400);
    }
    static CameraPosition camera(double bearing) {
        CameraPosition c;
        c.target = {59.9127, 10.7461};
        c.zoom = 16;
        c.bearing = bearing;
        return c;
    }
    std::uint32_t at(Point world) const {
        const auto screen = *projection.screenPointOfWorld(world);
        const int x = static_cast<int>(std::floor(screen.x * 2)), y = static_cast<int>(std::floor(screen.y * 2));
        if (x < 0 || y < 0 || x >= 400 || y >= 400) return 0;
        return pixels[static_cast<std::size_t>(y) * 400 + static_cast<std::size_t>(x)];
    }
};

// Points along an arc about (cx, cy) of `radius`, from `from` to `to` radians in `count` steps.
std::vector<Point> arc(double cx, double cy, double radius, double from, double to, int count) {
    std::vector<Point> points;
    for (int i = 0; i <= count; ++i) {
        const double a = from + (to - from) * i / count;
        points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return points;
}

}  // namespace

// However a line bends, and however short its segments, it is filled solid along its whole middle and nothing is
// drawn well away from it.
TEST(MapGround, ALineIsSolidAlongItsMiddleWhateverItsBendsAndNothingLiesBesideIt) {
    struct Case {
        std::string name;
        std::vector<Point> points;
        double width;
    };
    std::vector<Point> zigzag;
    for (int i = 0; i < 60; ++i) zigzag.push_back({-60.0 + i * 2, (i % 2) * 0.5});
    std::vector<Point> hairpin = {{-50, -10}, {40, -10}, {40.5, 0}, {-50, 0}};
    const std::vector<Case> cases = {
        {"a gentle curve of long segments", arc(0, 0, 60, 0.2, 2.8, 12), 6},
        {"a tight circle of short segments, narrower than the line", arc(0, 0, 5, 0, 2 * std::numbers::pi, 90), 8},
        {"short segments zigzagging just under the sharp bend", zigzag, 10},
        {"a hairpin", hairpin, 4},
        {"a spiral of ever shorter segments", [] {
             std::vector<Point> p;
             for (int i = 0; i < 200; ++i) {
                 const double a = i * 0.3, r = 70 - i * 0.3;
                 p.push_back({r * std::cos(a), r * std::sin(a)});
             }
             return p;
         }(), 5},
    };
    for (double bearing : {0.0, 33.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " at bearing " + std::to_string(bearing));
            const DrawnLine line(c.points, c.width, bearing);
            int holes = 0;
            for (std::size_t i = 0; i + 1 < line.world.size(); ++i) {
                const Point a = line.world[i], b = line.world[i + 1];
                for (int k = 0; k <= 8; ++k) {
                    const double t = k / 8.0;
                    if (!isRed(line.at({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}))) ++holes;
                }
            }
            EXPECT_EQ(holes, 0);
            // Well beside the line (more than half its width and a point away from every segment), the background.
            int strays = 0;
            const double step = line.projection.worldPerPoint();
            for (int y = 0; y < 400; y += 3) {
                for (int x = 0; x < 400; x += 3) {
                    const auto w = *line.projection.worldOfScreenPoint({(x + 0.5) / 2, (y + 0.5) / 2});
                    double nearest = INFINITY;
                    for (std::size_t i = 0; i + 1 < line.world.size(); ++i) {
                        const Point a = line.world[i], b = line.world[i + 1];
                        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
                        const double t = l2 > 0 ? std::clamp(((w.x - a.x) * dx + (w.y - a.y) * dy) / l2, 0.0, 1.0) : 0;
                        nearest = std::min(nearest, std::hypot(w.x - a.x - dx * t, w.y - a.y - dy * t) / step);
                    }
                    if (nearest > c.width / 2 + 1 && line.pixels[static_cast<std::size_t>(y) * 400 + x] != kWhite) ++strays;
                }
            }
            EXPECT_EQ(strays, 0);
        }
    }
}
