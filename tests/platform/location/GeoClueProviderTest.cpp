// The desktop's location service as the location provider, against the GeoClue stand-in on a private bus: what a
// client is told and when, the fixes that reach the managers, the answers that deny the app, and the service
// leaving mid-drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/GeoClueProvider.h"
#include "support/LogCapture.h"
#include "support/SessionBus.h"
#include "support/Simulation.h"
#include "support/standins/GeoClueStandIn.h"

using platform::AuthorizationStatus;
using platform::GeoClueProvider;
using platform::Location;
using platform::LocationManager;
using testing_support::Drive;
using testing_support::GeoClueStandIn;
using testing_support::GpxTrack;
using testing_support::LogCapture;
using testing_support::SessionBus;
using testing_support::Simulation;

namespace {

// Collects every delegate callback in arrival order, so a test can compare whole sequences. fixes
// appends each location of every batch, so one call carrying two locations adds two entries.
struct Recorder : platform::LocationManagerDelegate {
    void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        fixes.insert(fixes.end(), locations.begin(), locations.end());
    }
    void locationManagerDidChangeAuthorization(LocationManager&, AuthorizationStatus status) override {
        statuses.push_back(status);
    }
    void locationManagerDidFailWithError(LocationManager&, const platform::Error& error) override {
        failures.push_back(error.description);
    }
    std::vector<Location> fixes;
    std::vector<AuthorizationStatus> statuses;
    std::vector<std::string> failures;
};

// Three points along a street going east, then north, 10 s apart.
constexpr const char* kTrack = R"(<?xml version="1.0"?>
<gpx version="1.1" creator="tests" xmlns="http://www.topografix.com/GPX/1/1">
  <trk><name>test</name><trkseg>
    <trkpt lat="59.9000" lon="10.7000"><ele>12</ele><time>2026-01-01T12:00:00Z</time></trkpt>
    <trkpt lat="59.9000" lon="10.7020"><ele>14</ele><time>2026-01-01T12:00:10Z</time></trkpt>
    <trkpt lat="59.9010" lon="10.7020"><ele>14</ele><time>2026-01-01T12:00:20Z</time></trkpt>
  </trkseg></trk>
</gpx>)";

// Builds a fix with only its coordinate set; every other field keeps the default of
// GeoClueStandIn::Fix.
GeoClueStandIn::Fix at(double latitude, double longitude) {
    GeoClueStandIn::Fix fix;
    fix.latitude = latitude;
    fix.longitude = longitude;
    return fix;
}

// Counts captured lines that contain text anywhere, so a prefix such as "Location: " counts every
// line that carries it. The refusal test relies on this to prove that exactly one location line
// was printed.
std::size_t linesWith(const LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// gtest builds a new fixture for each test, so each test gets a fresh bus, log and recorder. The
// service and the provider are created inside the tests because the refusal cases need a refusing
// service or none at all.
class GeoClueProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without dbus-daemon there is no bus to test against, so the test is reported as skipped
        // rather than failed.
        if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no bus for the location service";
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon gave no address";
    }

    // The manager reports to whichever recorder is current when this runs, so a test that swaps
    // recorder must call make afterwards, as the refusal loop does.
    void make(const std::string& address) {
        provider = GeoClueProvider::make(address);
        manager = LocationManager::make(provider);
        manager->setDelegate(recorder);
    }

    // Asks for authorisation and waits for the answer.
    std::optional<AuthorizationStatus> request() {
        manager->requestWhenInUseAuthorization();
        // A timeout returns nullopt, which then fails the caller's ASSERT_EQ against a status.
        // Otherwise the latest status is returned, not the first.
        if (!simulation.waitUntil([&] { return !recorder->statuses.empty(); })) return std::nullopt;
        return recorder->statuses.back();
    }

    // Passes once at least count fixes have arrived. Callers that must rule out extra fixes drain
    // the simulation and then check the exact size.
    bool waitForFixes(std::size_t count) {
        return simulation.waitUntil([&] { return recorder->fixes.size() >= count; });
    }

    // Returns the call log of the first client the service saw. With no client the result is an
    // empty vector, so a comparison fails instead of reading past the end.
    std::vector<std::string> callsOfFirstClient() const {
        const auto clients = standIn->clients();
        return clients.empty() ? std::vector<std::string>{} : clients.front().calls;
    }

    // Looks only at the first client, so after the service is replaced this refers to the new
    // service's first client.
    bool firstClientActive(bool active) {
        return standIn->waitForClients(
            [&](const std::vector<GeoClueStandIn::Client>& clients) {
                return !clients.empty() && clients.front().active == active;
            });
    }

    // Members are destroyed in reverse order: the recorder, manager, provider and service go
    // before the bus, the log and the simulation.
    Simulation simulation;
    LogCapture log;
    SessionBus bus;
    std::unique_ptr<GeoClueStandIn> standIn;
    std::shared_ptr<GeoClueProvider> provider;
    std::shared_ptr<LocationManager> manager;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

