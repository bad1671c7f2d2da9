// The location service over the composition's scriptable provider, on the manual clock: its start, its one-fix
// and car-mode modes, the clearing 120 s after a stop, its announcements and its usage-log records.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "location/LocationService.h"
#include "platform/foundation/JSON.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Device.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "telemetry/AmazonLogManagerFixture.h"

using platform::AuthorizationStatus;
using platform::Heading;
using platform::Location;
using platform::LocationManager;
using platform::ScriptableLocationProvider;
using vemora::AppState;
using vemora::LocationService;

namespace {

// Only the coordinate is set, and the test's EXPECT_EQ checks compare these values against what
// the manager and the service hold.
Location at(double latitude, double longitude) { return Location{{latitude, longitude}}; }

// The first two fields both take the given degrees, so the announcement text, which reads
// trueHeading, shows that same whole number, for example "heading 180".
Heading heading(double degrees) { return Heading{degrees, degrees, 5}; }

// Keeps every fix and every authorisation change in the order they arrive, so a test can see both
// what reached the delegate and when it arrived (only after a drain).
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

TEST(LocationManagerOverAProvider, AManagerGetsFixesOnlyWhileAuthorisedAndUpdating) {
    testing_support::Simulation sim;
    auto provider = std::make_shared<ScriptableLocationProvider>();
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
    // The provider delivers straight away, but the manager tells its delegate on the main queue,
    // so nothing shows until sim.drain() runs that queue.
    EXPECT_TRUE(recorder->fixes.empty()) << "told on the main queue";
    sim.drain();
    EXPECT_EQ(recorder->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});
    EXPECT_EQ(recorder->fixes, std::vector<Location>{at(59.9, 10.7)});
    EXPECT_EQ(manager->location(), at(59.9, 10.7));

    // After the stop, the (2,2) fix is dropped and the count stays at the single fix from before.
    manager->stopUpdatingLocation();
    provider->deliver(at(2, 2));
    sim.drain();
    EXPECT_EQ(recorder->fixes.size(), 1u);

    // The desktop's answer: denied.
    auto other = std::make_shared<ScriptableLocationProvider>();
    // This provider was given no answer, and the status is checked with no drain, so the denial is
    // in place as soon as the request returns.
    auto denied = LocationManager::make(other);
    denied->requestWhenInUseAuthorization();
    EXPECT_EQ(denied->authorizationStatus(), AuthorizationStatus::Denied);
}

// The installed service (the one the usage log reads) with the usage log on and a signed-in user, and every
// announcement of the service written down in order.
class LocationServiceTest : public usage_log_testing::UsageLogTest {
protected:
    // Each observer appends one line of text to the same list, which keeps the order across the
    // three kinds of announcement; the tokens are kept so TearDown can remove the observers.
    void SetUp() override {
        UsageLogTest::SetUp();
        tokens.push_back(vemora::observe<vemora::notes::LocationDidChange>(
            nullptr, nullptr, [this](const vemora::notes::LocationDidChange& note, const platform::PostedNotification& posted) {
                // An ASSERT inside the handler leaves only the handler: a note without a location
                // fails the test and adds no event.
                ASSERT_TRUE(note.location);
                events.push_back("location " + describe(note.location->coordinate) + from(posted));
            }));
        tokens.push_back(vemora::observe<vemora::notes::HeadingDidChange>(
            nullptr, nullptr, [this](const vemora::notes::HeadingDidChange& note, const platform::PostedNotification& posted) {
                ASSERT_TRUE(note.heading);
                // The heading is cut to whole degrees, so 270.0 is written as "270".
                events.push_back("heading " + std::to_string(static_cast<int>(note.heading->trueHeading)) +
                                 from(posted));
            }));
        tokens.push_back(vemora::observe<vemora::notes::PrepareInterstitial>(
            nullptr, nullptr, [this](const platform::PostedNotification& posted) { events.push_back("prepareInterstitial" + from(posted)); }));
    }

