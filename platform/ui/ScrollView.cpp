/*
 * Scrolls by moving the bounds origin, the content offset: setContentOffset, drags, the wheel and
 * stepped animations all end in setBounds, and boundsDidChange turns an origin change into
 * scrollViewDidScroll. The pan recognizer is attached once the view is owned and in a superview;
 * its states drive beginDrag, dragTo and endDrag, and wheel bursts and playDrag drive the same
 * three. endDrag picks a resting offset, a page or a coasting stop, and hands it to animateOffset,
 * which schedules one main-queue step per kAnimationStep. animationGeneration_ lets stopAnimation
 * or a newer scroll cancel steps already scheduled.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"

namespace platform {

ScrollView::ScrollView() : ScrollView(Rect{}) {}

ScrollView::ScrollView(Rect frame) : View(frame), pan_(std::make_shared<PanGestureRecognizer>()) {
    // A window onto the content: what lies scrolled out of it is not drawn.
    setClipsToBounds(true);
}

void ScrollView::attachPan() {
    // A recognizer that has a view is already attached; an unowned view cannot give
    // shared_from_this. The action captures weakly so the recognizer does not hold the view.
    if (pan_->view() || weak_from_this().expired()) return;
    auto self = std::static_pointer_cast<ScrollView>(shared_from_this());
    std::weak_ptr<ScrollView> weak = self;
    pan_->addAction([weak](GestureRecognizer& r) {
        if (auto s = weak.lock()) s->handlePan(static_cast<PanGestureRecognizer&>(r));
    });
    pan_->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(self));
    addGestureRecognizer(pan_);
}

void ScrollView::didMoveToSuperview() {
    View::didMoveToSuperview();
    attachPan();
}

// ----- Offsets

void ScrollView::setContentOffset(Point offset, bool animated) {
    // A running animation or deceleration stops without its end callbacks.
    stopAnimation();
    if (animated) {
        animateOffset(offset, kScrollAnimationDuration, false);
        return;
    }
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    // Taken before the change so keepOffsetInRange can tell which offsets the change stranded.
    const Point oldMaximum = maximumContentOffset();
    contentSize_ = size;
    setNeedsDisplay();
    keepOffsetInRange(oldMaximum);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const { return maximumContentOffset(bounds().size); }

Point ScrollView::maximumContentOffset(Size size) const {
    const Point min = minimumContentOffset();
    // Example: content 1000 high, bottom inset 20, view 844 high gives 176; content shorter than
    // the view gives the minimum, so the range is never inverted.
    return {std::max(min.x, contentSize_.width + contentInset_.right - size.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - size.height)};
}

void ScrollView::keepOffsetInRange(Point oldMaximum) {
    // A drag settles within the range when it is released.
    if (dragging_) return;
    const Point offset = contentOffset();
    const Point maximum = maximumContentOffset();
    // Only an offset the change left past the end: one placed beyond it on purpose stays where it was put.
    auto pulledBack = [](double at, double oldMax, double max) {
        constexpr double kTolerance = 1e-9;
        // Example: the maximum falls from 500 to 300; an offset of 450 moves to 300, while 600,
        // beyond the old maximum too, stays.
        return at > max + kTolerance && at <= oldMax + kTolerance ? max : at;
    };
    const Point kept{pulledBack(offset.x, oldMaximum.x, maximum.x), pulledBack(offset.y, oldMaximum.y, maximum.y)};
    if (kept == offset) return;
    // A scroll on its way there would carry the content past the end again: it ends here.
    const bool wasAnimating = animating_;
    const bool wasDecelerating = decelerating_;
    stopAnimation();
    Rect b = bounds();
    b.origin = kept;
    setBounds(b);
    // The end callbacks come after the new offset is set, as stopAnimation cleared the flags they
    // were read from.
    if (auto d = delegate()) {
        if (wasDecelerating) d->scrollViewDidEndDecelerating(*this);
        if (wasAnimating) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

Point ScrollView::clamped(Point offset) const {
    const Point min = minimumContentOffset();
    const Point max = maximumContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return scrollEnabled_ && (maximumContentOffset().x > minimumContentOffset().x || alwaysBounceHorizontal_);
}

bool ScrollView::canScrollVertically() const {
    return scrollEnabled_ && (maximumContentOffset().y > minimumContentOffset().y || alwaysBounceVertical_);
}

void ScrollView::boundsDidChange(const Rect& oldBounds) {
    View::boundsDidChange(oldBounds);
    // The delegate hears only of origin changes, not of size changes.
    if (oldBounds.origin != bounds().origin) {
        contentOffsetDidChange();
        if (auto d = delegate()) d->scrollViewDidScroll(*this);
    }
    // A view grown (the device turned, a constraint changed) may now reach past the content's end.
    if (oldBounds.size != bounds().size) keepOffsetInRange(maximumContentOffset(oldBounds.size));
}

// ----- Stepped scrolling

void ScrollView::stopAnimation() {
    // Every scheduled step compares against this counter, so bumping it cancels them all.
    ++animationGeneration_;
    animating_ = false;
    decelerating_ = false;
}

void ScrollView::animateOffset(Point target, double duration, bool decelerating) {
    const Point start = contentOffset();
    // Already there: no flags, steps or end callbacks.
    if (start == target) return;
    const std::uint64_t generation = ++animationGeneration_;
    animating_ = !decelerating;
    decelerating_ = decelerating;
    // The epsilon keeps a duration of exactly three steps from rounding up to four through
    // floating-point error.
    const int steps = std::max(1, static_cast<int>(std::ceil(duration / kAnimationStep - 1e-9)));
    std::weak_ptr<View> weak = weak_from_this();
    for (int i = 1; i <= steps; ++i) {
        DispatchQueue::main().asyncAfter(i * kAnimationStep, [weak, generation, start, target, i, steps, decelerating] {
            auto view = weak.lock();
            if (!view) return;
            auto& self = static_cast<ScrollView&>(*view);
            if (self.animationGeneration_ != generation) return;
            const double p = easedProgress(decelerating ? AnimationCurve::EaseOut : AnimationCurve::EaseInOut,
                                           static_cast<double>(i) / steps);
            // The last step lands exactly on the target, whatever the easing gives.
            const Point at = i == steps ? target
                                        : Point{start.x + (target.x - start.x) * p, start.y + (target.y - start.y) * p};
            // Without animation, so a step inside an outer animation block is not animated again.
            View::performWithoutAnimation([&] {
                Rect b = self.bounds();
                b.origin = at;
                self.setBounds(b);
            });
            // Rechecked because the scroll callback from setBounds may have started another
            // scroll; then this one sends no end callback.
            if (i != steps || self.animationGeneration_ != generation) return;
            self.animating_ = false;
            self.decelerating_ = false;
            if (auto d = self.delegate()) {
                if (decelerating) {
                    d->scrollViewDidEndDecelerating(self);
                } else {
                    d->scrollViewDidEndScrollingAnimation(self);
                }
            }
        });
    }
}

// ----- Dragging

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    // Other recognizers that use this view as delegate are never held back.
    if (&recognizer != pan_.get()) return true;
    if (!scrollEnabled_) return false;
    // A scroll view inside this one that already drags keeps the touch.
    for (auto v = recognizer.touchedView(); v && v.get() != this; v = v->superview()) {
        if (auto* inner = dynamic_cast<ScrollView*>(v.get())) {
            const auto state = inner->pan_->state();
            if (state == GestureRecognizer::State::Began || state == GestureRecognizer::State::Changed) return false;
        }
    }
    const Point t = pan_->translation(this);
    // The larger component picks the axis; a tie counts as vertical.
    return std::abs(t.x) > std::abs(t.y) ? canScrollHorizontally() : canScrollVertically();
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureRecognizer::State::Began:
            beginDrag();
            [[fallthrough]];
        case GestureRecognizer::State::Changed:
            dragTo(pan.translation(this));
            break;
        case GestureRecognizer::State::Ended:
            endDrag(pan.velocity(this));
            break;
        case GestureRecognizer::State::Cancelled:
            endDrag({});
            break;
        default:
            break;
    }
}

bool ScrollView::scrollWheel(Point delta) {
    if (!scrollEnabled_ || delta == Point{}) return false;
    // A tie counts as horizontal here, unlike in a pan.
    const bool horizontal = std::abs(delta.x) >= std::abs(delta.y);
    if (horizontal ? !canScrollHorizontally() : !canScrollVertically()) return false;
    if (pan_ && (pan_->state() == GestureRecognizer::State::Began ||
                 pan_->state() == GestureRecognizer::State::Changed)) {
        // Consumed, so the wheel moves nothing under a finger's drag.
        return true;  // a finger drags already
    }
    const double now = Clock::current().monotonicNow();
    if (!wheelDragging_) {
        beginDrag();
        wheelDragging_ = true;
        wheelTranslation_ = {};
        wheelVelocity_ = {};
    } else {
        // The gap is floored at one step so closely spaced events cannot give a huge or infinite
        // velocity.
        const double dt = std::max(now - wheelLastTime_, kAnimationStep);
        wheelVelocity_ = {-delta.x / dt, -delta.y / dt};
    }
    wheelLastTime_ = now;
    // Deltas add up as one drag's translation, opposite in sign to the offset.
    wheelTranslation_ = {wheelTranslation_.x - delta.x, wheelTranslation_.y - delta.y};
    dragTo(wheelTranslation_);
    const std::uint64_t generation = ++wheelGeneration_;
    std::weak_ptr<View> weak = weak_from_this();
    // Only the last event's timer finds its generation current, so the burst ends kWheelIdle after
    // the last event, with the last velocity.
    DispatchQueue::main().asyncAfter(kWheelIdle, [weak, generation] {
        auto view = weak.lock();
        if (!view) return;
        auto& self = static_cast<ScrollView&>(*view);
        if (self.wheelGeneration_ != generation || !self.wheelDragging_) return;
        self.wheelDragging_ = false;
        self.endDrag(self.wheelVelocity_);
    });
    return true;
}

void ScrollView::playDrag(const std::vector<Point>& offsets, Point releaseVelocity) {
    if (!scrollEnabled_) return;
    beginDrag();
    // Each entry is an offset to reach: the translation start − offset makes dragTo aim at it,
    // before clamping or bounce halving.
    for (const Point& offset : offsets) dragTo({dragStartOffset_.x - offset.x, dragStartOffset_.y - offset.y});
    endDrag(releaseVelocity);
}

void ScrollView::beginDrag() {
    stopAnimation();
    wheelDragging_ = false;
    // Cancels the idle timer of a wheel burst this drag replaces.
    ++wheelGeneration_;
    dragging_ = true;
    dragStartOffset_ = contentOffset();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point translation) {
    // An axis that cannot scroll keeps its start offset.
    Point target{dragStartOffset_.x - (canScrollHorizontally() ? translation.x : 0),
                 dragStartOffset_.y - (canScrollVertically() ? translation.y : 0)};
    const Point limit = clamped(target);
    if (bounces_) {
        // Beyond the edge the content follows at half the finger's pace.
        target = {limit.x + (target.x - limit.x) / 2, limit.y + (target.y - limit.y) / 2};
    } else {
        target = limit;
    }
    Rect b = bounds();
    b.origin = target;
    setBounds(b);
}

void ScrollView::endDrag(Point v) {
    dragging_ = false;
    const Point offset = contentOffset();
    Point target;
    if (pagingEnabled_) {
        const Size page = bounds().size;
        auto settle = [&](double start, double now, double velocity, double pageSize, bool scrollable) {
            if (!scrollable || pageSize <= 0) return now;
            // Page numbers round, so a drag past half a page settles on the next.
            const double startPage = std::round(start / pageSize);
            double p = std::round(now / pageSize);
            // A fast enough flick goes one page on from the start page, against the sign of the
            // velocity: negative velocity means a larger offset.
            if (std::abs(velocity) > kFlickVelocity) p = startPage + (velocity < 0 ? 1 : -1);
            return p * pageSize;
        };
        target = clamped({settle(dragStartOffset_.x, offset.x, v.x, page.width, canScrollHorizontally()),
                          settle(dragStartOffset_.y, offset.y, v.y, page.height, canScrollVertically())});
    } else {
        auto coast = [&](double now, double velocity) {
            // Coasts 0.3 s at the release velocity: offset 100, velocity −1000 gives 400 before
            // clamping.
            return std::abs(velocity) > kFlickVelocity ? now - velocity * 0.3 : now;
        };
        target = clamped({coast(offset.x, v.x), coast(offset.y, v.y)});
    }
    const bool moves = target != offset;
    // Told whether it will decelerate; the move then ends with scrollViewDidEndDecelerating.
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, moves);
    if (moves) animateOffset(target, kScrollAnimationDuration, true);
}

}  // namespace platform
