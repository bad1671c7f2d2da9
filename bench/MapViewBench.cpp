// One picture of car mode's map: 390 x 844 points at scale 2, tilted 60° and turned 30° at zoom 19 with the target
// held 30% above the foot as car mode holds it (so the far ground, out to the haze at the horizon, fills the top),
// its tiles in memory (those of the far ground too), 300 markers of which 40 stand in view, and a 3,000-point route
// through the view, drawn whole (the ground, then the markers' views) as the window's painter draws it; and a flat
// paint of the same tiles: the same map north up and flat, without markers or route.
//
// The baseline is the floor of any picture: the painter copying one screen-sized picture that is already drawn.
// Each map benchmark reports its time as "copies", a multiple of the baseline's in the same run, so the figures
// stand on a busy machine too.
//
// Every iteration turns the camera by a hundredth of a degree, so the ground is drawn again each time.
// Targets: the tilted frame at most 1.2 times the flat paint; no picture allocates a screen-sized buffer. The two
// are also drawn in turn in one benchmark, whose ratio stands when other work on the machine comes and goes
// between the benchmarks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/maps/MapGround.h"
#include "platform/maps/MapView.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/maps/TileStore.h"
#include "platform/render/Painter.h"
#include "support/FrameCounters.h"
#include "support/RunBenchmarks.h"

using namespace platform;

namespace {

constexpr Coordinate kTarget{59.90275, 10.708};
// Car mode's: the target 30% of the height above the foot.
constexpr EdgeInsets kCarModePadding{844 * 0.7, 0, 0, 0};

// A tile with streets of its own: a grid of lines over land, different per tile.
std::shared_ptr<const Image> patternTile(const TileKey& key) {
    std::vector<std::uint32_t> pixels(256 * 256, 0xfff2efe8u);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            if ((x + key.x) % 64 < 6 || (y + key.y) % 80 < 5) pixels[y * 256 + x] = 0xffffffffu;
            if ((x * 7 + y * 3 + key.z) % 211 < 3) pixels[y * 256 + x] = 0xffaad4f0u;
        }
    }
    return std::make_shared<Image>(256, 256, 1.0, std::move(pixels));
}

// The baseline's seconds per picture, once it ran.
double copySeconds = 0;

// Runs `frame` for the benchmark's iterations and reports the time per picture as a multiple of the baseline's.
template <typename Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) frame(i++);
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (copySeconds > 0) state.counters["copies"] = each / copySeconds;
    setFrameCounters(state, 1.0);
}

// A view whose picture is drawn already: painting it is one copy of a screen-sized picture.
class DrawnView : public View {
public:
    explicit DrawnView(Rect frame) : View(frame) {
        setOpaque(true);
        std::vector<std::uint32_t> pixels(780 * 1688);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xff000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        picture_ = std::make_shared<Image>(780, 1688, 2.0, std::move(pixels));
    }
    std::shared_ptr<const Image> contentImage(double, double) override { return picture_; }

private:
    std::shared_ptr<const Image> picture_;
};

void BM_CopyOfOneScreenPicture(benchmark::State& state) {
    auto view = std::make_shared<DrawnView>(Rect{0, 0, 390, 844});
    Bitmap bitmap = Bitmap::ofSize({390, 844}, 2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) Painter::paint(*view, bitmap, std::nullopt, 0);
    copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    setFrameCounters(state, 1.0);
}
BENCHMARK(BM_CopyOfOneScreenPicture)->Unit(benchmark::kMillisecond);

// What a picture holds over its ground.
enum Content : unsigned { kBare = 0, kMarkers = 1, kRoute = 2, kMarkersAndRoute = kMarkers | kRoute };

