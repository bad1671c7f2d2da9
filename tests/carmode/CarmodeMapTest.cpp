// Car mode's map on the manual clock, over the recording map: car mode is opened from the top bar as in the app,
// fixes and headings come through the location service, routes from the maps services stand-in. Browsing, the
// route overview and driving, re-routing, the listener moving the map, the markers and the my-location arrow.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

#include "DemoMap.h"
#include "MapsServices.h"
#include "SourcePaths.h"
#include "carmode/CarmodeMapVC.h"
#include "carmode/CarmodeVC.h"
#include "composition/AppServices.h"
#include "location/LocationService.h"
#include "location/RouteAnswers.h"
#include "platform/maps/Geodesy.h"
#include "platform/maps/PolylineCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/NavigationController.h"
#include "support/FakeMapView.h"
#include "support/TestServices.h"
#include "support/standins/MapsServicesStandIn.h"
#include "CarmodeTesting.h"
#include "shell/TopBarFixture.h"

namespace {

using carmode_testing::constraint;
using carmode_testing::outlet;
using platform::Coordinate;
using platform::Location;
using testing_support::FakeMapView;
using vemora::CarmodeMapVC;
using vemora::LocationService;
namespace notes = vemora::notes;

// Where the test drive starts, and the route's first two steps northwards from there.
constexpr Coordinate kStart{59.91, 10.75};
constexpr double kMetresPerDegree = platform::kEarthRadiusMetres * std::numbers::pi / 180.0;

// `north` and `east` metres from `from`.
Coordinate offset(Coordinate from, double north, double east) {
    return {from.latitude + north / kMetresPerDegree,
            from.longitude + east / (kMetresPerDegree * std::cos(from.latitude * std::numbers::pi / 180.0))};
}

Location fix(Coordinate at, double course = 10, double speed = 12) {
    Location made;
    made.coordinate = at;
    made.course = course;
    made.speed = speed;
    made.horizontalAccuracy = 5;
    return made;
}

std::shared_ptr<platform::Marker> marker(const std::string& title, Coordinate at) {
    auto made = std::make_shared<platform::Marker>();
    made->title = title;
    made->position = at;
    return made;
}

class CarmodeMap : public shell_testing::TopBarFixture {
protected:
    void SetUp() override {
        shell_testing::TopBarFixture::SetUp();
        setInfo({{"MapsApiKey", route_testing::kKey}, {"MapsWebServicesHost", maps.host()}});
        testing_support::freshMapServices([this] {
            map = std::make_shared<FakeMapView>(platform::Rect{0, 0, 390, 699});
            return map;
        });
    }

    void TearDown() override {
        carmode.reset();
        screen.reset();
        vemora::AppServices::installHooks();
        carmode_testing::resetLocationService();
        shell_testing::TopBarFixture::TearDown();
    }

    // Opens car mode as the top bar's button does, with the service holding `first` (or no fix).
    void open(std::optional<Location> first) {
        LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
        LocationService::shared().setCurrentLocation(first);
        vemora::notificationCenter().post("OpenCarmodeNotification");
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(content->presentedViewController());
        ASSERT_TRUE(navigation);
        carmode = std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController());
        ASSERT_TRUE(carmode);
        screen = carmode->mapScreen();
        ASSERT_TRUE(screen && map);
        ASSERT_EQ(screen->mapSurface(), map);
    }

    // A fix through the location service, as car mode receives them.
    void drive(Location location) {
        testing_support::locationProvider().deliver(location);
        simulation.drain();
    }

    // The route of the directions answer the service holds, not asked for by the map: its steps, destination,
    // line and bounds as the service announces them.
    void giveRoute() {
        maps.setDirectionsAnswer(route_testing::fullAnswer().dump());
        const auto asked = maps.requests().size();
        LocationService::shared().getRoute(kStart.latitude, kStart.longitude, 59.95, 10.80, false);
        ASSERT_TRUE(settle([&] { return maps.requests().size() > asked && screen->routeBounds().has_value(); }));
        clearPosts();
    }

    void post(const std::string& name, platform::Dictionary userInfo = {}) {
        vemora::notificationCenter().post(name, nullptr, std::move(userInfo));
        simulation.drain();
    }

