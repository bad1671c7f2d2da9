// The route's check screen and the automation's `route`: a route asked for from the current location shows its
// times and line, the drawn path with its step starts, and new estimates on request.

#include <gtest/gtest.h>

#include <cmath>

#include "shell/ShellFixture.h"
#include "composition/Automation.h"
#include "location/LocationService.h"
#include "location/RouteAnswers.h"
#include "platform/foundation/TimeZone.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Window.h"
#include "devscreens/RouteTestScreen.h"
#include "support/EnvironmentValue.h"
#include "support/Outlets.h"
#include "support/standins/MapsServicesStandIn.h"
#include "support/TestServices.h"

using platform::Location;
using route_testing::kKey;
using vemora::LocationService;
using vemora::RouteTestScreen;

namespace {

class RouteTestScreenTest : public shell_testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Sends map requests to MapsServicesStandIn under the test key, so every request the
        // screen makes can be checked through maps.requests().
        setInfo({{"MapsApiKey", kKey}, {"MapsWebServicesHost", maps.host()}});
        // A fixed UTC+1 zone turns the 18:05:30 UTC wall time into 19:05:30 local, the base for
        // the arrival times below.
        platform::TimeZone::setCurrentForTesting(platform::TimeZone::fixed(3600));
        simulation.clock().setWallTime(1'797'271'530.0 - platform::kReferenceDateUnixOffset);  // 18:05:30 UTC
        maps.setDirectionsAnswer(route_testing::fullAnswer().dump());
        // 3000 seconds is the 50-minute estimate that the estimates button shows later.
        maps.setDistanceMatrixAnswer(R"({"rows":[{"elements":[{"duration":{"text":"50 min","value":3000}}]}]})");
        RouteTestScreen::registerScene(platform::Storyboard::main(), testing_support::screenServices());
        // Permission is granted on request, so starting the service below can begin location
        // updates.
        testing_support::locationProvider().setAnswerToRequest(platform::AuthorizationStatus::AuthorizedWhenInUse);
        LocationService::shared().start();
        window = std::make_shared<platform::Window>();
        window->setRootViewController(std::make_shared<platform::ViewController>());
        window->makeKeyAndVisible();
        simulation.drain();
        // The automation needs the window whose root presents the screen; its callback does
        // nothing here.
        automation = std::make_shared<vemora::Automation>(window, [] {});
    }
    void TearDown() override {
        platform::TimeZone::setCurrentForTesting(std::nullopt);
        ShellFixture::TearDown();
    }

    std::string run(const std::string& line) {
        // "(none)" stays when execute never answers, so a command that gives no reply fails the
        // comparison plainly.
        std::string answer = "(none)";
        automation->execute(line, [&](const std::string& text) { answer = text; });
        simulation.drain();
        return answer;
    }

    std::shared_ptr<RouteTestScreen> screen() const {
        // The screen is shown over the root controller, so it is found as the root's presented
        // controller.
        return std::dynamic_pointer_cast<RouteTestScreen>(window->rootViewController()->presentedViewController());
    }

    // The C locale keeps number formatting fixed, such as the point used in the query's
    // coordinates.
    testing_support::EnvironmentValue locale{"LC_ALL", "C"};
    testing_support::MapsServicesStandIn maps{kKey};
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<vemora::Automation> automation;
};

TEST_F(RouteTestScreenTest, ARouteAskedForShowsItsTimesLineAndDrawnPath) {
    auto& service = LocationService::shared();
    // With updates stopped and nothing delivered yet, there is no current location, so even a
    // valid route gives "error: no location".
    service.locationManager()->stopUpdatingLocation();
    EXPECT_EQ(run("route 59.95 10.80"), "error: no location");
    EXPECT_EQ(run("route 59.95"), "error: route needs a latitude and a longitude in degrees");
    // A latitude of 91 is out of range, and a third number is one argument too many, so both get
    // the same error as a missing longitude.
    EXPECT_EQ(run("route 91 10"), "error: route needs a latitude and a longitude in degrees");
    EXPECT_EQ(run("route 59.95 10.80 3"), "error: route needs a latitude and a longitude in degrees");

    ASSERT_EQ(run("present RouteTestScreen"), "ok");
    ASSERT_TRUE(screen());
    // Presenting the screen restarts the location updates that were stopped above.
    EXPECT_TRUE(service.locationManager()->isUpdatingLocation()) << "updates start as the screen appears";
    testing_support::locationProvider().deliver(Location{{59.913868812345676, 10.75}});
    simulation.drain();
    ASSERT_TRUE(service.currentLocation());

    EXPECT_EQ(run("route 60 5"), "ok");
    // The overview line has six points once the directions answer arrives.
    ASSERT_TRUE(simulation.waitUntil([&] { return screen()->routeLine()->points().size() == 6; }));
    simulation.drain();
    ASSERT_EQ(maps.requests().size(), 1u);
    // The origin shows 15 significant digits of the delivered latitude, and the destination is
    // written as 60.0,5.0.
    EXPECT_EQ(maps.requests()[0].query,
              std::string("origin=59.9138688123457,10.75&destination=60.0,5.0&key=") + kKey + "&language=no");
    // The 19:05:30 local start plus 1t 5m gives the 20:10 arrival shown on the next line.
    EXPECT_EQ(testing_support::outlet<platform::Label>(*screen(), "travelTimeLabel")->text(), "Reisetid: 1t 5m");
    EXPECT_EQ(testing_support::outlet<platform::Label>(*screen(), "arrivalTimeLabel")->text(), "Ankomst: 20:10");
    // The bounds' corners reach the map area's margins.
    const auto northEast = screen()->mapPoint({59.95, 10.80});
    const auto southWest = screen()->mapPoint({59.90, 10.70});
    ASSERT_TRUE(northEast && southWest);
    const auto area = testing_support::outlet(*screen(), "routeMap")->bounds();
    // Only one of the two axes can reach the 12-point margin, depending on the area's shape, so
    // either corner touching it is enough.
    EXPECT_TRUE(std::abs(northEast->y - 12) < 1e-6 || std::abs(southWest->x - 12) < 1e-6);
    EXPECT_LE(northEast->x, area.width() - 12 + 1e-6);
    EXPECT_LE(southWest->y, area.height() - 12 + 1e-6);

    EXPECT_EQ(run("tap drawRouteButton"), "ok");
    // Drawing gives a nine-point path and three step-start markers, and the route line takes these
    // nine points.
    EXPECT_EQ(screen()->detailedPath()->points().size(), 9u);
    EXPECT_EQ(screen()->routeLine()->points().size(), 9u) << "the drawn route's line replaces the overview";
    EXPECT_EQ(screen()->stepStarts()->subviews().size(), 3u);

    EXPECT_EQ(run("tap estimatesButton"), "ok");
    // The estimate comes from the distance-matrix answer, so the travel time becomes 50m and the
    // arrival 19:55, which is 19:05:30 plus 50 minutes.
    ASSERT_TRUE(simulation.waitUntil([&] { return testing_support::outlet<platform::Label>(*screen(), "travelTimeLabel")->text() == "Reisetid: 50m"; }));
    simulation.drain();
    EXPECT_EQ(testing_support::outlet<platform::Label>(*screen(), "arrivalTimeLabel")->text(), "Ankomst: 19:55");
    ASSERT_EQ(maps.requests().size(), 2u);
    EXPECT_EQ(maps.requests()[1].path, "/maps/api/distancematrix/json");

    EXPECT_EQ(run("dismiss"), "ok");
}

}  // namespace
