// The map's line and bounds models.

#include <gtest/gtest.h>

#include <memory>

#include "platform/maps/CoordinateBounds.h"
#include "platform/maps/Polyline.h"

using platform::Coordinate;
using platform::CoordinateBounds;

// Adding a coordinate after the line is made still leaves the line with one, so the line keeps its
// own copy of the path rather than the shared one.
TEST(MapModelsTest, ALineCopiesItsPathWhenMade) {
    auto path = std::make_shared<platform::MutablePath>();
    path->addCoordinate({59.9, 10.7});
    const platform::Polyline line(path);
    path->addCoordinate({60, 10.8});
    EXPECT_EQ(line.path()->count(), 1u);
    EXPECT_EQ(line.strokeWidth, 1.0);
    EXPECT_FALSE(line.geodesic);
    // Made from a null path, the line still answers with a path, an empty one.
    EXPECT_EQ(platform::Polyline(std::shared_ptr<const platform::Path>()).path()->count(), 0u);
}

TEST(MapModelsTest, BoundsContainWhatLiesBetweenTheirCorners) {
    const CoordinateBounds oslo{{59.95, 10.80}, {59.90, 10.70}};
    // The first corner lies north-east of the second; where its longitude is the smaller, as -170
    // against 170, the bounds run across the 180th meridian, holding 179 and -175 but not 0.
    struct Case {
        CoordinateBounds bounds;
        Coordinate point;
        bool inside;
    } cases[] = {
        {oslo, {59.92, 10.75}, true},
        {oslo, {59.95, 10.80}, true},  // on a corner
        {oslo, {59.96, 10.75}, false},
        {oslo, {59.92, 10.69}, false},
        {{{10, -170}, {-10, 170}}, {0, 179}, true},  // across the 180th meridian
        {{{10, -170}, {-10, 170}}, {0, -175}, true},
        {{{10, -170}, {-10, 170}}, {0, 0}, false},
    };
    for (const auto& c : cases) {
        // The point goes into the message so a failing case can be told apart.
        EXPECT_EQ(c.bounds.contains(c.point), c.inside) << c.point.latitude << "," << c.point.longitude;
    }
}
