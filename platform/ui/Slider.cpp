/*
 * Keeps a value within [minimum, maximum] and maps it both ways: thumbRect turns the value's
 * fraction of the range into a position along the track, and valueAt turns a thumb centre back
 * into a value. The three subviews made in the constructor join the slider later, from
 * didMoveToSuperview or layoutSubviews, and placeParts lays them out from the bounds and value
 * after each change. Touches that begin on the thumb go to Control; each move sets the value and
 * sends ValueChanged, either as it moves or once on lifting.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"

namespace platform {

namespace {

const Color kMaximumTrackGrey{0.71, 0.71, 0.73, 1};

}  // namespace

Slider::Slider() : Slider(Rect{}) {}

Slider::Slider(Rect frame) : Control(frame) {
    maximumTrack_ = std::make_shared<View>();
    minimumTrack_ = std::make_shared<View>();
    thumb_ = std::make_shared<ImageView>();
    for (const auto& part : {maximumTrack_, minimumTrack_}) {
        part->setUserInteractionEnabled(false);
        part->layer().setCornerRadius(kTrackHeight / 2);
    }
    thumb_->setContentMode(ContentMode::Center);
    updateAppearance();
    placeParts();
}

void Slider::attachParts() {
    // The parts join the slider once it is owned (not while it is being made), below anything the app adds.
    if (thumb_->superview() || weak_from_this().expired()) return;
    insertSubview(maximumTrack_, 0);
    insertSubview(minimumTrack_, 1);
    insertSubview(thumb_, 2);
}

void Slider::didMoveToSuperview() {
    Control::didMoveToSuperview();
    attachParts();
    updateAppearance();
}

void Slider::setValue(double value, bool animated) {
    // NaN would pass through clamp unchanged, so it becomes the minimum first. An unchanged value
    // returns before any layout or animation.
    if (std::isnan(value)) value = minimum_;
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    performAnimated(animated, kValueAnimationDuration, [this] { placeParts(); });
}

void Slider::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    // A reversed range collapses to its minimum, so (5, 2) becomes [5, 5]; fraction() then returns
    // 0 instead of dividing by zero. The value is cut silently, with no event.
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    performWithoutAnimation([this] { placeParts(); });
}

void Slider::setThumbImage(std::shared_ptr<const Image> image, ControlState state) {
    if (image) {
        // Keyed by the state's numeric value. A null image erases the entry, so currentThumbImage
        // falls back to the Normal image.
        thumbImages_[static_cast<unsigned>(state)] = std::move(image);
    } else {
        thumbImages_.erase(static_cast<unsigned>(state));
    }
    updateAppearance();
    invalidateIntrinsicContentSize();
    performWithoutAnimation([this] { placeParts(); });
}

std::shared_ptr<const Image> Slider::thumbImage(ControlState state) const {
    auto it = thumbImages_.find(static_cast<unsigned>(state));
    return it == thumbImages_.end() ? nullptr : it->second;
}

std::shared_ptr<const Image> Slider::currentThumbImage() const {
    if (auto image = thumbImage(state())) return image;
    return thumbImage(ControlState::Normal);
}

void Slider::tintColorDidChange() { updateAppearance(); }

void Slider::stateDidChange() {
    updateAppearance();
    performWithoutAnimation([this] { placeParts(); });
}

void Slider::updateAppearance() {
    minimumTrack_->setBackgroundColor(minimumTrackTint_.value_or(tintColor()));
    maximumTrack_->setBackgroundColor(maximumTrackTint_.value_or(kMaximumTrackGrey));
    auto image = currentThumbImage();
    thumb_->setImage(image);
    Layer& layer = thumb_->layer();
    if (image) {
        thumb_->setBackgroundColor(std::nullopt);
        layer.setCornerRadius(0);
        layer.setShadowOpacity(0);
    } else {
        thumb_->setBackgroundColor(Color::white());
        layer.setCornerRadius(kDefaultThumbSize / 2);
        layer.setShadowColor(Color::black());
        layer.setShadowOpacity(0.25);
        layer.setShadowRadius(3);
        layer.setShadowOffset({0, 2});
    }
    // Only the thumb dims when disabled; the tracks keep full alpha.
    thumb_->setAlpha(isEnabled() ? 1 : 0.5);
}

Size Slider::thumbSize() const {
    if (auto image = currentThumbImage()) return image->size();
    return {kDefaultThumbSize, kDefaultThumbSize};
}

double Slider::fraction() const { return maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0; }

Rect Slider::thumbRect() const {
    const Rect b = bounds();
    const Size thumb = thumbSize();
    // Worked example: bounds 200 wide and a 28-point thumb give a travel of 172. At fraction 0.5
    // the thumb's left edge is at minX + 86 and its centre at minX + 100.
    const double travel = std::max(0.0, b.width() - thumb.width);
    return {b.minX() + travel * fraction(), b.midY() - thumb.height / 2, thumb.width, thumb.height};
}

double Slider::valueAt(double thumbCentreX) const {
    const Rect b = bounds();
    const double thumbWidth = thumbSize().width;
    const double travel = b.width() - thumbWidth;
    // When the view is no wider than its thumb there is no travel, so a drag keeps the current
    // value instead of dividing by zero or by a negative.
    if (travel <= 0) return value_;
    // This is the inverse of thumbRect. With the numbers above, a centre at minX + 100 gives (100
    // - 14) / 172 = 0.5.
    const double f = std::clamp((thumbCentreX - b.minX() - thumbWidth / 2) / travel, 0.0, 1.0);
    return minimum_ + f * (maximum_ - minimum_);
}

void Slider::placeParts() {
    const Rect b = bounds();
    const Rect thumb = thumbRect();
    const double trackY = b.midY() - kTrackHeight / 2;
    maximumTrack_->setFrame({b.minX(), trackY, b.width(), kTrackHeight});
    // The filled part ends at the thumb's centre, so it meets the thumb under its middle.
    minimumTrack_->setFrame({b.minX(), trackY, std::max(0.0, thumb.midX() - b.minX()), kTrackHeight});
    thumb_->setFrame(thumb);
}

void Slider::layoutSubviews() {
    Control::layoutSubviews();
    attachParts();
    placeParts();
}

Size Slider::intrinsicContentSize() const {
    return {kNoIntrinsicMetric, std::max(thumbSize().height, kTrackHeight)};
}

Size Slider::sizeThatFits(Size size) const { return {size.width, std::max(thumbSize().height, kTrackHeight)}; }

void Slider::touchesBegan(const Touch& touch) {
    const Point p = touch.location(this);
    // A touch outside the thumb widened by the slop, or on a disabled slider, bypasses
    // Control::touchesBegan, so the slider does not track it.
    if (!isEnabled() || !thumbRect().insetBy(-kThumbSlop, -kThumbSlop).contains(p)) {
        View::touchesBegan(touch);
        return;
    }
    valueAtTouchDown_ = value_;
    // Moves subtract this offset, so the thumb stays where the finger took it instead of jumping
    // to centre under the finger.
    grabOffset_ = p.x - thumbRect().midX();
    Control::touchesBegan(touch);
}

void Slider::touchesMoved(const Touch& touch) {
    if (isTracking()) {
        const double before = value_;
        setValue(valueAt(touch.location(this).x - grabOffset_));
        // A move clamped at an end leaves the value unchanged, so nothing is sent.
        if (continuous_ && value_ != before) sendActions(ControlEvent::ValueChanged);
    }
    Control::touchesMoved(touch);
}

void Slider::touchesEnded(const Touch& touch) {
    // A slider that is not continuous sends once, and only if the value differs from touch-down; a
    // drag that ends where it began sends nothing.
    if (isTracking() && !continuous_ && value_ != valueAtTouchDown_) sendActions(ControlEvent::ValueChanged);
    Control::touchesEnded(touch);
}

}  // namespace platform
