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
