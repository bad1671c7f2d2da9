#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/location/Location.h"
#include "platform/maps/MapCamera.h"
#include "platform/maps/MapGround.h"
#include "platform/maps/MapView.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Polyline.h"
#include "platform/maps/TileStore.h"
#include "platform/render/Snapshot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/FakeMapView.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"

using platform::CameraPosition;
using platform::Coordinate;
using platform::EdgeInsets;
using platform::Image;
using platform::MapProjection;
using platform::MapTileSettings;
using platform::MapView;
using platform::Marker;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TileKey;
using platform::TileStore;
using testing_support::LoopbackServer;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

const Coordinate kTown{59.9127, 10.7461};

CameraPosition cameraAt(double zoom, double bearing, double tilt) {
    CameraPosition c;
    c.target = kTown;
    c.zoom = static_cast<float>(zoom);
    c.bearing = bearing;
    c.viewingAngle = tilt;
    return c;
}

// A tile picture of one colour (opaque ARGB).
std::shared_ptr<const Image> plainTile(std::uint32_t argb, int side = 256) {
    return std::make_shared<Image>(side, side, 1.0, std::vector<std::uint32_t>(static_cast<std::size_t>(side) * side, argb));
}

std::string pngOf(std::uint32_t argb, int side = 256) {
    auto data = platform::pngData(*plainTile(argb, side));
    return std::string(data->begin(), data->end());
}

class RecordingDelegate : public platform::MapViewDelegate {
public:
    std::vector<std::string> calls;
    void mapViewWillMove(platform::MapSurface&, bool gesture) override { calls.push_back(gesture ? "will move (gesture)" : "will move"); }
    void mapViewDidChangeCameraPosition(platform::MapSurface&, const CameraPosition&) override { calls.push_back("did change"); }
    void mapViewDidFinishTileRendering(platform::MapSurface&) override { calls.push_back("tiles"); }
    void mapViewIdleAtCameraPosition(platform::MapSurface&, const CameraPosition&) override { calls.push_back("idle"); }
    bool mapViewDidTapMarker(platform::MapSurface&, const std::shared_ptr<Marker>& marker) override {
        calls.push_back("tapped " + marker->title);
        return true;
    }
    std::size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

}  // namespace

TEST(MapProjection, ScreenPointsGoToTheGroundAndBackAtEveryTiltAndBearing) {
    const Size size{390, 844};
    const EdgeInsets padding{590.8, 0, 0, 0};
    for (double tilt : {0.0, 60.0}) {
        for (double bearing : {0.0, 135.0}) {
            for (const EdgeInsets& inset : {EdgeInsets{}, padding}) {
                const MapProjection projection(cameraAt(19, bearing, tilt), size, inset);
                SCOPED_TRACE("tilt " + std::to_string(tilt) + " bearing " + std::to_string(bearing) + " padding " +
                             std::to_string(inset.top));
                // The target shows at the middle of the padded view.
                const auto focus = projection.pointForCoordinate(kTown);
                ASSERT_TRUE(focus);
                EXPECT_NEAR(focus->x, 195, 1e-6);
                EXPECT_NEAR(focus->y, inset.top + (844 - inset.top) / 2, 1e-6);
                const double top = projection.rowOfGroundScale(platform::kMaximumGroundScale);
                for (Point p : {Point{0, 844}, Point{390, 844}, Point{100, 500}, Point{390, top}, Point{0, top + 1},
                                Point{200, 700}}) {
                    const auto coordinate = projection.coordinateForPoint(p);
                    ASSERT_TRUE(coordinate) << p.x << "," << p.y;
                    const auto back = projection.pointForCoordinate(*coordinate);
                    ASSERT_TRUE(back);
                    EXPECT_NEAR(back->x, p.x, 1e-6);
                    EXPECT_NEAR(back->y, p.y, 1e-6);
                }
            }
        }
    }
}

TEST(MapProjection, FlatIsPlainMercatorAndTiltedRowsFarAwayShowMoreGround) {
    // At tilt 0 and zoom 0 the world is 256 points: 90° of longitude is 64 points east.
    const MapProjection flat(CameraPosition{{0, 0}, 0, 0, 0}, {390, 844});
    auto east = flat.pointForCoordinate({0, 90});
    ASSERT_TRUE(east);
    EXPECT_NEAR(east->x - 195, 64, 1e-9);
    EXPECT_NEAR(east->y, 422, 1e-9);
    // Turned by 90°, east is up the screen.
    const MapProjection turned(CameraPosition{{0, 0}, 0, 90, 0}, {390, 844});
    east = turned.pointForCoordinate({0, 90});
    EXPECT_NEAR(east->x, 195, 1e-9);
    EXPECT_NEAR(east->y, 422 - 64, 1e-9);

    const MapProjection tilted(cameraAt(19, 0, 60), {390, 844});
    EXPECT_NEAR(*tilted.groundScaleAtRow(422), 1, 1e-12);
    EXPECT_GT(*tilted.groundScaleAtRow(100), 1.5);
    EXPECT_LT(*tilted.groundScaleAtRow(800), 1);
    // The bounds of what a view shows hold its four corners, also across the 180th meridian.
    for (const auto& camera : {cameraAt(15, 30, 60), CameraPosition{{10, 179.999}, 12, 0, 0}}) {
        const MapProjection p(camera, {390, 844});
        const auto region = p.visibleRegion();
        const auto bounds = platform::boundsOfRegion(region);
        for (const auto& c : {region.nearLeft, region.nearRight, region.farLeft, region.farRight, camera.target}) {
            EXPECT_TRUE(bounds.contains(c)) << c.latitude << "," << c.longitude;
        }
    }
    EXPECT_FALSE(platform::boundsOfRegion(MapProjection(CameraPosition{{10, 179.999}, 12, 0, 0}, {390, 844}).visibleRegion())
                     .contains({10, 0}));
    // Non-finite coordinates are never placed; latitudes beyond mercator's reach are held at its edge.
    EXPECT_FALSE(tilted.pointForCoordinate({NAN, 10}));
    EXPECT_FALSE(tilted.pointForCoordinate({59, INFINITY}));
    EXPECT_EQ(platform::worldPoint({89.9, 0}).y, platform::worldPoint({85.0511, 0}).y);
}

