// The demo town's streets as a road network: drives keep to the streets, take the quickest way at each street's
// speed, and places far from every street have no drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DemoMap.h"
#include "RoadNetwork.h"
#include "SourcePaths.h"

namespace {

using platform::Coordinate;

// The distance in metres from `point` to the line of `street`.
double distanceToStreet(const Coordinate& point, const demo::DemoMap::Street& street) {
    double nearest = INFINITY;
    const double scale = std::cos(point.latitude * M_PI / 180.0);
    for (std::size_t i = 1; i < street.line.size(); ++i) {
        const auto& a = street.line[i - 1];
        const auto& b = street.line[i];
        const double ax = (a.longitude - point.longitude) * scale, ay = a.latitude - point.latitude;
        const double bx = (b.longitude - point.longitude) * scale, by = b.latitude - point.latitude;
        const double dx = bx - ax, dy = by - ay;
        const double length = dx * dx + dy * dy;
        const double t = length > 0 ? std::clamp(-(ax * dx + ay * dy) / length, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(ax + t * dx, ay + t * dy) * platform::kEarthRadiusMetres * M_PI / 180);
    }
    return nearest;
}

const demo::DemoMap::Street& streetNamed(const demo::DemoMap& map, const std::string& name) {
    const auto found = std::find_if(map.streets.begin(), map.streets.end(),
                                    [&](const auto& street) { return street.name == name; });
    if (found == map.streets.end()) throw std::runtime_error("no street " + name);
    return *found;
}

std::vector<std::string> streetsOf(const demo::RoadNetwork::Drive& drive) {
    std::vector<std::string> names;
    for (const auto& run : drive.runs) names.push_back(run.street);
    return names;
}

demo::DemoMap town() { return demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map"); }

// Two streets that never meet, 500 m apart.
demo::DemoMap twoApartStreets() {
    demo::DemoMap map;
    map.streets.push_back({"Nord", "primary", {{59.91, 10.70}, {59.91, 10.71}}});
    map.streets.push_back({"Sør", "primary", {{59.9055, 10.70}, {59.9055, 10.71}}});
    return map;
}

}  // namespace

TEST(RoadNetwork, ADriveAcrossTownKeepsToItsStreetsAndTakesTheQuickestWayNotTheShortest) {
    const auto map = town();
    const demo::RoadNetwork network(map);
    // From Storgata, on the west side, to Fjordveien, on the east side. Along Torggata through the middle is the
    // shortest way (about 1.3 km), but the quicker one goes round by the main streets: south along Storgata and
    // Havnegata at 50 km/h, then north along Fjordveien at 40 km/h.
    const Coordinate from{59.9020, 10.7001};
    const Coordinate to{59.9060, 10.7159};
    const auto drive = network.quickest(from, to);
    ASSERT_TRUE(drive);
    EXPECT_EQ(streetsOf(*drive), (std::vector<std::string>{"Storgata", "Havnegata", "Fjordveien"}));
    EXPECT_LT(platform::distanceBetween(drive->from.point, from), 10);
    EXPECT_LT(platform::distanceBetween(drive->to.point, to), 10);
    EXPECT_EQ(drive->from.street, "Storgata");
    EXPECT_EQ(drive->to.street, "Fjordveien");

    double metres = 0, seconds = 0;
    for (std::size_t i = 0; i < drive->runs.size(); ++i) {
        const auto& run = drive->runs[i];
        ASSERT_GE(run.line.size(), 2u) << run.street;
        for (const auto& point : run.line) EXPECT_LT(distanceToStreet(point, streetNamed(map, run.street)), 0.5);
        if (i > 0) {
            EXPECT_EQ(run.line.front(), drive->runs[i - 1].line.back()) << "runs join";
        }
        const double speed = demo::RoadNetwork::speedOf(streetNamed(map, run.street).streetClass);
        EXPECT_NEAR(run.seconds, run.metres / speed, 1e-6) << run.street;
        metres += run.metres;
        seconds += run.seconds;
    }
    EXPECT_EQ(drive->runs.front().line.front(), drive->from.point);
    EXPECT_EQ(drive->runs.back().line.back(), drive->to.point);
    EXPECT_NEAR(drive->metres, metres, 1e-6);
    EXPECT_NEAR(drive->seconds, seconds, 1e-6);
    // About 200 m + 900 m + 650 m.
    EXPECT_NEAR(drive->metres, 1770, 40);
    EXPECT_NEAR(drive->seconds, 140, 5);

    const auto line = drive->line();
    EXPECT_EQ(line.front(), drive->from.point);
    EXPECT_EQ(line.back(), drive->to.point);
    for (std::size_t i = 1; i < line.size(); ++i) EXPECT_FALSE(line[i] == line[i - 1]) << "no point twice";
}

TEST(RoadNetwork, PlacesMeetTheNetworkAtTheirNearestStreetUpToTwoKilometresAway) {
    const demo::RoadNetwork network(town());
    // 300 m west of Storgata.
    const auto west = network.nearest({59.9050, 10.6946});
    ASSERT_TRUE(west);
    EXPECT_EQ(west->street, "Storgata");
    EXPECT_NEAR(west->offNetworkMetres, 300, 10);
    EXPECT_NEAR(west->point.longitude, 10.7, 1e-9);
    EXPECT_NEAR(west->point.latitude, 59.905, 1e-6);

    // About 1.9 km south of Havnegata still has a drive; 2.2 km has none, nor has a place in Bergen.
    EXPECT_TRUE(network.quickest({59.8830, 10.7050}, {59.9060, 10.7159}));
    EXPECT_FALSE(network.quickest({59.8800, 10.7050}, {59.9060, 10.7159}));
    EXPECT_FALSE(network.quickest({59.9060, 10.7159}, {60.3913, 5.3221}));
    EXPECT_FALSE(network.quickest({91, 10.7}, {59.9060, 10.7159}));
    EXPECT_FALSE(network.nearest({NAN, 10.7}));
}

TEST(RoadNetwork, DrivesWithinOneStreetAndFromAPlaceToItselfHaveOneRun) {
    const auto map = town();
    const demo::RoadNetwork network(map);
    // Both on the same stretch of Torggata, the later point first: the drive goes back along it.
    const auto along = network.quickest({59.9040, 10.7060}, {59.9040, 10.7020});
    ASSERT_TRUE(along);
    ASSERT_EQ(along->runs.size(), 1u);
    EXPECT_EQ(along->runs[0].street, "Torggata");
    EXPECT_EQ(along->runs[0].line.size(), 2u);
    EXPECT_NEAR(along->metres, 223, 3);

    const auto still = network.quickest({59.9040, 10.7060}, {59.9040, 10.7060});
    ASSERT_TRUE(still);
    ASSERT_EQ(still->runs.size(), 1u);
    EXPECT_EQ(still->metres, 0);
    EXPECT_EQ(still->seconds, 0);
    EXPECT_EQ(still->line().size(), 2u);

    // A junction: from the crossing of Torggata and Kirkebakken up Kirkebakken.
    const auto up = network.quickest({59.9040, 10.7080}, {59.9070, 10.7080});
    ASSERT_TRUE(up);
    EXPECT_EQ(streetsOf(*up), std::vector<std::string>{"Kirkebakken"});
}

TEST(RoadNetwork, StreetsThatNeverMeetHaveNoDriveBetweenThem) {
    const demo::RoadNetwork network(twoApartStreets());
    EXPECT_TRUE(network.quickest({59.91, 10.701}, {59.91, 10.709}));
    EXPECT_FALSE(network.quickest({59.91, 10.701}, {59.9055, 10.709}));
}