    void addMarkers(const std::vector<std::shared_ptr<platform::Marker>>& markers) {
        vemora::post(notes::AddMarkers{.markers = markers});
        simulation.drain();
    }

    bool onMap(const std::shared_ptr<platform::Marker>& m) const { return map->shows(*m); }

    testing_support::MapsServicesStandIn maps{route_testing::kKey};
    std::shared_ptr<FakeMapView> map;
    std::shared_ptr<vemora::CarmodeVC> carmode;
    std::shared_ptr<CarmodeMapVC> screen;
};

TEST_F(CarmodeMap, BrowsingFollowsEachFixUnderTheTiltedCameraWithTheArrowAndTheMarkers) {
    open(fix(kStart, 40));
    EXPECT_EQ(screen->observedNotificationCount(), 11u);
    EXPECT_TRUE(map->settings().trafficEnabled);
    EXPECT_FALSE(map->settings().tiltGestures);
    EXPECT_EQ(outlet<platform::View>(*carmode, "mapPlaceholder")->subviews().front(), map->mapSurfaceView()) << "the map fills the map area";
    // The follow camera at the fix the service held when car mode opened.
    EXPECT_EQ(map->camera().target, kStart);
    EXPECT_EQ(map->camera().zoom, 19.0f);
    EXPECT_EQ(map->camera().viewingAngle, 60.0);
    EXPECT_EQ(map->camera().bearing, 40.0);
    ASSERT_TRUE(screen->locationMarker());
    const auto arrow = screen->locationMarker();
    EXPECT_TRUE(onMap(arrow));
    EXPECT_TRUE(arrow->flat);
    EXPECT_EQ(arrow->zIndex, 100);
    EXPECT_TRUE(arrow->icon) << "cmMyLocationMarker";
    EXPECT_EQ(postCount("setupMarkerNotificationView"), 1u) << "at the appearance";

    // The followed place sits in the middle of the lowest 30 % once the tiles are drawn.
    map->simulateTilesRendered();
    simulation.drain();
    EXPECT_NEAR(map->padding().top, 699 * 0.7, 1e-9);
    EXPECT_TRUE(map->lastPaddingAnimated);

    // Markers from the feed go on the map; the region at rest lists those inside it and announces them.
    const auto near = marker("Nær", offset(kStart, 20, 0));
    const auto far = marker("Langt unna", offset(kStart, 20'000, 0));
    addMarkers({near, far});
    EXPECT_TRUE(onMap(near) && onMap(far));
    map->simulateIdle();
    simulation.drain();
    ASSERT_TRUE(screen->restingBounds());
    clearPosts();
    const Coordinate next = offset(kStart, 15, 0);
    drive(fix(next, 40));
    EXPECT_EQ(map->camera().target, next);
    EXPECT_EQ(arrow->position, next);
    EXPECT_EQ(LocationService::shared().visibleMarkers, std::vector{near});
    EXPECT_EQ(postCount("showInfoForVisibleMarkers"), 1u);

    // A tap on a marker goes to the banners, and the map does nothing of its own.
    EXPECT_TRUE(map->simulateTap(near));
    const auto tapped = lastPost("showMarkerInfo");
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->notification.userInfo.at("marker").asObject<platform::Marker>(), near);
}

TEST_F(CarmodeMap, ANewListOfMarkersReplacesTheOldOnesAndAnotherShapePutsTheHeldOnesBack) {
    open(fix(kStart));
    const auto a = marker("A", kStart);
    const auto b = marker("B", kStart);
    addMarkers({a});
    addMarkers({b});
    EXPECT_FALSE(onMap(a));
    EXPECT_TRUE(onMap(b));
    EXPECT_EQ(screen->markers(), std::vector{b});
    screen->removeMarkers();
    EXPECT_FALSE(onMap(b));
    post("addMarkers", {{"markers", platform::Value(std::string("ingen liste"))}});
    EXPECT_TRUE(onMap(b)) << "a user info of another shape puts the held markers back";
    EXPECT_EQ(screen->markers(), std::vector{b});
}

TEST_F(CarmodeMap, AFixCloserThan30MetresToAStepStartIsSnappedToIt) {
    open(fix(kStart));
    const Coordinate stepStart = offset(kStart, 300, 0);
    vemora::Step step;
    step.startLocation = fix(stepStart);
    LocationService::shared().steps = {step};
    struct Row {
        double metres;
        bool snapped;
    };
    for (const Row row : {Row{29.9, true}, Row{30.0, false}}) {
        SCOPED_TRACE(row.metres);
        // South of the start, driving north towards it, exactly as far as the app measures it (at least the
        // row's metres).
        Coordinate at = offset(stepStart, -row.metres, 0);
        while (platform::distanceBetween(at, stepStart) < row.metres) at.latitude = std::nextafter(at.latitude, -90.0);
        ASSERT_NEAR(platform::distanceBetween(at, stepStart), row.metres, 1e-6);
        drive(fix(at));
        EXPECT_EQ(map->camera().target, row.snapped ? stepStart : at);
        EXPECT_EQ(screen->followedLocation()->coordinate, row.snapped ? stepStart : at);
    }
    // Driven on past it, the start lies behind the car: the fix stays where it is.
    const Coordinate past = offset(stepStart, 10, 0);
    drive(fix(past, 0));
    EXPECT_EQ(map->camera().target, past);
    EXPECT_EQ(screen->locationMarker()->position, past);
}

TEST_F(CarmodeMap, TheCameraTurnsToTheHeadingUpTo5MetresASecondAndToTheCourseAboveOrWithoutAHeading) {
    open(fix(kStart));
    struct Row {
        std::optional<double> heading;
        double speed;
        double bearing;
    };
    for (const Row row : {Row{90, 5.0, 90}, Row{90, 5.1, 200}, Row{std::nullopt, 1.0, 200}}) {
        SCOPED_TRACE(row.speed);
        screen->setHeading(row.heading);
        screen->setFollowedLocation(fix(kStart, 200, row.speed));
        screen->adjustCamera();
        EXPECT_EQ(map->camera().bearing, row.bearing);
        EXPECT_EQ(screen->locationMarker()->rotation, row.bearing);
    }
    // A heading turns the arrow and the map at once.
    platform::Heading heading;
    heading.trueHeading = 135;
    vemora::post(notes::HeadingDidChange{.heading = heading}, &LocationService::shared());
    simulation.drain();
    EXPECT_EQ(screen->heading(), std::optional(135.0));
    EXPECT_EQ(map->camera().bearing, 135.0);
    EXPECT_EQ(screen->locationMarker()->rotation, 135.0);
}

TEST_F(CarmodeMap, MarkersShowAboveZoom8Point5WhileAtMost20AreVisible) {
    open(fix(kStart));
    std::vector<std::shared_ptr<platform::Marker>> markers;
    for (int i = 0; i < 25; ++i) markers.push_back(marker("M" + std::to_string(i), offset(kStart, i * 10.0, 0)));
    addMarkers(markers);
    struct Row {
        float zoom;
        std::size_t visible;
        bool shown;
    };
    for (const Row row : {Row{8.5f, 0, false}, Row{8.6f, 20, true}, Row{8.6f, 21, false}}) {
        SCOPED_TRACE(testing::Message() << row.zoom << " with " << row.visible);
        screen->setUserMovedMap(true);  // keeps the camera where the row puts it
        screen->addMarkers();
        auto& visible = LocationService::shared().visibleMarkers;
        visible.assign(markers.begin(), markers.begin() + static_cast<std::ptrdiff_t>(row.visible));
        auto camera = map->camera();
        camera.zoom = row.zoom;
        camera.target = offset(camera.target, 1, 0);  // always a change, so that the map reports it
        map->animate(camera);
        simulation.drain();
        EXPECT_EQ(std::all_of(markers.begin(), markers.end(), [&](const auto& m) { return onMap(m); }), row.shown);
        EXPECT_EQ(std::none_of(markers.begin(), markers.end(), [&](const auto& m) { return onMap(m); }), !row.shown);
        EXPECT_EQ(visible.size(), row.shown ? row.visible : 0u);
    }
}

TEST_F(CarmodeMap, RouteBoundsComeOnlyWithFourNumbersAndTakeTheMarkersOff) {
    open(fix(kStart));
    const auto m = marker("M", kStart);
    addMarkers({m});
    platform::Array three{59.95, 10.80, 59.90};
    post("fitToBounds", {{"coordinates", platform::Value(three)}});
    EXPECT_FALSE(screen->routeBounds());
    EXPECT_TRUE(onMap(m));
    platform::Array four{59.95, 10.80, 59.90, 10.70};
    const auto before = map->calls.size();
    post("fitToBounds", {{"coordinates", platform::Value(four)}});
    ASSERT_TRUE(screen->routeBounds());
    EXPECT_EQ(screen->routeBounds()->northEast, (Coordinate{59.95, 10.80}));
    EXPECT_EQ(screen->routeBounds()->southWest, (Coordinate{59.90, 10.70}));
    EXPECT_FALSE(onMap(m));
    EXPECT_EQ(std::count(map->calls.begin() + static_cast<std::ptrdiff_t>(before), map->calls.end(), "animate"), 0)
        << "the camera does not move for the bounds";
}

TEST_F(CarmodeMap, AGestureStopsTheFollowingAndAsksForTheReCentreButtonOnceAndCodeMovesNothing) {
    open(fix(kStart));
    clearPosts();
    // Moves made by code: no question.
    auto camera = map->camera();
    camera.zoom = 17;
    map->animate(camera);
    simulation.drain();
    EXPECT_EQ(postCount("toggleReCenterMapView"), 0u);
    EXPECT_FALSE(screen->userMovedMap());

    camera.target = offset(kStart, 200, 0);
    map->simulateGestureMove(camera);
    simulation.drain();
    camera.target = offset(kStart, 400, 0);
    map->simulateGestureMove(camera);
    simulation.drain();
    EXPECT_EQ(postCount("toggleReCenterMapView"), 1u);
    EXPECT_EQ(lastPost("toggleReCenterMapView")->notification.userInfo.at("userIsInteracting").asBool(),
              std::optional(true));
    EXPECT_TRUE(screen->userMovedMap());

    // Fixes are only stored now, until car mode asks to follow again.
    const Coordinate next = offset(kStart, 30, 0);
    drive(fix(next));
    EXPECT_EQ(screen->followedLocation()->coordinate, next);
    EXPECT_EQ(map->camera().target, camera.target);
    post("reCenterMapView");
    EXPECT_FALSE(screen->userMovedMap());
    EXPECT_EQ(map->camera().target, next);
}

TEST_F(CarmodeMap, DrivingFramesTheRouteFlatThenFollowsTheDetailedRouteAndReRoutesOnceWhenLeftIt) {
    open(fix(kStart, 0));
    const auto m = marker("M", offset(kStart, 50, 0));
    addMarkers({m});
    giveRoute();
    ASSERT_TRUE(screen->routeLine());
    const auto overview = screen->routeLine();
    EXPECT_FALSE(map->shows(*overview)) << "\"setPolyline\" holds the line unshown";
    EXPECT_FALSE(onMap(m)) << "the route's bounds take the markers off";

    post("enterDrivingMode");
    EXPECT_TRUE(screen->showingRoute());
    EXPECT_EQ(LocationService::shared().locationManager()->headingFilter(), 25.0);
    EXPECT_TRUE(map->shows(*overview));
    EXPECT_TRUE(onMap(m)) << "the markers come back";
    ASSERT_TRUE(screen->drivingStartPending());

    // A fix during the overview is stored; the camera stays.
    const auto cameraBefore = map->camera();
    const Coordinate during = offset(kStart, 5, 0);
    drive(fix(during, 0));
    EXPECT_EQ(screen->followedLocation()->coordinate, during);
    EXPECT_EQ(map->camera(), cameraBefore);

    // A layout pass frames the route flat and north up, the arrow hidden.
    map->calls.clear();
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    simulation.drain();
    EXPECT_EQ(map->calls, (std::vector<std::string>{"bearing 0", "viewing angle 0", "padding 0 0 0 0", "fit bounds"}));
    EXPECT_EQ(map->camera().viewingAngle, 0.0);
    EXPECT_EQ(map->camera().bearing, 0.0);
    EXPECT_EQ(screen->locationMarker()->opacity, 0.0);

    // 2.5 s later: the detailed route under the follow camera.
    simulation.advance(2.4);
    EXPECT_FALSE(screen->driving());
    simulation.advance(0.2);
    EXPECT_TRUE(screen->driving());
    EXPECT_FALSE(screen->drivingStartPending());
    EXPECT_FALSE(screen->showingRoute());
    EXPECT_FALSE(screen->routeBounds());
    EXPECT_FALSE(map->shows(*overview));
    ASSERT_TRUE(screen->routeLine());
    EXPECT_TRUE(map->shows(*screen->routeLine()));
    EXPECT_TRUE(screen->routeLine()->geodesic);
    EXPECT_EQ(screen->routeLine()->strokeWidth, 5.0);
    EXPECT_EQ(screen->routePath(), LocationService::shared().path);
    EXPECT_EQ(screen->locationMarker()->opacity, 1.0);
    EXPECT_EQ(map->camera().viewingAngle, 60.0);
    EXPECT_EQ(map->camera().target, during);

    // The path runs north from the start: 49 m beside it is on it, 51 m is off, and asks once.
    const Coordinate alongside = offset(kStart, 150, 0);
    const auto asked = maps.requests().size();
    maps.delayAnswers(-1);
    drive(fix(offset(alongside, 0, 49)));
    EXPECT_FALSE(screen->recalculating());
    drive(fix(offset(alongside, 0, 51)));
    EXPECT_TRUE(screen->recalculating());
    drive(fix(offset(alongside, 0, 90)));
    ASSERT_TRUE(settle([&] { return maps.requests().size() == asked + 1; }));
    EXPECT_NE(maps.requests().back().path.find("directions"), std::string::npos);

    // The new route arrives: the next fix draws it in place of the old line and the checks run again.
    const auto oldLine = screen->routeLine();
    const auto oldPath = screen->routePath();
    maps.release();
    ASSERT_TRUE(settle([&] { return LocationService::shared().path != oldPath && !LocationService::shared().steps.empty(); }));
    const auto callsBefore = map->calls.size();
    drive(fix(Coordinate{59.9102, 10.75}));  // on the new route
    EXPECT_FALSE(screen->recalculating());
    EXPECT_FALSE(map->shows(*oldLine));
    ASSERT_TRUE(screen->routeLine());
    EXPECT_NE(screen->routeLine(), oldLine);
    EXPECT_TRUE(map->shows(*screen->routeLine()));
    EXPECT_EQ(screen->routePath(), LocationService::shared().path);
    EXPECT_EQ(std::count(map->calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), map->calls.end(), "add polyline"), 1);
    EXPECT_EQ(maps.requests().size(), asked + 1);
}

