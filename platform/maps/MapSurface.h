#pragma once
// What a screen asks of a map: its view, the camera and its moves, the padding, the projection of what it shows,
// the delegate and settings, and the markers and lines on it. MapView is the map the program shows; tests put a
// recording map behind the same interface (tests/support/FakeMapView.h).

#include <memory>

#include "platform/maps/CoordinateBounds.h"
#include "platform/maps/MapCamera.h"
#include "platform/ui/Geometry.h"

namespace platform {

class MapSurface;
class Polyline;
class View;
struct Marker;

// Told on the main queue, never inside the call that moved the camera.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // The camera is about to move, by a gesture or not.
    virtual void mapViewWillMove(MapSurface& /*map*/, bool /*gesture*/) {}
    // The camera changed: at most once per turn of the main queue, never for a move to the same camera.
    virtual void mapViewDidChangeCameraPosition(MapSurface& /*map*/, const CameraPosition& /*position*/) {}
    // The tiles the camera shows are drawn or known missing (at once without a tile source).
    virtual void mapViewDidFinishTileRendering(MapSurface& /*map*/) {}
    // Whether the tap is handled; the map itself does nothing with a tapped marker.
    virtual bool mapViewDidTapMarker(MapSurface& /*map*/, const std::shared_ptr<Marker>& /*marker*/) { return false; }
    // The camera came to rest.
    virtual void mapViewIdleAtCameraPosition(MapSurface& /*map*/, const CameraPosition& /*position*/) {}
};

// The settings of a map that gestures and layers read.
struct MapSettings {
    bool trafficEnabled = false;
    bool scrollGestures = true;
    bool zoomGestures = true;
    bool rotateGestures = true;
    bool tiltGestures = false;
    bool operator==(const MapSettings&) const = default;
};

class MapSurface {
public:
    virtual ~MapSurface() = default;

    // The view to put on screen.
    virtual std::shared_ptr<View> mapSurfaceView() = 0;

    // The camera as set (a move sets it at once; the drawing follows).
    virtual const CameraPosition& camera() const = 0;
    virtual void animate(const CameraPosition& camera) = 0;
    virtual void animateToBearing(double bearing) = 0;
    virtual void animateToViewingAngle(double angle) = 0;
    // Flat and north up, both corners `margin` points inside the padded view.
    virtual void fitBounds(const CoordinateBounds& bounds, double margin) = 0;

    // Animatable inside View::animate.
    virtual void setPadding(const EdgeInsets& padding) = 0;

    virtual VisibleRegion visibleRegion() const = 0;

    virtual void setDelegate(std::weak_ptr<MapViewDelegate> delegate) = 0;
    virtual MapSettings& settings() = 0;

    // What Marker::setMap and Polyline::setMap call.
    virtual void addMarker(const std::shared_ptr<Marker>& marker) = 0;
    virtual void removeMarker(const Marker& marker) = 0;
    virtual void addPolyline(const std::shared_ptr<Polyline>& polyline) = 0;
    virtual void removePolyline(const Polyline& polyline) = 0;
};

}  // namespace platform
