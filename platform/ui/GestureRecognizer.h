#pragma once
// Gesture recognisers: tap, pan and swipe. A recogniser is attached to a view and watches the touches that
// begin in that view or its subviews; the window hands them over (Window::sendTouch, the one way touches come
// in, from the desktop host and from tests alike). Several recognisers on one view each recognise.
//
// A recogniser that recognises (a tap at the end of its touch, a pan once it has moved 10 points) cancels the
// touch for the view it started in when cancelsTouchesInView is on (the default), so a control under it does
// not also act. A tap on an enabled control is the control's: tap recognisers of the views above it leave it
// alone, those attached to the control itself still take it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform {

class GestureRecognizer;

// Both answers default to yes.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    // Ended is also "recognised" for discrete gestures (tap, swipe).
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

    virtual ~GestureRecognizer() = default;

    State state() const { return state_; }
    std::shared_ptr<View> view() const { return view_.lock(); }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    // Actions run on every reported state (a tap: once, when recognised; a pan: began, changed..., ended or
    // cancelled). A target is held weakly: once it is gone its action no longer runs.
    void addAction(std::function<void(GestureRecognizer&)> action);
    template <class T, class Recognizer>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Recognizer&)) {
        std::weak_ptr<T> weak = target;
        addEntry(std::weak_ptr<void>(target), true, [weak, action](GestureRecognizer& recognizer) {
            auto strong = weak.lock();
            auto* typed = dynamic_cast<Recognizer*>(&recognizer);
            if (strong && typed) ((*strong).*action)(*typed);
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        addEntry(std::weak_ptr<void>(target), true, [weak, action](GestureRecognizer&) {
            if (auto strong = weak.lock()) ((*strong).*action)();
        });
    }

    // Where the touch is (its last location), in a view's coordinates; window coordinates for nullptr.
    Point location(const View* in) const;
    Point locationOfTouch(int index, const View* in) const;
    // The window has one touch at a time; a test may add fingers to it (setExtraTouchesForTesting).
    int numberOfTouches() const { return touch_ ? 1 + extraTouches_ : 0; }
    // Tests only: numberOfTouches() counts `count` fingers more while a touch is down.
    void setExtraTouchesForTesting(int count) { extraTouches_ = count; }
    // The view the current touch began in.
    std::shared_ptr<View> touchedView() const { return touch_ ? touch_->view.lock() : nullptr; }

    // ----- Called by the window as a touch goes on; not for app code.
    void handleTouch(const Touch& touch);
    // After the touch sequence ended: back to Possible.
    void reset();
    // True when this recogniser recognised (or began) during the current touch.
    bool hasRecognized() const { return recognized_; }
    // Asks the delegate whether this recogniser should see the touch.
    bool shouldReceiveTouch(const Touch& touch);

protected:
    virtual void touchBegan(const Touch& touch) = 0;
    virtual void touchMoved(const Touch& touch) = 0;
    virtual void touchEnded(const Touch& touch) = 0;
    virtual void touchCancelled(const Touch& touch);
    // Moves to a state and runs the actions for Began, Changed, Ended and Cancelled.
    void setState(State state);
    // Asks the delegate whether to begin.
    bool shouldBegin();
    const std::optional<Touch>& currentTouch() const { return touch_; }
    Point startWindowLocation() const { return start_; }

private:
    friend class View;
    struct Entry {
        std::weak_ptr<void> target;
        bool hasTarget;
        std::function<void(GestureRecognizer&)> action;
    };
    void addEntry(std::weak_ptr<void> target, bool hasTarget, std::function<void(GestureRecognizer&)> action);

    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<Entry> entries_;
    State state_ = State::Possible;
    bool cancelsTouchesInView_ = true;
    bool recognized_ = false;
    int extraTouches_ = 0;
    std::optional<Touch> touch_;
    Point start_;
};

// One tap: the touch ends within 10 points of where it began.
class TapGestureRecognizer : public GestureRecognizer {
public:
    // Kept as set; one tap of one touch is what is recognised.
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    static constexpr double kAllowedMovement = 10;

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
};

// A drag: begins once the touch has moved 10 points, then reports every move, and ends with the touch.
class PanGestureRecognizer : public GestureRecognizer {
public:
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1;
    static constexpr double kBeginDistance = 10;

    // How far the touch has moved since it went down, in a view's coordinate scale.
    Point translation(const View* in) const;
    // Points per second along each axis, over the last move (clock time between the events).
    Point velocity(const View* in) const;

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;

private:
    Point origin_;
    Point velocity_;
    Point lastLocation_;
    double lastTime_ = 0;
};

// A quick stroke in one direction: recognised when the touch ends at least 50 points further along the
// direction, having moved more along it than across it.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum class Direction { Right, Left, Up, Down };
    Direction direction = Direction::Right;
    static constexpr double kMinimumDistance = 50;

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
};

}  // namespace platform
