#pragma once
// A map for screen tests: it records every call a screen makes of it, in order, keeps the camera, padding,
// markers and lines it was given, and tells its delegate what the test asks it to, on the main queue as the
// real map does. Its projection is the real one for its camera, size and padding.

#include <memory>
#include <string>
#include <vector>

#include "platform/maps/MapSurface.h"
#include "platform/ui/View.h"

namespace testing_support {

class FakeMapView : public platform::MapSurface, public std::enable_shared_from_this<FakeMapView> {
public:
    explicit FakeMapView(platform::Rect frame = {0, 0, 390, 844});

    // ----- What the screen calls
    std::shared_ptr<platform::View> mapSurfaceView() override { return view_; }
    const platform::CameraPosition& camera() const override { return camera_; }
    void animate(const platform::CameraPosition& camera) override;
    void animateToBearing(double bearing) override;
    void animateToViewingAngle(double angle) override;
    void fitBounds(const platform::CoordinateBounds& bounds, double margin) override;
    void setPadding(const platform::EdgeInsets& padding) override;
    platform::VisibleRegion visibleRegion() const override;
    void setDelegate(std::weak_ptr<platform::MapViewDelegate> delegate) override { delegate_ = std::move(delegate); }
    platform::MapSettings& settings() override { return settings_; }
    void addMarker(const std::shared_ptr<platform::Marker>& marker) override;
    void removeMarker(const platform::Marker& marker) override;
    void addPolyline(const std::shared_ptr<platform::Polyline>& polyline) override;
    void removePolyline(const platform::Polyline& polyline) override;

    // ----- What the test reads
    // Each call in order: "animate", "bearing 30", "viewing angle 60", "fit bounds", "padding 590.8 0 0 0",
    // "add marker TITLE", "remove marker TITLE", "add polyline", "remove polyline".
    std::vector<std::string> calls;
    const std::vector<std::shared_ptr<platform::Marker>>& markers() const { return markers_; }
    const std::vector<std::shared_ptr<platform::Polyline>>& polylines() const { return polylines_; }
    // Whether the marker (or line) is on this map.
    bool shows(const platform::Marker& marker) const;
    bool shows(const platform::Polyline& polyline) const;
    const platform::EdgeInsets& padding() const { return padding_; }
    // Whether the last setPadding call came inside an animation block.
    bool lastPaddingAnimated = false;

    // ----- What the test makes the map tell its delegate (on the main queue)
    void simulateGestureMove(const platform::CameraPosition& camera);
    void simulateTilesRendered();
    void simulateIdle();
    bool simulateTap(const std::shared_ptr<platform::Marker>& marker);

private:
    void moved(bool gesture);

    std::shared_ptr<platform::View> view_;
    platform::CameraPosition camera_;
    platform::EdgeInsets padding_;
    platform::MapSettings settings_;
    std::weak_ptr<platform::MapViewDelegate> delegate_;
    std::vector<std::shared_ptr<platform::Marker>> markers_;
    std::vector<std::shared_ptr<platform::Polyline>> polylines_;
    bool changePending_ = false;
};

}  // namespace testing_support
