#include "platform/maps/MapView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/maps/MapGround.h"
#include "platform/maps/Marker.h"
#include "platform/maps/CoordinateBounds.h"
#include "platform/maps/Path.h"
#include "platform/maps/Polyline.h"
#include "platform/maps/TileStore.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

// A touch that moves less than this is a tap.
constexpr double kTapSlop = 6;
// Zoom levels per point of wheel.
constexpr double kZoomPerWheelPoint = 1.0 / 120.0;
// Degrees of turn per point of wheel with Shift.
constexpr double kDegreesPerWheelPoint = 0.5;
// How near a flat marker's point a tap counts as a tap on it.
constexpr double kFlatMarkerReach = 22;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// A plain pin: a red drop with a white dot, its point at the bottom middle.
std::shared_ptr<const Image> plainPin() {
    static const std::shared_ptr<const Image> pin = [] {
        constexpr int scale = 2, w = 22 * scale, h = 32 * scale;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
        cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(s);
        cairo_scale(cr, scale, scale);
        cairo_move_to(cr, 11, 31);
        cairo_curve_to(cr, 8, 22, 1, 18, 1, 11);
        cairo_arc(cr, 11, 11, 10, M_PI, 2 * M_PI);
        cairo_curve_to(cr, 21, 18, 14, 22, 11, 31);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.86, 0.18, 0.16, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.5, 0.08, 0.07, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_arc(cr, 11, 11, 3.5, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        return std::make_shared<const Image>(w, h, scale, std::move(pixels));
    }();
    return pin;
}

// What of a marker the drawing shows, to notice changes.
struct MarkerLook {
    const Marker* marker = nullptr;
    Coordinate position;
    double rotation = 0, opacity = 0;
    bool flat = false;
    int zIndex = 0;
    const void* icon = nullptr;
    const void* iconView = nullptr;
    std::string title;

    // Compared in place, so that a look that did not change costs no copy.
    bool matches(const Marker& m) const {
        return marker == &m && position == m.position && rotation == m.rotation && opacity == m.opacity &&
               flat == m.flat && zIndex == m.zIndex && icon == m.icon.get() && iconView == m.iconView.get() &&
               title == m.title;
    }
    static MarkerLook of(const Marker& m) {
        return {&m, m.position, m.rotation, m.opacity, m.flat, m.zIndex, m.icon.get(), m.iconView.get(), m.title};
    }
};

// A view standing for an upright marker's picture.
class MarkerPinView : public ImageView {
public:
    using ImageView::ImageView;
};

// A flat marker: its icon laid on the ground, turned with the map and foreshortened by the tilt. The map places
// it and gives it the map from the icon's points (about its middle) to the view's; the picture is drawn again
// only when that map, the icon or the scale changed.
class FlatMarkerView : public View {
public:
    FlatMarkerView() { setOpaque(false); }

    // Sets what the view shows; its frame is then the bounds of the icon so laid, about `point`.
    void show(const std::shared_ptr<const Image>& icon, const double linear[4], Point point) {
        const Size size = iconSize(icon);
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (double sx : {-0.5, 0.5}) {
            for (double sy : {-0.5, 0.5}) {
                const double x = linear[0] * sx * size.width + linear[1] * sy * size.height;
                const double y = linear[2] * sx * size.width + linear[3] * sy * size.height;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        // Whole points either side, so the icon's middle stays on the view's middle.
        const double halfWidth = std::ceil(std::max(-minX, maxX)) + 1, halfHeight = std::ceil(std::max(-minY, maxY)) + 1;
        bool same = icon == icon_;
        for (int i = 0; i < 4; ++i) same = same && std::abs(linear[i] - linear_[i]) < 1e-4;
        if (!same) {
            icon_ = icon;
            std::copy(linear, linear + 4, linear_);
            picture_ = nullptr;
            setNeedsDisplay();
        }
        setFrame({point.x - halfWidth, point.y - halfHeight, 2 * halfWidth, 2 * halfHeight});
    }

    std::shared_ptr<const Image> contentImage(double, double scale) override {
        const Size size = bounds().size;
        if (size.width <= 0 || size.height <= 0 || !(scale > 0)) return nullptr;
        if (picture_ && pictureScale_ == scale && pictureSize_ == size) return picture_;
        const int w = static_cast<int>(std::ceil(size.width * scale)), h = static_cast<int>(std::ceil(size.height * scale));
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, size.width / 2, size.height / 2);
        cairo_matrix_t linear;
        cairo_matrix_init(&linear, linear_[0], linear_[2], linear_[1], linear_[3], 0, 0);
        cairo_transform(cr, &linear);
        if (icon_ && icon_->pixelWidth() > 0 && icon_->pixelHeight() > 0) {
            const Size iconPoints = icon_->size();
            auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(icon_->pixels().data()));
            cairo_surface_t* source = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, icon_->pixelWidth(),
                                                                          icon_->pixelHeight(), icon_->pixelWidth() * 4);
            cairo_translate(cr, -iconPoints.width / 2, -iconPoints.height / 2);
            cairo_scale(cr, iconPoints.width / icon_->pixelWidth(), iconPoints.height / icon_->pixelHeight());
            cairo_set_source_surface(cr, source, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
            cairo_surface_destroy(source);
        } else {
            // No icon: a blue dot.
            cairo_arc(cr, 0, 0, kDotRadius, 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 0.1, 0.4, 0.9, 1);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        picture_ = std::make_shared<const Image>(w, h, scale, std::move(pixels));
        pictureScale_ = scale;
        pictureSize_ = size;
        return picture_;
    }

    static Size iconSize(const std::shared_ptr<const Image>& icon) {
        return icon && icon->pixelWidth() > 0 ? icon->size() : Size{2 * kDotRadius, 2 * kDotRadius};
    }

private:
    static constexpr double kDotRadius = 8;
    std::shared_ptr<const Image> icon_;
    double linear_[4] = {0, 0, 0, 0};
    std::shared_ptr<const Image> picture_;
    double pictureScale_ = 0;
    Size pictureSize_;
};

}  // namespace

// What of a line the drawing shows, and its points in the world, worked out once.
struct MapView::LineEntry {
    std::shared_ptr<Polyline> line;
    double width = 0;
    Color color;
    bool geodesic = false;
    int zIndex = 0;
    std::vector<Point> world;

    bool matches() const {
        return width == line->strokeWidth && color == line->strokeColor && geodesic == line->geodesic &&
               zIndex == line->zIndex;
    }
};

// The picture last drawn and what it was drawn for.
struct MapView::Frame {
    CameraPosition camera;
    EdgeInsets padding;
    Size size;
    double scale = 0;
    std::uint64_t content = 0;
    // Drawn again in place when nobody else holds it.
    std::shared_ptr<Image> image;
    std::uint64_t contentGeneration = 1;
    // The looks of the markers as last placed, in the order of markers_.
    std::vector<MarkerLook> looks;
    bool markersChanged = true;
    // What the marker views were last placed for.
    std::optional<CameraPosition> placedCamera;
    EdgeInsets placedPadding;
    Size placedSize;
    // The markers in drawing order (z-index, then the order put on), when their order is known.
    std::vector<Marker*> order;
    bool orderKnown = false;
    // The markers in drawing order as last placed: what a move of the camera alone needs to place them again,
    // kept side by side so that such a move reads no view of a marker that stays out of sight.
    struct Placed {
        Marker* marker;
        View* view;
        FlatMarkerView* flatView;
        Point world;
        double opacity;
        // A valid position and some opacity.
        bool placeable;
        bool shown;
    };
    std::vector<Placed> placed;
};

MapView::MapView(Rect frame, std::shared_ptr<TileStore> tiles)
    : View(frame), tiles_(tiles ? std::move(tiles) : TileStore::shared()), frame_(std::make_unique<Frame>()) {
    setClipsToBounds(true);
    setOpaque(true);
    camera_ = from_ = clampedCamera(camera_);
    if (tiles_) {
        // The listeners live as long as the view; the stores call them on the main thread.
        auto came = [this](const TileKey&) {
            ++frame_->contentGeneration;
            setNeedsDisplay();
            checkTilesDone();
        };
        tileListener_ = tiles_->addListener(came);
        if ((labels_ = tiles_->labels())) labelListener_ = labels_->addListener(came);
        if (!tiles_->settings().attribution.empty()) {
            auto label = std::make_shared<Label>();
            label->setText(tiles_->settings().attribution);
            label->setFont(Font::system(10));
            label->setTextColor(Color::fromRGBA(0.2, 0.2, 0.2, 1));
            label->setBackgroundColor(Color::fromRGBA(1, 1, 1, 0.7));
            label->setAccessibilityIdentifier("mapAttribution");
            label->setUserInteractionEnabled(false);
            label->setTag(-451);
            addSubview(label);
            attribution_ = label;
        }
    }
    setAccessibilityIdentifier("mapView");
}

MapView::~MapView() = default;

// ----- Camera

void MapView::setCamera(const CameraPosition& camera) { moveTo(camera, false); }

void MapView::animateToBearing(double bearing) {
    CameraPosition c = camera_;
    c.bearing = bearing;
    moveTo(c, false);
}

void MapView::animateToViewingAngle(double angle) {
    CameraPosition c = camera_;
    c.viewingAngle = angle;
    moveTo(c, false);
}

CameraPosition MapView::cameraForBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin) const {
    return cameraFitting(corner, oppositeCorner, bounds().size, padding_, margin);
}

