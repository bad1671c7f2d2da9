/*
 * Keeps a layer's drawing properties and its tree of sublayers, and turns each effective change
 * into a redraw request on the view at the root of that tree. Setters compare with the stored
 * value first, so repeating a value costs nothing. Setters that can move or shrink the painted
 * area ask for a redraw once before and once after the change. A superlayer owns its sublayers
 * through shared pointers, and each sublayer points back by raw pointer; the insert and remove
 * methods keep both sides in step. Gradient stops are derived from the colours and the optional
 * locations.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace platform {

void Layer::changed() {
    if (View* view = hostView()) view->setNeedsDisplay();
}

// Climbs to the root layer, and only the root's owner view counts, so a layer in a tree not owned
// by a view gets null and its changes request nothing.
View* Layer::hostView() const {
    const Layer* l = this;
    while (l->superlayer_) l = l->superlayer_;
    return l->ownerView_;
}

void Layer::setFrame(Rect frame) {
    if (frame == frame_) return;
    changed();  // the old area
    frame_ = frame;
    changed();
}

void Layer::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    changed();
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == masksToBounds_) return;
    masksToBounds_ = masks;
    changed();
}

void Layer::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    borderWidth_ = width;
    changed();
}

void Layer::setBorderColor(Color color) {
    if (color == borderColor_) return;
    borderColor_ = color;
    changed();
}

void Layer::setShadowColor(Color color) {
    if (color == shadowColor_) return;
    shadowColor_ = color;
    changed();
}

void Layer::setShadowOpacity(double opacity) {
    // The comparison uses the clamped value: 1.5 becomes 1, so setting 1.5 while the opacity is
    // already 1 does nothing.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == shadowOpacity_) return;
    // Growing the shadow must also clear where the larger shadow will be, so mark before and after.
    changed();
    shadowOpacity_ = opacity;
    changed();
}

void Layer::setShadowOffset(Size offset) {
    if (offset == shadowOffset_) return;
    changed();
    shadowOffset_ = offset;
    changed();
}

void Layer::setShadowRadius(double radius) {
    if (radius == shadowRadius_) return;
    changed();
    shadowRadius_ = radius;
    changed();
}

void Layer::setShouldRasterize(bool rasterize) {
    if (rasterize == shouldRasterize_) return;
    shouldRasterize_ = rasterize;
    changed();
}

void Layer::setRasterizationScale(double scale) {
    if (scale == rasterizationScale_) return;
    rasterizationScale_ = scale;
    changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Walking up from this layer, if the new layer is this one or any ancestor, inserting it would
    // make a cycle, so the call is ignored.
    for (const Layer* l = this; l; l = l->superlayer_) {
        if (l == layer.get()) return;  // would make a loop
    }
    // A strong copy keeps the layer alive, and keeps the argument from dangling if it referred to
    // the old parent's own list entry, while it is detached.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // The index counts positions after the layer was removed, and anything past the end appends;
    // addSublayer passes the size taken before removal, so re-adding an existing sublayer still
    // moves it to the top.
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), keep);
    keep->superlayer_ = this;
    changed();
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent redraws before the layer leaves it, while the layer still reaches the parent's
    // host view.
    parent->changed();
    // Erasing may drop the last owning pointer; this reference keeps the object alive until the
    // method returns.
    auto keep = shared_from_this();
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& l) { return l.get() == this; }), list.end());
    superlayer_ = nullptr;
}

EdgeInsets Layer::shadowOutsets() const {
    if (shadowOpacity_ <= 0) return {};
    // With the default radius 3 and offset (0, −3), r is 6 and the four insets, in EdgeInsets'
    // order, are 9, 6, 3 and 6.
    const double r = std::ceil(shadowRadius_ * 2);
    return {std::max(0.0, r - shadowOffset_.height), std::max(0.0, r - shadowOffset_.width),
            std::max(0.0, r + shadowOffset_.height), std::max(0.0, r + shadowOffset_.width)};
}

// The gradient and shape setters do not compare, so every call requests a redraw.
void GradientLayer::setColors(std::vector<Color> colors) {
    colors_ = std::move(colors);
    changed();
}

void GradientLayer::setLocations(std::vector<double> locations) {
    locations_ = std::move(locations);
    changed();
}

std::vector<std::pair<double, Color>> GradientLayer::stops() const {
    std::vector<std::pair<double, Color>> result;
    const std::size_t n = colors_.size();
    // Locations count only when there is exactly one per colour; three colours without them give
    // 0, 0.5 and 1, a single colour gets 0, and no colours give no stops.
    const bool useLocations = locations_.size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        const double at = useLocations ? locations_[i] : (n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1));
        result.emplace_back(at, colors_[i]);
    }
    return result;
}

void ShapeLayer::setPoints(std::vector<Point> points) {
    points_ = std::move(points);
    changed();
}

void ShapeLayer::setStrokeColor(Color color) {
    strokeColor_ = color;
    changed();
}

void ShapeLayer::setLineWidth(double width) {
    lineWidth_ = width;
    changed();
}

}  // namespace platform
