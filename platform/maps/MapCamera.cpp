/*
 * Converts between coordinates, zoom-0 web mercator world points and screen points for a possibly
 * rotated and tilted camera. `clampedCamera` normalises every camera first, and `MapProjection`
 * caches the focus, the target's world point, the world units per point, the pinhole distance and
 * the sines and cosines of tilt and bearing, so each conversion is only arithmetic. Screen to
 * world casts a ray onto the ground plane; world to screen divides by depth. `worldToScreen` packs
 * that same map into one homogeneous matrix. `cameraFitting` works backwards from a box to a zoom.
 */
#include "platform/maps/MapCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadians = kPi / 180.0;
constexpr double kWorldSize = 256.0;

// Maps any angle into [low, low + 360): wrappedDegrees(190, -180) is fmod(370, 360) − 180 = -170,
// and wrappedDegrees(-190, -180) is −10 + 360 − 180 = 170.
double wrappedDegrees(double degrees, double low) {
    double d = std::fmod(degrees - low, 360.0);
    if (d < 0) d += 360.0;
    return d + low;
}

}  // namespace

CameraPosition clampedCamera(CameraPosition camera) {
    const CameraPosition fallback;
    // Non-finite values are replaced before clamping, as clamp and fmod would carry a NaN through.
    if (!std::isfinite(camera.target.latitude) || !std::isfinite(camera.target.longitude)) camera.target = fallback.target;
    if (!std::isfinite(camera.zoom)) camera.zoom = fallback.zoom;
    if (!std::isfinite(camera.bearing)) camera.bearing = fallback.bearing;
    if (!std::isfinite(camera.viewingAngle)) camera.viewingAngle = fallback.viewingAngle;
    camera.target.latitude = std::clamp(camera.target.latitude, -kMaximumMercatorLatitude, kMaximumMercatorLatitude);
    camera.target.longitude = wrappedDegrees(camera.target.longitude, -180.0);
    camera.zoom = std::clamp(camera.zoom, kMinimumZoom, kMaximumZoom);
    camera.bearing = wrappedDegrees(camera.bearing, 0.0);
    // A tiny negative remainder plus 360 can round to exactly 360, which would break the [0, 360)
    // range.
    if (camera.bearing >= 360.0) camera.bearing = 0;
    camera.viewingAngle = std::clamp(camera.viewingAngle, 0.0, kMaximumViewingAngle);
    return camera;
}

Point worldPoint(const Coordinate& coordinate) {
    // Clamping keeps tan finite near the poles, and 85.0511° maps close to y = 0. Longitude is not
    // wrapped, so 190° gives x ≈ 263, one world over.
    const double latitude = std::clamp(coordinate.latitude, -kMaximumMercatorLatitude, kMaximumMercatorLatitude);
    const double phi = latitude * kRadians;
    const double x = (coordinate.longitude + 180.0) / 360.0 * kWorldSize;
    const double y = (0.5 - std::log(std::tan(kPi / 4 + phi / 2)) / (2 * kPi)) * kWorldSize;
    return {x, y};
}

Coordinate coordinateOfWorldPoint(Point world) {
    const double longitude = world.x / kWorldSize * 360.0 - 180.0;
    const double n = kPi * (1 - 2 * world.y / kWorldSize);
    // atan(sinh(n)) inverts the mercator y above: y = 0 gives n = π and about 85.05°, and y = 128
    // gives the equator.
    const double latitude = std::atan(std::sinh(n)) / kRadians;
    return {latitude, longitude};
}