TEST_F(CarmodeMap, AReRouteThatBringsNoRouteLetsTheCheckAskAgainAfter60SecondsNotBefore) {
    open(fix(kStart, 0));
    giveRoute();
    post("enterDrivingMode");
    simulation.advance(2.6);
    ASSERT_TRUE(screen->driving());
    maps.setDirectionsAnswer(R"({"routes":[],"status":"ZERO_RESULTS"})");
    const Coordinate away = offset(kStart, 150, 80);
    const auto asked = maps.requests().size();
    drive(fix(away));
    ASSERT_TRUE(screen->recalculating());
    ASSERT_TRUE(settle([&] { return maps.requests().size() == asked + 1 && LocationService::shared().steps.empty(); }, 10));
    // settle moves the clock a little; the rest of the minute passes here.
    simulation.advance(58.0);
    drive(fix(away));
    EXPECT_TRUE(screen->recalculating());
    EXPECT_EQ(maps.requests().size(), asked + 1) << "no second request within the minute";
    simulation.advance(2.0);
    EXPECT_FALSE(screen->recalculating());
    drive(fix(away));
    EXPECT_TRUE(screen->recalculating());
    ASSERT_TRUE(settle([&] { return maps.requests().size() == asked + 2; }));
}

TEST_F(CarmodeMap, LeavingDrivingWithinTheOverviewNeverTurnsTheMapBackToDriving) {
    open(fix(kStart, 0));
    giveRoute();
    post("enterDrivingMode");
    simulation.advance(1.0);
    post("exitDrivingMode");
    simulation.advance(5.0);
    EXPECT_FALSE(screen->driving());
    EXPECT_FALSE(screen->showingRoute());
    EXPECT_FALSE(screen->drivingStartPending());
    EXPECT_FALSE(screen->routeLine());
    EXPECT_TRUE(map->polylines().empty());
    EXPECT_TRUE(LocationService::shared().steps.empty());
    EXPECT_EQ(LocationService::shared().locationManager()->headingFilter(), 0.0);
    EXPECT_EQ(screen->locationMarker()->opacity, 1.0);
    EXPECT_EQ(map->camera().viewingAngle, 60.0) << "the follow camera again";
}

