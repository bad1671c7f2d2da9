// The demo's markers feed, read by the app's KML reader: what car mode gets of it (the places with a point, two of
// them sponsors), the style map, the line and the area, and places that lie on the demo drive, so that the drive
// passes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DemoMap.h"
#include "MarkersFeed.h"
#include "SourcePaths.h"
#include "location/KMLDocument.h"
#include "location/KMLOverlays.h"
#include "platform/maps/Overlay.h"

namespace {

using vemora::KMLDocument;

std::shared_ptr<KMLDocument> demoFeed() {
    return KMLDocument::make(*platform::URL::make("http://127.0.0.1:8080/services/AppMetaContent.ashx?m=mapmarkers"),
                             demo::markersFeed("http://127.0.0.1:8080"), true);
}

// Metres from `point` to the nearest segment of `line`, on a local flat projection (good for a town).
double metresFromLine(const platform::Coordinate& point, const std::vector<platform::Coordinate>& line) {
    constexpr double kMetresPerDegree = 111'320.0;
    const double east = std::cos(point.latitude * M_PI / 180.0) * kMetresPerDegree;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < line.size(); ++i) {
        const double ax = (line[i - 1].longitude - point.longitude) * east;
        const double ay = (line[i - 1].latitude - point.latitude) * kMetresPerDegree;
        const double bx = (line[i].longitude - point.longitude) * east;
        const double by = (line[i].latitude - point.latitude) * kMetresPerDegree;
        const double dx = bx - ax, dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(ax + t * dx, ay + t * dy));
    }
    return nearest;
}

}  // namespace

TEST(DemoMarkersFeed, CarModeGetsSixPlacesTwoOfThemSponsorsWithTheirTextsAndIconsOnTheDemoServer) {
    const auto document = demoFeed();
    ASSERT_TRUE(document);
    ASSERT_EQ(document->placemarks.size(), 8u);
    std::vector<std::string> points;
    for (const auto& placemark : document->placemarks) {
        EXPECT_FALSE(placemark->description.empty()) << placemark->name;
        if (!placemark->point) continue;
        points.emplace_back(placemark->name);
        const auto& style = document->styles.at(placemark->styleUrl);
        ASSERT_TRUE(style->iconStyle && style->iconStyle->icon && style->iconStyle->icon->href) << placemark->name;
        EXPECT_TRUE(style->iconStyle->icon->href->starts_with("http://127.0.0.1:8080/images/markers/"));
        EXPECT_EQ(style->iconStyle->heading != 0.0, placemark->styleUrl.starts_with("sponsor-")) << placemark->name;
    }
    EXPECT_EQ(points, (std::vector<std::string>{"Vemora Vemoravik", "Kaffebrenneriet", "Konsert i Fjordparken",
                                                "Veiarbeid i Fjordveien", "Bakeriet på hjørnet", "Vemora Bergen"}));
    EXPECT_EQ(std::ranges::count_if(document->styles,
                                    [](const auto& entry) {
                                        return entry.second->iconStyle && entry.second->iconStyle->heading == 90.0;
                                    }),
              2);
    EXPECT_EQ(document->annotations.size(), 6u);
}

TEST(DemoMarkersFeed, TheLineTakesItsStyleMapsNormalStyleAndTheAreaItsOwn) {
    const auto document = demoFeed();
    ASSERT_TRUE(document);
    const auto map = std::dynamic_pointer_cast<vemora::KMLStyleMap>(document->styles.at("trail-map"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pairs.size(), 2u);
    EXPECT_TRUE(map->pairsRef.contains("normal"));
    EXPECT_TRUE(map->pairsRef.contains("highlight"));

    ASSERT_EQ(document->overlays.size(), 2u);
    // Per placemark in document order: the line's placemark comes before the area's.
    const auto line = document->overlays[0]->renderer();
    EXPECT_EQ(line->lineWidth, std::optional<double>(2.0));
    const auto area = document->overlays[1]->renderer();
    EXPECT_EQ(area->lineWidth, std::optional<double>(1.0));
    EXPECT_TRUE(area->fillColor);
}

TEST(DemoMarkersFeed, ThePlacesInTheTownLieOnTheDriveAndBergenFarOff) {
    const auto town = demo::DemoMap::read(std::string(VEMORA_DEMO_FOLDER) + "/map");
    std::vector<platform::Coordinate> drive;
    for (const auto& point : town.drive.points) drive.push_back(point.coordinate);
    ASSERT_GE(drive.size(), 2u);

    const auto document = demoFeed();
    ASSERT_TRUE(document);
    for (const auto& placemark : document->placemarks) {
        if (!placemark->point) continue;
        const double metres = metresFromLine(placemark->point->coordinates, drive);
        if (placemark->name == "Vemora Bergen") {
            EXPECT_GT(metres, 100'000.0);
        } else {
            EXPECT_LT(metres, 50.0) << placemark->name;
        }
    }
}