CoordinateBounds boundsOfRegion(const VisibleRegion& region) {
    const Coordinate corners[] = {region.nearLeft, region.nearRight, region.farLeft, region.farRight};
    // Offsets are measured from the first corner, so west and east start at 0. With corners at
    // 179° and −179°, the second is +2°, and the bounds run from 179° east to −179°, across the
    // meridian.
    const double base = region.nearLeft.longitude;
    double south = 90, north = -90, west = 0, east = 0;
    for (const auto& c : corners) {
        south = std::min(south, c.latitude);
        north = std::max(north, c.latitude);
        // Longitudes about the first corner's, the nearer way round.
        double d = wrappedDegrees(c.longitude - base, -180.0);
        west = std::min(west, d);
        east = std::max(east, d);
    }
    // The first coordinate is the north-east corner and the second the south-west.
    return CoordinateBounds{{north, wrappedDegrees(base + east, -180.0)}, {south, wrappedDegrees(base + west, -180.0)}};
}

MapProjection::MapProjection(const CameraPosition& camera, Size size, EdgeInsets padding)
    : camera_(clampedCamera(camera)), size_(size) {
    const Rect padded = Rect{{0, 0}, size}.inset(padding);
    focus_ = {padded.x() + padded.width() / 2, padded.y() + padded.height() / 2};
    targetWorld_ = worldPoint(camera_.target);
    // At zoom 0 one point is one world unit; at zoom 3 it is 1/8.
    worldPerPoint_ = std::exp2(-static_cast<double>(camera_.zoom));
    // With a half-angle tangent of about 1/3, the distance is 1.5 × height (1200 for an 800-point
    // view), so the target's row shows one ground point per screen point. The max keeps an empty
    // view from giving zero.
    distance_ = std::max(1.0, size.height) / 2 / std::tan(kFieldOfViewDegrees * kRadians / 2);
    sinTilt_ = std::sin(camera_.viewingAngle * kRadians);
    cosTilt_ = std::cos(camera_.viewingAngle * kRadians);
    sinBearing_ = std::sin(camera_.bearing * kRadians);
    cosBearing_ = std::cos(camera_.bearing * kRadians);
}

std::optional<Point> MapProjection::worldOfScreenPoint(Point point) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    const double u = point.x - focus_.x;
    const double v = point.y - focus_.y;
    const double denominator = v * sinTilt_ + distance_ * cosTilt_;
    // A zero or negative denominator means the ray meets the ground at or behind the camera, at or
    // above the horizon.
    if (denominator <= 1e-9) return std::nullopt;
    // s is the row's ground scale, the same value groundScaleAtRow returns; at tilt 0 it is 1 and
    // groundY is v.
    const double s = distance_ * cosTilt_ / denominator;
    const double groundX = s * u;
    const double groundY = distance_ * sinTilt_ + s * (v * cosTilt_ - distance_ * sinTilt_);
    // The ground turned by the bearing: up the screen is the bearing's direction.
    const double dx = cosBearing_ * groundX - sinBearing_ * groundY;
    const double dy = sinBearing_ * groundX + cosBearing_ * groundY;
    return Point{targetWorld_.x + dx * worldPerPoint_, targetWorld_.y + dy * worldPerPoint_};
}

std::optional<Point> MapProjection::screenPointOfWorld(Point world) const {
    if (!std::isfinite(world.x) || !std::isfinite(world.y)) return std::nullopt;
    double dx = world.x - targetWorld_.x;
    // The nearer way round the world.
    if (dx > kWorldSize / 2) dx -= kWorldSize;
    if (dx < -kWorldSize / 2) dx += kWorldSize;
    dx /= worldPerPoint_;
    const double dy = (world.y - targetWorld_.y) / worldPerPoint_;
    // The transpose of the rotation in worldOfScreenPoint, undoing it.
    const double groundX = cosBearing_ * dx + sinBearing_ * dy;
    const double groundY = -sinBearing_ * dx + cosBearing_ * dy;
    const double depth = distance_ - groundY * sinTilt_;
    if (depth <= 1e-9) return std::nullopt;
    return Point{focus_.x + distance_ * groundX / depth, focus_.y + distance_ * cosTilt_ * groundY / depth};
}

std::optional<Point> MapProjection::pointForCoordinate(const Coordinate& coordinate) const {
    if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude)) return std::nullopt;
    return screenPointOfWorld(worldPoint(coordinate));
}

