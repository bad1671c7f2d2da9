#pragma once
// A view: a rectangle of the screen in a tree of views. It is a plain object holding what is to be drawn
// (frame, alpha, colours, layer properties, subviews in order, the last on top); the drawing layer paints it
// and tests read it directly. Views live on the main thread and are owned by std::shared_ptr: a view holds its
// subviews, a subview refers back to its superview weakly.
//
// Changes that alter the picture mark the view as needing display and add the area it covers, in window
// coordinates, to the window's dirty rectangle, so the window redraws only what changed.
//
// Animations: View::animate applies the final values at once (so logic reads them straight away) and records,
// for each animatable change (alpha, frame, bounds, background colour), where it starts and ends and when;
// the renderer asks presentation values for a time and interpolates. The completion runs on the main queue
// after delay plus duration on the clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace platform {

class View;
class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;
struct LayoutAnchor;

// How content of its own size (an image) is placed inside a view's bounds.
enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center, Top, Bottom, Left, Right };

// Where content of `contentSize` goes inside `bounds` by `mode`. Empty content gives an empty rectangle.
Rect contentRect(ContentMode mode, Size contentSize, Rect bounds);

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = false;
};

// The eased progress (0 to 1) of a curve at linear progress t (0 to 1).
double easedProgress(AnimationCurve curve, double t);

// One animated change of a view property: the renderer shows `from` until `start`, then moves to `to` over
// `duration` seconds along `curve`. Times are on the clock's monotonic scale.
struct PropertyAnimation {
    enum class Property { Alpha, Frame, Bounds, BackgroundColor };
    using Value = std::variant<double, Rect, Color>;

    Property property;
    Value from;
    Value to;
    double start = 0;
    double duration = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;

    double end() const { return start + duration; }
    // The value shown at `now`.
    Value valueAt(double now) const;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger (or the mouse) on the screen, as the window hands it to views and gesture recognisers.
struct Touch {
    TouchPhase phase = TouchPhase::Began;
    Point windowLocation;
    Point previousWindowLocation;
    // Monotonic clock time of this event.
    double timestamp = 0;
    Window* window = nullptr;
    // The view the touch began in (the hit-tested view).
    std::weak_ptr<View> view;

    // The location in a view's coordinates (window coordinates for nullptr).
    Point location(const View* in) const;
    Point previousLocation(const View* in) const;
};

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ----- Geometry

    // The rectangle in the superview's coordinates.
    Rect frame() const;
    virtual void setFrame(Rect frame);
    // The rectangle in the view's own coordinates: its origin moves the content (a scroll offset).
    Rect bounds() const { return bounds_; }
    virtual void setBounds(Rect bounds);
    Point center() const { return center_; }
    void setCenter(Point center);

    // Converts between this view's coordinates and another's in the same window (window coordinates when
    // `other` is nullptr).
    Point convertTo(Point point, const View* other) const;
    Point convertFrom(Point point, const View* other) const;
    Rect convertTo(Rect rect, const View* other) const;
    Rect convertFrom(Rect rect, const View* other) const;

    // ----- Appearance

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Nothing means clear.
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    // The tint: the view's own, else its superview's, else the window's, else the system blue.
    Color tintColor() const;
    const std::optional<Color>& ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    // Called when the effective tint changes (own, or inherited from above).
    virtual void tintColorDidChange() {}
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    Layer& layer() { return *layer_; }
    const Layer& layer() const { return *layer_; }

    // For finding views in tests and for the app's own lookups.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    // This view or the first descendant (depth first, in subview order) with the tag / identifier.
    std::shared_ptr<View> viewWithTag(int tag);
    std::shared_ptr<View> viewWithIdentifier(const std::string& identifier);

    // ----- The tree

    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top; a view that has another superview leaves it first. Adding a view to itself or to one of
    // its descendants is ignored.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling);
    void bringSubviewToFront(const View& view);
    void removeFromSuperview();
    bool isDescendantOf(const View& view) const;
    // The window the view is in, or nullptr.
    Window* window() const { return window_; }