void MapView::fitBounds(const Coordinate& corner, const Coordinate& oppositeCorner, double margin) {
    if (!isValidCoordinate(corner) || !isValidCoordinate(oppositeCorner)) return;
    moveTo(cameraForBounds(corner, oppositeCorner, margin), false);
}

void MapView::fitBounds(const CoordinateBounds& bounds, double margin) { fitBounds(bounds.southWest, bounds.northEast, margin); }

void MapView::moveTo(CameraPosition camera, bool gesture) {
    camera = clampedCamera(camera);
    if (camera == camera_) return;
    const double now = Clock::current().monotonicNow();
    // A gesture is drawn as it goes; other moves glide from what shows now.
    from_ = gesture ? camera : presentationCamera(now);
    moveStart_ = gesture ? -1 : now;
    camera_ = camera;
    auto weak = std::weak_ptr<View>(weak_from_this());
    DispatchQueue::main().async([weak, gesture] {
        auto self = std::static_pointer_cast<MapView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->mapViewWillMove(*self, gesture);
    });
    cameraChanged();
}

void MapView::cameraChanged() {
    tilesDoneSent_ = false;
    setNeedsDisplay();
    setNeedsLayout();
    requestTiles();
    if (!changePending_) {
        changePending_ = true;
        auto weak = std::weak_ptr<View>(weak_from_this());
        DispatchQueue::main().async([weak] {
            auto self = std::static_pointer_cast<MapView>(weak.lock());
            if (!self) return;
            self->changePending_ = false;
            if (auto d = self->delegate.lock()) d->mapViewDidChangeCameraPosition(*self, self->camera_);
        });
    }
    scheduleIdle();
}