std::optional<Coordinate> MapProjection::coordinateForPoint(Point point) const {
    auto world = worldOfScreenPoint(point);
    if (!world) return std::nullopt;
    Coordinate c = coordinateOfWorldPoint(*world);
    // The unwrapped world x may lie outside 0..256, giving a longitude beyond ±180.
    c.longitude = wrappedDegrees(c.longitude, -180.0);
    return c;
}

std::optional<double> MapProjection::groundScaleAtRow(double y) const {
    const double denominator = (y - focus_.y) * sinTilt_ + distance_ * cosTilt_;
    if (denominator <= 1e-9) return std::nullopt;
    return distance_ * cosTilt_ / denominator;
}

double MapProjection::rowOfGroundScale(double scale) const {
    if (sinTilt_ < 1e-9) return 0;
    // Solves the ground-scale formula for v. At 60° tilt, distance 1200 and scale 64, v ≈ −682;
    // with focus y 400 the row is clamped to 0.
    const double v = distance_ * cosTilt_ * (1 / scale - 1) / sinTilt_;
    return std::clamp(focus_.y + v, 0.0, size_.height);
}

VisibleRegion MapProjection::visibleRegion() const {
    const double top = rowOfGroundScale(kMaximumGroundScale);
    // Corners that miss the ground, above the horizon, fall back to the target.
    auto at = [&](double x, double y) { return coordinateForPoint({x, y}).value_or(camera_.target); };
    const double w = size_.width;
    const double h = size_.height;
    return {at(0, h), at(w, h), at(0, top), at(w, top)};
}

MapProjection::Matrix MapProjection::worldToScreen() const {
    const double k = 1 / worldPerPoint_;
    // The world to the ground (points about the target, turned by the bearing).
    const double a[3][3] = {
        {k * cosBearing_, k * sinBearing_, -k * (cosBearing_ * targetWorld_.x + sinBearing_ * targetWorld_.y)},
        {-k * sinBearing_, k * cosBearing_, -k * (-sinBearing_ * targetWorld_.x + cosBearing_ * targetWorld_.y)},
        {0, 0, 1}};
    // The ground to the screen through the pinhole.
    const double d = distance_;
    // The pinhole as a matrix: its third row gives the depth d − groundY·sinTilt, and dividing the
    // first two rows by it matches screenPointOfWorld.
    const double p[3][3] = {{d, -focus_.x * sinTilt_, focus_.x * d},
                            {0, d * cosTilt_ - focus_.y * sinTilt_, focus_.y * d},
                            {0, -sinTilt_, d}};
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i) m.m[r][c] += p[r][i] * a[i][c];
    return m;
}

CameraPosition cameraFitting(const Coordinate& corner, const Coordinate& oppositeCorner, Size size, EdgeInsets padding,
                             double margin, float maximumZoom) {
    const Point a = worldPoint(corner);
    const Point b = worldPoint(oppositeCorner);
    const Rect padded = Rect{{0, 0}, size}.inset(padding);
    const double width = std::max(1.0, padded.width() - 2 * margin);
    const double height = std::max(1.0, padded.height() - 2 * margin);
    const double spanX = std::abs(a.x - b.x);
    const double spanY = std::abs(a.y - b.y);
    double zoom = maximumZoom;
    // A span of 1 world unit in 512 free points gives log2(512) = 9. Equal corners leave both
    // spans 0 and keep maximumZoom.
    if (spanX > 0) zoom = std::min(zoom, std::log2(width / spanX));
    if (spanY > 0) zoom = std::min(zoom, std::log2(height / spanY));
    CameraPosition camera;
    camera.target = coordinateOfWorldPoint({(a.x + b.x) / 2, (a.y + b.y) / 2});
    // Float zoom: a hair lower, so that rounding never pushes a corner past its margin.
    camera.zoom = static_cast<float>(zoom - 1e-6);
    return clampedCamera(camera);
}

}  // namespace platform