// One provider traced from construction to stop. Nothing reaches the service before a request, and
// one client per process serves both the request and the later updates.
TEST_F(GeoClueProviderTest, TheFirstRequestSetsTheClientUpBeforeStartAndFixesArriveWithCourseAndSpeed) {
    standIn = std::make_unique<GeoClueStandIn>(bus.address());
    ASSERT_TRUE(standIn->ready());
    make(bus.address());
    // Before any request the status is NotDetermined, and this provider offers no heading.
    EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::NotDetermined);
    EXPECT_FALSE(manager->headingAvailable());
    EXPECT_TRUE(standIn->clients().empty()) << "nothing is asked of the service before the first request";

    ASSERT_EQ(request(), AuthorizationStatus::AuthorizedWhenInUse);
    // Nobody wanted updates: the client started for the request is stopped again.
    ASSERT_TRUE(firstClientActive(false));
    // Settings go before Start, and Stop follows because no manager wanted updates when the answer
    // came.
    EXPECT_EQ(callsOfFirstClient(),
              (std::vector<std::string>{"DesktopId=vemora", "RequestedAccuracyLevel=8", "DistanceThreshold=0",
                                        "TimeThreshold=0", "Start", "Stop"}));

    // Updates start the same client again; the drive's fixes come in order on the main queue.
    manager->startUpdatingLocation();
    ASSERT_TRUE(firstClientActive(true));
    const auto track = GpxTrack::parse(kTrack);
    ASSERT_TRUE(track);
    const auto drive = Drive::atTrackTimes(*track);
    ASSERT_TRUE(drive);
    // The track's first and last points are 20 s apart, so the drive lasts 20 s.
    EXPECT_DOUBLE_EQ(drive->duration(), 20);
    const auto stamp = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));
    // At 5 s the drive is halfway along the first 10 s leg: longitude 10.7 + 0.002 × 5/10 =
    // 10.701, altitude 12 + (14 − 12) × 0.5 = 13, heading east. The checks below expect exactly
    // these values.
    const Location east = drive->at(5, false, stamp);
    // At 15 s the drive is on the second leg, heading north, stamped 10 s after the first fix.
    const Location north = drive->at(15, false, stamp + std::chrono::seconds(10));
    standIn->send(GeoClueStandIn::Fix::of(east));
    standIn->send(GeoClueStandIn::Fix::of(north));
    ASSERT_TRUE(waitForFixes(2));
    EXPECT_EQ(standIn->clients().size(), 1u) << "one client for the process";

    const Location& first = recorder->fixes[0];
    EXPECT_NEAR(first.coordinate.latitude, 59.9, 1e-9);
    EXPECT_NEAR(first.coordinate.longitude, 10.701, 1e-9);
    EXPECT_NEAR(first.course, 90, 0.1) << "east";
    // The speed is the first leg's great-circle length divided by its 10 s.
    EXPECT_NEAR(first.speed, platform::distanceBetween({59.9, 10.7}, {59.9, 10.702}) / 10, 1e-6);
    EXPECT_NEAR(first.altitude, 13, 1e-9);
    EXPECT_DOUBLE_EQ(first.horizontalAccuracy, 5);
    EXPECT_EQ(first.timestamp, stamp);
    EXPECT_NEAR(recorder->fixes[1].course, 0, 0.1) << "north";
    EXPECT_EQ(recorder->fixes[1].timestamp, stamp + std::chrono::seconds(10));
    // location() holds the latest fix that was delivered.
    EXPECT_EQ(manager->location(), recorder->fixes[1]);

    // Values of another type count as unknown; the service's unknown altitude and speed stay unknown.
    auto oddTypes = GeoClueStandIn::Fix::of(east);
    // Fields sent as text are read as unknown: speed and course become −1 and the timestamp
    // becomes the clock's epoch.
    oddTypes.asText = {"Speed", "Heading", "Timestamp"};
    // This is the lowest finite double. The provider reports it as altitude 0.
    oddTypes.altitude = -1.7976931348623157e308;
    standIn->send(oddTypes);
    ASSERT_TRUE(waitForFixes(3));
    EXPECT_EQ(recorder->fixes[2].speed, -1);
    EXPECT_EQ(recorder->fixes[2].course, -1);
    EXPECT_EQ(recorder->fixes[2].altitude, 0);
    EXPECT_EQ(recorder->fixes[2].timestamp, std::chrono::system_clock::time_point{});

    // A fix whose coordinate is unusable is dropped with one line; the next one comes.
    for (const auto& [latitude, longitude] :
         std::vector<std::pair<double, double>>{{NAN, 10.7}, {59.9, INFINITY}, {91, 10.7}, {59.9, -180.5}}) {
        // Four coordinates fail for four reasons: NaN, infinite, latitude above 90 and longitude
        // below −180. Each one is dropped.
        auto bad = GeoClueStandIn::Fix::of(east);
        bad.latitude = latitude;
        bad.longitude = longitude;
        standIn->send(bad);
    }
    auto noLatitude = GeoClueStandIn::Fix::of(east);
    // A latitude sent as text is unusable too. That makes five dropped fixes, and so five log
    // lines below.
    noLatitude.asText = {"Latitude"};
    standIn->send(noLatitude);
    standIn->send(GeoClueStandIn::Fix::of(north));
    // Only the north fix counts. Draining before the exact size check proves that none of the bad
    // fixes arrived late.
    ASSERT_TRUE(waitForFixes(4));
    simulation.drain();
    EXPECT_EQ(recorder->fixes.size(), 4u);
    EXPECT_EQ(recorder->fixes[3].coordinate, north.coordinate);
    EXPECT_EQ(linesWith(log, "a fix without a usable coordinate"), 5u) << log.text();

    manager->stopUpdatingLocation();
    ASSERT_TRUE(firstClientActive(false));
    EXPECT_EQ(callsOfFirstClient().back(), "Stop");
    // Nothing in the whole run counted as a failure.
    EXPECT_TRUE(recorder->failures.empty());
}

