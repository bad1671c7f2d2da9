#include "platform/ui/Window.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace platform {

Window::Window() : Window(Rect{{0, 0}, Screen::main().bounds()}) {}

Window::Window(Rect frame) : View(frame) {
    window_ = this;
    setHidden(true);
    dirty_.reset();  // nothing to draw until it shows
}

Window::~Window() {
    // The views leave the window while it is still whole: the screens hear of it, and what they do then (hide a
    // bar, mark a rect for drawing) may still reach the window.
    setWindowRecursively(nullptr);
}

// ----- Controllers

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    rootViewController_ = controller;
    if (old) {
        if (visible_) old->beginAppearanceTransition(false, false);
        if (old->view_ && old->view_->superview().get() == this) old->view_->removeFromSuperview();
        if (visible_) old->endAppearanceTransition();
    }
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        if (visible_) controller->beginAppearanceTransition(true, false);
        insertSubview(view, 0);
        if (visible_) controller->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    if (auto self = std::dynamic_pointer_cast<Window>(weak_from_this().lock())) {
        Application::shared().setKeyWindow(self);
    }
    showNetworkActivity(Application::shared().isNetworkActivityIndicatorVisible());
    if (visible_) return;
    visible_ = true;
    addDirtyRect(bounds());
    if (rootViewController_) {
        rootViewController_->beginAppearanceTransition(true, false);
        rootViewController_->endAppearanceTransition();
    }
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::layoutSubviews() {
    View::layoutSubviews();
    // The root screen fills the window, unless the interface stands in an orientation it does not allow (it is
    // covered by a screen that does): it keeps its own size until the interface comes back.
    if (rootViewController_ &&
        maskContains(rootViewController_->supportedInterfaceOrientations(), interfaceOrientation_)) {
        if (auto view = rootViewController_->viewIfLoaded(); view && view->superview().get() == this) {
            view->setFrame(bounds());
        }
    }
}

// ----- Orientation

namespace {

bool isLandscape(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

// The interface turns against the device: a device turned to its left shows its interface turned right.
std::optional<InterfaceOrientation> interfaceOrientationOf(DeviceOrientation device) {
    switch (device) {
        case DeviceOrientation::Portrait: return InterfaceOrientation::Portrait;
        case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
        case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
        case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
        case DeviceOrientation::Unknown:
        case DeviceOrientation::FaceUp:
        case DeviceOrientation::FaceDown: return std::nullopt;
    }
    return std::nullopt;
}

void tellTransition(ViewController& controller, Size size) {
    controller.viewWillTransition(size);
    if (!controller.shouldAutomaticallyForwardRotationMethods()) return;
    for (const auto& child : controller.children()) {
        auto view = child->viewIfLoaded();
        if (view && view->window()) tellTransition(*child, size);
    }
}

}  // namespace

std::shared_ptr<ViewController> Window::orientationController(const ViewController* leaving) const {
    auto decider = rootViewController_;
    if (!decider) return nullptr;
    for (auto c = decider->presented_; c && c.get() != leaving; c = c->presented_) {
        // An alert or a sheet comes in the orientation of the screen it is shown over, as the phone shows them:
        // its own answers are not asked.
        if (dynamic_cast<const AlertController*>(c.get())) continue;
        if (c->presentationStyle_ != ModalPresentationStyle::OverCurrentContext) decider = c;
    }
    return decider;
}

void Window::updateInterfaceOrientation(const ViewController* leaving) {
    auto decider = orientationController(leaving);
    if (!decider) return;
    const auto mask = decider->supportedInterfaceOrientations();
    auto target = interfaceOrientation_;
    const auto device = interfaceOrientationOf(Device::orientation());
    if (device && decider->shouldAutorotate() && maskContains(mask, *device)) {
        target = *device;
    } else if (!maskContains(mask, target)) {
        for (const auto candidate : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                                     InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown}) {
            if (maskContains(mask, candidate)) {
                target = candidate;
                break;
            }
        }
    }
    setInterfaceOrientation(target);
}