    // The orientation override is reset so later tests read the device's own orientation again.
    void TearDown() override {
        for (const auto& token : tokens) vemora::notificationCenter().removeObserver(token);
        platform::Device::setOrientationForTesting(std::nullopt);
        UsageLogTest::TearDown();
    }

    // The casts cut toward zero, so (59.9, 10.7) becomes "59,10"; the fixes a test compares
    // therefore differ by whole degrees.
    static std::string describe(const platform::Coordinate& c) {
        return std::to_string(static_cast<int>(c.latitude)) + "," + std::to_string(static_cast<int>(c.longitude));
    }
    // The sender is matched by address against the installed service, so a post from any other
    // object is marked as coming from another sender.
    static std::string from(const platform::PostedNotification& posted) {
        if (!posted.object) return "";
        return posted.object == &LocationService::shared() ? " (service)" : " (another sender)";
    }

    // The shared service is looked up on every call because freshAppServices replaces it, and a
    // cached reference would point at the old one.
    LocationService& service() { return LocationService::shared(); }
    ScriptableLocationProvider& provider() { return testing_support::locationProvider(); }
    bool updating() { return service().locationManager()->isUpdatingLocation(); }

    // The root screen's start, with the listener answering the request as given.
    void start(AuthorizationStatus answer) {
        // The answer has to be set before start(), because start() makes the authorisation
        // request; the drain then delivers the resulting change on the main queue.
        provider().setAnswerToRequest(answer);
        service().start();
        sim.drain();
        // This clears the base fixture's log after the start, so the record checks begin with the
        // test's own steps.
        log.clear();
    }

    // The announcements since the last call.
    std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

    // The usage log's location records since the last call, by their coordinates and mode.
    std::vector<std::string> takeRecords() {
        std::vector<std::string> found;
        for (const auto& record : handed()) {
            // Only location records count, and each becomes text such as "60,10 location_service"
            // (coordinates as in describe, then the mode).
            if (record["action"] != "location") continue;
            found.push_back(describe({record["location"]["latitude"].get<double>(),
                                      record["location"]["longitude"].get<double>()}) +
                            " " + record["mode"].get<std::string>());
        }
        return found;
    }

    std::vector<platform::ObserverToken> tokens;
    std::vector<std::string> events;
};

using Strings = std::vector<std::string>;

TEST_F(LocationServiceTest, StartAsksForTheBestAccuracyTheOrientationAndHeadingsAndStartsOnlyWhenInUse) {
    // The orientation is set before start() so that start() copies LandscapeLeft into the
    // manager's heading orientation.
    platform::Device::setOrientationForTesting(platform::DeviceOrientation::LandscapeLeft);
    provider().setHeadingAvailable(true);
    start(AuthorizationStatus::AuthorizedWhenInUse);
    const auto& manager = *service().locationManager();
    EXPECT_EQ(manager.desiredAccuracy(), platform::kLocationAccuracyBestForNavigation);
    EXPECT_EQ(manager.distanceFilter(), platform::kDistanceFilterNone);
    EXPECT_EQ(manager.headingOrientation(), platform::HeadingOrientation::LandscapeLeft);
    EXPECT_TRUE(manager.isUpdatingHeading());
    EXPECT_TRUE(updating());
    EXPECT_TRUE(service().isAuthorized());

    // Every device orientation passes through unchanged.
    for (int value = 0; value <= 6; ++value) {
        // Each raw value from 0 to 6 is passed through, and the check compares integers, so the
        // two enumerations must agree value by value.
        platform::Device::setOrientationForTesting(static_cast<platform::DeviceOrientation>(value));
        service().setHeadingOrientation();
        EXPECT_EQ(static_cast<int>(manager.headingOrientation()), value);
    }
    service().setHeadingFilter(25.0);
    EXPECT_EQ(manager.headingFilter(), 25.0);
}