TEST(MapProjection, FittedBoundsKeepBothCorners30PointsIn) {
    struct Case {
        Coordinate a, b;
        EdgeInsets padding;
    };
    const std::vector<Case> cases = {
        {{59.90, 10.70}, {59.93, 10.80}, {}},                // wide
        {{59.80, 10.74}, {59.95, 10.75}, {}},                // tall
        {{59.95, 10.80}, {59.90, 10.70}, {100, 20, 0, 0}},   // corners the other way round, padded
    };
    for (const auto& c : cases) {
        MapView map(Rect{0, 0, 390, 844});
        map.setPadding(c.padding);
        map.fitBounds(c.a, c.b, 30);
        const auto pa = map.pointForCoordinate(c.a);
        const auto pb = map.pointForCoordinate(c.b);
        ASSERT_TRUE(pa && pb);
        EXPECT_EQ(map.camera().bearing, 0);
        EXPECT_EQ(map.camera().viewingAngle, 0);
        const Rect inner = Rect{0, 0, 390, 844}.inset(c.padding).inset({30, 30, 30, 30});
        for (Point p : {*pa, *pb}) {
            EXPECT_GE(p.x, inner.minX() - 1e-3);
            EXPECT_LE(p.x, inner.maxX() + 1e-3);
            EXPECT_GE(p.y, inner.minY() - 1e-3);
            EXPECT_LE(p.y, inner.maxY() + 1e-3);
        }
        // Tight: along one axis the corners touch the margins.
        const bool wide = std::abs(std::abs(pa->x - pb->x) - inner.width()) < 0.01;
        const bool tall = std::abs(std::abs(pa->y - pb->y) - inner.height()) < 0.01;
        EXPECT_TRUE(wide || tall);
    }
}

TEST(MapView, TellsItsDelegateLaterOncePerTurnAndNothingForTheSameCamera) {
    Simulation sim;
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844});
    auto delegate = std::make_shared<RecordingDelegate>();
    map->delegate = delegate;
    map->setCamera(cameraAt(15, 0, 0));
    sim.advance(1);
    delegate->calls.clear();

    map->setCamera(cameraAt(15, 0, 0));
    sim.advance(1);
    EXPECT_TRUE(delegate->calls.empty());

    map->setCamera(cameraAt(16, 0, 0));
    map->animateToBearing(30);
    map->animateToViewingAngle(60);
    // Nothing inside the calls that moved it.
    EXPECT_TRUE(delegate->calls.empty());
    // The model moved at once; the drawing follows.
    EXPECT_EQ(map->camera().viewingAngle, 60);
    EXPECT_EQ(map->presentationCamera(sim.clock().monotonicNow()).viewingAngle, 0);
    sim.drain();
    EXPECT_EQ(delegate->count("will move"), 3);
    EXPECT_EQ(delegate->count("did change"), 1);
    EXPECT_EQ(delegate->count("tiles"), 1);  // no tile source: at once
    EXPECT_EQ(delegate->count("idle"), 0);
    EXPECT_NEAR(map->presentationCamera(sim.clock().monotonicNow() + 0.15).viewingAngle, 30, 1e-9);
    sim.advance(MapView::kMoveDuration);
    EXPECT_EQ(delegate->count("idle"), 1);
    EXPECT_EQ(map->presentationCamera(sim.clock().monotonicNow()), map->camera());

    // A gesture says so.
    delegate->calls.clear();
    map->scrollWheel({195, 422}, {0, 120}, false);
    sim.drain();
    EXPECT_EQ(delegate->count("will move (gesture)"), 1);
    EXPECT_NEAR(map->camera().zoom, 15, 1e-6);
    map->scrollWheel({195, 422}, {0, 20}, true);
    EXPECT_NEAR(map->camera().bearing, 40, 1e-9);
}

TEST(MapView, PaddingAnimatesInsideAnAnimationBlock) {
    Simulation sim;
    MapView map(Rect{0, 0, 390, 844});
    const double start = sim.clock().monotonicNow();
    platform::View::animate(0.3, [&] { map.setPadding({600, 0, 0, 0}); });
    EXPECT_EQ(map.padding().top, 600);
    EXPECT_EQ(map.presentationPadding(start).top, 0);
    EXPECT_GT(map.presentationPadding(start + 0.15).top, 100);
    EXPECT_EQ(map.presentationPadding(start + 0.3).top, 600);
    // Outside a block it is at once.
    map.setPadding({});
    EXPECT_EQ(map.presentationPadding(start).top, 0);
}

