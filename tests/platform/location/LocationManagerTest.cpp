// The location manager's headings, failures, filters and the provider's view of who wants fixes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/location/LocationManager.h"
#include "support/Simulation.h"

using platform::AuthorizationStatus;
using platform::Heading;
using platform::Location;
using platform::LocationManager;
using platform::ScriptableLocationProvider;

namespace {

// Records fixes, each heading's trueHeading, and each failure's description, in arrival order.
struct Recorder : platform::LocationManagerDelegate {
    void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        fixes.insert(fixes.end(), locations.begin(), locations.end());
    }
    void locationManagerDidUpdateHeading(LocationManager&, const Heading& heading) override {
        headings.push_back(heading.trueHeading);
    }
    void locationManagerDidFailWithError(LocationManager&, const platform::Error& error) override {
        failures.push_back(error.description);
    }
    std::vector<Location> fixes;
    std::vector<double> headings;
    std::vector<std::string> failures;
};

// Tells whether some manager wants fixes, as a source of fixes hears it.
struct WatchedProvider : ScriptableLocationProvider {
    // Logs every change the manager reports, so a test can check both the number of changes and
    // their order.
    void updatesWantedChanged(bool wanted) override { changes.push_back(wanted); }
    std::vector<bool> changes;
};

Heading heading(double degrees) { return Heading{degrees, degrees, 5}; }

// provider and recorder are declared before manager, so both exist when the lambda builds the
// manager and sets its delegate.
class LocationManagerTest : public ::testing::Test {
protected:
    testing_support::Simulation sim;
    std::shared_ptr<WatchedProvider> provider = std::make_shared<WatchedProvider>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<LocationManager> manager = [this] {
        auto m = LocationManager::make(provider);
        m->setDelegate(recorder);
        return m;
    }();
};

}  // namespace

TEST_F(LocationManagerTest, HeadingsPassTheFilterWhateverTheAuthorisation) {
    ASSERT_EQ(manager->authorizationStatus(), AuthorizationStatus::NotDetermined);
    // Heading updates have not started yet, so this heading is not recorded.
    provider->deliver(heading(10));  // heading updates not started
    manager->startUpdatingHeading();
    manager->setHeadingFilter(25);
    // Each heading is measured against the last heading that passed, not the last one delivered:
    // 40 is compared with 10, not with 30. The difference wraps across north, which is how 5 sits
    // 15° from 350.
    for (double d : {10.0, 30.0, 40.0, 350.0, 5.0, 200.0}) provider->deliver(heading(d));
    sim.drain();
    // 30 is 20° from 10; 40 is 30°; 350 is 50° from 40; 5 is 15° across north; 200 is 165°.
    EXPECT_EQ(recorder->headings, (std::vector<double>{10, 40, 350, 200}));
    EXPECT_EQ(manager->heading()->trueHeading, 200);

    // With no filter, 200.5 passes even though it is only 0.5° from 200. The 90 sent after the
    // stop does not.
    manager->setHeadingFilter(platform::kHeadingFilterNone);
    provider->deliver(heading(200.5));
    manager->stopUpdatingHeading();
    provider->deliver(heading(90));
    sim.drain();
    EXPECT_EQ(recorder->headings.back(), 200.5);
    EXPECT_EQ(recorder->headings.size(), 5u);
}

TEST_F(LocationManagerTest, FailuresAndTheDistanceFilterReachOnlyRunningUpdates) {
    provider->setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    // A failure reported before updates start reaches nobody, so only "lost" is recorded.
    provider->fail({"location", 1, "before"});
    manager->startUpdatingLocation();
    // Fixes are measured from the last fix that passed. near is 33 m from home and is dropped; far
    // is 67 m from home and passes.
    manager->setDistanceFilter(50);
    const Location home{{59.9000, 10.7000}};
    const Location near{{59.9003, 10.7000}};  // about 33 m north
    const Location far{{59.9006, 10.7000}};   // about 67 m from home
    for (const auto& fix : {home, near, far}) provider->deliver(fix);
    provider->fail({"location", 2, "lost"});
    sim.drain();
    EXPECT_EQ(recorder->fixes, (std::vector<Location>{home, far}));
    EXPECT_EQ(recorder->failures, std::vector<std::string>{"lost"});
}

// The provider hears true once, when the first manager starts, and false once, when the last one
// stops. Destroying a manager that is still updating counts as that stop.
TEST_F(LocationManagerTest, TheProviderHearsWhenTheFirstManagerStartsAndTheLastStops) {
    auto second = LocationManager::make(provider);
    manager->startUpdatingLocation();
    second->startUpdatingLocation();
    EXPECT_TRUE(provider->updatesWanted());
    manager->stopUpdatingLocation();
    EXPECT_EQ(provider->changes, std::vector<bool>{true});
    second.reset();  // gone while updating
    EXPECT_EQ(provider->changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(provider->updatesWanted());
}

// install replaces the process-wide provider, and installing nullptr falls back to one that
// denies. The test puts back the provider it found so later tests see it unchanged.
TEST(LocationProviderTest, TheProcessProviderDeniesUntilTheProgramInstallsItsOwn) {
    testing_support::Simulation sim;
    auto before = platform::LocationProvider::shared();
    auto installed = std::make_shared<ScriptableLocationProvider>();
    installed->setAnswerToRequest(AuthorizationStatus::AuthorizedWhenInUse);
    platform::LocationProvider::install(installed);
    LocationManager::make()->requestWhenInUseAuthorization();
    EXPECT_EQ(installed->authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
    platform::LocationProvider::install(nullptr);
    auto fallback = LocationManager::make();
    fallback->requestWhenInUseAuthorization();
    EXPECT_EQ(fallback->authorizationStatus(), AuthorizationStatus::Denied);
    platform::LocationProvider::install(before);
}
