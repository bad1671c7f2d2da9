#include "support/FakeMapView.h"

#include <algorithm>
#include <sstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/maps/Marker.h"
#include "platform/maps/Polyline.h"

namespace testing_support {

using platform::CameraPosition;
using platform::DispatchQueue;

FakeMapView::FakeMapView(platform::Rect frame) : view_(std::make_shared<platform::View>(frame)) {
    view_->setAccessibilityIdentifier("mapView");
}

// Posts a will-move for every change but at most one pending did-change. The did-change reads
// `camera_` when it runs, so three animations before the queue runs give three will-moves and one
// did-change with the last camera. The weak pointer lets a map destroyed before the queue runs
// tell nothing.
void FakeMapView::moved(bool gesture) {
    auto weak = weak_from_this();
    DispatchQueue::main().async([weak, gesture] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->mapViewWillMove(*self, gesture);
    });
    if (changePending_) return;
    changePending_ = true;
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->changePending_ = false;
        if (auto d = self->delegate_.lock()) d->mapViewDidChangeCameraPosition(*self, self->camera_);
    });
}

void FakeMapView::animate(const CameraPosition& camera) {
    calls.push_back("animate");
    const auto clamped = platform::clampedCamera(camera);
    // A target that clamps to the current camera is recorded but sends no delegate message.
    if (clamped == camera_) return;
    camera_ = clamped;
    moved(false);
}

void FakeMapView::animateToBearing(double bearing) {
    std::ostringstream call;
    call << "bearing " << bearing;
    calls.push_back(call.str());
    CameraPosition c = camera_;
    c.bearing = bearing;
    c = platform::clampedCamera(c);
    if (c == camera_) return;
    camera_ = c;
    moved(false);
}

void FakeMapView::animateToViewingAngle(double angle) {
    std::ostringstream call;
    call << "viewing angle " << angle;
    calls.push_back(call.str());
    CameraPosition c = camera_;
    c.viewingAngle = angle;
    c = platform::clampedCamera(c);
    if (c == camera_) return;
    camera_ = c;
    moved(false);
}

void FakeMapView::fitBounds(const platform::CoordinateBounds& bounds, double margin) {
    calls.push_back("fit bounds");
    // Fits against the current view size and the padding from the last `setPadding`, so padding
    // must be set first for it to count.
    const auto c = platform::cameraFitting(bounds.southWest, bounds.northEast, view_->bounds().size, padding_, margin);
    if (c == camera_) return;
    camera_ = c;
    moved(false);
}

void FakeMapView::setPadding(const platform::EdgeInsets& padding) {
    std::ostringstream call;
    call << "padding " << padding.top << " " << padding.left << " " << padding.bottom << " " << padding.right;
    calls.push_back(call.str());
    // Padding changes neither the camera nor the delegate; only the call and whether it was
    // animated are kept.
    lastPaddingAnimated = platform::View::isInAnimationBlock();
    padding_ = padding;
}

platform::VisibleRegion FakeMapView::visibleRegion() const {
    return platform::MapProjection(camera_, view_->bounds().size, padding_).visibleRegion();
}

void FakeMapView::addMarker(const std::shared_ptr<platform::Marker>& marker) {
    if (!marker) return;
    // A marker not yet pointing at this map is handed to its own `setMap` and nothing is recorded
    // here. `shared_from_this` needs the map to be owned by a `shared_ptr`. The list entry is made
    // only on the call that comes while the marker already names this map, and a second add of a
    // listed marker is ignored.
    if (marker->map().get() != this) return marker->setMap(shared_from_this());
    if (shows(*marker)) return;
    calls.push_back("add marker " + marker->title);
    markers_.push_back(marker);
}

void FakeMapView::removeMarker(const platform::Marker& marker) {
    auto it = std::find_if(markers_.begin(), markers_.end(), [&](const auto& m) { return m.get() == &marker; });
    if (it == markers_.end()) return;
    // The copy keeps the marker alive while `setMap(nullptr)` runs. While the marker still names
    // this map, removal goes through it, and the entry is erased only once the marker no longer
    // does.
    auto keep = *it;
    if (keep->map().get() == this) return keep->setMap(nullptr);
    calls.push_back("remove marker " + marker.title);
    markers_.erase(it);
}

void FakeMapView::addPolyline(const std::shared_ptr<platform::Polyline>& polyline) {
    if (!polyline) return;
    if (polyline->map().get() != this) return polyline->setMap(shared_from_this());
    if (shows(*polyline)) return;
    calls.push_back("add polyline");
    polylines_.push_back(polyline);
}

void FakeMapView::removePolyline(const platform::Polyline& polyline) {
    auto it = std::find_if(polylines_.begin(), polylines_.end(), [&](const auto& p) { return p.get() == &polyline; });
    if (it == polylines_.end()) return;
    auto keep = *it;
    // Same handshake as for markers: the line's own `setMap(nullptr)` runs first, and the entry
    // goes only after that.
    if (keep->map().get() == this) return keep->setMap(nullptr);
    calls.push_back("remove polyline");
    polylines_.erase(it);
}

bool FakeMapView::shows(const platform::Marker& marker) const {
    return std::any_of(markers_.begin(), markers_.end(), [&](const auto& m) { return m.get() == &marker; });
}

bool FakeMapView::shows(const platform::Polyline& polyline) const {
    return std::any_of(polylines_.begin(), polylines_.end(), [&](const auto& p) { return p.get() == &polyline; });
}

void FakeMapView::simulateGestureMove(const CameraPosition& camera) {
    // Unlike `animate`, a gesture always reports a move, with `gesture` true, even if the clamped
    // camera is unchanged.
    camera_ = platform::clampedCamera(camera);
    moved(true);
}

void FakeMapView::simulateTilesRendered() {
    auto weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto self = weak.lock())
            if (auto d = self->delegate_.lock()) d->mapViewDidFinishTileRendering(*self);
    });
}

void FakeMapView::simulateIdle() {
    auto weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto self = weak.lock())
            if (auto d = self->delegate_.lock()) d->mapViewIdleAtCameraPosition(*self, self->camera_);
    });
}

// Asked at once rather than queued; false when the delegate is gone or declines the tap.
bool FakeMapView::simulateTap(const std::shared_ptr<platform::Marker>& marker) {
    auto d = delegate_.lock();
    return d && d->mapViewDidTapMarker(*this, marker);
}

}  // namespace testing_support