TEST(MapView, AMarkerPutOnTwiceIsOnOnceAndDrawsOnce) {
    Simulation sim;
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844});
    map->setCamera(cameraAt(17, 0, 0));
    auto marker = std::make_shared<Marker>();
    marker->position = kTown;
    marker->title = "Sommerkonsert i parken";
    marker->setMap(map);
    marker->setMap(map);
    map->addMarker(marker);
    sim.advance(1);
    EXPECT_EQ(map->markers().size(), 1u);
    EXPECT_EQ(marker->map(), map);
    platform::snapshot(*map, 1);
    int named = 0;
    for (const auto& v : map->subviews()) named += v->accessibilityIdentifier() == "marker Sommerkonsert i parken";
    EXPECT_EQ(named, 1);
    auto view = map->viewForMarker(*marker);
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->center().x, 195, 1e-6);
    EXPECT_NEAR(view->frame().maxY(), 422, 1e-6);

    // A tap on it goes to the delegate; the camera stays.
    auto window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    window->addSubview(map);
    auto delegate = std::make_shared<RecordingDelegate>();
    map->delegate = delegate;
    const auto camera = map->camera();
    const Point middle{195, 422 - view->bounds().height() / 2};
    window->sendTouch(platform::TouchPhase::Began, middle);
    window->sendTouch(platform::TouchPhase::Ended, middle);
    EXPECT_EQ(delegate->count("tapped Sommerkonsert i parken"), 1);
    EXPECT_EQ(map->camera(), camera);

    // A line too: on once, off once.
    auto line = std::make_shared<platform::Polyline>(platform::Path({kTown, {kTown.latitude + 0.001, kTown.longitude}}));
    line->setMap(map);
    map->addPolyline(line);
    EXPECT_EQ(map->polylines().size(), 1u);
    map->removePolyline(*line);
    EXPECT_FALSE(line->map());
    EXPECT_TRUE(map->polylines().empty());

    marker->setMap(nullptr);
    marker->setMap(nullptr);
    EXPECT_TRUE(map->markers().empty());
    EXPECT_FALSE(marker->map());
    EXPECT_FALSE(map->viewForMarker(*marker));
}

TEST(MapView, DrawsTheGroundOnlyWhenItChangedAndMarkersOnlyMoveTheirViews) {
    Simulation sim;
    auto map = std::make_shared<MapView>(Rect{0, 0, 200, 200});
    map->setCamera(cameraAt(17, 30, 60));
    sim.advance(1);
    const double now = sim.clock().monotonicNow();
    auto first = map->frameImage(now, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 400);
    EXPECT_EQ(map->frameImage(now + 1, 2), first);
    EXPECT_EQ(map->groundDrawCount(), 1);
    // A marker is a view over the ground: putting it on or turning it leaves the ground as it was.
    auto marker = std::make_shared<Marker>();
    marker->position = kTown;
    marker->flat = true;
    // A long thin icon, to tell which way it lies.
    marker->icon = std::make_shared<Image>(32, 8, 1.0, std::vector<std::uint32_t>(32 * 8, 0xff2040ffu));
    marker->setMap(map);
    EXPECT_EQ(map->frameImage(now + 1, 2), first);
    ASSERT_TRUE(map->viewForMarker(*marker));
    const Rect upright = map->viewForMarker(*marker)->frame();
    marker->rotation = 90;
    EXPECT_TRUE(map->wantsContinuousDisplay());
    map->frameImage(now + 1, 2);
    EXPECT_FALSE(map->wantsContinuousDisplay());
    EXPECT_EQ(map->groundDrawCount(), 1);
    // Turned a quarter, the icon lies another way on the view.
    const Rect turned = map->viewForMarker(*marker)->frame();
    EXPECT_NE(turned.size, upright.size);
    // A line is ground.
    auto line = std::make_shared<platform::Polyline>(platform::Path({kTown, {kTown.latitude + 0.001, kTown.longitude}}));
    line->setMap(map);
    EXPECT_TRUE(map->wantsContinuousDisplay() || map->frameImage(now + 1, 2) != first);
    EXPECT_EQ(map->groundDrawCount(), 2);
    line->strokeWidth = 8;
    EXPECT_TRUE(map->wantsContinuousDisplay());
    map->frameImage(now + 1, 2);
    EXPECT_EQ(map->groundDrawCount(), 3);

    // Once nobody holds the last picture, the next one is drawn into its pixels rather than a new buffer.
    first.reset();
    auto held = map->frameImage(now + 1, 2);
    const std::uint32_t* pixels = held->pixels().data();
    held.reset();
    map->animateToBearing(31);
    const auto again = map->frameImage(now + 2, 2);
    EXPECT_EQ(map->groundDrawCount(), 4);
    EXPECT_EQ(again->pixels().data(), pixels);
    // One that is still held is left alone.
    map->animateToBearing(32);
    EXPECT_NE(map->frameImage(now + 3, 2)->pixels().data(), pixels);
    // An upright marker stands with its foot on its point, on whole pixels of the screen (where its picture is
    // copied rather than resampled) wherever the point falls between them.
    const double pixel = platform::Screen::main().scale();
    map->frameImage(now + 4, 2);
    const int drawn = map->groundDrawCount();
    for (double x : {50.0, 60.3, 70.77}) {
        auto pin = std::make_shared<Marker>();
        pin->position = *map->coordinateForPoint({x, 120.4});
        pin->setMap(map);
        map->frameImage(now + 4, 2);
        const Rect frame = map->viewForMarker(*pin)->frame();
        SCOPED_TRACE(x);
        EXPECT_DOUBLE_EQ(frame.x() * pixel, std::round(frame.x() * pixel));
        EXPECT_DOUBLE_EQ(frame.y() * pixel, std::round(frame.y() * pixel));
        EXPECT_NEAR(frame.x() + frame.width() / 2, x, 0.5 / pixel);
        EXPECT_NEAR(frame.y() + frame.height(), 120.4, 0.5 / pixel);
        pin->setMap(nullptr);
    }
    EXPECT_EQ(map->groundDrawCount(), drawn);
}

namespace {

struct TileServer {
    LoopbackServer server;
    TempFolder cache;
    MapTileSettings settings() const { return {server.url("/tiles/{z}/{x}/{y}.png"), 19, "Demokart"}; }
};

}  // namespace