// Three setups give the same outcome: a single Denied status, a single location log line, and no
// second question on a repeated request.
TEST_F(GeoClueProviderTest, ARefusalNoServiceOrNoBusDeniesTheApp) {
    const struct {
        const char* what;
        bool service;
        bool reachable;
        const char* line;
    } cases[] = {
        {"the desktop refuses the app", true, true, "Location: the desktop's location service refused the app"},
        {"no location service on the bus", false, true, "Location: no location service: "},
        {"no bus at the address", false, false, "Location: no location service: the bus at unix:path=/nonexistent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with an empty log, a new recorder and no service on the bus. This
        // keeps the previous case's service from answering this one.
        log.clear();
        recorder = std::make_shared<Recorder>();
        standIn.reset();
        if (c.service) {
            standIn = std::make_unique<GeoClueStandIn>(bus.address(), GeoClueStandIn::Answer::Refuse);
            ASSERT_TRUE(standIn->ready());
        }
        // The unreachable case points at a socket path that does not exist, so the bus connection
        // itself fails.
        make(c.reachable ? bus.address() : "unix:path=/nonexistent/vemora-location-bus");
        // Updates are started before the request, yet the only status heard is still Denied.
        manager->startUpdatingLocation();
        ASSERT_EQ(request(), AuthorizationStatus::Denied);
        simulation.drain();
        EXPECT_EQ(recorder->statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::Denied});
        // Exactly one line starts with "Location: " across the whole case, so the denial is logged
        // once.
        EXPECT_EQ(linesWith(log, "Location: "), 1u) << log.text();
        EXPECT_EQ(linesWith(log, c.line), 1u) << log.text();
        if (standIn) {
            // The refusal arrives after the client has been started, so Start is the last call the
            // service saw.
            EXPECT_EQ(callsOfFirstClient().back(), "Start");
        }
        // A second request asks nothing more.
        manager->requestWhenInUseAuthorization();
        simulation.drain();
        EXPECT_EQ(recorder->statuses.size(), 1u);
        if (standIn) {
            EXPECT_EQ(standIn->clients().size(), 1u);
        }
        // Stops this case's provider before the next case builds a new service and provider on the
        // same bus.
        provider->stop();
    }
}

