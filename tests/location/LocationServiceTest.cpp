// The location manager over its scriptable provider, and the location service the root screen makes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "location/LocationService.h"
#include "platform/location/LocationManager.h"
#include "support/Simulation.h"
#include "support/TestServices.h"

using platform::AuthorizationStatus;
using platform::Location;
using platform::LocationManager;
using platform::ScriptableLocationProvider;

namespace {

Location at(double latitude, double longitude) { return Location{{latitude, longitude}}; }

struct Recorder : platform::LocationManagerDelegate {
    void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        fixes.insert(fixes.end(), locations.begin(), locations.end());
    }
    void locationManagerDidChangeAuthorization(LocationManager&, AuthorizationStatus status) override {
        statuses.push_back(status);
    }
    std::vector<Location> fixes;
    std::vector<AuthorizationStatus> statuses;
};

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::freshAppState();
        token = vemora::addNotificationObserver(vemora::notes::PrepareInterstitial::name, nullptr,
                                                nullptr, [this](const auto&) { ++prepares; });
    }
    void TearDown() override {
        sim.drain();
        vemora::notificationCenter().removeObserver(*token);
        testing_support::freshAppState();
    }

    testing_support::Simulation sim;
    std::shared_ptr<ScriptableLocationProvider> provider = std::make_shared<ScriptableLocationProvider>();
    std::optional<platform::ObserverToken> token;
    int prepares = 0;
};

}  // namespace

TEST_F(LocationTest, AManagerGetsFixesOnlyWhileAuthorisedAndUpdating) {
    auto manager = LocationManager::make(provider);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::NotDetermined);

    manager->startUpdatingLocation();
    provider->deliver(at(1, 1));  // not authorised
    provider->setAnswerToRequest(AuthorizationStatus::AuthorizedWhenInUse);
    manager->requestWhenInUseAuthorization();
    manager->requestWhenInUseAuthorization();  // decided: no second change
    provider->deliver(at(59.9, 10.7));
    EXPECT_TRUE(recorder->fixes.empty()) << "told on the main queue";
    sim.drain();
    EXPECT_EQ(recorder->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
    EXPECT_EQ(recorder->fixes, std::vector<Location>{at(59.9, 10.7)});
    EXPECT_EQ(manager->location(), at(59.9, 10.7));

    manager->stopUpdatingLocation();
    provider->deliver(at(2, 2));
    sim.drain();
    EXPECT_EQ(recorder->fixes.size(), 1u);

    // The desktop's answer: denied.
    auto other = std::make_shared<ScriptableLocationProvider>();
    auto denied = LocationManager::make(other);
    denied->requestWhenInUseAuthorization();
    EXPECT_EQ(denied->authorizationStatus(), AuthorizationStatus::Denied);
}

TEST_F(LocationTest, TheServiceAsksOnceStartsWhenAuthorisedAndWakesAWaitingAdOnTheFirstFix) {
    provider->setAnswerToRequest(AuthorizationStatus::NotDetermined);
    vemora::LocationService service(LocationManager::make(provider));
    EXPECT_FALSE(service.locationManager()->isUpdatingLocation()) << "not yet authorised";
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    sim.drain();
    EXPECT_TRUE(service.locationManager()->isUpdatingLocation());

    struct Step {
        Location fix;
        bool adWaits;
        bool carmode;
        int prepares;
    };
    const Step steps[] = {
        {at(60, 10), true, false, 1},   // the first fix, an ad waiting
        {at(61, 11), true, false, 1},   // a later fix outside car mode
        {at(62, 12), true, true, 2},    // in car mode, every fix
        {at(63, 13), false, true, 2},   // no ad waiting
    };
    for (const auto& step : steps) {
        vemora::AppState::setAdWaitsForLocation(step.adWaits);
        vemora::AppState::setCarmodeIsActive(step.carmode);
        provider->deliver(step.fix);
        sim.drain();
        EXPECT_EQ(service.currentLocation(), step.fix);
        EXPECT_EQ(prepares, step.prepares);
    }
}

TEST_F(LocationTest, AServiceMadeAfterAuthorisationStartsAtOnce) {
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
    vemora::LocationService service(LocationManager::make(provider));
    EXPECT_TRUE(service.locationManager()->isUpdatingLocation());
    EXPECT_FALSE(service.currentLocation());
}