void MapView::scheduleIdle() {
    const int generation = ++idleGeneration_;
    auto weak = std::weak_ptr<View>(weak_from_this());
    DispatchQueue::main().asyncAfter(kMoveDuration, [weak, generation] {
        auto self = std::static_pointer_cast<MapView>(weak.lock());
        if (!self || self->idleGeneration_ != generation || self->dragging_) return;
        if (auto d = self->delegate.lock()) d->mapViewIdleAtCameraPosition(*self, self->camera_);
    });
}

CameraPosition MapView::presentationCamera(double now) const {
    if (moveStart_ < 0 || now >= moveStart_ + kMoveDuration) return camera_;
    const double t = easedProgress(AnimationCurve::EaseInOut, std::clamp((now - moveStart_) / kMoveDuration, 0.0, 1.0));
    CameraPosition c;
    // The target glides in the world's plane, the nearer way round.
    const Point a = worldPoint(from_.target);
    Point b = worldPoint(camera_.target);
    if (b.x - a.x > 128) b.x -= 256;
    if (a.x - b.x > 128) b.x += 256;
    c.target = coordinateOfWorldPoint({lerp(a.x, b.x, t), lerp(a.y, b.y, t)});
    c.zoom = static_cast<float>(lerp(from_.zoom, camera_.zoom, t));
    double turn = camera_.bearing - from_.bearing;
    if (turn > 180) turn -= 360;
    if (turn < -180) turn += 360;
    c.bearing = from_.bearing + turn * t;
    c.viewingAngle = lerp(from_.viewingAngle, camera_.viewingAngle, t);
    return clampedCamera(c);
}

