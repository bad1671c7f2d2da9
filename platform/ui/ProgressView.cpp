/*
 * Draws progress as a track, the view's own background, under a bar subview whose width is the
 * bounds' width times progress_. The bar is made in the constructor but inserted only once the
 * view is owned, on reaching a superview or on layout; placeBar runs on each progress change and
 * layout, and the colours are refreshed on construction, tint change and superview change.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

namespace platform {

ProgressView::ProgressView() : ProgressView(Rect{}) {}

ProgressView::ProgressView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
    bar_ = std::make_shared<View>();
    updateColors();
    placeBar();
}

void ProgressView::attachBar() {
    // The bar joins the view once it is owned (not while it is being made).
    if (bar_->superview() || weak_from_this().expired()) return;
    insertSubview(bar_, 0);
}

void ProgressView::didMoveToSuperview() {
    View::didMoveToSuperview();
    attachBar();
    updateColors();
}

void ProgressView::setProgress(double progress, bool animated) {
    // std::clamp would pass a NaN through, so it becomes 0 first; 1.4 becomes 1. An unchanged
    // value returns before any animation starts.
    progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) return;
    progress_ = progress;
    performAnimated(animated, kProgressAnimationDuration, [this] { placeBar(); });
}

void ProgressView::setProgressTintColor(std::optional<Color> color) {
    progressTint_ = color;
    updateColors();
}

void ProgressView::tintColorDidChange() { updateColors(); }

void ProgressView::updateColors() {
    setBackgroundColor(trackTint_.value_or(Color{0.71, 0.71, 0.73, 0.5}));
    bar_->setBackgroundColor(progressTint_.value_or(tintColor()));
}

void ProgressView::placeBar() {
    const Rect b = bounds();
    bar_->setFrame({b.minX(), b.minY(), b.width() * progress_, b.height()});
}

void ProgressView::layoutSubviews() {
    View::layoutSubviews();
    attachBar();
    placeBar();
}

}  // namespace platform