TEST_F(CarmodeMap, OpenedWithoutAFixTheArrowComesWithTheFirstOne) {
    open(std::nullopt);
    EXPECT_FALSE(screen->locationMarker());
    EXPECT_EQ(map->camera(), platform::CameraPosition{}) << "the map's own camera";
    drive(fix(kStart, 30));
    ASSERT_TRUE(screen->locationMarker());
    EXPECT_TRUE(onMap(screen->locationMarker()));
    EXPECT_EQ(screen->locationMarker()->position, kStart);
    EXPECT_EQ(map->camera().target, kStart);
    const auto arrow = screen->locationMarker();
    drive(fix(offset(kStart, 20, 0), 30));
    EXPECT_EQ(screen->locationMarker(), arrow) << "one arrow";
}

}  // namespace

namespace {

TEST_F(CarmodeMap, ALayoutChangeOfCarModeReachesTheMapAndFramesTheRouteDuringTheOverview) {
    open(fix(kStart, 0));
    giveRoute();
    post("enterDrivingMode");
    ASSERT_TRUE(screen->showingRoute());
    carmode->view()->layoutIfNeeded();
    simulation.drain();
    map->calls.clear();
    carmode->view()->layoutIfNeeded();
    simulation.drain();
    EXPECT_TRUE(map->calls.empty()) << "nothing to lay out, no framing";
    // As the driving view does: the map area's constraint changes, and car mode lays out again.
    constraint(*carmode, "mapPlaceholderBottomConstraint")->setConstant(-40);
    carmode->view()->layoutIfNeeded();
    simulation.drain();
    EXPECT_NE(std::find(map->calls.begin(), map->calls.end(), "fit bounds"), map->calls.end());
    EXPECT_EQ(map->camera().viewingAngle, 0.0);
}

}  // namespace