    // Told after the superview or the window changed.
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View&) {}
    virtual void willRemoveSubview(View&) {}

    // The view controller whose root view this is.
    std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

    // ----- Hit testing and touches

    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // The deepest visible, interactive view under a point in this view's coordinates (the topmost subview
    // first), or nullptr. Hidden views, views with alpha below 0.01 and views that take no interaction are
    // skipped with their subviews.
    virtual std::shared_ptr<View> hitTest(Point point);
    // Whether a point in this view's coordinates counts as inside it; override to widen or narrow the target.
    virtual bool pointInside(Point point) const;

    // Touches reach the hit view; by default a view passes them on to its superview, and the root of the
    // tree to the window's unhandled-touch handler.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // ----- Layout

    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree now, when marked.
    void layoutIfNeeded();
    // Places the subviews. The base applies the layout constraints installed on this view; subclasses that
    // place subviews themselves call it first.
    virtual void layoutSubviews();

    // The size the view would like within `size`; the base keeps its current size.
    virtual Size sizeThatFits(Size size) const;
    // Resizes the view to sizeThatFits(its size), keeping its origin.
    void sizeToFit();
    // The natural size of the content; -1 for a dimension without one (kNoIntrinsicMetric).
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    // Tells constraint layout that the natural size changed.
    void invalidateIntrinsicContentSize();
    static constexpr double kNoIntrinsicMetric = -1;

    // Kept for the app's wording; constraint layout places every view a constraint names either way.
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesAutoresizingMask_ = translates; }

    // Constraints installed on this view, resolved when it lays out its subviews.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const LayoutConstraint& constraint);
    // Anchors for writing constraints (see LayoutConstraint.h).
    LayoutAnchor leadingAnchor();
    LayoutAnchor trailingAnchor();
    LayoutAnchor leftAnchor();
    LayoutAnchor topAnchor();
    LayoutAnchor bottomAnchor();
    LayoutAnchor widthAnchor();
    LayoutAnchor heightAnchor();
    LayoutAnchor centerXAnchor();
    LayoutAnchor centerYAnchor();

    // ----- Display

    // Marks the whole view to be drawn again.
    void setNeedsDisplay();
    // Cleared by the renderer once drawn (for this view and its subtree).
    void markDisplayed();
    // The area the view and its unclipped subviews paint, shadows included, in window coordinates.
    Rect visualRectInWindow() const;
    // True while the view animates on its own (a spinning indicator), so the window keeps redrawing it.
    virtual bool wantsContinuousDisplay() const { return false; }
    // A picture the view makes of its own content for `now` at `scale` pixels per point (a map), drawn over its
    // bounds above its background; nothing for views without one.
    virtual std::shared_ptr<const class Image> contentImage(double /*now*/, double /*scale*/) { return nullptr; }

    // A wheel turned over `location` (own coordinates) by `delta` points, turning rather than moving with
    // `rotate` (Shift held); whether the view took it. The window offers it to the views under the pointer,
    // innermost first.
    virtual bool wheelTurned(Point /*location*/, Point /*delta*/, bool /*rotate*/) { return false; }

    // ----- Animation

    using Completion = std::function<void(bool finished)>;
    static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& changes,
                        Completion completion = {});
    static void animate(double duration, double delay, const std::function<void()>& changes,
                        Completion completion = {});
    static void animate(double duration, const std::function<void()>& changes, Completion completion = {});
    // Runs changes with no animation recorded, also inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    // A control's "set animated": not animated, at once; animated inside an animation block, along that
    // block; animated outside one, over `duration`.
    static void performAnimated(bool animated, double duration, const std::function<void()>& changes);
    // True while an animation block's changes run.
    static bool isInAnimationBlock();
    // The timing of the animation block whose changes run now, for views that animate values of their own.
    struct AnimationTiming {
        double start = 0;
        double duration = 0;
        AnimationCurve curve = AnimationCurve::EaseInOut;
    };
    static std::optional<AnimationTiming> currentAnimationTiming();

    // The recorded animations that have not ended by `now` (ended ones are dropped).
    std::vector<PropertyAnimation> animations(double now) const;
    bool isAnimating(double now) const;
    // Values as shown at `now`: the model value, or the value an animation in flight shows.
    double presentationAlpha(double now) const;
    Rect presentationFrame(double now) const;
    Rect presentationBounds(double now) const;
    std::optional<Color> presentationBackgroundColor(double now) const;

protected:
    // Called with the old bounds after the bounds (size or origin) changed.
    virtual void boundsDidChange(const Rect& /*oldBounds*/) {}
    // Records an animated change when inside an animation block.
    void recordAnimation(PropertyAnimation::Property property, PropertyAnimation::Value from,
                         PropertyAnimation::Value to);

private:
    friend class Window;
    friend class ViewController;
    friend class Layer;

    void setWindowRecursively(Window* window);
    void markDirtyInWindow(const Rect& windowRect);
    void dirtyVisualRect();
    void detachFromSuperview(bool notify);
    void tintChangedRecursively();
    std::optional<PropertyAnimation::Value> presentationValue(PropertyAnimation::Property property, double now) const;

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    Window* window_ = nullptr;
    std::weak_ptr<ViewController> viewController_;

    Rect bounds_;
    Point center_;
    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool opaque_ = false;
    std::shared_ptr<Layer> layer_;
    int tag_ = 0;
    std::string accessibilityIdentifier_;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool translatesAutoresizingMask_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<PropertyAnimation> animations_;
};

}  // namespace platform