void MapView::setPadding(const EdgeInsets& padding) {
    if (padding == padding_) return;
    const double now = Clock::current().monotonicNow();
    if (auto timing = View::currentAnimationTiming(); timing && timing->duration > 0) {
        paddingMove_ = PaddingMove{presentationPadding(now), padding, timing->start, timing->duration, timing->curve};
    } else {
        paddingMove_.reset();
    }
    padding_ = padding;
    // The target moves on the screen: the camera as seen changes.
    cameraChanged();
}

EdgeInsets MapView::presentationPadding(double now) const {
    if (!paddingMove_ || now >= paddingMove_->start + paddingMove_->duration) return padding_;
    if (now <= paddingMove_->start) return paddingMove_->from;
    const double t = easedProgress(paddingMove_->curve, (now - paddingMove_->start) / paddingMove_->duration);
    const EdgeInsets& a = paddingMove_->from;
    const EdgeInsets& b = paddingMove_->to;
    return {lerp(a.top, b.top, t), lerp(a.left, b.left, t), lerp(a.bottom, b.bottom, t), lerp(a.right, b.right, t)};
}

// ----- Projection

MapProjection MapView::projection() const { return MapProjection(camera_, bounds().size, padding_); }

std::optional<Point> MapView::pointForCoordinate(const Coordinate& coordinate) const {
    return projection().pointForCoordinate(coordinate);
}

std::optional<Coordinate> MapView::coordinateForPoint(Point point) const { return projection().coordinateForPoint(point); }

VisibleRegion MapView::visibleRegion() const { return projection().visibleRegion(); }

// ----- Markers and lines

void MapView::addMarker(const std::shared_ptr<Marker>& marker) {
    if (!marker) return;
    // The marker knows its map: it comes back here through setMap.
    if (marker->map().get() != static_cast<MapSurface*>(this)) {
        return marker->setMap(std::static_pointer_cast<MapView>(shared_from_this()));
    }
    if (std::find(markers_.begin(), markers_.end(), marker) != markers_.end()) return;
    markers_.push_back(marker);
    frame_->orderKnown = false;
    markerDidChange(*marker);
}

void MapView::removeMarker(const Marker& marker) {
    auto it = std::find_if(markers_.begin(), markers_.end(), [&](const auto& m) { return m.get() == &marker; });
    if (it == markers_.end()) return;
    auto keep = *it;
    if (keep->map().get() == static_cast<MapSurface*>(this)) return keep->setMap(nullptr);
    markers_.erase(it);
    if (auto view = markerViews_.find(&marker); view != markerViews_.end()) {
        view->second->removeFromSuperview();
        markerViews_.erase(view);
    }
    frame_->orderKnown = false;
    markerDidChange(marker);
}

void MapView::markerDidChange(const Marker&) {
    frame_->markersChanged = true;
    setNeedsDisplay();
    setNeedsLayout();
}

void MapView::addPolyline(const std::shared_ptr<Polyline>& polyline) {
    if (!polyline) return;
    if (polyline->map().get() != static_cast<MapSurface*>(this)) {
        return polyline->setMap(std::static_pointer_cast<MapView>(shared_from_this()));
    }
    if (std::find(polylines_.begin(), polylines_.end(), polyline) != polylines_.end()) return;
    polylines_.push_back(polyline);
    lines_.push_back({polyline, polyline->strokeWidth, polyline->strokeColor, polyline->geodesic, polyline->zIndex,
                      polyline->path() ? worldPointsOfPath(*polyline->path(), polyline->geodesic) : std::vector<Point>{}});
    ++frame_->contentGeneration;
    setNeedsDisplay();
}

void MapView::removePolyline(const Polyline& polyline) {
    auto it = std::find_if(polylines_.begin(), polylines_.end(), [&](const auto& p) { return p.get() == &polyline; });
    if (it == polylines_.end()) return;
    auto keep = *it;
    if (keep->map().get() == static_cast<MapSurface*>(this)) return keep->setMap(nullptr);
    polylines_.erase(it);
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(), [&](const auto& e) { return e.line.get() == &polyline; }),
                 lines_.end());
    ++frame_->contentGeneration;
    setNeedsDisplay();
}

