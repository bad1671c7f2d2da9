#pragma once
// A scroll view: a window onto content larger than itself. The content offset is the bounds' origin, so the
// subviews are placed in content coordinates. It clips its subviews to its bounds (setClipsToBounds(false)
// lets them show outside). Every change of the offset (a drag, an animated scroll step, a
// programmatic set, a change inside an animation block) tells the delegate scrollViewDidScroll.
//
// Scrolling by hand comes through the scroll view's own pan recogniser, from touches sent to the window: the
// content follows the finger along the axes it can scroll (with bouncing, up to half the drag beyond the
// edge). On lifting, a paging view settles on the page the drag points to (the next page after a quick
// flick, else the nearest), and any view coasts on by a short distance after a flick; the settling steps
// through offsets on the clock and ends with scrollViewDidEndDecelerating. setContentOffset(animated) also
// steps through intermediate offsets (60 a second over kScrollAnimationDuration) and ends with
// scrollViewDidEndScrollingAnimation. A new drag or offset stops a running one.
//
// An offset within range stays within it when the content shrinks or the view grows (a reload with fewer items,
// a turn of the device): it is pulled back to the new end, which tells the delegate scrollViewDidScroll, and a
// scroll on its way past that end stops there (telling the delegate it ended). A drag keeps its offset until it
// is released; an offset set beyond the end on purpose is left where it was put.

#include <memory>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace platform {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View, public GestureRecognizerDelegate {
public:
    static constexpr double kScrollAnimationDuration = 0.3;
    static constexpr double kAnimationStep = 1.0 / 60.0;
    // Faster than this (points per second) on lifting is a flick.
    static constexpr double kFlickVelocity = 300;

    ScrollView();
    explicit ScrollView(Rect frame);

    Point contentOffset() const { return bounds().origin; }
    // Stops a running scroll animation, then moves there (in steps when animated).
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    // The offsets the content can rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalIndicator_ = shows; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }

    // A wheel or a trackpad's two-finger swipe: `delta` points to move the content by (positive: towards
    // larger offsets). It drags as a finger would, along the axes the view can scroll; kWheelIdle seconds
    // after the last delta it is released at the pace of the recent deltas. Returns whether this view took
    // it (it scrolls along the delta's main axis and scrolling is enabled).
    bool scrollWheel(Point delta);
    static constexpr double kWheelIdle = 0.15;

    // Tests: plays a drag through the path a finger takes: the content is dragged to each offset in turn (a
    // finger that moves the content by offset - start, with the bounce's half pace beyond the edges), then
    // released at `releaseVelocity` (points a second the finger moves; a paging view settles as after a
    // finger's drag). Nothing happens while scrolling is disabled.
    void playDrag(const std::vector<Point>& offsets, Point releaseVelocity);

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isScrollAnimating() const { return animating_; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void didMoveToSuperview() override;

protected:
    void boundsDidChange(const Rect& oldBounds) override;
    // Told after every offset change, before the delegate.
    virtual void contentOffsetDidChange() {}

private:
    void handlePan(PanGestureRecognizer& pan);
    // A drag's three steps, for the pan recogniser and playDrag alike: the finger's translation since the
    // start, and its velocity on lifting.
    void beginDrag();
    void dragTo(Point translation);
    void endDrag(Point velocity);
    void attachPan();
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point clamped(Point offset) const;
    // The largest offset for a view of `size`.
    Point maximumContentOffset(Size size) const;
    // After the content or the view changed size: an offset that was within range (up to `oldMaximum`) and now
    // lies past the end is pulled back to it.
    void keepOffsetInRange(Point oldMaximum);
    // Steps to `target` over `duration`, then tells the delegate the animation or the deceleration ended.
    void animateOffset(Point target, double duration, bool decelerating);
    void stopAnimation();

    Size contentSize_;
    EdgeInsets contentInset_;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceHorizontal_ = false;
    bool alwaysBounceVertical_ = false;
    bool scrollEnabled_ = true;
    bool showsHorizontalIndicator_ = true;
    bool showsVerticalIndicator_ = true;
    bool scrollsToTop_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool animating_ = false;
    std::uint64_t animationGeneration_ = 0;
    Point dragStartOffset_;
    // The wheel's drag: its translation so far, a per-second pace of the recent deltas, the time of the last
    // one, and which release is current.
    bool wheelDragging_ = false;
    Point wheelTranslation_;
    Point wheelVelocity_;
    double wheelLastTime_ = 0;
    std::uint64_t wheelGeneration_ = 0;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

}  // namespace platform