// How many degrees `direction` lies off the street that passes within 3 m of `at`, read either way along the
// street (at a junction, the street it agrees with best); nothing when no street passes that close.
std::optional<double> offTheStreet(const demo::DemoMap& town, Coordinate at, double direction) {
    std::optional<double> best;
    for (const auto& street : town.streets) {
        for (std::size_t i = 1; i < street.line.size(); ++i) {
            const Coordinate a = street.line[i - 1], b = street.line[i];
            if (platform::distanceToPath(platform::Path({a, b}), at) > 3.0) continue;
            const double off = std::abs(std::remainder(direction - platform::bearingBetween(a, b), 180.0));
            best = std::min(best.value_or(off), off);
        }
    }
    return best;
}

// The demo town's drive, replayed at its own times for `seconds` after driving starts, to `destination`. The maps
// services answer as the demo broadcaster's do, from wherever the car is. Between fixes the main loop turns every
// twentieth of a second, a picture each time: the route line is on the map in every one, it is the whole path the
// off-route check follows (never an older route's, nor part of one), the arrow points along the road the car
// drives, the way the fix's course says, in the turns as well, and it stands on a street that runs its way, as
// the camera's target does on one that runs the camera's way. `eachFix` looks at the state after each fix's
// frames. `startAt` seconds into the drive car mode opens. Gives how many new routes the map asked for.
class CarmodeDemoDrive : public CarmodeMap {
protected:
    void TearDown() override {
        CarmodeMap::TearDown();
        platform::Device::setOrientationForTesting(std::nullopt);
        platform::Screen::main().setLandscape(false);
        platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
    }

