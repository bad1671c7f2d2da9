/*
 * Turns the touches the window hands over into tap, pan and swipe gestures. Each touch goes
 * through handleTouch, which records the touch and its start point when it begins, drops later
 * phases when no touch has begun, and skips recognisers that have already finished before calling
 * the subclass hook for the phase. The subclasses decide only through setState, which marks the
 * recogniser as recognised and runs the registered actions for the states it reports. A tap fails
 * once it wanders too far, a pan begins after a minimum distance and then tracks velocity, and a
 * swipe judges only its start and end points.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Straight-line distance; every movement threshold below is measured with it, in window
// coordinates.
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void GestureRecognizer::addAction(std::function<void(GestureRecognizer&)> action) {
    // With no target, the entry runs on every reported state whatever else is alive.
    addEntry({}, false, std::move(action));
}

void GestureRecognizer::addEntry(std::weak_ptr<void> target, bool hasTarget,
                                 std::function<void(GestureRecognizer&)> action) {
    // Actions run in the order they were added.
    entries_.push_back({std::move(target), hasTarget, std::move(action)});
}

Point GestureRecognizer::location(const View* in) const {
    // With no touch (before the first Began, or after reset) the location is the zero point.
    if (!touch_) return {};
    return touch_->location(in);
}

Point GestureRecognizer::locationOfTouch(int index, const View* in) const {
    // Only one touch is tracked, so only index 0 has a location; any other index gives the zero
    // point, even when test fingers raise numberOfTouches().
    return index == 0 ? location(in) : Point{};
}

bool GestureRecognizer::shouldReceiveTouch(const Touch& touch) {
    auto d = delegate();
    // When no delegate is set, or the weakly held one is gone, the touch is received.
    return !d || d->gestureRecognizerShouldReceiveTouch(*this, touch);
}

bool GestureRecognizer::shouldBegin() {
    auto d = delegate();
    return !d || d->gestureRecognizerShouldBegin(*this);
}

void GestureRecognizer::handleTouch(const Touch& touch) {
    // Hooks can run actions through setState, and an action may drop the last other owner of this
    // recogniser; this reference keeps it alive until the call returns. The recogniser must
    // therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    // Began starts a fresh sequence even when reset was not called after the last one: the touch,
    // start point, state and recognised flag are all replaced.
    if (touch.phase == TouchPhase::Began) {
        touch_ = touch;
        start_ = touch.windowLocation;
        recognized_ = false;
        state_ = State::Possible;
    } else if (!touch_) {
        return;
    } else {
        touch_ = touch;
    }
    // A finished recogniser still records each later phase, so location() stays current, but its
    // hooks no longer run.
    if (state_ == State::Failed || state_ == State::Cancelled || state_ == State::Ended) return;
    switch (touch.phase) {
        case TouchPhase::Began:
            touchBegan(touch);
            break;
        case TouchPhase::Moved:
            touchMoved(touch);
            break;
        case TouchPhase::Ended:
            touchEnded(touch);
            break;
        case TouchPhase::Cancelled:
            touchCancelled(touch);
            break;
    }
}

// A touch cancelled before recognition fails silently: the state is set directly, so no action
// runs. A gesture already under way reports Cancelled to its actions.
void GestureRecognizer::touchCancelled(const Touch&) {
    if (state_ == State::Began || state_ == State::Changed) {
        setState(State::Cancelled);
    } else {
        state_ = State::Failed;
    }
}

// Clearing the touch makes any further non-Began phases of the old sequence be ignored.
void GestureRecognizer::reset() {
    state_ = State::Possible;
    recognized_ = false;
    touch_.reset();
}

void GestureRecognizer::setState(State state) {
    state_ = state;
    // Only Began and Ended mark recognition; Changed and Cancelled leave the flag as it was.
    if (state == State::Began || state == State::Ended) recognized_ = true;
    // Possible and Failed are never reported to actions.
    if (state == State::Possible || state == State::Failed) return;
    auto keep = shared_from_this();
    // The actions run over a copy, so an action that adds an entry does not disturb the loop; the
    // new entry runs from the next reported state on.
    const auto entries = entries_;
    for (auto& e : entries) {
        // An entry whose target is gone is skipped but stays in the list.
        if (e.hasTarget && e.target.expired()) continue;
        e.action(*this);
    }
}

// ----- Tap

void TapGestureRecognizer::touchBegan(const Touch&) {}

// The tap fails as soon as the touch is more than 10 points from its start, even if it comes back.
void TapGestureRecognizer::touchMoved(const Touch& touch) {
    if (distance(touch.windowLocation, startWindowLocation()) > kAllowedMovement) setState(State::Failed);
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
    // Example: a start at (0,0) and an end at (6,8) are exactly 10 apart, which is not more than
    // 10, so the tap is recognised if the delegate agrees. The delegate is asked only at the end.
    if (distance(touch.windowLocation, startWindowLocation()) > kAllowedMovement || !shouldBegin()) {
        setState(State::Failed);
        return;
    }
    setState(State::Ended);
}

// ----- Pan

void PanGestureRecognizer::touchBegan(const Touch& touch) {
    // The origin is the start of the translation; the velocity starts at zero for each touch.
    origin_ = touch.windowLocation;
    lastLocation_ = touch.windowLocation;
    lastTime_ = touch.timestamp;
    velocity_ = {};
}

void PanGestureRecognizer::touchMoved(const Touch& touch) {
    // The velocity covers only the last two events; when no clock time has passed between them,
    // the previous velocity is kept.
    const double dt = touch.timestamp - lastTime_;
    if (dt > 0) {
        velocity_ = {(touch.windowLocation.x - lastLocation_.x) / dt, (touch.windowLocation.y - lastLocation_.y) / dt};
    }
    lastLocation_ = touch.windowLocation;
    lastTime_ = touch.timestamp;
    if (state() == State::Possible) {
        // Example: a move from (0,0) to (6,7) is about 9.2 points, so the pan stays Possible and
        // no action runs. After Began, each move reports Changed.
        if (distance(touch.windowLocation, startWindowLocation()) < kBeginDistance) return;
        if (!shouldBegin()) {
            setState(State::Failed);
            return;
        }
        setState(State::Began);
    } else {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchEnded(const Touch& touch) {
    // A touch that ends before the pan began fails without running any action.
    if (state() == State::Began || state() == State::Changed) {
        lastLocation_ = touch.windowLocation;
        setState(State::Ended);
    } else {
        setState(State::Failed);
    }
}

Point PanGestureRecognizer::translation(const View*) const {
    // Views are not scaled, so a translation reads the same in every view.
    const Point now = currentTouch() ? currentTouch()->windowLocation : lastLocation_;
    return {now.x - origin_.x, now.y - origin_.y};
}

// The view is ignored; the value is in window points per second.
Point PanGestureRecognizer::velocity(const View*) const { return velocity_; }

// ----- Swipe

void SwipeGestureRecognizer::touchBegan(const Touch&) {}

void SwipeGestureRecognizer::touchMoved(const Touch&) {}

void SwipeGestureRecognizer::touchEnded(const Touch& touch) {
    // Only the start and end points count; the path between them is not looked at.
    const double dx = touch.windowLocation.x - startWindowLocation().x;
    const double dy = touch.windowLocation.y - startWindowLocation().y;
    double along = 0;
    double across = 0;
    // "along" is the signed movement in the chosen direction, and "across" is the movement at
    // right angles to it.
    switch (direction) {
        case Direction::Right:
            along = dx, across = dy;
            break;
        case Direction::Left:
            along = -dx, across = dy;
            break;
        case Direction::Down:
            along = dy, across = dx;
            break;
        case Direction::Up:
            along = -dy, across = dx;
            break;
    }
    // Example: with Right, dx 60 and dy -20 give 60 >= 50 and 60 > 20, so the swipe is recognised.
    // With dy -70 it fails. The delegate is asked only after the distances pass.
    if (along >= kMinimumDistance && along > std::abs(across) && shouldBegin()) {
        setState(State::Ended);
    } else {
        setState(State::Failed);
    }
}

}  // namespace platform
