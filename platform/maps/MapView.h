#pragma once
// The map view: the earth from map tiles under a camera that may turn and tilt, with markers and lines over it.
//
// A camera move sets the model at once (camera() reads the new one); the drawing follows over 0.3 s. The
// delegate hears on the main queue, never inside the call that moved the camera: that the map will move (by a
// gesture or not), that the camera changed (at most once per turn of the main queue, and not for a move to the
// camera it already had), that the visible tiles are drawn (also without a tile source), that a marker was
// tapped, and that the map came to rest.
//
// The ground (background, tiles, lines, flat markers) is drawn flat and put on the screen through one projective
// transform per band of ground resolution: the far ground comes from lower zoom levels, so a tilted frame stays
// bounded in memory. Upright markers are subviews at their projected points, named "marker " and their title.
// The picture is drawn again only when something it shows changed.
//
// A drag pans the map, the wheel zooms about the pointer and the wheel with Shift turns it. Tilting by gesture
// is not offered.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/maps/MapCamera.h"
#include "platform/ui/View.h"

namespace platform {

class Image;
class MapView;
class TileStore;
struct Marker;
class Path;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void mapViewWillMove(MapView& /*map*/, bool /*gesture*/) {}
    virtual void mapViewDidChangeCameraPosition(MapView& /*map*/, const CameraPosition& /*position*/) {}
    virtual void mapViewDidFinishTileRendering(MapView& /*map*/) {}
    // Whether the tap is handled; the map itself does nothing with a tapped marker.
    virtual bool mapViewDidTapMarker(MapView& /*map*/, const std::shared_ptr<Marker>& /*marker*/) { return false; }
    virtual void mapViewIdleAtCameraPosition(MapView& /*map*/, const CameraPosition& /*position*/) {}
};

// A line the map draws (what a polyline puts on the map).
struct MapLine {
    std::shared_ptr<const Path> path;
    Color strokeColor = Color::fromRGBA(0, 0, 1, 1);
    double strokeWidth = 1;
    // Along great-circle arcs between the points, not straight in mercator.
    bool geodesic = false;
};

class MapView : public View {
public:
    // Tiles from `tiles` (the shared store when none is given; no tiles at all when there is none).
    explicit MapView(Rect frame = {}, std::shared_ptr<TileStore> tiles = nullptr);
    ~MapView() override;

    // ----- Camera

    const CameraPosition& camera() const { return camera_; }
    // Moves at once (the drawing follows over 0.3 s).
    void setCamera(const CameraPosition& camera);
    void animate(const CameraPosition& camera) { setCamera(camera); }
    void animateToBearing(double bearing);
    void animateToViewingAngle(double angle);
    void animateToZoom(float zoom);
    void animateToLocation(const Coordinate& target);
    // The camera showing both corners `margin` points inside the padded view, flat and north up.
    CameraPosition cameraForBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin) const;
    void fitBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin);
    // The camera as drawn at `now` (part way through a move).
    CameraPosition presentationCamera(double now) const;

    // Insets of the area the target centres in; animatable inside View::animate.
    const EdgeInsets& padding() const { return padding_; }
    void setPadding(const EdgeInsets& padding);
    EdgeInsets presentationPadding(double now) const;

    // ----- Projection (the model camera)

    MapProjection projection() const;
    std::optional<Point> pointForCoordinate(const Coordinate& coordinate) const;
    std::optional<Coordinate> coordinateForPoint(Point point) const;
    VisibleRegion visibleRegion() const;

    // ----- Delegate and settings

    std::weak_ptr<MapViewDelegate> delegate;
    bool trafficEnabled = false;
    bool rotateGestures = true;
    bool scrollGestures = true;
    bool zoomGestures = true;
    bool tiltGestures = false;
    Color groundColor = Color::fromRGBA(0.93, 0.92, 0.89, 1);

    // ----- Markers and lines (Marker::setMap and the polylines call these)

    void addMarker(const std::shared_ptr<Marker>& marker);
    void removeMarker(const Marker& marker);
    const std::vector<std::shared_ptr<Marker>>& markers() const { return markers_; }
    // Tells the map a marker it shows changed (position, icon, rotation...).
    void markerDidChange(const Marker& marker);
    // Lines by their owner; a second add of the same owner replaces the line.
    void addLine(const void* owner, MapLine line);
    void removeLine(const void* owner);
    std::size_t lineCount() const { return lines_.size(); }
    // The view standing for an upright marker, or nullptr.
    std::shared_ptr<View> viewForMarker(const Marker& marker) const;

    // ----- Input

    // A wheel or trackpad turned over `location` (own coordinates): zooms about it, or turns with `rotate`.
    bool scrollWheel(Point location, Point delta, bool rotate);

    // ----- Drawing (the painter)

    // The ground as shown at `now` at `scale` pixels per point, the size of the view; drawn again only when
    // something it shows changed. Places the upright markers for the same moment.
    std::shared_ptr<const Image> frameImage(double now, double scale);
    // The number of times the ground was drawn.
    int groundDrawCount() const { return groundDraws_; }
    bool wantsContinuousDisplay() const override;
    std::shared_ptr<const Image> contentImage(double now, double scale) override { return frameImage(now, scale); }
    bool wheelTurned(Point location, Point delta, bool rotate) override;

    void layoutSubviews() override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

    // The seconds a move takes on screen.
    static constexpr double kMoveDuration = 0.3;

protected:
    void boundsDidChange(const Rect& oldBounds) override;

private:
    struct Frame;
    void moveTo(CameraPosition camera, bool gesture);
    void cameraChanged();
    void scheduleIdle();
    void requestTiles();
    void checkTilesDone();
    bool tilesShownAreLoaded() const;
    void placeMarkerViews(const MapProjection& projection);
    std::shared_ptr<View> makeMarkerView(const Marker& marker) const;

    std::shared_ptr<TileStore> tiles_;
    std::shared_ptr<void> tileListener_;
    CameraPosition camera_;
    // The move being drawn.
    CameraPosition from_;
    double moveStart_ = -1;
    EdgeInsets padding_;
    struct PaddingMove {
        EdgeInsets from, to;
        double start = 0, duration = 0;
        AnimationCurve curve = AnimationCurve::EaseInOut;
    };
    std::optional<PaddingMove> paddingMove_;

    bool changePending_ = false;
    int idleGeneration_ = 0;
    bool tilesDoneSent_ = false;
    bool tilesCheckPending_ = false;

    std::vector<std::shared_ptr<Marker>> markers_;
    std::map<const Marker*, std::shared_ptr<View>> markerViews_;
    std::vector<std::pair<const void*, MapLine>> lines_;

    // Gesture state.
    bool dragging_ = false;
    bool dragMoved_ = false;
    Point dragStart_;

    std::unique_ptr<Frame> frame_;
    bool contentChanged_ = true;
    int groundDraws_ = 0;
};

}  // namespace platform