std::shared_ptr<View> MapView::viewForMarker(const Marker& marker) const {
    auto it = markerViews_.find(&marker);
    return it == markerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<View> MapView::makeMarkerView(const Marker& marker) const {
    std::shared_ptr<View> view;
    if (marker.flat) {
        view = std::make_shared<FlatMarkerView>();
    } else if (marker.iconView) {
        view = marker.iconView;
    } else {
        auto image = std::make_shared<MarkerPinView>();
        image->setImage(marker.icon ? marker.icon : plainPin());
        const Size size = image->image()->size();
        image->setFrame({0, 0, size.width, size.height});
        view = image;
    }
    view->setAccessibilityIdentifier("marker " + marker.title);
    // Taps on it reach the map, which tells the delegate.
    view->setUserInteractionEnabled(true);
    return view;
}

bool MapView::markersLookChanged() const {
    const auto& looks = frame_->looks;
    if (looks.size() != markers_.size()) return true;
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        if (!looks[i].matches(*markers_[i])) return true;
    }
    return false;
}

bool MapView::linesLookChanged() const {
    return std::any_of(lines_.begin(), lines_.end(), [](const LineEntry& e) { return !e.matches(); });
}

void MapView::takeMarkerLooks() {
    auto& looks = frame_->looks;
    bool changed = looks.size() != markers_.size();
    looks.resize(markers_.size());
    for (std::size_t i = 0; i < markers_.size(); ++i) {
        if (looks[i].matches(*markers_[i])) continue;
        if (looks[i].marker != markers_[i].get() || looks[i].zIndex != markers_[i]->zIndex ||
            looks[i].flat != markers_[i]->flat || looks[i].iconView != markers_[i]->iconView.get()) {
            frame_->orderKnown = false;
        }
        looks[i] = MarkerLook::of(*markers_[i]);
        changed = true;
    }
    if (changed) frame_->markersChanged = true;
}

void MapView::takeLineLooks() {
    for (auto& e : lines_) {
        if (e.matches()) continue;
        if (e.geodesic != e.line->geodesic && e.line->path()) e.world = worldPointsOfPath(*e.line->path(), e.line->geodesic);
        e.width = e.line->strokeWidth;
        e.color = e.line->strokeColor;
        e.geodesic = e.line->geodesic;
        e.zIndex = e.line->zIndex;
        ++frame_->contentGeneration;
    }
}

