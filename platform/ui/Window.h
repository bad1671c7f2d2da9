#pragma once
// The window: the root of a view tree, holding the root view controller's view and the views of controllers
// presented over it. It is where touches come in (sendTouch, used by the desktop host and by tests alike),
// where the areas to redraw gather (the dirty rectangle), and where layout is scheduled: a view that needs
// layout in a window is laid out on the main queue's next turn.
//
// The window turns with the interface: upright it has the size it was made with, turned to landscape the same
// size on its side (390 x 844 points become 844 x 390), and the screens shown in it are told the new size
// before they are laid out at it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace platform {

class ViewController;
class GestureRecognizer;
class ActivityIndicator;
class WebView;
class TextField;
struct KeyPress;

class Window : public View {
public:
    // A window the size of the main screen.
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    // ----- Controllers

    std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
    // Puts the controller's view in the window, filling it (at the bottom, below presented controllers).
    void setRootViewController(const std::shared_ptr<ViewController>& controller);
    // Shows the window and makes it the application's key window; the root controller appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // ----- Orientation

    // How the interface in this window is turned; Portrait at first.
    InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
    // The screen that decides the interface's orientation: the root controller, or the last controller presented
    // over it full screen or over full screen (an over-current-context screen covers only part of the window,
    // and an alert or sheet comes in the orientation of the screen below it); `leaving` (a controller being
    // dismissed) and what it presents are left out. Nothing without a root.
    std::shared_ptr<ViewController> orientationController(const ViewController* leaving = nullptr) const;
    // Turns the interface where the deciding screen wants it: to the device's orientation when the device stands
    // in one of the four interface orientations and that screen autorotates and allows it; otherwise, when the
    // screen does not allow the present orientation, to the first it allows of portrait, landscape (right, left)
    // and upside down. Called by Device::turn and around presentations and dismissals. Main thread.
    void updateInterfaceOrientation(const ViewController* leaving = nullptr);
    // Turns the interface to `orientation`: each screen in the window that allows it (and their children) gets
    // viewWillTransition with the new size, then the window takes that size and lays itself out at once; a screen
    // that does not allow it (an upright root screen under one that turns) keeps its size. The key window also
    // turns the main screen's bounds and the status bar's orientation.
    void setInterfaceOrientation(InterfaceOrientation orientation);

    // ----- Touches

    // The one entry point for touches: one finger (or the mouse button) at a location in window coordinates.
    // Began hit-tests the view under the point; the touch then goes to the gesture recognisers of that view
    // and of the views above it, and to the view itself. A Began while a touch is down cancels the old touch
    // first; Moved, Ended or Cancelled without a touch down are ignored. Returns whether a view took the touch.
    bool sendTouch(TouchPhase phase, Point location);
    // Receives touches no view handled (they passed up the whole tree).
    using TouchHandler = std::function<void(const Touch&)>;
    void setUnhandledTouchHandler(TouchHandler handler) { unhandledTouchHandler_ = std::move(handler); }
    // A wheel turned or a trackpad swiped over `location` (window coordinates): `delta` points to move content
    // by (positive: towards larger offsets). The innermost scroll view under the point that scrolls along the
    // delta's main axis takes it (ScrollView::scrollWheel), or a web view's page or a view taking wheels of its
    // own (View::wheelTurned: a map, which turns with `shift`) on the way. Returns whether one did.
    bool sendScroll(Point location, Point delta, bool shift = false);
    // A key pressed while the window has the focus. No view takes keys; the press is still the user's event.
    void sendKeyPress();
    // The same with what the key carries. The focused text field takes it first: the press's text (typed, or the
    // clipboard's text a paste carries) is inserted, "BackSpace" removes the last character, "Return" ends the
    // editing with a return. Without one it goes to the web view a touch last began in, if any, for its page.
    void sendKeyPress(const KeyPress& press);

    // ----- Keyboard focus

    // The text field that takes the keys (TextField::becomeFirstResponder): at most one, held weakly, and only
    // while it is in this window.
    std::shared_ptr<TextField> focusedTextField() const;
    // Told after every touch and key press the window has handled (the application's event hook).
    void setEventObserver(std::function<void()> observer) { eventObserver_ = std::move(observer); }

    // ----- Display

    // The union of the areas marked since the last take, in window coordinates, or nothing.
    // The area to draw now: the marked areas plus those of animations in flight at `now`, and those of the
    // animations in flight at the last take, so that one that ended in between is drawn at its end; clears the
    // marks.
    std::optional<Rect> takeDirtyRect(double now);
    // Whether anything is to be drawn at `now` (marks, animations in flight or in flight at the last take,
    // spinning indicators).
    bool needsDisplayAt(double now) const;
    void addDirtyRect(const Rect& rect);
    // Called once when the window goes from clean to dirty (the host wakes its loop to draw).
    void setDisplayRequestHandler(std::function<void()> handler) { displayRequestHandler_ = std::move(handler); }

    // ----- The status bar
    //
    // The window draws the phone's status bar only where it has something to show: the network activity
    // indicator, a small spinner at the bar's left, above every screen, while the application's flag is set.
    void showNetworkActivity(bool visible);
    // The spinner while it shows, else nullptr.
    std::shared_ptr<ActivityIndicator> networkActivityIndicator() const;
    static constexpr Rect kNetworkActivityIndicatorFrame{{16, 15}, {14, 14}};

    // Lays out on the main queue's next turn (once, however often asked before it runs).
    void scheduleLayout();

    void layoutSubviews() override;
    void didAddSubview(View& view) override;
    // Touches no view handled end here.
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    friend class ViewController;
    friend class TextField;
    struct TouchState {
        Touch touch;
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
        std::uint64_t sequence = 0;
    };
    void collectAnimationRects(View& view, double now, std::optional<Rect>& area) const;
    bool anyAnimation(const View& view, double now) const;
    void deliverToView(TouchState& state, TouchPhase phase);

    std::shared_ptr<ViewController> rootViewController_;
    bool visible_ = false;
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
    std::optional<Rect> dirty_;
    // The area of the animations in flight at the last take.
    std::optional<Rect> animatedLastTake_;
    std::function<void()> displayRequestHandler_;
    bool layoutScheduled_ = false;
    std::optional<TouchState> touch_;
    std::uint64_t touchSequence_ = 0;
    TouchHandler unhandledTouchHandler_;
    std::function<void()> eventObserver_;
    std::shared_ptr<ActivityIndicator> networkActivity_;
    std::weak_ptr<WebView> keyWebView_;
    std::weak_ptr<TextField> focusedTextField_;
};

}  // namespace platform