struct Scene {
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<TileStore> tiles =
        std::make_shared<TileStore>(MapTileSettings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, ""}, "");
    std::shared_ptr<MapView> map;
    Bitmap bitmap = Bitmap::ofSize({390, 844}, 2);

    // `flatBearing` turns the flat picture (the tilted one is turned 30°).
    Scene(bool tilted, unsigned content, std::shared_ptr<ManualClock> sharedClock = std::make_shared<ManualClock>(),
          double flatBearing = 0)
        : clock(std::move(sharedClock)) {
        Clock::setCurrent(clock);
        map = std::make_shared<MapView>(Rect{0, 0, 390, 844}, tiles);
        CameraPosition camera;
        camera.target = kTarget;
        camera.zoom = 19;
        camera.bearing = tilted ? 30 : flatBearing;
        camera.viewingAngle = tilted ? 60 : 0;
        map->setCamera(camera);
        map->setPadding(kCarModePadding);
        // Every tile either picture may show, at every zoom a band draws from.
        for (double bearing : {0.0, 30.0, flatBearing}) {
            camera.bearing = bearing;
            for (const auto& key : tilesShown(MapProjection(camera, {390, 844}, kCarModePadding), 19)) {
                tiles->insertForTesting(key, patternTile(key));
            }
            camera.viewingAngle = 0;
            for (const auto& key : tilesShown(MapProjection(camera, {390, 844}, kCarModePadding), 19)) {
                tiles->insertForTesting(key, patternTile(key));
            }
            camera.viewingAngle = tilted ? 60 : 0;
        }
        if (content & kMarkers) {
            const auto projection = map->projection();
            // 40 markers on screen, 260 far away.
            for (int i = 0; i < 300; ++i) {
                auto marker = std::make_shared<Marker>();
                marker->title = "marker " + std::to_string(i);
                if (i < 40) {
                    marker->position = *projection.coordinateForPoint({20.0 + (i % 8) * 45, 300.0 + (i / 8) * 100});
                } else {
                    marker->position = {kTarget.latitude + 0.5 + i * 0.001, kTarget.longitude + 0.5};
                }
                marker->setMap(map);
            }
        }
        if (content & kRoute) {
            // A winding route of 3,000 points through the view, about 1.5 km long.
            auto path = std::make_shared<MutablePath>();
            for (int i = 0; i < 3000; ++i) {
                const double t = i / 3000.0;
                path->addCoordinate({kTarget.latitude - 0.004 + 0.008 * t, kTarget.longitude + 0.002 * std::sin(t * 12)});
            }
            auto route = std::make_shared<Polyline>(std::static_pointer_cast<const Path>(path));
            route->strokeWidth = 5;
            route->strokeColor = Color::fromRGBA(0, 0, 1, 0.7);
            route->geodesic = true;
            route->setMap(map);
        }
        clock->advance(1);
    }
    ~Scene() { Clock::setCurrent(nullptr); }

    void frame(int i) {
        // A hundredth of a degree more or less: a new ground each time.
        map->animateToBearing(map->camera().bearing + ((i & 1) ? 0.01 : -0.01));
        clock->advance(1);
        map->layoutIfNeeded();
        Painter::paint(*map, bitmap, std::nullopt, clock->monotonicNow());
    }
};

void BM_FlatPaintOfTheSameTiles(benchmark::State& state) {
    Scene scene(false, kBare);
    timeFrames(state, [&](int i) { scene.frame(i); });
}
BENCHMARK(BM_FlatPaintOfTheSameTiles)->Unit(benchmark::kMillisecond);

void BM_TiltedFrameWithMarkersAndRoute(benchmark::State& state) {
    Scene scene(true, kMarkersAndRoute);
    timeFrames(state, [&](int i) { scene.frame(i); });
    if (scene.map->groundDrawCount() < static_cast<int>(state.iterations())) state.SkipWithError("the ground was not drawn each time");
}
BENCHMARK(BM_TiltedFrameWithMarkersAndRoute)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The seconds one frame of `scene` takes.
double secondsOf(Scene& scene, int i) {
    const auto start = std::chrono::steady_clock::now();
    scene.frame(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two pictures above one after the other, so that a machine busy with other work slows both alike: "ratio"
// is the median tilted frame over the median flat paint. Drawn in turn with them, the flat paint turned as the
// tilted frame is: "turned" is its median over the flat paint's, the share of the ratio that the turn of the map
// takes (its rows cross the tiles' lines on a slant) rather than the tilt, the markers or the route.
void BM_TiltedFrameOverFlatPaint(benchmark::State& state) {
    auto clock = std::make_shared<ManualClock>();
    Scene flat(false, kBare, clock);
    Scene tilted(true, kMarkersAndRoute, clock);
    Scene turned(false, kBare, clock, 30);
    std::vector<double> flats, tilteds, turneds;
    int i = 0;
    for (auto _ : state) {
        flats.push_back(secondsOf(flat, i));
        tilteds.push_back(secondsOf(tilted, i));
        turneds.push_back(secondsOf(turned, i));
        ++i;
    }
    if (median(flats) > 0) {
        state.counters["ratio"] = median(tilteds) / median(flats);
        state.counters["turned"] = median(turneds) / median(flats);
    }
}
BENCHMARK(BM_TiltedFrameOverFlatPaint)->Unit(benchmark::kMillisecond);

// What the markers and the route each add to the tilted frame: the flat paint, the tilted frame without markers or
// route, with the 300 markers (40 standing in view) and with the route, drawn in turn. "markers" and "route" are the
// median difference each makes, over the median flat paint (the share of "ratio" above that it takes); "bare" is the
// tilted frame without them over the flat paint.
void BM_MarkersAndRouteInTiltedFrame(benchmark::State& state) {
    auto clock = std::make_shared<ManualClock>();
    Scene flat(false, kBare, clock);
    Scene bare(true, kBare, clock);
    Scene marked(true, kMarkers, clock);
    Scene routed(true, kRoute, clock);
    std::vector<double> flats, bares, markers, routes;
    int i = 0;
    for (auto _ : state) {
        flats.push_back(secondsOf(flat, i));
        const double withoutEither = secondsOf(bare, i);
        const double withMarkers = secondsOf(marked, i);
        const double withRoute = secondsOf(routed, i);
        bares.push_back(withoutEither);
        markers.push_back(withMarkers - withoutEither);
        routes.push_back(withRoute - withoutEither);
        ++i;
    }
    if (median(flats) > 0) {
        state.counters["markers"] = median(markers) / median(flats);
        state.counters["route"] = median(routes) / median(flats);
        state.counters["bare"] = median(bares) / median(flats);
    }
}
BENCHMARK(BM_MarkersAndRouteInTiltedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::runBenchmarks(argc, argv); }