void Window::setInterfaceOrientation(InterfaceOrientation orientation) {
    if (orientation == interfaceOrientation_) return;
    auto keep = weak_from_this().lock();
    interfaceOrientation_ = orientation;
    const Size size = bounds().size;
    const double shortSide = std::min(size.width, size.height);
    const double longSide = std::max(size.width, size.height);
    const Size turned = isLandscape(orientation) ? Size{longSide, shortSide} : Size{shortSide, longSide};
    if (isKeyWindow()) {
        Screen::main().setLandscape(isLandscape(orientation));
        Application::shared().setStatusBarOrientation(orientation);
    }
    if (turned == size) return;
    // The screens shown here that allow the orientation hear of the new size before they are laid out at it; the
    // others (an upright root screen under one that turns) keep their size.
    std::vector<std::shared_ptr<ViewController>> shown;
    for (const auto& sub : subviews()) {
        auto controller = sub->viewController();
        if (!controller || controller->beingDismissed_) continue;
        if (!maskContains(controller->supportedInterfaceOrientations(), orientation)) continue;
        if (controller == rootViewController_ || controller->presentingViewController()) shown.push_back(controller);
    }
    for (const auto& controller : shown) tellTransition(*controller, turned);
    setFrame({frame().origin, turned});
    // The root screen fills the window (layoutSubviews); the screens presented over it cover it, or, once the
    // screens below are laid out, their context's area. One still sliding in takes its place at once: its slide
    // was headed for the area of the interface before the turn.
    for (const auto& controller : shown) {
        if (controller == rootViewController_) continue;
        if (controller->presentationStyle_ != ModalPresentationStyle::OverCurrentContext) {
            controller->view()->setFrame(bounds());
        }
    }
    layoutIfNeeded();
    for (const auto& controller : shown) {
        if (controller == rootViewController_) continue;
        if (controller->presentationStyle_ != ModalPresentationStyle::OverCurrentContext) continue;
        auto presenter = controller->presentingViewController();
        if (auto context = presenter ? presenter->viewIfLoaded() : nullptr; context && context->window() == this) {
            controller->view()->setFrame(context->convertTo(context->bounds(), nullptr));
        }
    }
    layoutIfNeeded();
    addDirtyRect(bounds());
}

// ----- The status bar

void Window::showNetworkActivity(bool visible) {
    if (!visible) {
        if (networkActivity_) {
            networkActivity_->stopAnimating();
            networkActivity_->removeFromSuperview();
            networkActivity_.reset();
        }
        return;
    }
    if (networkActivity_) return;
    networkActivity_ = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Medium);
    networkActivity_->setFrame(kNetworkActivityIndicatorFrame);
    networkActivity_->setUserInteractionEnabled(false);
    networkActivity_->setAccessibilityIdentifier("networkActivityIndicator");
    networkActivity_->startAnimating();
    addSubview(networkActivity_);
}

std::shared_ptr<ActivityIndicator> Window::networkActivityIndicator() const { return networkActivity_; }

void Window::didAddSubview(View& view) {
    // Screens presented later go under the status bar.
    if (networkActivity_ && &view != networkActivity_.get()) bringSubviewToFront(*networkActivity_);
}

// ----- Touches

void Window::touchesBegan(const Touch& touch) {
    if (unhandledTouchHandler_) unhandledTouchHandler_(touch);
}
void Window::touchesMoved(const Touch& touch) {
    if (unhandledTouchHandler_) unhandledTouchHandler_(touch);
}
void Window::touchesEnded(const Touch& touch) {
    if (unhandledTouchHandler_) unhandledTouchHandler_(touch);
}
void Window::touchesCancelled(const Touch& touch) {
    if (unhandledTouchHandler_) unhandledTouchHandler_(touch);
}

