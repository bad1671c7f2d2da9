#pragma once
// The map's camera and the projection between the screen and the earth.
//
// The earth is laid out in web mercator: at zoom z the world is 256 × 2^z points square, x growing east from
// the antimeridian and y growing south from 85.0511° north. The camera looks at `target`, which shows at the
// middle of the view's bounds inset by the padding; `bearing` is the compass direction that points up the
// screen; `viewingAngle` tilts the camera away from straight down about the target. A tilted view is a pinhole
// camera with a fixed vertical field of view whose distance from the target makes one ground point one screen
// point at the target; at angle 0 the projection is plain mercator.

#include <optional>

#include "platform/location/Location.h"
#include "platform/maps/CoordinateBounds.h"
#include "platform/ui/Geometry.h"

namespace platform {

struct CameraPosition {
    Coordinate target;
    // In 256-point tiles: 0 shows the world in one tile.
    float zoom = 2;
    // Degrees clockwise from north, in [0, 360).
    double bearing = 0;
    // Degrees from straight down, 0 to 60.
    double viewingAngle = 0;

    bool operator==(const CameraPosition&) const = default;
};

// The four corners of what the view shows, on the ground.
struct VisibleRegion {
    Coordinate nearLeft;
    Coordinate nearRight;
    Coordinate farLeft;
    Coordinate farRight;
};

// The smallest bounds holding the region's four corners (across the 180th meridian when that is smaller).
CoordinateBounds boundsOfRegion(const VisibleRegion& region);

// Limits of the camera and of mercator.
inline constexpr double kMaximumMercatorLatitude = 85.0511;
inline constexpr double kMaximumViewingAngle = 60.0;
inline constexpr float kMinimumZoom = 0;
inline constexpr float kMaximumZoom = 22;
// The vertical field of view of the tilted camera, in degrees.
inline constexpr double kFieldOfViewDegrees = 36.8699;
// The farthest ground drawn, as ground points per screen point: beyond it, as above the horizon, a tilted view
// shows haze.
inline constexpr double kMaximumGroundScale = 64.0;

// A camera brought into its limits: latitude within ±85.0511°, longitude wrapped into [-180, 180), zoom
// within 0..22, bearing wrapped into [0, 360), viewing angle within 0..60. Values that are not finite become
// the default camera's.
CameraPosition clampedCamera(CameraPosition camera);

// A coordinate's place in the zoom-0 world (0..256 both ways); latitudes held within ±85.0511°.
Point worldPoint(const Coordinate& coordinate);
// The coordinate of a zoom-0 world point.
Coordinate coordinateOfWorldPoint(Point world);

// The projection of one camera seen in a view of one size and padding.
class MapProjection {
public:
    MapProjection(const CameraPosition& camera, Size size, EdgeInsets padding = {});

    const CameraPosition& camera() const { return camera_; }
    Size size() const { return size_; }
    // Where the target shows: the middle of the padded bounds.
    Point focus() const { return focus_; }
    // Zoom-0 world units per screen point at the target.
    double worldPerPoint() const { return worldPerPoint_; }

    // The screen point of a coordinate; nothing for a coordinate that is not finite or lies behind the camera.
    std::optional<Point> pointForCoordinate(const Coordinate& coordinate) const;
    // The coordinate under a screen point; nothing above the horizon.
    std::optional<Coordinate> coordinateForPoint(Point point) const;

    // Zoom-0 world point ↔ screen point, as above.
    std::optional<Point> screenPointOfWorld(Point world) const;
    std::optional<Point> worldOfScreenPoint(Point point) const;

    // Ground points per screen point along the screen row at `y` (1 at the target's row; larger farther away);
    // nothing above the horizon.
    std::optional<double> groundScaleAtRow(double y) const;
    // The highest row (smallest y) whose ground scale is at most `scale`, within the view; 0 when every row is.
    double rowOfGroundScale(double scale) const;

    // The corners of the view on the ground; rows beyond the farthest ground drawn use that distance.
    VisibleRegion visibleRegion() const;

    // The map from the ground to the screen as a 3×3 matrix over homogeneous points: (x, y, 1) of a zoom-0 world
    // point gives (u·w, v·w, w) of its screen point. Row-major.
    struct Matrix {
        double m[3][3];
    };
    Matrix worldToScreen() const;

private:
    CameraPosition camera_;
    Size size_;
    Point focus_;
    Point targetWorld_;
    double worldPerPoint_;
    double distance_;  // of the pinhole from the screen, in points
    double sinTilt_, cosTilt_, sinBearing_, cosBearing_;
};

// The camera that shows both corners of an area inside the padded view, `margin` points in from each side,
// north up and flat, at the highest zoom that fits (at most `maximumZoom`).
CameraPosition cameraFitting(const Coordinate& corner, const Coordinate& oppositeCorner, Size size, EdgeInsets padding,
                             double margin, float maximumZoom = kMaximumZoom);

}  // namespace platform