// The service leaves while fixes flow. This is reported as a failure and not as a change of
// authorisation, and the client is only replaced on the next start.
TEST_F(GeoClueProviderTest, TheServiceLeavingMidDriveIsAFailureAndANewStartMakesANewClient) {
    standIn = std::make_unique<GeoClueStandIn>(bus.address());
    ASSERT_TRUE(standIn->ready());
    make(bus.address());
    manager->startUpdatingLocation();
    ASSERT_EQ(request(), AuthorizationStatus::AuthorizedWhenInUse);
    ASSERT_TRUE(firstClientActive(true));
    standIn->send(at(59.9, 10.7));
    ASSERT_TRUE(waitForFixes(1));

    // Leaving the bus yields one failure with a fixed description, and the status stays
    // AuthorizedWhenInUse.
    standIn->vanish();
    ASSERT_TRUE(simulation.waitUntil([&] { return !recorder->failures.empty(); }));
    EXPECT_EQ(recorder->failures, std::vector<std::string>{"the location service left the bus"});
    EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);

    // The service is back: the next start makes a client of its own.
    standIn = std::make_unique<GeoClueStandIn>(bus.address());
    ASSERT_TRUE(standIn->ready());
    // The stop and start are needed for the new service to get a client. The call list below is a
    // fresh setup ending at Start, with no Stop before it.
    manager->stopUpdatingLocation();
    manager->startUpdatingLocation();
    ASSERT_TRUE(firstClientActive(true));
    EXPECT_EQ(callsOfFirstClient(),
              (std::vector<std::string>{"DesktopId=vemora", "RequestedAccuracyLevel=8", "DistanceThreshold=0",
                                        "TimeThreshold=0", "Start"}));
    standIn->send(at(59.91, 10.71));
    ASSERT_TRUE(waitForFixes(2));
    EXPECT_EQ(recorder->fixes[1].coordinate, (platform::Coordinate{59.91, 10.71}));

    // Stopped, the provider tells nobody anything more.
    provider->stop();
    // The provider has stopped, so this fix must not reach the recorder. Draining runs everything
    // already queued before the size is checked.
    standIn->send(at(59.92, 10.72));
    simulation.drain();
    EXPECT_EQ(recorder->fixes.size(), 2u);
}

// The setting is read only when it is text. A missing dictionary, a missing key or a number all
// give "".
TEST(GeoClueSettings, TheBusAddressIsTextOrNothing) {
    EXPECT_EQ(GeoClueProvider::busAddressSetting(nullptr), "");
    const platform::Dictionary empty;
    EXPECT_EQ(GeoClueProvider::busAddressSetting(&empty), "");
    const platform::Dictionary text{{"LocationBusAddress", "unix:path=/run/x"}};
    EXPECT_EQ(GeoClueProvider::busAddressSetting(&text), "unix:path=/run/x");
    const platform::Dictionary number{{"LocationBusAddress", 5}};
    EXPECT_EQ(GeoClueProvider::busAddressSetting(&number), "");
}

// parse returns nullopt on failure and writes the reason into problem. Each failing case must
// leave that reason non-empty.
TEST(GpxDrive, ReadsTracksAndDrivesThemAtTheirTimesOrAtASpeed) {
    const struct {
        const char* what;
        std::string text;
        bool read;
    } cases[] = {
        {"a track", kTrack, true},
        {"not XML", "<gpx", false},
        {"no gpx element", "<kml/>", false},
        {"no points", "<gpx><trk><trkseg/></trk></gpx>", false},
        {"a point without lon", R"(<gpx><trk><trkseg><trkpt lat="59"/></trkseg></trk></gpx>)", false},
        {"a point out of range", R"(<gpx><trk><trkseg><trkpt lat="95" lon="10"/></trkseg></trk></gpx>)", false},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(GpxTrack::parse(c.text, &problem).has_value(), c.read) << c.what << ": " << problem;
        if (!c.read) {
            EXPECT_FALSE(problem.empty()) << c.what;
        }
    }
    const auto track = *GpxTrack::parse(kTrack);
    // Without times, or with a time going back, only a speed drives the track.
    auto untimed = track;
    // Removing a single point's time is enough for atTrackTimes to refuse the track.
    untimed.points[1].time.reset();
    EXPECT_FALSE(Drive::atTrackTimes(untimed));
    auto backwards = track;
    // Giving the last point the first point's time makes time run backwards over the second leg.
    backwards.points[2].time = *backwards.points[0].time;
    EXPECT_FALSE(Drive::atTrackTimes(backwards));

    // The track length is the sum of both legs. At 10 m/s the drive lasts length/10 seconds, and
    // every fix reports speed 10.
    const double length = platform::distanceBetween({59.9, 10.7}, {59.9, 10.702}) +
                          platform::distanceBetween({59.9, 10.702}, {59.901, 10.702});
    const auto atSpeed = Drive::atSpeed(untimed, 10);
    EXPECT_NEAR(atSpeed.duration(), length / 10, 1e-9);
    const auto stamp = std::chrono::system_clock::time_point{};
    EXPECT_NEAR(atSpeed.at(1, false, stamp).speed, 10, 1e-9);
    // Looped, the drive goes round; held, it stays at its end.
    const auto timed = *Drive::atTrackTimes(track);
    // Looped, 25 s into a 20 s drive wraps to 5 s. Held, 25 s stays at the last point and −5 s
    // stays at the first.
    EXPECT_EQ(timed.at(25, true, stamp).coordinate, timed.at(5, false, stamp).coordinate);
    EXPECT_EQ(timed.at(25, false, stamp).coordinate, (platform::Coordinate{59.901, 10.702}));
    EXPECT_EQ(timed.at(-5, false, stamp).coordinate, (platform::Coordinate{59.9, 10.7}));
}
