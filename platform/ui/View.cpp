/*
 * Implements the view tree: geometry kept as bounds plus center with the frame derived from them,
 * subviews owned by shared pointers and the superview held weakly, window membership pushed down
 * the tree, hit testing and passing touches up, lazy layout, dirty-rectangle tracking and
 * block-based property animation. Setters report changes to recordAnimation, which reads a
 * thread-local stack that animate pushes; inside a block a change becomes a PropertyAnimation that
 * the presentation getters interpolate, while outside one any animation of that property is
 * dropped. setNeedsLayout and setNeedsDisplay only flag the view and notify its window, which
 * schedules layout and collects dirty rectangles. layoutIfNeeded lays out top-down, starting from
 * the highest ancestor that still needs it.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The system's default tint (a clear blue).
constexpr Color kDefaultTint{0.0, 122.0 / 255.0, 1.0, 1.0};

// One open animation block; start is the monotonic time its changes begin, the clock reading at
// animate plus the delay.
struct AnimationContext {
    double duration;
    double delay;
    AnimationOptions options;
    double start;
};

// Animation blocks run on the main thread; nested blocks stack.
thread_local std::vector<AnimationContext> animationStack;
// Nesting depth of performWithoutAnimation; while above zero, isInAnimationBlock is false even
// inside animate.
thread_local int withoutAnimationDepth = 0;

// t = 0 yields a and t = 1 yields b; values between interpolate linearly.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// ----- Free functions

Rect contentRect(ContentMode mode, Size content, Rect bounds) {
    // An empty or negative content size yields an empty rect, which also keeps the aspect modes
    // from dividing by zero.
    if (content.width <= 0 || content.height <= 0) return {};
    const double bw = bounds.width();
    const double bh = bounds.height();
    switch (mode) {
        case ContentMode::ScaleToFill:
            return bounds;
        case ContentMode::AspectFit:
        case ContentMode::AspectFill: {
            // Example: bounds 100x50 and content 20x20 give sx 5 and sy 2.5; AspectFit uses 2.5
            // for a 50x50 rect at x + 25, while AspectFill uses 5 for a 100x100 rect at y - 25,
            // overflowing the bounds.
            const double sx = bw / content.width;
            const double sy = bh / content.height;
            const double s = mode == ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double w = content.width * s;
            const double h = content.height * s;
            return {bounds.x() + (bw - w) / 2, bounds.y() + (bh - h) / 2, w, h};
        }
        case ContentMode::Center:
            // The fixed-size modes keep the content size, so content larger than the bounds gets a
            // negative offset and extends past them.
            return {bounds.x() + (bw - content.width) / 2, bounds.y() + (bh - content.height) / 2, content.width,
                    content.height};
        case ContentMode::Top:
            return {bounds.x() + (bw - content.width) / 2, bounds.y(), content.width, content.height};
        case ContentMode::Bottom:
            return {bounds.x() + (bw - content.width) / 2, bounds.maxY() - content.height, content.width,
                    content.height};
        case ContentMode::Left:
            return {bounds.x(), bounds.y() + (bh - content.height) / 2, content.width, content.height};
        case ContentMode::Right:
            return {bounds.maxX() - content.width, bounds.y() + (bh - content.height) / 2, content.width,
                    content.height};
    }
    // Reached only for a value outside the listed modes.
    return bounds;
}

double easedProgress(AnimationCurve curve, double t) {
    // Progress is clamped first, so every curve maps 0 to 0 and 1 to 1.
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case AnimationCurve::Linear:
            return t;
        case AnimationCurve::EaseIn:
            return t * t;
        case AnimationCurve::EaseOut:
            return 1 - (1 - t) * (1 - t);
        case AnimationCurve::EaseInOut:
            // The halves meet at 0.5; t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
            return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    }
    return t;
}

PropertyAnimation::Value PropertyAnimation::valueAt(double now) const {
    // During the delay before start the old value shows; a zero duration jumps straight to the end
    // value.
    if (now <= start) return from;
    if (duration <= 0 || now >= end()) return to;
    const double p = easedProgress(curve, (now - start) / duration);
    // from and to must hold the same alternative; std::get throws std::bad_variant_access
    // otherwise, and anything neither double nor Rect is read as Color.
    if (const auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), p);
    if (const auto* a = std::get_if<Rect>(&from)) {
        const Rect& b = std::get<Rect>(to);
        return Rect{lerp(a->x(), b.x(), p), lerp(a->y(), b.y(), p), lerp(a->width(), b.width(), p),
                    lerp(a->height(), b.height(), p)};
    }
    const Color& a = std::get<Color>(from);
    const Color& b = std::get<Color>(to);
    return Color{lerp(a.red, b.red, p), lerp(a.green, b.green, p), lerp(a.blue, b.blue, p), lerp(a.alpha, b.alpha, p)};
}

Point Touch::location(const View* in) const {
    // A null view leaves the location in window coordinates.
    return in ? in->convertFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocation(const View* in) const {
    return in ? in->convertFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

// ----- Construction

View::View() : View(Rect{}) {}

View::View(Rect frame) : layer_(std::make_shared<Layer>()) {
    // The layer's back pointer to its view is cleared again in the destructor.
    layer_->ownerView_ = this;
    // The bounds origin starts at zero and the center carries the position, so frame() rebuilds
    // the given frame.
    bounds_ = Rect{0, 0, frame.width(), frame.height()};
    center_ = frame.center();
}

View::~View() {
    layer_->ownerView_ = nullptr;
    // Children lose their superview link and window before this view's hold on them ends; children
    // that others still own live on detached.
    for (auto& sub : subviews_) {
        sub->superview_.reset();
        sub->setWindowRecursively(nullptr);
    }
    for (auto& r : recognizers_) r->view_.reset();
}

// ----- Geometry

Rect View::frame() const {
    // The frame follows from center and bounds size alone; the bounds origin never moves it.
    // Example: center (50, 30) with 40x20 bounds gives frame (30, 20, 40, 20).
    return {center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2, bounds_.width(), bounds_.height()};
}

void View::setFrame(Rect frame) {
    const Rect old = this->frame();
    if (old == frame) return;
    // Marked dirty both before and after the change, so the old and the new region repaint.
    dirtyVisualRect();
    const Rect oldBounds = bounds_;
    // Only the size is taken into bounds; the bounds origin, the view's scroll offset, stays.
    bounds_.size = frame.size;
    center_ = frame.center();
    recordAnimation(PropertyAnimation::Property::Frame, old, frame);
    if (oldBounds.size != bounds_.size) {
        setNeedsLayout();
        boundsDidChange(oldBounds);
    }
    dirtyVisualRect();
}

void View::setBounds(Rect bounds) {
    if (bounds == bounds_) return;
    dirtyVisualRect();
    const Rect old = bounds_;
    bounds_ = bounds;
    recordAnimation(PropertyAnimation::Property::Bounds, old, bounds);
    if (old.size != bounds.size) setNeedsLayout();
    // Called even when only the origin changed; layout is requested only when the size changes.
    boundsDidChange(old);
    dirtyVisualRect();
}

void View::setCenter(Point center) {
    Rect f = frame();
    f.origin = {center.x - f.width() / 2, center.y - f.height() / 2};
    // Goes through setFrame, so a moved center is animated and recorded as a Frame change.
    setFrame(f);
}

Point View::convertTo(Point p, const View* other) const {
    // Up to the root of this tree (window coordinates when in a window).
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->superview_.expired()) break;
        const Rect f = v->frame();
        // Each step maps from a view's bounds space into its superview's: subtract the bounds
        // origin, add the frame origin. Example: frame origin (10, 20) with bounds origin (0, 5)
        // maps (3, 3) to (13, 18).
        p = {p.x - v->bounds_.x() + f.x(), p.y - v->bounds_.y() + f.y()};
    }
    return other ? other->convertFrom(p, nullptr) : p;
}

Point View::convertFrom(Point p, const View* other) const {
    // The inverse of convertTo: the point is first taken up into root coordinates, then mapped
    // down from the view just below the root to this view.
    if (other) p = other->convertTo(p, nullptr);
    // Down from the root: collect the chain, then apply from the top.
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->superview_.expired()) break;
        chain.push_back(v);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        const Rect f = v->frame();
        p = {p.x - f.x() + v->bounds_.x(), p.y - f.y() + v->bounds_.y()};
    }
    return p;
}

Rect View::convertTo(Rect r, const View* other) const {
    // Only the origin is converted; sizes stay because the tree applies no scaling.
    const Point a = convertTo(r.origin, other);
    return {a, r.size};
}

Rect View::convertFrom(Rect r, const View* other) const {
    const Point a = convertFrom(r.origin, other);
    return {a, r.size};
}

// ----- Appearance

void View::setAlpha(double alpha) {
    // Clamped before the comparison, so out-of-range values that clamp to the present alpha change
    // nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    recordAnimation(PropertyAnimation::Property::Alpha, alpha_, alpha);
    alpha_ = alpha;
    setNeedsDisplay();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    // Hidden is never animated: it applies at once, also inside an animation block.
    hidden_ = hidden;
    // No call to recordAnimation, so running animations of other properties stay untouched.
    needsDisplay_ = true;
    if (window_) markDirtyInWindow(visualRectInWindow());
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (color == backgroundColor_) return;
    // An absent color animates as clear, in both directions.
    recordAnimation(PropertyAnimation::Property::BackgroundColor, backgroundColor_.value_or(Color::clear()),
                    color.value_or(Color::clear()));
    backgroundColor_ = color;
    setNeedsDisplay();
}

Color View::tintColor() const {
    // The nearest explicit tint on the way to the root wins, else the default.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return kDefaultTint;
}

void View::setTintColor(std::optional<Color> color) {
    if (color == tintColor_) return;
    tintColor_ = color;
    tintChangedRecursively();
}

void View::tintChangedRecursively() {
    tintColorDidChange();
    setNeedsDisplay();
    for (auto& sub : subviews_) {
        // Subviews with a tint of their own are skipped along with their subtrees, since their
        // effective tint does not change.
        if (!sub->tintColor_) sub->tintChangedRecursively();
    }
}

void View::setContentMode(ContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    setNeedsDisplay();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Depth-first and pre-order: this view first, then each subview's subtree in order; the first
    // match is returned.
    if (tag_ == tag) return shared_from_this();
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<View> View::viewWithIdentifier(const std::string& identifier) {
    if (accessibilityIdentifier_ == identifier) return shared_from_this();
    for (auto& sub : subviews_) {
        if (auto found = sub->viewWithIdentifier(identifier)) return found;
    }
    return nullptr;
}

// ----- The tree

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    MAIN_THREAD_ONLY();
    // Ignores null, the view itself and any ancestor of this view, which would make a cycle.
    if (!view || view.get() == this || isDescendantOf(*view)) return;
    const bool sameParent = view->superview_.lock().get() == this;
    if (sameParent) {
        // Reordering within this view.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const auto from = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index is counted in the list before removal. Example: moving A of [A, B, C] to index
        // 2 erases it (from 0), lowers index to 1 and gives [B, A, C].
        if (index > from) --index;
        // An index past the end appends.
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
        view->setNeedsDisplay();
        return;
    }
    auto keep = view;  // the old superview may hold the last reference
    // Moving within one window is no move in or out of it: the window is updated once, below.
    keep->detachFromSuperview(false);
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), keep);
    keep->superview_ = weak_from_this();
    // Read before the move: a view inheriting its tint may now inherit a different one and is
    // refreshed after its window is set.
    const bool tintInherited = !keep->tintColor_;
    keep->didMoveToSuperview();
    // Returns early when the window is unchanged, so a move within one window sends no
    // didMoveToWindow.
    keep->setWindowRecursively(window_);
    if (tintInherited) keep->tintChangedRecursively();
    didAddSubview(*keep);
    keep->needsDisplay_ = true;
    if (window_) {
        keep->dirtyVisualRect();
        // setNeedsLayout only schedules while in a window, so a view flagged while detached is
        // scheduled here on arrival.
        if (keep->needsLayout_) window_->scheduleLayout();
    }
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling) {
    // An unknown sibling leaves the iterator at the end, so the view is appended.
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &sibling; });
    insertSubview(view, static_cast<std::size_t>(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == &view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    // The last subview is drawn last and hit-tested first, since hitTest walks the list backwards.
    subviews_.push_back(keep);
    keep->setNeedsDisplay();
}

void View::removeFromSuperview() {
    MAIN_THREAD_ONLY();
    // Held so this view outlives its removal from the parent's list, which may drop the last
    // reference.
    auto keep = shared_from_this();
    detachFromSuperview(true);
}

void View::detachFromSuperview(bool notify) {
    auto parent = superview_.lock();
    if (!parent) return;
    // Dirtied while still in the tree, so the region it covered repaints.
    if (window_) dirtyVisualRect();
    parent->willRemoveSubview(*this);
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](auto& s) { return s.get() == this; }),
                   siblings.end());
    superview_.reset();
    // Constraints between this view and views outside it no longer have a common ancestor.
    for (auto* v = parent.get(); v; v = v->superview_.lock().get()) {
        auto& list = v->constraints_;
        for (auto it = list.begin(); it != list.end();) {
            auto first = (*it)->firstItem();
            auto second = (*it)->secondItem();
            const bool inside = (first && (first.get() == this || first->isDescendantOf(*this))) ||
                                (second && (second.get() == this || second->isDescendantOf(*this)));
            if (inside) {
                (*it)->container_.reset();
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    parent->setNeedsLayout();
    // insertSubview passes false and sends these notifications itself once the view has its new
    // superview.
    if (notify) {
        didMoveToSuperview();
        setWindowRecursively(nullptr);
        if (!tintColor_) tintChangedRecursively();
    }
}

bool View::isDescendantOf(const View& view) const {
    // A view counts as its own descendant, since the walk starts at itself.
    for (const View* v = this; v; v = v->superview_.lock().get()) {
        if (v == &view) return true;
    }
    return false;
}

void View::setWindowRecursively(Window* window) {
    // An unchanged window stops the recursion; subviews are updated before this view's
    // didMoveToWindow, and the view controller hears last.
    if (window_ == window) return;
    window_ = window;
    if (window) needsDisplay_ = true;
    for (auto& sub : subviews_) sub->setWindowRecursively(window);
    didMoveToWindow();
    if (auto vc = viewController_.lock()) vc->viewDidMoveToWindow();
}

// ----- Hit testing and touches

std::shared_ptr<View> View::hitTest(Point point) {
    // Hidden, nearly transparent (alpha below 0.01) or non-interactive views take no hit, and
    // neither does anything inside them; the point is in this view's bounds coordinates.
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_) return nullptr;
    if (!pointInside(point)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& sub = *it;
        const Rect f = sub->frame();
        // The point is mapped into the subview's bounds space, subview by subview from the
        // frontmost; the view itself answers only when no subview does.
        const Point local{point.x - f.x() + sub->bounds_.x(), point.y - f.y() + sub->bounds_.y()};
        if (auto hit = sub->hitTest(local)) return hit;
    }
    return shared_from_this();
}

// Compares in bounds coordinates, so the bounds origin shifts the accepted area.
bool View::pointInside(Point point) const { return bounds_.contains(point); }

namespace {

// The next responder: the view's controller when it is a controller's root view, else the superview; the
// root of the tree hands the touch to its window's handler.
template <class Fn>
void passUp(View& view, const Touch& touch, Fn viewMethod, void (ViewController::*controllerMethod)(const Touch&)) {
    // A controller, when present, takes the touch instead of the superview; a root with neither
    // goes no further here.
    if (auto vc = view.viewController()) {
        (vc.get()->*controllerMethod)(touch);
        return;
    }
    if (auto parent = view.superview()) {
        ((*parent).*viewMethod)(touch);
        return;
    }
    (void)touch;
}

}  // namespace

void View::touchesBegan(const Touch& touch) {
    passUp(*this, touch, &View::touchesBegan, &ViewController::touchesBegan);
}
void View::touchesMoved(const Touch& touch) {
    passUp(*this, touch, &View::touchesMoved, &ViewController::touchesMoved);
}
void View::touchesEnded(const Touch& touch) {
    passUp(*this, touch, &View::touchesEnded, &ViewController::touchesEnded);
}
void View::touchesCancelled(const Touch& touch) {
    passUp(*this, touch, &View::touchesCancelled, &ViewController::touchesCancelled);
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view: it is removed from its former view first, and adding it
    // twice to this view does nothing.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(*recognizer);
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
    // Matched by identity; an unknown recognizer is ignored.
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == &recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    recognizers_.erase(it);
}

// ----- Layout

void View::setNeedsLayout() {
    MAIN_THREAD_ONLY();
    // The flag is set even without a window; insertSubview schedules such a view once it joins
    // one.
    needsLayout_ = true;
    if (window_) window_->scheduleLayout();
}

void View::layoutIfNeeded() {
    MAIN_THREAD_ONLY();
    // An ancestor that still needs layout goes first: it may move or resize this view.
    std::shared_ptr<View> top;
    for (auto s = superview(); s; s = s->superview()) {
        // The loop runs on to the root, so top ends up as the highest ancestor that needs layout;
        // laying it out recurses down to this view.
        if (s->needsLayout_) top = s;
    }
    if (top) {
        top->layoutIfNeeded();
        return;
    }
    auto keep = shared_from_this();
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a setNeedsLayout during layout flags the view again.
        needsLayout_ = false;
        auto vc = viewController_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    // Iterates over a copy, so subviews added or removed during a child's layout do not disturb
    // the loop.
    const auto subs = subviews_;
    for (auto& sub : subs) sub->layoutIfNeeded();
}

void View::layoutSubviews() { applyConstraintLayout(*this); }

// The current size by default, which makes sizeToFit a no-op unless a subclass overrides this.
Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    // The frame origin stays and only the size changes.
    f.size = s;
    setFrame(f);
}

void View::invalidateIntrinsicContentSize() {
    if (auto parent = superview()) parent->setNeedsLayout();
    // The container of a constraint naming this view may sit higher up.
    for (auto v = superview(); v; v = v->superview()) {
        // Also relayouts every ancestor holding constraints, since one of them may name this view.
        if (!v->constraints_.empty()) v->setNeedsLayout();
    }
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (!constraint) return;
    // A constraint already here is ignored; one held elsewhere is taken out of that container, so
    // each constraint has one container.
    if (std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    if (auto old = constraint->container(); old && old.get() != this) old->removeConstraint(*constraint);
    constraint->container_ = weak_from_this();
    constraints_.push_back(constraint);
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraint& constraint) {
    auto it = std::find_if(constraints_.begin(), constraints_.end(), [&](auto& c) { return c.get() == &constraint; });
    if (it == constraints_.end()) return;
    (*it)->container_.reset();
    constraints_.erase(it);
    setNeedsLayout();
}

// Anchors hold the view weakly; weak_from_this is empty unless the view is owned by a
// std::shared_ptr.
LayoutAnchor View::leadingAnchor() { return {weak_from_this(), LayoutAttribute::Leading}; }
LayoutAnchor View::trailingAnchor() { return {weak_from_this(), LayoutAttribute::Trailing}; }
LayoutAnchor View::leftAnchor() { return {weak_from_this(), LayoutAttribute::Left}; }
LayoutAnchor View::topAnchor() { return {weak_from_this(), LayoutAttribute::Top}; }
LayoutAnchor View::bottomAnchor() { return {weak_from_this(), LayoutAttribute::Bottom}; }
LayoutAnchor View::widthAnchor() { return {weak_from_this(), LayoutAttribute::Width}; }
LayoutAnchor View::heightAnchor() { return {weak_from_this(), LayoutAttribute::Height}; }
LayoutAnchor View::centerXAnchor() { return {weak_from_this(), LayoutAttribute::CenterX}; }
LayoutAnchor View::centerYAnchor() { return {weak_from_this(), LayoutAttribute::CenterY}; }

// ----- Display

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    if (window_) markDirtyInWindow(visualRectInWindow());
}

void View::markDisplayed() {
    needsDisplay_ = false;
    // Clears the flag on the whole subtree at once.
    for (auto& sub : subviews_) sub->markDisplayed();
}

namespace {

Rect visualRectInOwn(const View& v) {
    Rect r = v.bounds();
    const Layer& layer = v.layer();
    // A shadow widens the rect by its outsets even when masksToBounds clips everything else.
    if (layer.shadowOpacity() > 0) {
        const EdgeInsets o = layer.shadowOutsets();
        r = {r.x() - o.left, r.y() - o.top, r.width() + o.left + o.right, r.height() + o.top + o.bottom};
    }
    if (layer.masksToBounds()) return r;
    for (auto& sl : layer.sublayers()) r = r.united(sl->frame());
    for (auto& sub : v.subviews()) {
        if (sub->isHidden()) continue;
        const Rect inSub = visualRectInOwn(*sub);
        const Rect f = sub->frame();
        const Rect b = sub->bounds();
        // Subview rects move by frame origin minus bounds origin, the same mapping convertTo
        // applies.
        r = r.united(inSub.offsetBy(f.x() - b.x(), f.y() - b.y()));
    }
    return r;
}

}  // namespace

Rect View::visualRectInWindow() const { return convertTo(visualRectInOwn(*this), nullptr); }

void View::markDirtyInWindow(const Rect& windowRect) {
    if (window_) window_->addDirtyRect(windowRect);
}

void View::dirtyVisualRect() {
    if (window_) markDirtyInWindow(visualRectInWindow());
}

// ----- Animation

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
                   Completion completion) {
    // Negative durations and delays count as zero.
    duration = std::max(0.0, duration);
    delay = std::max(0.0, delay);
    const double start = Clock::current().monotonicNow() + delay;
    animationStack.push_back({duration, delay, options, start});
    // Popped by a destructor, so the block closes even when changes throws.
    struct Pop {
        ~Pop() { animationStack.pop_back(); }
    } pop;
    if (changes) changes();
    if (completion) {
        // Completion runs with true once delay plus duration have passed, whether or not later
        // changes replaced the animations.
        DispatchQueue::main().asyncAfter(delay + duration, [completion = std::move(completion)] { completion(true); });
    }
}

void View::animate(double duration, double delay, const std::function<void()>& changes, Completion completion) {
    animate(duration, delay, AnimationOptions{}, changes, std::move(completion));
}

void View::animate(double duration, const std::function<void()>& changes, Completion completion) {
    animate(duration, 0, AnimationOptions{}, changes, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    ++withoutAnimationDepth;
    struct Pop {
        // Restored by a destructor, so an exception from changes cannot leave animations switched
        // off.
        ~Pop() { --withoutAnimationDepth; }
    } pop;
    if (changes) changes();
}

void View::performAnimated(bool animated, double duration, const std::function<void()>& changes) {
    if (!animated) {
        performWithoutAnimation(changes);
    } else if (isInAnimationBlock()) {
        // Inside an open block the changes join its timing instead of opening a nested one.
        if (changes) changes();
    } else {
        animate(duration, changes);
    }
}

bool View::isInAnimationBlock() { return !animationStack.empty() && withoutAnimationDepth == 0; }

std::optional<View::AnimationTiming> View::currentAnimationTiming() {
    // The innermost block's timing; nothing while performWithoutAnimation is active.
    if (!isInAnimationBlock()) return std::nullopt;
    const AnimationContext& ctx = animationStack.back();
    return AnimationTiming{ctx.start, ctx.duration, ctx.options.curve};
}

void View::recordAnimation(PropertyAnimation::Property property, PropertyAnimation::Value from,
                           PropertyAnimation::Value to) {
    const double now = Clock::current().monotonicNow();
    if (!isInAnimationBlock()) {
        // A change outside an animation ends any animation of that property.
        std::erase_if(animations_, [&](const PropertyAnimation& a) { return a.property == property || a.end() <= now; });
        return;
    }
    const AnimationContext& ctx = animationStack.back();
    // An interrupted animation continues from what is shown now. Example: a linear alpha fade from
    // 0 to 1 halfway through, changed to 0, starts its new animation at 0.5.
    if (auto shown = presentationValue(property, now)) from = *shown;
    std::erase_if(animations_, [&](const PropertyAnimation& a) { return a.property == property || a.end() <= now; });
    // A zero-duration block only cancels; the change applies at once.
    if (ctx.duration <= 0) return;
    animations_.push_back({property, std::move(from), std::move(to), ctx.start, ctx.duration, ctx.options.curve});
    if (window_) {
        // The whole path of the change is drawn over the animation's time.
        window_->addDirtyRect(visualRectInWindow());
    }
}

std::vector<PropertyAnimation> View::animations(double now) const {
    std::vector<PropertyAnimation> live;
    for (auto& a : animations_) {
        // Finished animations stay stored until a later recordAnimation prunes them, so callers
        // filter by time.
        if (a.end() > now) live.push_back(a);
    }
    return live;
}

bool View::isAnimating(double now) const {
    return std::any_of(animations_.begin(), animations_.end(), [&](auto& a) { return a.end() > now; });
}

std::optional<PropertyAnimation::Value> View::presentationValue(PropertyAnimation::Property property,
                                                                double now) const {
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        // Newest first, so the latest animation of a property wins.
        if (it->property == property && it->end() > now) return it->valueAt(now);
    }
    return std::nullopt;
}

double View::presentationAlpha(double now) const {
    auto v = presentationValue(PropertyAnimation::Property::Alpha, now);
    return v ? std::get<double>(*v) : alpha_;
}

Rect View::presentationFrame(double now) const {
    auto v = presentationValue(PropertyAnimation::Property::Frame, now);
    return v ? std::get<Rect>(*v) : frame();
}

Rect View::presentationBounds(double now) const {
    auto v = presentationValue(PropertyAnimation::Property::Bounds, now);
    if (v) return std::get<Rect>(*v);
    // A frame animation carries the size too.
    const Rect f = presentationFrame(now);
    // The bounds origin comes from the model; only the size follows a frame animation.
    return {bounds_.origin, f.size};
}

std::optional<Color> View::presentationBackgroundColor(double now) const {
    auto v = presentationValue(PropertyAnimation::Property::BackgroundColor, now);
    return v ? std::optional<Color>(std::get<Color>(*v)) : backgroundColor_;
}

}  // namespace platform