// Location updates start only for "when in use": at the start and on a change of authorisation. "Always" does
// not count. Heading updates start whatever the permission, when the source has them.
TEST_F(LocationServiceTest, OnlyWhenInUseStartsUpdatesAtStartOrOnAChange) {
    // answer is the reply to the start's request; changeTo is an optional later change of status;
    // updating is the expected state for both the updates and isAuthorized().
    struct Case {
        const char* name;
        AuthorizationStatus answer;
        std::optional<AuthorizationStatus> changeTo;
        bool headingAvailable;
        bool updating;
    };
    for (const auto& c : {
             Case{"always", AuthorizationStatus::AuthorizedAlways, std::nullopt, true, false},
             Case{"denied", AuthorizationStatus::Denied, std::nullopt, true, false},
             Case{"not determined, then always", AuthorizationStatus::NotDetermined,
                  AuthorizationStatus::AuthorizedAlways, false, false},
             Case{"denied, then when in use", AuthorizationStatus::Denied, AuthorizationStatus::AuthorizedWhenInUse,
                  false, true},
             Case{"when in use", AuthorizationStatus::AuthorizedWhenInUse, std::nullopt, false, true},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh composition gives each case a new service and provider, so updates or permission
        // left over from the previous case cannot leak into it.
        testing_support::freshAppServices();
        provider().setHeadingAvailable(c.headingAvailable);
        start(c.answer);
        if (c.changeTo) {
            provider().setAuthorizationStatus(*c.changeTo);
            sim.drain();
        }
        EXPECT_EQ(updating(), c.updating);
        // In every case isAuthorized() matches whether updates run, so "always" counts as not
        // authorised, as in the first case.
        EXPECT_EQ(service().isAuthorized(), c.updating);
        EXPECT_EQ(service().locationManager()->isUpdatingHeading(), c.headingAvailable);
        // A start asked for by a screen follows the same rule.
        service().locationManager()->stopUpdatingLocation();
        service().startUpdatingLocation();
        EXPECT_EQ(updating(), c.updating);
    }
}

// The location state, step by step on the manual clock: what is announced (in order, with the sender), what the
// usage log records, whether updates run and which fix is held afterwards.
TEST_F(LocationServiceTest, OneFixOutsideCarModeEveryFixInCarModeAndTheClearing) {
    start(AuthorizationStatus::AuthorizedWhenInUse);
    struct Step {
        const char* name;
        std::function<void()> act;
        Strings events;
        Strings records;
        bool updating;
        std::optional<Location> held;
    };
    // Each helper returns a closure, so the whole step table can be built before anything runs;
    // the fixes are copied into it, and one drain follows them all.
    auto deliver = [this](std::vector<Location> fixes) {
        return [this, fixes] {
            for (const auto& fix : fixes) provider().deliver(fix);
            sim.drain();
        };
    };
    // Moving the manual clock fires whatever timers have come due, including a scheduled clearing.
    auto advance = [this](double seconds) { return [this, seconds] { sim.advance(seconds); }; };
    auto carmode = [](bool on) { return [on] { AppState::shared().setCarmodeIsActive(on); }; };
    auto restart = [this] { return [this] { service().startUpdatingLocation(); sim.drain(); }; };

    // t0 is the first fix.
    const Step steps[] = {
        {"the first fix is taken and updates stop; the second, delivered before the stop, is dropped",
         deliver({at(60, 10), at(61, 11)}), {"location 60,10 (service)"}, {"60,10 location_service"}, false,
         at(60, 10)},
        {"started again within 120 s (t0 + 60): the clearing is off and the next fix replaces the held one", [&] {
             // Worked times: the stop at t0 schedules a clearing for t0+120; this restart at t0+60
             // calls it off; the fix taken at t0+60 stops updates again, so the clearing moves to
             // t0+180, which steps three and four check.
             advance(60)();
             restart()();
             deliver({at(62, 12), at(61, 11)})();
         },
         {"location 62,12 (service)"}, {"62,12 location_service"}, false, at(62, 12)},
        {"the clearing of the first stop does not come (t0 + 120)", advance(60), {}, {}, false, at(62, 12)},
        {"the clearing, 120 s after the last stop (t0 + 180)", advance(60), {}, {}, false, std::nullopt},
        {"after the clearing a restart takes the next fix", [&] {
             restart()();
             deliver({at(63, 13)})();
         },
         {"location 63,13 (service)"}, {"63,13 location_service"}, false, at(63, 13)},
        {"car mode at t0 + 210: every fix, in order; the usage log keeps one per 120 s", [&] {
             // This takes the clock to t0+210. The restart calls off the clearing set by the
             // t0+180 stop, which was due at t0+300. Outside car mode, the fixes at t0 and t0+60
             // were both recorded 60 s apart; here only 64,14 is recorded, and so is not 67,17 at
             // t0+300.
             advance(30)();
             carmode(true)();
             restart()();
             deliver({at(64, 14), at(65, 15), at(66, 16)})();
         },
         {"location 64,14 (service)", "location 65,15 (service)", "location 66,16 (service)"},
         {"64,14 location_service"}, true, at(66, 16)},
        {"the clearing of the fix before car mode was called off by the restart (t0 + 300)", advance(90), {}, {},
         true, at(66, 16)},
        {"a fix within the usage log's window is taken and announced, not recorded", deliver({at(67, 17)}),
         {"location 67,17 (service)"}, {}, true, at(67, 17)},
        {"fixes a second for ten minutes: each is held", [&] {
             // A fix every second keeps moving the clearing forward, so the fix is never dropped
             // during the 600 s; the check runs after each second so that a gap is reported at its
             // own second.
             for (int second = 0; second < 600; ++second) {
                 advance(1)();
                 provider().deliver(at(70, 20));
                 sim.drain();
                 if (service().currentLocation() != at(70, 20)) {
                     ADD_FAILURE() << "no fix held " << second << " s on";
                     return;
                 }
             }
             // The 600 announcements and their records are thrown away so the step's expected
             // lists can stay empty.
             takeEvents();
             takeRecords();
         },
         {}, {}, true, at(70, 20)},
        {"no fix for 119 s: still held", advance(119), {}, {}, true, at(70, 20)},
        {"no fix for 120 s: cleared, updates still running", advance(1), {}, {}, true, std::nullopt},
        {"the next fix is taken and recorded", deliver({at(68, 18)}), {"location 68,18 (service)"},
         {"68,18 location_service"}, true, at(68, 18)},
        {"out of car mode with a fix held, the next is dropped", [&] {
             // Car mode ends while updates still run and a fix is held, so the next fix is dropped
             // and the held one stays.
             carmode(false)();
             deliver({at(69, 19)})();
         },
         {}, {}, true, at(68, 18)},
        {"car mode closes: updates stop, and the fix is cleared 120 s later", [&] {
             service().stopUpdatingLocation();
             advance(119)();
         },
         {}, {}, false, at(68, 18)},
        {"120 s after the stop", advance(1), {}, {}, false, std::nullopt},
    };
    // Each check empties the events and the records, so every step sees only what its own act
    // produced.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(takeEvents(), step.events);
        EXPECT_EQ(takeRecords(), step.records);
        EXPECT_EQ(updating(), step.updating);
        EXPECT_EQ(service().currentLocation(), step.held);
        // locationHasChanged() follows whether a fix is held, both after a clearing and after a
        // new fix.
        EXPECT_EQ(service().locationHasChanged(), step.held.has_value());
    }
}