TEST(TileStore, ACachedTileNeedsNoRequest) {
    Simulation sim;
    TileServer s;
    s.server.serve("/tiles/3/4/2.png", 200, pngOf(0xff336699u), "image/png");
    const TileKey key{3, 4, 2};
    {
        TileStore store(s.settings(), s.cache.path());
        store.want({key});
        ASSERT_TRUE(sim.waitUntil([&] { return store.tile(key) != nullptr; }));
        sim.waitUntil([&] { return std::filesystem::exists(store.pathOf(key)); });
        EXPECT_EQ(store.pathOf(key), store.folder() / "3" / "4" / "2.png");
    }
    EXPECT_EQ(s.server.requestCount(), 1u);
    TileStore again(s.settings(), s.cache.path());
    again.want({key});
    ASSERT_TRUE(sim.waitUntil([&] { return again.tile(key) != nullptr; }));
    EXPECT_EQ(s.server.requestCount(), 1u);
    EXPECT_EQ(again.networkRequestCount(), 0);
    EXPECT_EQ(again.tile(key)->pixels()[0], 0xff336699u);
}

TEST(TileStore, KeepsWhatTheServerAllowsAndLeavesOutWhatIsNoTile) {
    Simulation sim;
    TileServer s;
    // Not to be stored, a picture of the wrong size, bytes that are no picture.
    s.server.serve("/tiles/2/1/1.png", 200, pngOf(0xff112233u), "image/png");
    s.server.serve("/tiles/2/1/2.png", 200, pngOf(0xff112233u, 100), "image/png");
    s.server.serve("/tiles/2/2/2.png", 200, "not a picture", "image/png");
    TileStore store(s.settings(), s.cache.path());
    store.want({{2, 1, 2}, {2, 2, 2}, {2, 3, 3}});
    ASSERT_TRUE(sim.waitUntil([&] { return store.isMissing({2, 1, 2}) && store.isMissing({2, 2, 2}) && store.isMissing({2, 3, 3}); }));
    EXPECT_FALSE(store.tile({2, 1, 2}));
    EXPECT_EQ(s.server.requestCount(), 3u);
    // Missing tiles are not asked for again at once; numbers outside the world never.
    store.want({{2, 1, 2}, {2, 4, 0}, {-1, 0, 0}, {25, 0, 0}});
    sim.drain();
    EXPECT_EQ(s.server.requestCount(), 3u);
    // No source for a template that is not http(s) or lacks a placeholder.
    EXPECT_FALSE(TileStore({"file:///tmp/{z}/{x}/{y}.png", 19, ""}, s.cache.path()).hasSource());
    EXPECT_FALSE(TileStore({"https://tiles.example/{z}/{x}.png", 19, ""}, s.cache.path()).hasSource());
    EXPECT_TRUE(TileStore({"https://tiles.example/{z}/{x}/{y}.png", 19, ""}, s.cache.path()).hasSource());
}

TEST(TileStore, TheDiskCapDropsTheOldest) {
    Simulation sim;
    TileServer s;
    for (int x = 0; x < 4; ++x) s.server.serve("/tiles/2/" + std::to_string(x) + "/0.png", 200, pngOf(0xff204080u), "image/png");
    const std::size_t one = pngOf(0xff204080u).size();
    TileStore::Limits limits;
    limits.diskBytes = one * 3 + one / 2;
    limits.concurrentLoads = 1;
    TileStore store(s.settings(), s.cache.path(), limits);
    for (int x = 0; x < 4; ++x) {
        const TileKey key{2, x, 0};
        store.want({key});
        ASSERT_TRUE(sim.waitUntil([&] { return store.tile(key) && std::filesystem::exists(store.pathOf(key)); }));
        sim.drain();
    }
    EXPECT_FALSE(std::filesystem::exists(store.pathOf({2, 0, 0})));
    for (int x = 1; x < 4; ++x) EXPECT_TRUE(std::filesystem::exists(store.pathOf({2, x, 0}))) << x;
}

TEST(MapView, AMissingTileShowsTheLowerZoomElseTheBackground) {
    Simulation sim;
    TileServer s;  // answers 404 to everything
    auto store = std::make_shared<TileStore>(s.settings(), s.cache.path());
    auto map = std::make_shared<MapView>(Rect{0, 0, 100, 100}, store);
    auto delegate = std::make_shared<RecordingDelegate>();
    map->delegate = delegate;
    // Zoom 4 about the middle of tile (4, 8, 8); its parent (3, 4, 4) is in memory, in green.
    CameraPosition camera;
    camera.target = platform::coordinateOfWorldPoint({8.5 * 16, 8.5 * 16});
    camera.zoom = 4;
    store->insertForTesting({3, 4, 4}, plainTile(0xff00ff00u));
    map->setCamera(camera);
    ASSERT_TRUE(sim.waitUntil([&] { return store->isMissing({4, 8, 8}); }));
    sim.drain();
    EXPECT_EQ(delegate->count("tiles"), 1);
    auto picture = map->frameImage(sim.clock().monotonicNow() + 1, 1);
    EXPECT_EQ(picture->pixels()[50 * 100 + 50], 0xff00ff00u);

    // Far away from it: the background.
    camera.target = platform::coordinateOfWorldPoint({2.5 * 16, 12.5 * 16});
    map->setCamera(camera);
    ASSERT_TRUE(sim.waitUntil([&] { return store->isMissing({4, 2, 12}); }));
    picture = map->frameImage(sim.clock().monotonicNow() + 1, 1);
    const auto& g = map->groundColor;
    const std::uint32_t background = 0xff000000u | (static_cast<std::uint32_t>(std::lround(g.red * 255)) << 16) |
                                     (static_cast<std::uint32_t>(std::lround(g.green * 255)) << 8) |
                                     static_cast<std::uint32_t>(std::lround(g.blue * 255));
    const std::uint32_t shown = picture->pixels()[50 * 100 + 50];
    for (int shift : {0, 8, 16}) EXPECT_NEAR((shown >> shift) & 0xff, (background >> shift) & 0xff, 1) << std::hex << shown;
}