    // The device turned on its side before car mode opens; the content is the window's root screen, so that car
    // mode over it turns the window.
    void turnOnItsSide() {
        window->setRootViewController(content);
        platform::Device::turn(platform::DeviceOrientation::LandscapeLeft);
    }

    const demo::DemoMap town = demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map");

    long replay(Coordinate destination, double seconds, const std::function<void(const Location&)>& eachFix,
                double startAt = 0) {
        const demo::MapsServices services(town, route_testing::kKey, nullptr);
        const auto demoDrive = town.driveAtItsTimes();
        const auto timestamp = std::chrono::system_clock::now();
        auto fixAt = [&](double at) { return demoDrive.at(startAt + at, false, timestamp); };
        auto text = [](Coordinate c) {
            std::ostringstream out;
            out.precision(9);
            out << c.latitude << "," << c.longitude;
            return out.str();
        };
        // What the services say from `from` (a request made from elsewhere gets the same answer: it is made from
        // where the last fix was).
        auto answerFrom = [&](Coordinate from) {
            const demo::MapsServices::Query query{{"origin", text(from)},
                                                  {"destination", text(destination)},
                                                  {"key", route_testing::kKey},
                                                  {"language", "no"}};
            maps.setDirectionsAnswer(services.directions(query).body.dump());
        };
        auto turnBetween = [](double a, double b) { return std::abs(std::remainder(a - b, 360.0)); };

        open(fixAt(0));
        if (HasFatalFailure()) return 0;
        answerFrom(fixAt(0).coordinate);
        LocationService::shared().getRoute(fixAt(0).coordinate.latitude, fixAt(0).coordinate.longitude,
                                           destination.latitude, destination.longitude, false);
        EXPECT_TRUE(settle([&] { return screen->routeBounds().has_value(); }));
        post("enterDrivingMode");
        simulation.advance(2.6);
        EXPECT_TRUE(screen->driving());
        auto directionsAsked = [&] {
            const auto requests = maps.requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.path.find("directions") != std::string::npos; });
        };
        const auto firstRequests = directionsAsked();

        for (double t = 1; t <= seconds; t += 1) {
            const Location fix = fixAt(t);
            answerFrom(fix.coordinate);
            const auto requests = directionsAsked();
            const auto path = LocationService::shared().path;
            drive(fix);
            // A request for a new route is answered before the next fix. The screen says it asked at once; the
            // stand-in may see the request only a moment later.
            if (directionsAsked() > requests || screen->recalculating()) {
                EXPECT_TRUE(simulation.waitUntil([&] { return LocationService::shared().path != path; }));
            }
            for (int frame = 0; frame < 20; ++frame) {
                simulation.advance(0.05);
                SCOPED_TRACE("frame " + std::to_string(frame) + " after the fix at " + std::to_string(t) + " s");
                if (map->polylines().size() != 1 || !screen->routePath()) {
                    ADD_FAILURE() << "the route line is gone or doubled: " << map->polylines().size() << " lines";
                    return directionsAsked() - firstRequests;
                }
                if (map->polylines().front()->path()->coordinates() != screen->routePath()->coordinates()) {
                    ADD_FAILURE() << "the line on the map is not the route followed";
                    return directionsAsked() - firstRequests;
                }
                if (!screen->locationMarker()) {
                    ADD_FAILURE() << "no arrow";
                    return directionsAsked() - firstRequests;
                }
                EXPECT_LT(turnBetween(screen->locationMarker()->rotation, fix.course), 5)
                    << "arrow " << screen->locationMarker()->rotation << ", road " << fix.course;
                EXPECT_LT(turnBetween(map->camera().bearing, fix.course), 5)
                    << "camera " << map->camera().bearing << ", road " << fix.course;
                const auto arrow = screen->locationMarker();
                const auto arrowOff = offTheStreet(town, arrow->position, arrow->rotation);
                EXPECT_TRUE(arrowOff && *arrowOff < 5)
                    << "the arrow at " << text(arrow->position) << " turned " << arrow->rotation << " lies "
                    << (arrowOff ? std::to_string(*arrowOff) + " degrees off the street under it" : "off every street");
                const auto cameraOff = offTheStreet(town, map->camera().target, map->camera().bearing);
                EXPECT_TRUE(cameraOff && *cameraOff < 5)
                    << "the camera on " << text(map->camera().target) << " looking " << map->camera().bearing
                    << " lies "
                    << (cameraOff ? std::to_string(*cameraOff) + " degrees off the street under it" : "off every street");
            }
            if (eachFix) eachFix(fix);
        }
        return directionsAsked() - firstRequests;
    }
};

