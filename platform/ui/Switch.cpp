/*
 * Draws a two-state control as a capsule track with a round thumb inset from its ends; on_ chooses
 * which side the thumb sits on and the track's colours. setOn restyles and moves both parts inside
 * one animation. A tap released within the widened bounds flips the switch and then sends
 * ValueChanged.
 */
#include "platform/ui/Switch.h"

#include <algorithm>

namespace platform {

namespace {

const Color kDefaultOnGreen{0.204, 0.780, 0.349, 1};
const Color kOffTrackGrey{0.91, 0.91, 0.92, 1};
constexpr double kThumbInset = 2;
constexpr double kOutlineWidth = 1.5;

}  // namespace

Switch::Switch() : Switch(Rect{0, 0, kSize.width, kSize.height}) {}

Switch::Switch(Rect frame) : Control(frame) {
    track_ = std::make_shared<View>();
    thumb_ = std::make_shared<View>();
    track_->setUserInteractionEnabled(false);
    thumb_->setUserInteractionEnabled(false);
    thumb_->setBackgroundColor(Color::white());
    Layer& knob = thumb_->layer();
    knob.setShadowColor(Color::black());
    knob.setShadowOpacity(0.2);
    knob.setShadowRadius(2);
    knob.setShadowOffset({0, 2});
    track_->layer().setBorderWidth(kOutlineWidth);
    updateAppearance();
    placeParts();
}

void Switch::attachParts() {
    // The parts join once the switch is owned (not while it is being made).
    if (thumb_->superview() || weak_from_this().expired()) return;
    insertSubview(track_, 0);
    insertSubview(thumb_, 1);
}

void Switch::didMoveToSuperview() {
    Control::didMoveToSuperview();
    attachParts();
    updateAppearance();
}

void Switch::setOn(bool on, bool animated) {
    if (on == on_) return;
    on_ = on;
    performAnimated(animated, kToggleAnimationDuration, [this] {
        updateAppearance();
        placeParts();
    });
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    updateAppearance();
}

void Switch::tintColorDidChange() { updateAppearance(); }

void Switch::stateDidChange() { updateAppearance(); }

void Switch::updateAppearance() {
    track_->setBackgroundColor(on_ ? onTint_.value_or(kDefaultOnGreen) : kOffTrackGrey);
    track_->layer().setBorderColor(on_ ? onTint_.value_or(kDefaultOnGreen) : tintColor());
    // The whole switch dims when disabled, track and thumb together.
    setAlpha(isEnabled() ? 1 : 0.5);
}

Rect Switch::thumbRect() const {
    const Rect b = bounds();
    // Worked example: a height of 31 gives a 27-point thumb, at minX + 2 when off and at maxX - 29
    // when on.
    const double side = std::max(0.0, b.height() - 2 * kThumbInset);
    const double x = on_ ? b.maxX() - kThumbInset - side : b.minX() + kThumbInset;
    return {x, b.minY() + kThumbInset, side, side};
}

void Switch::placeParts() {
    const Rect b = bounds();
    track_->setFrame(b);
    // A radius of half the height makes the track a capsule and the square thumb a circle.
    track_->layer().setCornerRadius(b.height() / 2);
    const Rect thumb = thumbRect();
    thumb_->setFrame(thumb);
    thumb_->layer().setCornerRadius(thumb.height() / 2);
}

void Switch::layoutSubviews() {
    Control::layoutSubviews();
    attachParts();
    placeParts();
}

Size Switch::intrinsicContentSize() const { return kSize; }

// The proposed size is ignored; the switch always answers kSize.
Size Switch::sizeThatFits(Size) const { return kSize; }

void Switch::touchesEnded(const Touch& touch) {
    // A tap inside flips the switch before the actions run, so they read the new state.
    const bool inside = isTracking() && isEnabled() && bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(touch.location(this));
    // ValueChanged is sent only after Control's own handling. A release outside the bounds widened
    // by kTouchSlop, or on a disabled switch, changes nothing.
    if (inside) setOn(!on_, true);
    Control::touchesEnded(touch);
    if (inside) sendActions(ControlEvent::ValueChanged);
}

}  // namespace platform