TEST(MapView, TheTiltedGroundLinesUpWithTheProjection) {
    // A tile grid in memory, a flat marker and a line on the ground, and the projection of their places.
    Simulation sim;
    TempFolder cache;
    auto store = std::make_shared<TileStore>(MapTileSettings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, ""}, cache.path());
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844}, store);
    map->setCamera(cameraAt(18, 30, 60));
    for (const auto& key : platform::tilesShown(map->projection(), 19)) store->insertForTesting(key, plainTile(0xffffffffu));
    auto marker = std::make_shared<Marker>();
    marker->flat = true;
    const auto coordinate = map->coordinateForPoint({120, 300});
    ASSERT_TRUE(coordinate);
    marker->position = *coordinate;
    marker->setMap(map);
    // A red line across the view, from near to far.
    const auto near = map->coordinateForPoint({300, 800});
    const auto far = map->coordinateForPoint({300, 200});
    ASSERT_TRUE(near && far);
    auto line = std::make_shared<platform::Polyline>(platform::Path({*near, *far}));
    line->strokeWidth = 6;
    line->strokeColor = platform::Color::fromRGBA(1, 0, 0, 1);
    line->setMap(map);
    sim.advance(1);
    const auto picture = platform::snapshot(*map, 2);
    ASSERT_TRUE(picture);
    const auto at = [&](double x, double y) { return picture->pixels()[static_cast<int>(y * 2) * 780 + static_cast<int>(x * 2)]; };
    // The flat marker's dot (blue) is where the projection puts it, within a point.
    const std::uint32_t dot = at(120, 300);
    EXPECT_LT((dot >> 16) & 0xff, 0x80u) << std::hex << dot;
    EXPECT_GT(dot & 0xff, 0x80u) << std::hex << dot;
    EXPECT_EQ(at(60, 700), 0xffffffffu);
    // The line lies where the projection puts its points, narrower far away than near.
    auto redAcross = [&](double y) {
        int red = 0;
        for (double x = 250; x < 350; x += 0.5) red += at(x, y) == 0xffff0000u;
        return red / 2.0;
    };
    EXPECT_EQ(at(300, 780), 0xffff0000u);
    EXPECT_EQ(at(300, 250), 0xffff0000u);
    EXPECT_GT(redAcross(780), redAcross(250) + 2);
    EXPECT_NEAR(redAcross(422), 6, 1.5) << "at the target, a point of ground is a point of the view";
}