// To a place on Torggata: the route leaves Storgata eastwards at Torggata, the drive goes on north, leaves the
// route and is routed again (more than once, as it keeps going).
TEST_F(CarmodeDemoDrive, ThroughAMissedTurnTheRouteLineAndTheArrowKeepToTheRoad) {
    EXPECT_GE(replay({59.904, 10.712}, 200, nullptr), 2) << "the drive left the route and was routed again";
}

// To Torggata 20, on its side, car mode opened on Storgata past Torggata: each route turns the car back, the car
// drives on north and is routed again and again; the last of those routes starts about 29 m before the corner of
// Storgata and Parkveien, so the car, on the corner or just past it heading east into Parkveien, has that route's
// first step starting beside or behind it, less than 30 m away. The arrow and the camera stay on Parkveien,
// looking along it (the replay's checks). Opened 45.0 s into the drive a fix falls on the corner itself, 45.1 s
// in the first fix past it is 0.7 m into Parkveien.
TEST_F(CarmodeDemoDrive, OnItsSideAReRouteJustBeforeACornerLeavesTheArrowOnTheStreetTurnedInto) {
    const auto addresses = town.addresses();
    const auto torggata20 = std::find_if(addresses.begin(), addresses.end(), [](const demo::DemoMap::Address& a) {
        return a.street == "Torggata" && a.number == 20;
    });
    ASSERT_NE(torggata20, addresses.end());
    constexpr Coordinate kCorner{59.908, 10.700};
    struct Case {
        double startAt;
        double routeStartBeforeCorner;
    };
    for (const auto& c : {Case{45.0, 29.66}, Case{45.1, 28.91}}) {
        SCOPED_TRACE(c.startAt);
        turnOnItsSide();
        // The first step's start of the last route asked for on Storgata, and the fixes heading east on the
        // corner or in Parkveien less than 30 m from the first step's start of the route held.
        std::optional<Coordinate> lastStartOnStorgata;
        int turnedPastTheStart = 0;
        replay(torggata20->point, 50, [&](const Location& fix) {
            const auto& steps = LocationService::shared().steps;
            ASSERT_FALSE(steps.empty());
            ASSERT_TRUE(steps.front().startLocation);
            const Coordinate start = steps.front().startLocation->coordinate;
            if (start.latitude < kCorner.latitude) lastStartOnStorgata = start;
            const bool east = fix.coordinate.longitude >= kCorner.longitude && std::abs(fix.course - 90) < 1;
            if (east && platform::distanceBetween(fix.coordinate, start) < 30) ++turnedPastTheStart;
        }, c.startAt);
        EXPECT_FALSE(carmode->isPortrait());
        ASSERT_TRUE(lastStartOnStorgata);
        EXPECT_NEAR(platform::distanceBetween(*lastStartOnStorgata, kCorner), c.routeStartBeforeCorner, 0.01);
        EXPECT_GE(turnedPastTheStart, 1) << "the car turned east less than 30 m from the route's first step";
        if (HasFailure()) return;
        carmode->exitTapHandler();
        simulation.advance(1.0);
        carmode_testing::resetLocationService();
    }
}