TEST_F(LocationServiceTest, AWaitingAdHearsOfTheFixAfterTheLocationPostAndTheFlagStays) {
    start(AuthorizationStatus::AuthorizedWhenInUse);
    AppState::shared().setAdWaitsForLocation(true);
    provider().deliver(at(59, 10));
    EXPECT_TRUE(takeEvents().empty()) << "both are posted from the main queue";
    sim.drain();
    EXPECT_EQ(takeEvents(), (Strings{"location 59,10 (service)", "prepareInterstitial"}));
    EXPECT_TRUE(AppState::shared().adWaitsForLocation());

    // A dropped fix (updates started on the manager behind the service's back) wakes nobody.
    service().locationManager()->startUpdatingLocation();
    provider().deliver(at(58, 9));
    sim.drain();
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(LocationServiceTest, HeadingsCountOnlyInCarMode) {
    provider().setHeadingAvailable(true);
    // The permission is denied, yet heading updates still start because the provider has headings,
    // so this test's headings do arrive.
    start(AuthorizationStatus::Denied);
    provider().deliver(heading(90));
    sim.drain();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(service().currentHeading);

    // In car mode each heading is announced, and the latest one is kept as currentHeading.
    AppState::shared().setCarmodeIsActive(true);
    provider().deliver(heading(180));
    sim.drain();
    provider().deliver(heading(270));
    sim.drain();
    EXPECT_EQ(takeEvents(), (Strings{"heading 180 (service)", "heading 270 (service)"}));
    EXPECT_EQ(service().currentHeading, heading(270));

    AppState::shared().setCarmodeIsActive(false);
    provider().deliver(heading(0));
    sim.drain();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(service().currentHeading, heading(270)) << "the last heading stays";
    EXPECT_FALSE(service().currentLocation()) << "headings leave the fix alone";
}

// A failure of the source stops updates outside car mode and leaves them running in car mode; both schedule the
// clearing of the fix held, which a fix coming before it calls off.
TEST_F(LocationServiceTest, AFailureStopsUpdatesOnlyOutsideCarModeAndSchedulesTheClearing) {
    for (const bool inCarMode : {false, true}) {
        SCOPED_TRACE(inCarMode ? "car mode" : "outside car mode");
        // The app state is renewed as well, because the previous run turned car mode on.
        testing_support::freshAppServices();
        testing_support::freshAppState();
        start(AuthorizationStatus::AuthorizedWhenInUse);
        AppState::shared().setCarmodeIsActive(inCarMode);
        service().setCurrentLocation(at(59, 10));
        provider().fail(platform::Error{"location", 1, "the source went away"});
        sim.drain();
        EXPECT_EQ(updating(), inCarMode);
        // The clearing comes exactly 120 s after the failure: the fix is still there at 119 s and
        // gone at 120 s.
        sim.advance(119);
        EXPECT_EQ(service().currentLocation(), at(59, 10));
        sim.advance(1);
        EXPECT_FALSE(service().currentLocation());
        EXPECT_TRUE(takeEvents().empty());

        // Failing again, then a fix (in car mode; outside it, after a restart) 60 s later: held past the 120 s.
        service().setCurrentLocation(at(59, 10));
        service().startUpdatingLocation();
        provider().fail(platform::Error{"location", 1, "the source went away"});
        sim.advance(60);
        // Outside car mode the failure stopped updates, so a restart is needed for the fix to be
        // taken; in car mode updates are still running.
        if (!inCarMode) service().startUpdatingLocation();
        provider().deliver(at(58, 9));
        sim.advance(60);
        EXPECT_EQ(service().currentLocation(), at(58, 9));
        // The clock now stands 240 s after the second failure, which is past the 120 s that
        // follows the 58,9 fix in both modes.
        sim.advance(120);
        EXPECT_EQ(service().currentLocation(), std::nullopt) << "the fix's own clearing";
        EXPECT_EQ(takeEvents(), Strings{"location 58,9 (service)"});
    }
}

// A composition that ends while a clearing is scheduled lets its service go; the clearing then does nothing.
TEST_F(LocationServiceTest, AScheduledClearingKeepsNoServiceAlive) {
    start(AuthorizationStatus::AuthorizedWhenInUse);
    provider().deliver(at(59, 10));
    sim.drain();
    // A weak reference does not keep the old service alive, so expired() shows whether anything
    // else still does.
    std::weak_ptr<LocationService> old = testing_support::TestServices::current().app().location;
    testing_support::freshAppServices();
    // The pending 120 s clearing holds no strong reference to the old service.
    EXPECT_TRUE(old.expired());
    // The old timer fires here without effect, and the new service has never held a fix.
    sim.advance(120);
    EXPECT_FALSE(LocationService::shared().currentLocation());
}

}  // namespace