// Car mode's follow camera (zoom 19, tilted 60°, the followed place low in the view through the padding) over a
// route that starts or ends at the followed place: the line is drawn from that place to its far end, over the
// whole road between, and nowhere past its ends.
TEST(MapView, ARouteFromOrToTheFollowedPlaceIsDrawnOverTheWholeRoadUnderTheFollowCamera) {
    constexpr double kMetresPerDegree = platform::kEarthRadiusMetres * std::numbers::pi / 180.0;
    const auto northOf = [&](double metres) { return Coordinate{kTown.latitude + metres / kMetresPerDegree, kTown.longitude}; };
    struct Case {
        const char* name;
        std::vector<Coordinate> route;
        // Metres north of the followed place that must be on the line, and that must not.
        std::vector<double> drawn, bare;
    };
    const std::vector<Case> cases = {
        {"ahead to a turn", {kTown, northOf(60), northOf(120)}, {1, 10, 30, 60, 100, 115}, {-8, 135, 170}},
        {"from behind up to the followed place", {northOf(-300), kTown}, {-8, -1}, {8, 30, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        TempFolder cache;
        auto store = std::make_shared<TileStore>(MapTileSettings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, ""}, cache.path());
        auto map = std::make_shared<MapView>(Rect{0, 0, 390, 699}, store);
        map->setPadding({699 * 0.7, 0, 0, 0});
        map->setCamera(cameraAt(19, 0, 60));
        for (const auto& key : platform::tilesShown(map->projection(), 19)) store->insertForTesting(key, plainTile(0xffffffffu));
        auto line = std::make_shared<platform::Polyline>(platform::Path(c.route));
        line->strokeWidth = 5;
        line->strokeColor = platform::Color::fromRGBA(0, 0, 1, 1);
        line->geodesic = true;
        line->setMap(map);
        sim.advance(1);
        const auto picture = platform::snapshot(*map, 2);
        ASSERT_TRUE(picture);
        const auto blueAt = [&](double metres) {
            const auto point = map->pointForCoordinate(northOf(metres));
            EXPECT_TRUE(point);
            if (!point || point->y < 0 || point->y >= 699) return false;
            return picture->pixels()[static_cast<int>(point->y * 2) * 780 + static_cast<int>(point->x * 2)] == 0xff0000ffu;
        };
        for (const double metres : c.drawn) EXPECT_TRUE(blueAt(metres)) << metres << " m";
        for (const double metres : c.bare) EXPECT_FALSE(blueAt(metres)) << metres << " m";
    }
}

namespace {

// Tiles of one colour per zoom, to tell which zoom a row of the ground came from.
std::uint32_t colourOfZoom(int z) {
    return 0xff000000u | static_cast<std::uint32_t>(z * 11) << 16 | static_cast<std::uint32_t>(200 - z * 7) << 8 | 0x40u;
}

}  // namespace

TEST(MapView, TheTiltedGroundReachesTheHorizonFromLowerZoomsWithHazeAboveIt) {
    Simulation sim;
    TempFolder cache;
    auto store = std::make_shared<TileStore>(MapTileSettings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, ""}, cache.path());
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844}, store);
    // The target low in the view, so that the horizon shows.
    map->setPadding({700, 0, 0, 0});
    map->setCamera(cameraAt(19, 20, 60));
    const auto projection = map->projection();
    for (const auto& key : platform::tilesShown(projection, 19)) store->insertForTesting(key, plainTile(colourOfZoom(key.z)));
    // Markers at several depths: beyond the ground drawn they are not shown. Near the target a row's zoom
    // matches the ground across it; farther off, where a point of the view covers more than four times as much
    // ground along the view as across it, it matches a quarter of that length (at 60°, twice the ground scale
    // squared).
    struct Depth {
        double groundScale;
        int zoom;
        bool markerShown;
    };
    const std::vector<Depth> depths = {
        {0.95, 19, true}, {1.4, 18, true}, {1.9, 18, true}, {2.5, 17, true}, {4.8, 15, true}, {9, 13, true}, {90, -1, false},
    };
    std::vector<std::shared_ptr<Marker>> markers;
    for (const auto& d : depths) {
        auto m = std::make_shared<Marker>();
        m->title = std::to_string(d.groundScale);
        const auto c = projection.coordinateForPoint({200, projection.rowOfGroundScale(d.groundScale)});
        ASSERT_TRUE(c) << d.groundScale;
        m->position = *c;
        m->setMap(map);
        markers.push_back(m);
    }
    sim.advance(1);
    const auto picture = map->frameImage(sim.clock().monotonicNow(), 1);
    ASSERT_TRUE(picture);
    const auto at = [&](int x, int y) { return picture->pixels()[static_cast<std::size_t>(y) * 390 + x]; };
    const auto haze = [] {
        const platform::Color c = platform::GroundScene{}.haze;
        auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
        return 0xff000000u | channel(c.red) << 16 | channel(c.green) << 8 | channel(c.blue);
    }();
    // The horizon: the first row with ground under it.
    int horizon = 0;
    while (horizon < 844 && !projection.groundScaleAtRow(horizon + 0.5)) ++horizon;
    ASSERT_GT(horizon, 10);
    ASSERT_LT(horizon, 300);
    for (int x : {0, 195, 389}) {
        EXPECT_EQ(at(x, 0), haze) << x;
        EXPECT_EQ(at(x, horizon - 1), haze) << x;
        // Just under the horizon the ground lies farther than is drawn: haze too.
        EXPECT_EQ(at(x, horizon + 1), haze) << x;
    }
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const auto& d = depths[i];
        SCOPED_TRACE("ground scale " + std::to_string(d.groundScale));
        if (d.zoom > 0) {
            const int row = static_cast<int>(projection.rowOfGroundScale(d.groundScale));
            EXPECT_EQ(at(200, row), colourOfZoom(d.zoom)) << std::hex << at(200, row);
        }
        const auto view = map->viewForMarker(*markers[i]);
        ASSERT_TRUE(view);
        EXPECT_EQ(!view->isHidden(), d.markerShown);
    }
    // However far off, a row reads at most four lines of its tiles on from the row a point nearer (two a pixel
    // on a screen of scale 2), so that neighbouring rows share what they read.
    for (int y = horizon; y + 1 < 844; ++y) {
        const auto groundScale = projection.groundScaleAtRow(y + 0.5);
        if (!groundScale || *groundScale > platform::kHazeStartGroundScale) continue;
        int zoom = -1;
        for (int z = 0; z <= 19; ++z) zoom = at(200, y) == colourOfZoom(z) ? z : zoom;
        ASSERT_GE(zoom, 0) << "row " << y << ": " << std::hex << at(200, y);
        const auto here = projection.worldOfScreenPoint({200, y + 0.5}), next = projection.worldOfScreenPoint({200, y + 1.5});
        ASSERT_TRUE(here && next);
        const double lines = std::hypot(next->x - here->x, next->y - here->y) * std::exp2(zoom);
        EXPECT_LE(lines, 4.0) << "row " << y << ", zoom " << zoom;
    }
    // The ground fades into the haze between the two: neither colour, between them.
    const int fading = static_cast<int>(projection.rowOfGroundScale(32));
    EXPECT_NE(at(200, fading), haze);
    for (int z = 0; z <= 19; ++z) EXPECT_NE(at(200, fading), colourOfZoom(z)) << z;
}

