// What the window shows while the map's camera glides to a new bearing: drawn as the desktop host draws, only
// the area the window asks for each time, into the one picture it keeps. In every picture a flat marker turned
// along a street lies along that street as drawn, and the street lies as the camera of that moment shows it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/Location.h"
#include "platform/maps/MapCamera.h"
#include "platform/maps/MapView.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/render/Painter.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"

using platform::Bitmap;
using platform::CameraPosition;
using platform::Coordinate;
using platform::Image;
using platform::MapProjection;
using platform::MapView;
using platform::Marker;
using platform::Point;
using platform::Rect;
using testing_support::Simulation;

namespace {

constexpr double kRadians = std::numbers::pi / 180;
constexpr double kMetresPerDegree = platform::kEarthRadiusMetres * kRadians;

Coordinate ahead(Coordinate from, double bearing, double metres) {
    return {from.latitude + metres * std::cos(bearing * kRadians) / kMetresPerDegree,
            from.longitude + metres * std::sin(bearing * kRadians) / (kMetresPerDegree * std::cos(from.latitude * kRadians))};
}

// A needle pointing up its icon: blue from the middle to the top, clear below, so that the marker's rotation is
// the way it points.
std::shared_ptr<const Image> needle() {
    constexpr int width = 6, height = 80;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = 0xff0000ffu;
    }
    return std::make_shared<Image>(width, height, 1.0, std::move(pixels));
}

// Degrees clockwise from up the screen, of the centroid of the pixels that `matches` picks between `inner` and
// `outer` points from `from`; nothing when there are none.
template <typename Matches>
std::optional<double> directionOfPixels(const Bitmap& picture, Point from, double inner, double outer, Matches matches) {
    double sumX = 0, sumY = 0;
    int count = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y) {
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            const double dx = x + 0.5 - from.x, dy = y + 0.5 - from.y;
            const double distance = std::hypot(dx, dy);
            if (distance < inner || distance > outer || !matches(picture.pixel(x, y))) continue;
            sumX += dx;
            sumY += dy;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return std::atan2(sumX, -sumY) / kRadians;
}

double turnBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

}  // namespace

// Car mode's follow camera on its side (the view wider than high, the followed place low in it): at a corner the
// arrow turns at once to the street turned into and the camera glides there over 0.3 s. The host draws a frame
// every 0.1 to 0.15 s, so that the last one in flight comes well before the glide ends.
TEST(MapGlide, EveryPictureShowsAFlatMarkerAlongTheStreetAsTheGroundUnderItIsDrawn) {
    struct Case {
        const char* name;
        double from, to;
    };
    const std::vector<Case> cases = {{"right turn", 0, 90}, {"left turn", 0, 270}, {"right turn across north", 340, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        const Rect frame{0, 0, 844, 390};
        auto window = std::make_shared<platform::Window>(frame);
        window->makeKeyAndVisible();
        auto map = std::make_shared<MapView>(frame);
        window->addSubview(map);
        map->setPadding({frame.height() * 0.7, 0, 0, 0});
        const Coordinate corner{59.908, 10.700};
        CameraPosition camera;
        camera.target = corner;
        camera.zoom = 19;
        camera.bearing = c.from;
        camera.viewingAngle = 60;
        map->setCamera(camera);
        // The street turned into, in red.
        auto street = std::make_shared<platform::Polyline>(platform::Path({corner, ahead(corner, c.to, 150)}));
        street->strokeWidth = 6;
        street->strokeColor = platform::Color::fromRGBA(1, 0, 0, 1);
        street->setMap(map);
        auto arrow = std::make_shared<Marker>();
        arrow->title = "arrow";
        arrow->flat = true;
        arrow->icon = needle();
        arrow->position = corner;
        arrow->rotation = c.from;
        arrow->setMap(map);

        // The desktop host's drawing: the area the window asks for, into the picture shown.
        Bitmap shown = Bitmap::ofSize(frame.size, 1);
        auto draw = [&] {
            const double now = sim.clock().monotonicNow();
            window->layoutIfNeeded();
            if (const auto area = window->takeDirtyRect(now)) platform::Painter::paint(*window, shown, area, now);
        };
        sim.advance(1);
        draw();

        arrow->rotation = c.to;
        camera.bearing = c.to;
        map->animate(camera);
        double drawnAt = 0;
        for (const double at : {0.0, 0.1, 0.2, 0.35, 0.5}) {
            SCOPED_TRACE("frame " + std::to_string(at) + " s into the glide");
            if (at > drawnAt) sim.advance(at - drawnAt);
            drawnAt = at;
            draw();
            const double now = sim.clock().monotonicNow();
            const MapProjection projection(map->presentationCamera(now), frame.size, map->presentationPadding(now));
            const auto point = projection.pointForCoordinate(corner);
            const auto along = projection.pointForCoordinate(ahead(corner, c.to, 20));
            ASSERT_TRUE(point && along);
            const double expected = std::atan2(along->x - point->x, -(along->y - point->y)) / kRadians;
            const auto needleDrawn = directionOfPixels(shown, *point, 0, 45, [](std::uint32_t p) {
                return (p & 0xff) > 200 && ((p >> 16) & 0xff) < 80 && ((p >> 8) & 0xff) < 80;
            });
            // The street beyond the marker's view.
            const auto streetDrawn = directionOfPixels(shown, *point, 60, 160, [](std::uint32_t p) {
                return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 80 && (p & 0xff) < 80;
            });
            ASSERT_TRUE(needleDrawn && streetDrawn);
            EXPECT_LT(turnBetween(*needleDrawn, *streetDrawn), 3)
                << "the arrow points " << *needleDrawn << "°, the street runs " << *streetDrawn << "° on the screen";
            EXPECT_LT(turnBetween(*streetDrawn, expected), 3)
                << "the street runs " << *streetDrawn << "° on the screen, the camera at " << now << " shows it at "
                << expected << "°";
        }
    }
}