void Window::deliverToView(TouchState& state, TouchPhase phase) {
    Touch t = state.touch;
    t.phase = phase;
    View& view = *state.view;
    switch (phase) {
        case TouchPhase::Began:
            view.touchesBegan(t);
            break;
        case TouchPhase::Moved:
            view.touchesMoved(t);
            break;
        case TouchPhase::Ended:
            view.touchesEnded(t);
            break;
        case TouchPhase::Cancelled:
            view.touchesCancelled(t);
            break;
    }
}

namespace {

// Tells the window's event observer once the event has been handled, whichever way the handling ends.
struct AfterEvent {
    const std::function<void()>& observer;
    ~AfterEvent() {
        if (observer) observer();
    }
};

}  // namespace

void Window::sendKeyPress() {
    auto keep = shared_from_this();
    AfterEvent after{eventObserver_};
}

void Window::sendKeyPress(const KeyPress& press) {
    auto keep = shared_from_this();
    AfterEvent after{eventObserver_};
    if (auto field = focusedTextField()) {
        if (press.key == "BackSpace") {
            field->deleteBackward();
        } else if (press.key == "Return" || press.key == "KP_Enter") {
            field->returnPressed();
        } else if (!press.text.empty()) {
            field->insertText(press.text);
        }
        return;
    }
    if (auto web = keyWebView_.lock(); web && web->window() == this) {
        // A page pastes from its own clipboard; it gets the keys of a shortcut, not the text the host read.
        if (press.control && !press.text.empty()) {
            KeyPress shortcut = press;
            shortcut.text.clear();
            return web->keyPress(shortcut);
        }
        web->keyPress(press);
    }
}

std::shared_ptr<TextField> Window::focusedTextField() const {
    auto field = focusedTextField_.lock();
    return field && field->window() == this ? field : nullptr;
}

bool Window::sendScroll(Point location, Point delta, bool shift) {
    auto keep = shared_from_this();
    AfterEvent after{eventObserver_};
    for (auto v = hitTest(location); v; v = v->superview()) {
        if (v->wheelTurned(v->convertFrom(location, nullptr), delta, shift)) return true;
        if (auto* scroll = dynamic_cast<ScrollView*>(v.get()); scroll && scroll->scrollWheel(delta)) return true;
        if (auto* web = dynamic_cast<WebView*>(v.get()); web && web->scrollWheel(web->convertFrom(location, nullptr), delta)) {
            return true;
        }
    }
    return false;
}