// A tile source with its names apart: every label tile covers its whole tile with a half-clear grey of its zoom,
// drawn with a map of the same tiles without names beside it. Flat, the names show everywhere, as tiles carrying
// them show them. Under car mode's follow camera they show from the foot of the view past the followed place, but
// no row shows them smaller along the view than kLeastLabelScale of their size, and none near the horizon, where
// they were a squeezed scribble.
TEST(MapView, NamesShowFlatEverywhereAndTiltedOnlyWhereTheTiltLeavesThemLargeEnoughToRead) {
    Simulation sim;
    TempFolder cache;
    const MapTileSettings settings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, "", "http://127.0.0.1:9/labels/{z}/{x}/{y}.png"};
    auto store = std::make_shared<TileStore>(settings, cache.path());
    ASSERT_TRUE(store->labels());
    auto plain = std::make_shared<TileStore>(MapTileSettings{settings.urlTemplate, 19, ""}, cache.path());
    ASSERT_FALSE(plain->labels());
    // Premultiplied: alpha 0x80, the grey no more than that.
    const auto nameOfZoom = [](int z) {
        const std::uint32_t grey = 0x10u + static_cast<std::uint32_t>(z);
        return 0x80000000u | grey << 16 | grey << 8 | grey;
    };
    // A name of zoom `z` over `ground`, as tiles carrying it would show it.
    const auto named = [&](std::uint32_t ground, int z) {
        std::uint32_t out = 0xff000000u;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t name = nameOfZoom(z) >> shift & 0xff, under = ground >> shift & 0xff;
            out |= (name + under * 0x80 / 0xff) << shift;
        }
        return out;
    };
    struct Shown {
        std::shared_ptr<const Image> withNames, without;
        MapProjection projection;
    };
    const auto show = [&](const CameraPosition& camera, const EdgeInsets& padding) {
        auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844}, store);
        auto bare = std::make_shared<MapView>(Rect{0, 0, 390, 844}, plain);
        for (const auto& m : {map, bare}) {
            m->setPadding(padding);
            m->setCamera(camera);
        }
        // Every tile the ground shows, and a label tile for each, the farthest too: what is left out, the map
        // leaves out.
        for (const auto& key : platform::tilesShown(map->projection(), 19)) {
            store->insertForTesting(key, plainTile(colourOfZoom(key.z)));
            plain->insertForTesting(key, plainTile(colourOfZoom(key.z)));
            store->labels()->insertForTesting(key, plainTile(nameOfZoom(key.z)));
        }
        sim.advance(1);
        const double now = sim.clock().monotonicNow();
        return Shown{map->frameImage(now, 1), bare->frameImage(now, 1), map->projection()};
    };
    const auto at = [](const std::shared_ptr<const Image>& picture, int x, int y) {
        return picture->pixels()[static_cast<std::size_t>(y) * 390 + x];
    };

    // Flat, at zoom 19 and half a zoom below it (the smallest a flat map shows names).
    for (const float zoom : {19.0f, 18.5f}) {
        SCOPED_TRACE("flat at zoom " + std::to_string(zoom));
        const auto flat = show(cameraAt(zoom, 20, 0), {});
        ASSERT_TRUE(flat.withNames && flat.without);
        for (int y = 0; y < 844; y += 20) {
            for (int x : {0, 195, 389}) {
                const std::uint32_t expected = named(at(flat.without, x, y), 19);
                const std::uint32_t shown = at(flat.withNames, x, y);
                for (int shift : {0, 8, 16, 24}) {
                    EXPECT_NEAR(shown >> shift & 0xff, expected >> shift & 0xff, 1) << x << "," << y << std::hex << " " << shown;
                }
            }
        }
    }

    // Car mode's follow camera: zoom 19, tilted 60°, the followed place 30% of the height above the foot.
    const auto tilted = show(cameraAt(19, 20, 60), {844 * 0.7, 0, 0, 0});
    ASSERT_TRUE(tilted.withNames && tilted.without);
    const auto& projection = tilted.projection;
    const auto shownAt = [&](int y) { return at(tilted.withNames, 200, y) != at(tilted.without, 200, y); };
    EXPECT_TRUE(shownAt(843)) << "at the foot";
    EXPECT_TRUE(shownAt(static_cast<int>(projection.rowOfGroundScale(1.0)))) << "at the followed place";
    int farthest = 844;
    for (int y = 0; y < 844; ++y) {
        const auto groundScale = projection.groundScaleAtRow(y + 0.5);
        if (!shownAt(y)) continue;
        farthest = std::min(farthest, y);
        if (!groundScale || *groundScale > platform::kHazeStartGroundScale) {
            ADD_FAILURE() << "names by the horizon, row " << y << std::hex << " " << at(tilted.withNames, 200, y) << " " << at(tilted.without, 200, y);
            continue;
        }
        // The zoom the row's ground came from (its names come from the same), and how many of that zoom's pixels
        // one point of the row steps along the view: a name shows at the inverse of that of its size.
        int zoom = -1;
        for (int z = 0; z <= 19; ++z) zoom = at(tilted.without, 200, y) == colourOfZoom(z) ? z : zoom;
        ASSERT_GE(zoom, 0) << "row " << y;
        const auto here = projection.worldOfScreenPoint({200, y + 0.5}), next = projection.worldOfScreenPoint({200, y + 1.5});
        ASSERT_TRUE(here && next);
        const double pixelsPerPoint = std::hypot(next->x - here->x, next->y - here->y) * std::exp2(zoom);
        EXPECT_GE(1 / pixelsPerPoint, platform::kLeastLabelScale - 0.01) << "row " << y << ", zoom " << zoom;
    }
    // Not far past the followed place (where the old picture drew a squeezed scribble over the road, at a ground
    // scale near 4, they are long gone), and nothing of the far ground's label tiles is asked for.
    ASSERT_LT(farthest, 844);
    EXPECT_LT(*projection.groundScaleAtRow(farthest + 0.5), 2.0);
    for (int y = 0; y < static_cast<int>(projection.rowOfGroundScale(2.0)); ++y) EXPECT_FALSE(shownAt(y)) << "row " << y;
    const auto wanted = platform::labelTilesShown(projection, 19);
    ASSERT_FALSE(wanted.empty());
    for (const auto& key : wanted) EXPECT_GE(key.z, 18);
    int lowestGround = 19;
    for (const auto& key : platform::tilesShown(projection, 19)) lowestGround = std::min(lowestGround, key.z);
    EXPECT_LT(lowestGround, 15);
}

