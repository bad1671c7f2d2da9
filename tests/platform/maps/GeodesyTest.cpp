// Distances, path lengths and areas on the app's sphere.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/maps/Geodesy.h"

using platform::Coordinate;
using platform::MutablePath;
using platform::Path;

TEST(GeodesyTest, DistancesAndLengths) {
    EXPECT_NEAR(platform::distanceBetween({59, 10}, {60, 10}), 111'195.08, 0.01);
    EXPECT_NEAR(platform::distanceBetween({0, 179.5}, {0, -179.5}), 111'195.08, 0.01) << "across the date line";
    EXPECT_EQ(platform::distanceBetween({59.9, 10.7}, {59.9, 10.7}), 0);
    EXPECT_NEAR((platform::Location{{0, 0}}.distance(platform::Location{{0, 90}})), 6'371'009 * M_PI / 2, 0.01);

    EXPECT_EQ(platform::pathLength(Path{}), 0);
    EXPECT_EQ(platform::pathLength(Path{{{59, 10}}}), 0);
    // No closing segment: a triangle's length is two of its sides.
    EXPECT_NEAR(platform::pathLength(Path{{{59, 10}, {60, 10}, {59, 10}}}), 2 * 111'195.08, 0.02);
}

TEST(GeodesyTest, BearingsAreClockwiseFromTrueNorth) {
    struct Case {
        const char* name;
        Coordinate from;
        Coordinate to;
        double bearing;
    };
    for (const auto& c : {
             Case{"north", {59.9, 10.7}, {59.91, 10.7}, 0},
             Case{"east, on a parallel", {59.9, 10.7}, {59.9, 10.71}, 89.9957},
             Case{"south", {59.9, 10.7}, {59.89, 10.7}, 180},
             Case{"west", {59.9, 10.7}, {59.9, 10.69}, 270.0043},
             Case{"across the date line, eastwards", {0, 179.5}, {0, -179.5}, 90},
             Case{"the same place", {59.9, 10.7}, {59.9, 10.7}, 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(platform::bearingBetween(c.from, c.to), c.bearing, 1e-4);
    }
}

TEST(GeodesyTest, AnAreaIsBoundedByGreatCircleArcs) {
    const Path footprint{{{59, 5}, {59, 15}, {60, 15}, {60, 5}}};
    struct Case {
        Coordinate point;
        bool inside;
    } cases[] = {
        {{59.5, 10}, true},
        {{60.05, 10}, true},    // the northern edge bows north in the middle
        {{60.05, 5.1}, false},  // but not near its ends
        {{58.95, 10}, false},   // the southern edge bows north too
        {{59.02, 10}, false},
        {{59.5, 4.9}, false},
        {{59.5, 15.1}, false},
        {{-59.5, 10}, false},
        {{59.5, -170}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::containsCoordinate(footprint, c.point), c.inside)
            << c.point.latitude << " " << c.point.longitude;
    }

    // An area across the date line; too few points contain nothing.
    EXPECT_TRUE(platform::containsCoordinate(Path{{{-1, 179}, {-1, -179}, {1, -179}, {1, 179}}}, {0, 180}));
    EXPECT_FALSE(platform::containsCoordinate(Path{{{-1, 179}, {1, -179}}}, {0, 180}));

    MutablePath grown;
    for (Coordinate c : footprint.coordinates()) grown.addCoordinate(c);
    EXPECT_TRUE(platform::containsCoordinate(grown, {59.5, 10}));
    grown.removeAllCoordinates();
    EXPECT_EQ(grown.count(), 0u);
}

TEST(GeodesyTest, CoordinatesTheAppCanUse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(platform::isValidCoordinate({59.9, 10.7}));
    EXPECT_TRUE(platform::isValidCoordinate({-90, 180}));
    for (Coordinate c : {Coordinate{nan, 10}, Coordinate{59, inf}, Coordinate{90.5, 0}, Coordinate{0, -180.01}}) {
        EXPECT_FALSE(platform::isValidCoordinate(c)) << c.latitude << " " << c.longitude;
    }
}

TEST(GeodesyTest, TheDistanceToAPathIsToItsGreatCircleSegments) {
    using platform::distanceToPath;
    using platform::isLocationOnPath;
    // Along a meridian: a degree of longitude at 60°N is about 55.6 km, so a point 49 m or 51 m east of the line.
    const double metresPerDegreeEast = 111'195.08 * std::cos(60.0 * M_PI / 180.0);
    const Path meridian{{{59.9, 10}, {60.1, 10}}};
    EXPECT_TRUE(isLocationOnPath({60, 10 + 49 / metresPerDegreeEast}, meridian, 50));
    EXPECT_FALSE(isLocationOnPath({60, 10 + 51 / metresPerDegreeEast}, meridian, 50));
    EXPECT_NEAR(distanceToPath(meridian, {60, 10 + 49 / metresPerDegreeEast}), 49, 0.01);

    // The great circle from 60°N 5°E to 60°N 11°E bows north of the parallel: 60°N 8°E is about 3.8 km off it.
    const Path parallel{{{60, 5}, {60, 11}}};
    EXPECT_NEAR(distanceToPath(parallel, {60, 8}), 3'800, 100);
    EXPECT_FALSE(isLocationOnPath({60, 8}, parallel, 50));

    // Beyond an end the end itself is nearest; a path of several segments takes the nearest one.
    EXPECT_NEAR(distanceToPath(meridian, {60.2, 10}), 11'119.5, 1);
    const Path bend{{{59.9, 10}, {60, 10}, {60, 10.2}}};
    // (The arc bows about 4 m north of the parallel over a fifth of a degree.)
    EXPECT_NEAR(distanceToPath(bend, {60.0005, 10.1}), 0.0005 * 111'195.08 - 4.2, 0.5);
    // Degenerate paths.
    EXPECT_EQ(distanceToPath(Path{}, {60, 10}), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(isLocationOnPath({60, 10}, Path{}, 1e9));
    EXPECT_NEAR(distanceToPath(Path{{{60, 10}}}, {60.001, 10}), 111.2, 0.1);
    EXPECT_NEAR(distanceToPath(Path{{{60, 10}, {60, 10}}}, {60.001, 10}), 111.2, 0.1);
}