void MapView::placeMarkerViews(const MapProjection& projection, const EdgeInsets& padding) {
    takeMarkerLooks();
    auto& frame = *frame_;
    if (!frame.markersChanged && frame.placedCamera && *frame.placedCamera == projection.camera() &&
        frame.placedPadding == padding && frame.placedSize == projection.size()) {
        return;
    }
    // A change of the markers goes over every marker's view; a move of the camera alone places again only the
    // markers in sight, or in sight before it.
    const bool markersChanged = frame.markersChanged || !frame.orderKnown;
    frame.markersChanged = false;
    frame.placedCamera = projection.camera();
    frame.placedPadding = padding;
    frame.placedSize = projection.size();

    // Every marker, flat or upright, is a view: z-index orders them all (equal ones in the order put on).
    if (!frame.orderKnown) {
        frame.order.clear();
        for (const auto& m : markers_) frame.order.push_back(m.get());
        std::stable_sort(frame.order.begin(), frame.order.end(), [](const Marker* a, const Marker* b) { return a->zIndex < b->zIndex; });
        // Views that no longer fit their marker (it turned flat or upright, or changed its view) go.
        for (auto it = markerViews_.begin(); it != markerViews_.end();) {
            auto marker = std::find_if(markers_.begin(), markers_.end(), [&](const auto& m) { return m.get() == it->first; });
            bool keep = marker != markers_.end();
            if (keep) {
                const Marker& m = **marker;
                const bool isFlat = dynamic_cast<FlatMarkerView*>(it->second.get()) != nullptr;
                // An upright marker shows its own view when it has one, else a pin of the map's.
                keep = isFlat == m.flat &&
                       (m.flat || (m.iconView ? m.iconView == it->second
                                              : dynamic_cast<MarkerPinView*>(it->second.get()) != nullptr));
            }
            if (!keep) {
                it->second->removeFromSuperview();
                it = markerViews_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Nothing is shown beyond the ground drawn.
    const bool tilted = projection.camera().viewingAngle >= 1e-6;
    const double farRow = tilted ? projection.rowOfGroundScale(kMaximumGroundScale) : -INFINITY;
    const double worldPerPoint = projection.worldPerPoint();
    const double pixel = Screen::main().scale() > 0 ? Screen::main().scale() : 1;
    View::performWithoutAnimation([&] {
        if (markersChanged) {
            // Every view made, named and given its picture; a move of the camera alone changes none of that.
            frame.placed.clear();
            for (Marker* m : frame.order) {
                auto& view = markerViews_[m];
                if (!view) view = makeMarkerView(*m);
                if (!m->flat) {
                    if (auto* pin = dynamic_cast<MarkerPinView*>(view.get())) {
                        const auto wanted = m->icon ? m->icon : plainPin();
                        if (pin->image() != wanted) {
                            pin->setImage(wanted);
                            const Size size = wanted->size();
                            pin->setFrame({pin->frame().origin, size});
                        }
                    }
                }
                // "marker " and the title, compared without making the text.
                const std::string& name = view->accessibilityIdentifier();
                constexpr std::string_view kPrefix = "marker ";
                if (name.size() != kPrefix.size() + m->title.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
                    name.compare(kPrefix.size(), std::string::npos, m->title) != 0) {
                    view->setAccessibilityIdentifier("marker " + m->title);
                }
                if (view->superview().get() != this) {
                    addSubview(view);
                    frame.orderKnown = false;
                }
                frame.placed.push_back({m, view.get(), m->flat ? dynamic_cast<FlatMarkerView*>(view.get()) : nullptr,
                                        worldPoint(m->position), m->opacity,
                                        isValidCoordinate(m->position) && m->opacity > 0, !view->isHidden()});
            }
        }
        for (auto& placed : frame.placed) {
            const auto point = placed.placeable ? projection.screenPointOfWorld(placed.world) : std::nullopt;
            bool shown = point && point->y >= farRow && (!tilted || projection.groundScaleAtRow(point->y));
            // Out of sight before and now: nothing to do.
            if (!shown && !placed.shown) continue;
            if (shown && placed.flatView) {
                // The icon's points on the ground about the marker, turned by its rotation, onto the view.
                const Marker& m = *placed.marker;
                const double angle = m.rotation * std::numbers::pi / 180;
                const double c = std::cos(angle) * worldPerPoint, s = std::sin(angle) * worldPerPoint;
                const auto east = projection.screenPointOfWorld({placed.world.x + c, placed.world.y + s});
                const auto south = projection.screenPointOfWorld({placed.world.x - s, placed.world.y + c});
                if (east && south) {
                    const double linear[4] = {east->x - point->x, south->x - point->x, east->y - point->y, south->y - point->y};
                    placed.flatView->show(m.icon, linear, *point);
                } else {
                    shown = false;
                }
            }
            View& view = *placed.view;
            if (view.isHidden() == shown) view.setHidden(!shown);
            placed.shown = shown;
            if (shown) {
                if (!placed.flatView) {
                    // The point of the marker at the bottom middle of its view, the view on whole pixels of the
                    // screen, where its picture is copied rather than resampled.
                    const Size size = view.bounds().size;
                    view.setFrame({std::round((point->x - size.width / 2) * pixel) / pixel,
                                   std::round((point->y - size.height) * pixel) / pixel, size.width, size.height});
                }
                view.setAlpha(std::min(1.0, placed.opacity));
            }
        }
        if (!frame.orderKnown) {
            // In z order, under the attribution; reordered only when the order differs (a reorder redraws).
            std::vector<View*> wanted;
            for (Marker* m : frame.order) wanted.push_back(markerViews_[m].get());
            if (attribution_) wanted.push_back(attribution_.get());
            std::vector<View*> shownOrder;
            for (const auto& v : subviews()) {
                if (std::find(wanted.begin(), wanted.end(), v.get()) != wanted.end()) shownOrder.push_back(v.get());
            }
            if (shownOrder != wanted) {
                for (View* v : wanted) bringSubviewToFront(*v);
            }
            frame.orderKnown = true;
        }
    });
}

void MapView::layoutSubviews() {
    View::layoutSubviews();
    const double now = Clock::current().monotonicNow();
    const EdgeInsets padding = presentationPadding(now);
    placeMarkerViews(MapProjection(presentationCamera(now), bounds().size, padding), padding);
    if (const auto& attribution = attribution_) {
        View::performWithoutAnimation([&] {
            const Size size = attribution->sizeThatFits({bounds().width(), 20});
            attribution->setFrame({bounds().width() - size.width - 8, bounds().height() - size.height - 4,
                                   size.width + 4, size.height});
        });
    }
}

void MapView::boundsDidChange(const Rect& oldBounds) {
    if (oldBounds.size == bounds().size) return;
    // Another size shows another region.
    cameraChanged();
}

// ----- Tiles

void MapView::requestTiles() {
    if (tiles_ && tiles_->hasSource() && !bounds().isEmpty()) {
        tiles_->want(tilesShown(projection(), tiles_->settings().maximumZoom));
        if (labels_) labels_->want(labelTilesShown(projection(), tiles_->settings().maximumZoom));
    }
    checkTilesDone();
}

bool MapView::tilesShownAreLoaded() const {
    if (!tiles_ || !tiles_->hasSource() || bounds().isEmpty()) return true;
    const int maximumZoom = tiles_->settings().maximumZoom;
    for (const auto& key : tilesShown(projection(), maximumZoom)) {
        if (tiles_->isLoading(key)) return false;
    }
    if (labels_) {
        for (const auto& key : labelTilesShown(projection(), maximumZoom)) {
            if (labels_->isLoading(key)) return false;
        }
    }
    return true;
}

void MapView::checkTilesDone() {
    // Told once per camera, on a later turn, when nothing it shows is still loading then.
    if (tilesDoneSent_ || tilesCheckPending_) return;
    tilesCheckPending_ = true;
    auto weak = std::weak_ptr<View>(weak_from_this());
    DispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<MapView>(weak.lock());
        if (!self) return;
        self->tilesCheckPending_ = false;
        if (self->tilesDoneSent_ || !self->tilesShownAreLoaded()) return;
        self->tilesDoneSent_ = true;
        if (auto d = self->delegate.lock()) d->mapViewDidFinishTileRendering(*self);
    });
}

// ----- Drawing

bool MapView::wantsContinuousDisplay() const {
    const double now = Clock::current().monotonicNow();
    if (moveStart_ >= 0 && now < moveStart_ + kMoveDuration) return true;
    if (paddingMove_ && now < paddingMove_->start + paddingMove_->duration) return true;
    // A marker or line changed since the last picture (their values are their owners' to set).
    return linesLookChanged() || markersLookChanged();
}

std::shared_ptr<const Image> MapView::frameImage(double now, double scale) {
    const Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0 || scale <= 0) return nullptr;
    const CameraPosition camera = presentationCamera(now);
    const EdgeInsets padding = presentationPadding(now);
    takeLineLooks();
    const MapProjection projection(camera, size, padding);
    placeMarkerViews(projection, padding);
    auto& frame = *frame_;
    if (frame.image && frame.camera == camera && frame.padding == padding && frame.size == size && frame.scale == scale &&
        frame.content == frame.contentGeneration) {
        return frame.image;
    }

    GroundScene scene;
    scene.background = groundColor;
    scene.hasTiles = tiles_ && tiles_->hasSource();
    if (scene.hasTiles) {
        scene.maximumTileZoom = tiles_->settings().maximumZoom;
        scene.tile = [this](const TileKey& key) { return tiles_->tile(key); };
        if (labels_) {
            scene.hasLabels = true;
            scene.label = [this](const TileKey& key) { return labels_->tile(key); };
        }
    }
    // Lines by z-index, equal ones in the order put on.
    std::vector<const LineEntry*> lines;
    for (const auto& e : lines_) lines.push_back(&e);
    std::stable_sort(lines.begin(), lines.end(), [](const LineEntry* a, const LineEntry* b) { return a->zIndex < b->zIndex; });
    for (const LineEntry* e : lines) scene.lines.push_back({&e->world, e->width, e->color});

    const int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
    const int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
    // The last picture is drawn over when nobody holds it any more (the painter lets go once it has copied it).
    if (!frame.image || frame.image.use_count() > 1 || frame.image->pixelWidth() != w || frame.image->pixelHeight() != h ||
        frame.image->scale() != scale) {
        frame.image = std::make_shared<Image>(w, h, scale, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h));
    }
    drawGround(projection, scale, scene, frame.image->mutablePixels().data(), w, h);
    ++groundDraws_;
    frame.camera = camera;
    frame.padding = padding;
    frame.size = size;
    frame.scale = scale;
    frame.content = frame.contentGeneration;
    return frame.image;
}