// To Fjordveien 12 from the foot of Storgata, driving north: Havnegata behind the car is quicker than Torggata ahead
// (50 against 30 km/h), so each route the services give there turns the car back, and the line runs from the
// car backwards, none of it ahead; the car drives on, leaves the route and is routed again, until the way ahead
// through Torggata is the quicker one. From then on the line runs from the car ahead to the turn.
TEST_F(CarmodeDemoDrive, RoutesThatTurnTheCarBackShowNoLineAheadUntilTheWayAheadIsQuicker) {
    bool turnedBack = false, ahead = false;
    const auto reRoutes = replay({59.90535, 10.716}, 40, [&](const Location& fix) {
        const auto& route = screen->routePath()->coordinates();
        ASSERT_GE(route.size(), 2u);
        // The route's first stretch: north, ahead of the northbound car, or south, behind it (at the very foot
        // of Storgata the first route goes east along Havnegata).
        const double north = route[1].latitude - route[0].latitude;
        const double east = route[1].longitude - route[0].longitude;
        if (std::abs(north) < std::abs(east)) return;
        if (north < 0) {
            EXPECT_FALSE(ahead) << "a route turning back after one going ahead, at " << fix.coordinate.latitude;
            turnedBack = true;
        } else {
            ahead = true;
        }
    });
    EXPECT_TRUE(turnedBack);
    EXPECT_TRUE(ahead) << "the way ahead never became the quicker one";
    EXPECT_GE(reRoutes, 2);
}