TEST(MapView, ZIndexOrdersFlatAndUprightMarkersAlikeSoTheArrowStaysOnTop) {
    // A red arrow (flat, z-index 100) and green markers at the same point: whatever they are and whenever they
    // came, the arrow shows there.
    struct Case {
        const char* name;
        bool otherFlat;
        bool arrowFirst;
    };
    const std::vector<Case> cases = {
        {"upright marker put on after the arrow", false, true},
        {"upright marker put on before it", false, false},
        {"flat marker put on after the arrow", true, true},
        {"flat marker put on before it", true, false},
    };
    const auto square = [](std::uint32_t argb, int side) {
        return std::make_shared<Image>(side, side, 1.0, std::vector<std::uint32_t>(static_cast<std::size_t>(side) * side, argb));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulation sim;
        auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844});
        map->setCamera(cameraAt(19, 30, 60));
        const Point point{195, 600};
        const auto coordinate = map->coordinateForPoint(point);
        ASSERT_TRUE(coordinate);
        auto arrow = std::make_shared<Marker>();
        arrow->title = "arrow";
        arrow->flat = true;
        arrow->zIndex = 100;
        arrow->icon = square(0xffff0000u, 24);
        arrow->position = *coordinate;
        std::vector<std::shared_ptr<Marker>> others;
        for (int z : {0, 50}) {
            auto other = std::make_shared<Marker>();
            other->title = "other " + std::to_string(z);
            other->flat = c.otherFlat;
            other->zIndex = z;
            other->icon = square(0xff00ff00u, 48);
            other->position = *coordinate;
            others.push_back(other);
        }
        if (c.arrowFirst) arrow->setMap(map);
        for (const auto& o : others) o->setMap(map);
        if (!c.arrowFirst) arrow->setMap(map);
        sim.advance(1);
        const auto picture = platform::snapshot(*map, 1);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixels()[static_cast<std::size_t>(point.y - 3) * 390 + static_cast<std::size_t>(point.x)], 0xffff0000u);
        // The arrow's view is the last marker view, under the attribution only.
        std::vector<std::string> order;
        for (const auto& v : map->subviews()) order.push_back(v->accessibilityIdentifier());
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), "marker arrow");
        // Raising a marker above it brings that one over the arrow.
        others[0]->zIndex = 200;
        sim.advance(1);
        const auto raised = platform::snapshot(*map, 1);
        EXPECT_EQ(raised->pixels()[static_cast<std::size_t>(point.y - 3) * 390 + static_cast<std::size_t>(point.x)], 0xff00ff00u);
    }
}

TEST(FakeMapView, RecordsCallsAndTellsItsDelegateLaterAsTheMapDoes) {
    Simulation sim;
    auto fake = std::make_shared<testing_support::FakeMapView>();
    std::shared_ptr<platform::MapSurface> surface = fake;
    auto delegate = std::make_shared<RecordingDelegate>();
    surface->setDelegate(delegate);
    auto marker = std::make_shared<Marker>();
    marker->title = "Scene";
    marker->setMap(surface);
    marker->setMap(surface);
    surface->animateToBearing(30);
    surface->animateToBearing(30);
    platform::View::animate(0.3, [&] { surface->setPadding({590.8, 0, 0, 0}); });
    EXPECT_TRUE(delegate->calls.empty());
    sim.drain();
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"add marker Scene", "bearing 30", "bearing 30", "padding 590.8 0 0 0"}));
    EXPECT_TRUE(fake->lastPaddingAnimated);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will move", "did change"}));
    fake->simulateGestureMove(cameraAt(17, 0, 0));
    sim.drain();
    EXPECT_EQ(delegate->count("will move (gesture)"), 1);
    EXPECT_TRUE(fake->simulateTap(marker));
    marker->setMap(nullptr);
    EXPECT_FALSE(fake->shows(*marker));
    EXPECT_EQ(fake->calls.back(), "remove marker Scene");
}

TEST(MapView, TheWindowHandsWheelsToTheMapUnderThePointerAndADragPans) {
    Simulation sim;
    auto window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844});
    window->addSubview(map);
    map->setCamera(cameraAt(16, 0, 0));
    // The coordinate under the pointer stays under it while the wheel zooms out.
    const Point pointer{100, 200};
    const auto under = *map->coordinateForPoint(pointer);
    EXPECT_TRUE(window->sendScroll(pointer, {0, 60}));
    EXPECT_NEAR(map->camera().zoom, 15.5, 1e-6);
    const auto after = *map->pointForCoordinate(under);
    EXPECT_NEAR(after.x, pointer.x, 1e-6);
    EXPECT_NEAR(after.y, pointer.y, 1e-6);
    EXPECT_TRUE(window->sendScroll(pointer, {0, 20}, true));
    EXPECT_NEAR(map->camera().bearing, 10, 1e-9);

    // A drag carries the ground under the finger along.
    map->setCamera(cameraAt(16, 0, 60));
    const auto grabbed = *map->coordinateForPoint({200, 600});
    window->sendTouch(platform::TouchPhase::Began, {200, 600});
    window->sendTouch(platform::TouchPhase::Moved, {220, 650});
    window->sendTouch(platform::TouchPhase::Moved, {240, 700});
    window->sendTouch(platform::TouchPhase::Ended, {240, 700});
    const auto moved = *map->pointForCoordinate(grabbed);
    EXPECT_NEAR(moved.x, 240, 0.5);
    EXPECT_NEAR(moved.y, 700, 0.5);
    // Tilting by gesture is not offered.
    EXPECT_FALSE(map->settings().tiltGestures);
}

TEST(MapView, AQuietMapLeavesTheWindowNothingToDraw) {
    Simulation sim;
    TempFolder cache;
    auto store = std::make_shared<TileStore>(MapTileSettings{"http://127.0.0.1:9/{z}/{x}/{y}.png", 19, "Demokart"}, cache.path());
    auto window = std::make_shared<platform::Window>(Rect{0, 0, 390, 844});
    window->makeKeyAndVisible();
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 844}, store);
    window->addSubview(map);
    map->setCamera(cameraAt(17, 30, 60));
    for (int i = 0; i < 3; ++i) {
        auto marker = std::make_shared<Marker>();
        marker->position = kTown;
        marker->title = std::to_string(i);
        marker->zIndex = 3 - i;
        marker->setMap(map);
    }
    sim.advance(1);
    for (int frame = 0; frame < 3; ++frame) {
        window->layoutIfNeeded();
        const double now = sim.clock().monotonicNow();
        window->takeDirtyRect(now);
        map->frameImage(now, 2);
    }
    EXPECT_FALSE(window->needsDisplayAt(sim.clock().monotonicNow()));
    // Markers in z order, the attribution over them.
    const auto& subviews = map->subviews();
    EXPECT_EQ(subviews.back()->accessibilityIdentifier(), "mapAttribution");
    EXPECT_EQ(subviews[subviews.size() - 2]->accessibilityIdentifier(), "marker 0");
}