// ----- Input

bool MapView::scrollWheel(Point location, Point delta, bool rotate) {
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
    CameraPosition c = camera_;
    if (rotate) {
        if (!settings_.rotateGestures) return false;
        c.bearing += (std::abs(delta.y) >= std::abs(delta.x) ? delta.y : delta.x) * kDegreesPerWheelPoint;
    } else {
        if (!settings_.zoomGestures || delta.y == 0) return false;
        // The point under the pointer stays under it.
        const auto before = projection().worldOfScreenPoint(location);
        c.zoom = std::clamp(static_cast<float>(c.zoom - delta.y * kZoomPerWheelPoint), kMinimumZoom, kMaximumZoom);
        const auto after = MapProjection(c, bounds().size, padding_).worldOfScreenPoint(location);
        if (before && after) {
            const Point target = worldPoint(c.target);
            c.target = coordinateOfWorldPoint({target.x + before->x - after->x, target.y + before->y - after->y});
        }
    }
    moveTo(c, true);
    return true;
}

bool MapView::wheelTurned(Point location, Point delta, bool rotate) { return scrollWheel(location, delta, rotate); }

void MapView::touchesBegan(const Touch& touch) {
    dragging_ = true;
    dragMoved_ = false;
    dragStart_ = touch.location(this);
}