bool Window::sendTouch(TouchPhase phase, Point location) {
    auto keep = shared_from_this();
    const double now = Clock::current().monotonicNow();

    if (phase == TouchPhase::Began) {
        AfterEvent after{eventObserver_};
        if (touch_) sendTouch(TouchPhase::Cancelled, touch_->touch.windowLocation);
        Touch touch;
        touch.phase = TouchPhase::Began;
        touch.windowLocation = location;
        touch.previousWindowLocation = location;
        touch.timestamp = now;
        touch.window = this;
        auto hit = hitTest(location);
        if (!hit) return false;
        touch.view = hit;
        // Keys go to the page last touched.
        keyWebView_.reset();
        for (auto v = hit; v; v = v->superview()) {
            if (auto web = std::dynamic_pointer_cast<WebView>(v)) {
                keyWebView_ = web;
                break;
            }
        }

        TouchState state{touch, hit, {}, false, ++touchSequence_};
        // A tap on an enabled control is the control's, not that of the tap recognisers above it.
        std::shared_ptr<View> control;
        for (auto v = hit; v; v = v->superview()) {
            if (auto* c = dynamic_cast<Control*>(v.get()); c && c->isEnabled()) {
                control = v;
                break;
            }
        }
        for (auto v = hit; v; v = v->superview()) {
            for (auto& r : v->gestureRecognizers()) {
                const bool aboveControl = control && v != control && control->isDescendantOf(*v);
                if (aboveControl && dynamic_cast<TapGestureRecognizer*>(r.get())) continue;
                if (!r->shouldReceiveTouch(touch)) continue;
                state.recognizers.push_back(r);
            }
        }
        touch_ = state;
        for (auto& r : state.recognizers) r->handleTouch(touch);
        if (!touch_ || touch_->sequence != state.sequence) return true;
        deliverToView(*touch_, TouchPhase::Began);
        return true;
    }

    if (!touch_) return false;
    TouchState state = *touch_;
    state.touch.previousWindowLocation = state.touch.windowLocation;
    state.touch.windowLocation = location;
    state.touch.phase = phase;
    state.touch.timestamp = now;
    touch_->touch = state.touch;
    AfterEvent after{eventObserver_};

    for (auto& r : state.recognizers) r->handleTouch(state.touch);
    bool cancelView = false;
    for (auto& r : state.recognizers) {
        if (r->hasRecognized() && r->cancelsTouchesInView()) cancelView = true;
    }
    const bool sameTouch = touch_ && touch_->sequence == state.sequence;
    if (sameTouch) {
        if (cancelView && !touch_->viewCancelled) {
            touch_->viewCancelled = true;
            deliverToView(state, TouchPhase::Cancelled);
        } else if (!touch_->viewCancelled) {
            deliverToView(state, phase);
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (auto& r : state.recognizers) r->reset();
        if (touch_ && touch_->sequence == state.sequence) touch_.reset();
    }
    return true;
}

// ----- Display

void Window::addDirtyRect(const Rect& rect) {
    const Rect clipped = rect.intersection(bounds());
    if (clipped.isEmpty()) return;
    const bool wasClean = !dirty_;
    dirty_ = dirty_ ? dirty_->united(clipped) : clipped;
    if (wasClean && displayRequestHandler_) displayRequestHandler_();
}

void Window::collectAnimationRects(View& view, double now, std::optional<Rect>& area) const {
    if (view.isHidden()) return;
    if (view.isAnimating(now) || view.wantsContinuousDisplay()) {
        Rect r = view.visualRectInWindow();
        if (auto parent = view.superview()) r = r.united(parent->convertTo(view.presentationFrame(now), nullptr));
        area = area ? area->united(r) : r;
    }
    for (auto& sub : view.subviews()) collectAnimationRects(*sub, now, area);
}

bool Window::anyAnimation(const View& view, double now) const {
    if (view.isHidden()) return false;
    if (view.isAnimating(now) || view.wantsContinuousDisplay()) return true;
    for (auto& sub : view.subviews()) {
        if (anyAnimation(*sub, now)) return true;
    }
    return false;
}

std::optional<Rect> Window::takeDirtyRect(double now) {
    std::optional<Rect> area = dirty_;
    dirty_.reset();
    std::optional<Rect> moving;
    collectAnimationRects(*this, now, moving);
    // An animation drawn last time part way and ended since is drawn once more, at its end: the frames of an
    // animation seldom fall on its end, and its last picture would stay part way (a map's ground turned part
    // of the way under a marker already drawn at the end).
    const std::optional<Rect> ended = std::exchange(animatedLastTake_, std::nullopt);
    if (moving) {
        const Rect clipped = moving->intersection(bounds());
        if (!clipped.isEmpty()) animatedLastTake_ = clipped;
    }
    for (const std::optional<Rect>& rect : {animatedLastTake_, ended}) {
        if (rect) area = area ? area->united(*rect) : *rect;
    }
    return area;
}

bool Window::needsDisplayAt(double now) const {
    return dirty_.has_value() || animatedLastTake_.has_value() || anyAnimation(*this, now);
}

void Window::scheduleLayout() {
    if (layoutScheduled_) return;
    auto weak = weak_from_this();
    if (weak.expired()) return;  // not owned by a shared pointer: laid out only when asked
    layoutScheduled_ = true;
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        static_cast<Window&>(*self).layoutScheduled_ = false;
        self->layoutIfNeeded();
    });
}

}  // namespace platform
