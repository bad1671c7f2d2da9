#pragma once
// The map view: the earth from map tiles under a camera that may turn and tilt, with markers and lines over it.
//
// A camera move sets the model at once (camera() reads the new one); the drawing follows over 0.3 s. The
// delegate hears on the main queue, never inside the call that moved the camera: that the map will move (by a
// gesture or not), that the camera changed (at most once per turn of the main queue, and not for a move to the
// camera it already had), that the visible tiles are drawn (also without a tile source), that a marker was
// tapped, and that the map came to rest.
//
// The ground (tiles, their names, lines, the haze at the horizon) is one picture, resampled from the tiles through
// the camera's projection: the far ground comes from lower zoom levels (see MapGround.h). Names from the tile
// store's label tiles show wherever they are large enough to read: everywhere on a flat map, and on a tilted one
// from the foot of the view out to where the tilt would squeeze them smaller (never at the horizon). Every marker is a subview named
// "marker " and its title, flat ones laid on the ground, upright ones standing at their point; z-index orders them
// all, over the lines. A marker beyond the ground drawn is hidden. The ground is drawn again only when something
// it shows changed, into the picture drawn last once nobody holds that; marker views are placed again only when
// the camera or a marker changed.
//
// A drag pans the map, the wheel zooms about the pointer and the wheel with Shift turns it. Tilting by gesture
// is not offered.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/maps/MapCamera.h"
#include "platform/maps/MapSurface.h"
#include "platform/ui/View.h"

namespace platform {

class Image;
class MapView;
class TileStore;
struct Marker;
class Path;
class Polyline;
struct CoordinateBounds;

class MapView : public View, public MapSurface {
public:
    // Tiles from `tiles` (the shared store when none is given; no tiles at all when there is none).
    explicit MapView(Rect frame = {}, std::shared_ptr<TileStore> tiles = nullptr);
    ~MapView() override;

    // ----- Camera

    std::shared_ptr<View> mapSurfaceView() override { return shared_from_this(); }
    const CameraPosition& camera() const override { return camera_; }
    // Moves at once (the drawing follows over 0.3 s).
    void setCamera(const CameraPosition& camera);
    void animate(const CameraPosition& camera) override { setCamera(camera); }
    void animateToBearing(double bearing) override;
    void animateToViewingAngle(double angle) override;
    // The camera showing both corners `margin` points inside the padded view, flat and north up.
    CameraPosition cameraForBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin) const;
    void fitBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin);
    void fitBounds(const CoordinateBounds& bounds, double margin) override;
    // The camera as drawn at `now` (part way through a move).
    CameraPosition presentationCamera(double now) const;

    // Insets of the area the target centres in; animatable inside View::animate.
    const EdgeInsets& padding() const { return padding_; }
    void setPadding(const EdgeInsets& padding) override;
    EdgeInsets presentationPadding(double now) const;

    // ----- Projection (the model camera)

    MapProjection projection() const;
    std::optional<Point> pointForCoordinate(const Coordinate& coordinate) const;
    std::optional<Coordinate> coordinateForPoint(Point point) const;
    VisibleRegion visibleRegion() const override;

    // ----- Delegate and settings

    std::weak_ptr<MapViewDelegate> delegate;
    void setDelegate(std::weak_ptr<MapViewDelegate> d) override { delegate = std::move(d); }
    // The traffic layer is a flag only; tilting by gesture is not offered.
    MapSettings& settings() override { return settings_; }
    Color groundColor = Color::fromRGBA(0.93, 0.92, 0.89, 1);

    // ----- Markers and lines (Marker::setMap and the polylines call these)

    void addMarker(const std::shared_ptr<Marker>& marker) override;
    void removeMarker(const Marker& marker) override;
    const std::vector<std::shared_ptr<Marker>>& markers() const { return markers_; }
    // Tells the map a marker it shows changed (position, icon, rotation...).
    void markerDidChange(const Marker& marker);
    // Lines, over the tiles and under every marker: by z-index, equal ones in the order put on.
    void addPolyline(const std::shared_ptr<Polyline>& polyline) override;
    void removePolyline(const Polyline& polyline) override;
    const std::vector<std::shared_ptr<Polyline>>& polylines() const { return polylines_; }
    // The view standing for a marker, or nullptr.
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
    struct LineEntry;
    bool markersLookChanged() const;
    bool linesLookChanged() const;
    void takeMarkerLooks();
    void takeLineLooks();
    void moveTo(CameraPosition camera, bool gesture);
    void cameraChanged();
    void scheduleIdle();
    void requestTiles();
    void checkTilesDone();
    bool tilesShownAreLoaded() const;
    void placeMarkerViews(const MapProjection& projection, const EdgeInsets& padding);
    std::shared_ptr<View> makeMarkerView(const Marker& marker) const;

    MapSettings settings_;
    std::shared_ptr<TileStore> tiles_;
    std::shared_ptr<void> tileListener_;
    // The tile store's label tiles, when it has them.
    std::shared_ptr<TileStore> labels_;
    std::shared_ptr<void> labelListener_;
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

    // The tile source's attribution at the foot, over every marker; none without one.
    std::shared_ptr<View> attribution_;
    std::vector<std::shared_ptr<Marker>> markers_;
    std::map<const Marker*, std::shared_ptr<View>> markerViews_;
    std::vector<std::shared_ptr<Polyline>> polylines_;
    // The lines as drawn, their world points worked out when they came.
    std::vector<LineEntry> lines_;

    // Gesture state.
    bool dragging_ = false;
    bool dragMoved_ = false;
    Point dragStart_;

    std::unique_ptr<Frame> frame_;
    int groundDraws_ = 0;
};

}  // namespace platform