void MapView::touchesMoved(const Touch& touch) {
    if (!dragging_) return;
    const Point now = touch.location(this);
    if (!dragMoved_ && std::hypot(now.x - dragStart_.x, now.y - dragStart_.y) < kTapSlop) return;
    dragMoved_ = true;
    if (!settings_.scrollGestures) return;
    const auto from = projection().worldOfScreenPoint(touch.previousLocation(this));
    const auto to = projection().worldOfScreenPoint(now);
    if (!from || !to) return;
    CameraPosition c = camera_;
    const Point target = worldPoint(c.target);
    c.target = coordinateOfWorldPoint({target.x + from->x - to->x, target.y + from->y - to->y});
    moveTo(c, true);
}

void MapView::touchesEnded(const Touch& touch) {
    const bool tap = dragging_ && !dragMoved_;
    dragging_ = false;
    if (!tap) {
        scheduleIdle();
        return;
    }
    // The marker under the tap: an upright one's view, else the nearest flat one within reach.
    std::shared_ptr<Marker> tapped;
    if (auto hit = touch.view.lock(); hit && hit.get() != this) {
        for (const auto& [marker, view] : markerViews_) {
            if (hit == view || hit->isDescendantOf(*view)) {
                auto it = std::find_if(markers_.begin(), markers_.end(), [key = marker](const auto& m) { return m.get() == key; });
                if (it != markers_.end()) tapped = *it;
            }
        }
    }
    if (!tapped) {
        const Point at = touch.location(this);
        double best = kFlatMarkerReach;
        const auto p = projection();
        for (const auto& m : markers_) {
            if (!m->flat || m->opacity <= 0) continue;
            if (auto point = p.pointForCoordinate(m->position)) {
                const double d = std::hypot(point->x - at.x, point->y - at.y);
                if (d < best) {
                    best = d;
                    tapped = m;
                }
            }
        }
    }
    if (tapped) {
        if (auto d = delegate.lock()) d->mapViewDidTapMarker(*this, tapped);
    }
}

void MapView::touchesCancelled(const Touch&) {
    const bool moved = dragMoved_;
    dragging_ = false;
    if (moved) scheduleIdle();
}

}  // namespace platform
