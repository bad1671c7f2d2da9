// The demo town and its drive: where the demo's location screens take place, so they must lie inside the footprint
// of the demo's local channel, and the car must keep to the town's streets at town speeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DemoMap.h"
#include "SourcePaths.h"
#include "platform/maps/Geodesy.h"
#include "support/TempFolder.h"

namespace {

// The footprint of the feed's channel `id`: its "lat lon, lat lon, ..." text as a closed area.
platform::Path footprintOf(int id) {
    // Reads the demo's feed folder directly, so the footprint comes from the same file the demo
    // serves.
    std::ifstream in(std::string(VEMORA_DEMO_FEEDS) + "/channels.json");
    const auto channels = nlohmann::json::parse(in);
    for (const auto& group : channels) {
        // An entry with a "channels" array is a group and is searched inside; any other entry is
        // wrapped in a one-element array and treated as a channel itself.
        for (const auto& channel : group.contains("channels") ? group["channels"] : nlohmann::json::array({group})) {
            // An entry without an id counts as 0 and is skipped unless 0 was asked for.
            if (channel.value("id", 0) != id) continue;
            std::vector<platform::Coordinate> points;
            std::stringstream text(channel.value("geoFootprint", ""));
            std::string pair;
            // Each comma-separated piece holds one "lat lon" pair, read with >>. An empty
            // footprint text gives no points, which the caller's count check then catches.
            while (std::getline(text, pair, ',')) {
                std::stringstream numbers(pair);
                platform::Coordinate point;
                numbers >> point.latitude >> point.longitude;
                points.push_back(point);
            }
            return platform::Path(points);
        }
    }
    // Only reached when no entry in any group carries the id.
    throw std::runtime_error("no channel " + std::to_string(id));
}

// The distance in metres from `point` to the segment a-b (flat near the town).
double distanceToSegment(const platform::Coordinate& point, const platform::Coordinate& a,
                         const platform::Coordinate& b) {
    // Projects onto a flat plane centred on the point: longitude differences shrink by
    // cos(latitude), so at 60° one degree east counts as half a degree north.
    const double scale = std::cos(point.latitude * 3.141592653589793 / 180.0);
    const double ax = (a.longitude - point.longitude) * scale, ay = a.latitude - point.latitude;
    const double bx = (b.longitude - point.longitude) * scale, by = b.latitude - point.latitude;
    const double dx = bx - ax, dy = by - ay;
    const double length = dx * dx + dy * dy;
    // t is where the point's foot falls along a→b, clamped to the segment. With a at (-1,0) and b
    // at (1,0), the foot is t=0.5, midway between them. A zero-length segment uses t=0, which is
    // simply the distance to a.
    const double t = length > 0 ? std::clamp(-(ax * dx + ay * dy) / length, 0.0, 1.0) : 0.0;
    // Converts the remaining offset from degrees to metres along a great circle of the earth's
    // radius.
    return std::hypot(ax + t * dx, ay + t * dy) * platform::kEarthRadiusMetres * 3.141592653589793 / 180.0;
}

}  // namespace

TEST(DemoMap, TheTownLiesInsideTheLocalChannelsFootprintWithNamedStreetsAHarbourAndAPark) {
    const auto map = demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map");
    // Channel 11 is the demo's local channel; at least three points are needed to enclose any
    // area.
    const auto footprint = footprintOf(11);
    ASSERT_GE(footprint.count(), 3u);
    EXPECT_FALSE(map.townName.empty());
    const std::set<std::string> classes = {"primary", "secondary", "tertiary", "residential"};
    std::set<std::string> names;
    std::vector<platform::Coordinate> everything;
    for (const auto& street : map.streets) {
        EXPECT_TRUE(classes.contains(street.streetClass)) << street.name << ": " << street.streetClass;
        // insert returns false for a name seen before, so a street split over two lines fails
        // here.
        EXPECT_TRUE(names.insert(street.name).second) << "one line per street: " << street.name;
        everything.insert(everything.end(), street.line.begin(), street.line.end());
    }
    EXPECT_GE(map.streets.size(), 4u);
    for (const auto* area : {&map.harbour, &map.park}) {
        EXPECT_FALSE(area->name.empty());
        // Four points are the fewest for a closed outline, since the first point is repeated at
        // the end.
        ASSERT_GE(area->outline.size(), 4u);
        EXPECT_EQ(area->outline.front(), area->outline.back()) << area->name << " is closed";
        everything.insert(everything.end(), area->outline.begin(), area->outline.end());
    }
    for (const auto& point : map.drive.points) everything.push_back(point.coordinate);
    // Streets, both outlines and every drive point all have to fall inside the local channel's
    // footprint.
    for (const auto& point : everything) {
        EXPECT_TRUE(platform::containsCoordinate(footprint, point)) << point.latitude << " " << point.longitude;
    }
}

TEST(DemoMap, TheDriveLoopsAlongTheStreetsForAFewMinutesAtTownSpeeds) {
    const auto map = demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map");
    const auto drive = map.driveAtItsTimes();
    // The timed drive has to last between two and ten minutes, measured in seconds.
    EXPECT_GE(drive.duration(), 120);
    EXPECT_LE(drive.duration(), 600);
    ASSERT_GE(map.drive.points.size(), 2u);
    EXPECT_EQ(map.drive.points.front().coordinate, map.drive.points.back().coordinate) << "a loop";
    for (const auto& point : map.drive.points) {
        // For each drive point the nearest distance to any street segment is collected, and it
        // must come within 5 m.
        double nearest = INFINITY;
        for (const auto& street : map.streets) {
            for (std::size_t i = 0; i + 1 < street.line.size(); ++i) {
                nearest = std::min(nearest, distanceToSegment(point.coordinate, street.line[i], street.line[i + 1]));
            }
        }
        EXPECT_LT(nearest, 5) << point.coordinate.latitude << " " << point.coordinate.longitude;
    }
    const auto stamp = std::chrono::system_clock::time_point{};
    // Samples the drive once a second; 50/3.6 turns 50 km/h into about 13.9 m/s, and 1e-9 absorbs
    // rounding.
    for (double t = 0; t < drive.duration(); t += 1) {
        const auto fix = drive.at(t, true, stamp);
        EXPECT_LE(fix.speed, 50 / 3.6 + 1e-9) << t;
        EXPECT_GE(fix.course, 0) << t;
    }
}

TEST(DemoMap, AFolderWithoutTheTownOrAGoodDriveIsNamed) {
    testing_support::TempFolder folder;
    // An empty folder has neither town nor drive and must be rejected.
    EXPECT_THROW(demo::DemoMap::read(folder.path()), std::runtime_error);
    std::ifstream town(std::string(VEMORA_DEMO_FOLDER) + "/map/town.geojson");
    std::stringstream text;
    text << town.rdbuf();
    folder.write("town.geojson", text.str());
    // Copies the real town but supplies a drive of one point with no time, so any error can only
    // come from the drive, and its message must name drive.gpx.
    folder.write("drive.gpx", R"(<gpx><trk><trkseg><trkpt lat="59.9" lon="10.7"/></trkseg></trk></gpx>)");
    try {
        demo::DemoMap::read(folder.path());
        FAIL() << "a drive without times";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("drive.gpx"), std::string::npos) << error.what();
    }
}
