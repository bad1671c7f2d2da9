// A move of the camera alone places again only the marker views in sight or in sight before; what shows must be
// what placing every view afresh for that camera shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/location/Location.h"
#include "platform/maps/MapCamera.h"
#include "platform/maps/MapView.h"
#include "platform/maps/Marker.h"
#include "support/Simulation.h"

using platform::CameraPosition;
using platform::Coordinate;
using platform::MapView;
using platform::Marker;
using platform::Rect;
using testing_support::Simulation;

namespace {

const Coordinate kTown{59.9127, 10.7461};

CameraPosition cameraAt(Coordinate target, double zoom, double bearing, double tilt) {
    CameraPosition c;
    c.target = target;
    c.zoom = static_cast<float>(zoom);
    c.bearing = bearing;
    c.viewingAngle = tilt;
    return c;
}

// Markers around the town and beyond it, upright and flat, one far off, and one half transparent beyond the ground
// the first camera shows.
std::vector<std::shared_ptr<Marker>> townMarkers() {
    std::vector<std::shared_ptr<Marker>> markers;
    for (int i = 0; i < 24; ++i) {
        auto m = std::make_shared<Marker>();
        m->title = "place " + std::to_string(i);
        m->position = {kTown.latitude - 0.004 + (i / 6) * 0.0025, kTown.longitude - 0.006 + (i % 6) * 0.0025};
        m->flat = i % 3 == 0;
        m->rotation = i * 15;
        m->zIndex = i % 4;
        markers.push_back(m);
    }
    auto translucent = std::make_shared<Marker>();
    translucent->title = "translucent";
    translucent->position = {kTown.latitude + 0.3, kTown.longitude + 0.1};
    translucent->opacity = 0.5;
    markers.push_back(translucent);
    auto far = std::make_shared<Marker>();
    far->title = "far";
    far->position = {kTown.latitude + 0.4, kTown.longitude};
    markers.push_back(far);
    return markers;
}

// The same markers, for another map.
std::vector<std::shared_ptr<Marker>> copies(const std::vector<std::shared_ptr<Marker>>& markers) {
    std::vector<std::shared_ptr<Marker>> result;
    for (const auto& m : markers) {
        auto copy = std::make_shared<Marker>();
        copy->title = m->title;
        copy->position = m->position;
        copy->flat = m->flat;
        copy->rotation = m->rotation;
        copy->zIndex = m->zIndex;
        copy->opacity = m->opacity;
        result.push_back(copy);
    }
    return result;
}

TEST(MarkerPlacing, ACameraMoveAlonePlacesTheViewsAsPlacingThemAfreshDoes) {
    Simulation sim;
    // Tilted as car mode holds it, then along the road, turned, zoomed out, flat, and back.
    const std::vector<CameraPosition> cameras = {
        cameraAt(kTown, 17, 30, 60),
        cameraAt({kTown.latitude + 0.002, kTown.longitude + 0.001}, 17, 30, 60),
        cameraAt({kTown.latitude + 0.002, kTown.longitude + 0.001}, 17.5, 200, 60),
        cameraAt({kTown.latitude - 0.003, kTown.longitude - 0.004}, 18, 90, 45),
        cameraAt(kTown, 15, 0, 0),
        cameraAt({kTown.latitude + 0.006, kTown.longitude}, 16, 10, 0),
        cameraAt(kTown, 17, 30, 60),
    };
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 600});
    const auto markers = townMarkers();
    map->setCamera(cameras.front());
    for (const auto& m : markers) m->setMap(map);

    int shownSeen = 0, changesSeen = 0, translucentSeen = 0;
    std::vector<bool> shownBefore(markers.size(), false);
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        SCOPED_TRACE("camera " + std::to_string(k));
        map->setCamera(cameras[k]);
        sim.advance(1);
        map->frameImage(sim.clock().monotonicNow(), 2);

        auto fresh = std::make_shared<MapView>(Rect{0, 0, 390, 600});
        fresh->setCamera(cameras[k]);
        const auto freshMarkers = copies(markers);
        for (const auto& m : freshMarkers) m->setMap(fresh);
        sim.advance(1);
        fresh->frameImage(sim.clock().monotonicNow(), 2);

        for (std::size_t i = 0; i < markers.size(); ++i) {
            SCOPED_TRACE(markers[i]->title);
            const auto moved = map->viewForMarker(*markers[i]);
            const auto placed = fresh->viewForMarker(*freshMarkers[i]);
            ASSERT_TRUE(moved && placed);
            ASSERT_EQ(moved->isHidden(), placed->isHidden());
            if (!placed->isHidden()) {
                EXPECT_EQ(moved->frame(), placed->frame());
                EXPECT_EQ(moved->alpha(), placed->alpha());
                ++shownSeen;
            }
            if (k > 0 && shownBefore[i] == moved->isHidden()) ++changesSeen;
            if (markers[i]->title == "translucent") {
                if (k == 0) {
                    EXPECT_TRUE(moved->isHidden());
                }
                if (!moved->isHidden()) ++translucentSeen;
            }
            shownBefore[i] = !moved->isHidden();
        }
    }
    // The moves showed markers and took some out of sight and others into it.
    EXPECT_GT(shownSeen, 20);
    EXPECT_GT(changesSeen, 10);
    EXPECT_GT(translucentSeen, 0);
    EXPECT_TRUE(map->viewForMarker(*markers[markers.size() - 2])->isHidden()) << "the far marker";
}

// A marker's own view, put on, swapped or taken away while the marker is on the map, is what the map shows for it,
// and the view it showed before leaves the map.
TEST(MarkerPlacing, AMarkersOwnViewSwappedOrTakenAwayIsWhatTheMapShows) {
    Simulation sim;
    auto map = std::make_shared<MapView>(Rect{0, 0, 390, 600});
    map->setCamera(cameraAt(kTown, 17, 0, 0));
    auto marker = std::make_shared<Marker>();
    marker->title = "sponsor";
    marker->position = kTown;
    marker->setMap(map);
    auto first = std::make_shared<platform::View>(Rect{0, 0, 40, 30});
    auto second = std::make_shared<platform::View>(Rect{0, 0, 50, 20});
    const std::vector<std::pair<std::string, std::shared_ptr<platform::View>>> steps = {
        {"its own view put on", first}, {"swapped for another", second}, {"taken away", nullptr}, {"put on again", first}};
    std::shared_ptr<platform::View> before;
    for (const auto& [name, own] : steps) {
        SCOPED_TRACE(name);
        marker->iconView = own;
        sim.advance(1);
        map->frameImage(sim.clock().monotonicNow(), 2);
        const auto shown = map->viewForMarker(*marker);
        ASSERT_TRUE(shown);
        if (own) {
            EXPECT_EQ(shown, own);
        } else {
            EXPECT_NE(shown, first);
            EXPECT_NE(shown, second);
        }
        EXPECT_EQ(shown->superview(), map);
        EXPECT_FALSE(shown->isHidden());
        if (before && before != shown) {
            EXPECT_NE(before->superview(), map);
        }
        before = shown;
    }
}

}  // namespace
