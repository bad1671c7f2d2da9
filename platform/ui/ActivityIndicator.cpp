/*
 * Keeps the indicator's spinning state and shows or hides the view to match. Every change asks for
 * a redraw, and the time recorded when spinning starts is the start of the renderer's angle.
 */
#include "platform/ui/ActivityIndicator.h"

#include "platform/foundation/Clock.h"

namespace platform {

// The initial frame matches intrinsicContentSize: 37 points square for Large, 20 for Medium.
ActivityIndicator::ActivityIndicator(Style style) : View(Rect{{0, 0}, style == Style::Large ? Size{37, 37} : Size{20, 20}}), style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicator::startAnimating() {
    if (animating_) return;
    animating_ = true;
    animationStart_ = Clock::current().monotonicNow();
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicator::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While stopped the setting takes effect at once; while spinning it applies only at the next
    // stop.
    if (!animating_) setHidden(hides);
}

Size ActivityIndicator::intrinsicContentSize() const {
    return style_ == Style::Large ? Size{37, 37} : Size{20, 20};
}

}  // namespace platform
