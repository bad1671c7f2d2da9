/*
 * Implements the bar and the stack behind it. Controllers handed over before this controller is
 * owned by a shared_ptr wait in pending_ and become children on the first call that needs the
 * stack; children() is the stack, its back the top. Push and pop go through runOrDefer: while
 * transitioning_ is set they queue in deferred_, and finishTransition runs them once the running
 * transition ends. replaceTop swaps the top view in the container, at once when off screen, else
 * with begin and end appearance calls split around a main-queue callback that fires after
 * kTransitionDuration, or on the next turn when not animated. updateBar refreshes the bar's title
 * and back button from the stack after each swap.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform {

// ----- The bar

NavigationBar::Appearance& NavigationBar::appearance() {
    // One shared proxy; only the constructor reads it, so a change reaches bars made afterwards
    // and leaves existing bars alone.
    static Appearance proxy;
    return proxy;
}

NavigationBar::NavigationBar()
    : View(Rect{0, 0, 0, kDefaultHeight}),
      titleLabel_(std::make_shared<Label>()),
      backButton_(std::make_shared<Button>(Button::Type::System)) {
    // The default grey goes first so the appearance colours set below replace it; barTintColor is
    // applied after backgroundColor and wins when both are set.
    setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    const Appearance& a = appearance();
    if (a.backgroundColor) setBackgroundColor(a.backgroundColor);
    if (a.barTintColor) setBarTintColor(a.barTintColor);
    if (a.tintColor) setTintColor(a.tintColor);
    // Always applied: empty attributes still give a 17-point semibold black title.
    setTitleTextAttributes(a.titleTextAttributes.value_or(TextAttributes{}));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    // Hidden until updateBar finds a screen below the top one.
    backButton_->setHidden(true);
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
    // An empty colour leaves the current background as it is.
    if (color) setBackgroundColor(color);
}

void NavigationBar::setTitleTextAttributes(const TextAttributes& attributes) {
    titleLabel_->setFont(attributes.font.value_or(Font::system(17, FontWeight::Semibold)));
    titleLabel_->setTextColor(attributes.foregroundColor.value_or(Color::black()));
}

Size NavigationBar::sizeThatFits(Size size) const { return {size.width, kDefaultHeight}; }

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    // The label's superview tells whether both subviews are in, so they are added on the first
    // layout and never twice.
    if (!titleLabel_->superview()) {
        addSubview(titleLabel_);
        addSubview(backButton_);
    }
    layoutItems(bounds(), backButton_.get(), *titleLabel_);
}

// Example: area 320 wide, title text 200, back text 100: room = 320 − 16 − 8 − 200 = 96, so the
// back button is 96 wide, left = 8 + 96 + 8 = 112, right = 312, and the title is 200 wide at x =
// 112. With a 300-wide title, room is −4, the back button keeps 56, and the title shrinks to 240
// at x = 72.
void NavigationBar::layoutItems(Rect area, Button* back, Label& title) {
    constexpr double kMargin = 8;
    constexpr double kGap = 8;
    const bool backShown = back && !back->isHidden();
    const double titleWidth = title.sizeThatFits({}).width;
    double left = area.x() + kMargin;
    if (backShown) {
        const Size fits = back->sizeThatFits({});
        // As wide as its text where the title fits beside it, else as wide as the room the title leaves.
        const double room = area.width() - 2 * kMargin - kGap - titleWidth;
        // The lower bound is at most fits.width, so clamp's bounds stay ordered and a back button
        // narrower than kMinimumBackWidth is never widened.
        const double width = std::clamp(room, std::min(kMinimumBackWidth, fits.width), fits.width);
        back->setFrame({left, area.y() + (area.height() - fits.height) / 2, width, fits.height});
        left += width + kGap;
    }
    const double right = area.maxX() - kMargin;
    // Never negative, even when the back button leaves no room.
    const double width = std::min(titleWidth, std::max(0.0, right - left));
    // The upper bound is raised to `left` when the title fills the space, so clamp's bounds stay
    // ordered and the title never slides under the back button.
    const double x = std::clamp(area.midX() - width / 2, left, std::max(left, right - width));
    title.setFrame({x, area.y(), width, area.height()});
}

// ----- The controller

NavigationController::NavigationController(std::shared_ptr<ViewController> root, std::shared_ptr<NavigationBar> bar)
    : bar_(bar ? std::move(bar) : std::make_shared<NavigationBar>()) {
    // Held in pending_ because weak_from_this is not valid inside the constructor, and
    // adoptPending needs it.
    if (root) pending_.push_back(std::move(root));
}

// Does nothing until this controller is owned by a shared_ptr. pending_ is taken out and cleared
// before any addChild, so a call back into this method during didMove finds nothing left to adopt.
void NavigationController::adoptPending() {
    if (pending_.empty() || weak_from_this().expired()) return;
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& c : pending) {
        addChild(c);
        c->didMove(this);
    }
}

std::vector<std::shared_ptr<ViewController>> NavigationController::viewControllers() {
    // Adopting first means a root given to the constructor is counted.
    adoptPending();
    return children();
}

std::shared_ptr<ViewController> NavigationController::topViewController() {
    adoptPending();
    return children().empty() ? nullptr : children().back();
}

// Being const, it cannot adopt, so a root still waiting in pending_ stands for the top.
std::shared_ptr<ViewController> NavigationController::visibleConst() const {
    if (auto p = presentedViewController()) return p;
    if (!children().empty()) return children().back();
    return pending_.empty() ? nullptr : pending_.back();
}

bool NavigationController::onScreen() const {
    // Only while appearing or appeared does replaceTop animate and send appearance calls.
    return isViewLoaded() &&
           (appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing);
}

// The area under the bar. Example: bounds 390 × 844 with a 44-high bar give {0, 44, 390, 800};
// with the bar hidden, the whole bounds. Empty until the view is loaded.
Rect NavigationController::contentFrame() const {
    auto v = viewIfLoaded();
    if (!v) return {};
    const Rect b = v->bounds();
    const double barHeight = barHidden_ ? 0 : bar_->sizeThatFits(b.size).height;
    return {0, barHeight, b.width(), std::max(0.0, b.height() - barHeight)};
}

void NavigationController::connectBackButton() {
    // Weak because the controller owns the bar: a strong capture would let the bar's button keep
    // the controller alive. The lock yields a ViewController, hence the cast.
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->backButton()->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        if (auto self = std::dynamic_pointer_cast<NavigationController>(weak.lock())) self->popViewController(true);
    });
}

void NavigationController::setNavigationBar(std::shared_ptr<NavigationBar> bar) {
    // A null bar or the current one changes nothing.
    if (!bar || bar == bar_) return;
    auto v = viewIfLoaded();
    if (v) bar_->removeFromSuperview();
    bar_ = std::move(bar);
    // Without a loaded view, loadView later connects, adds and updates the new bar.
    if (!v) return;
    connectBackButton();
    v->addSubview(bar_);
    bar_->setHidden(barHidden_);
    updateBar();
    v->setNeedsLayout();
}

void NavigationController::loadView() {
    ViewController::loadView();
    // Adopt before reading children(), so the root's view is placed.
    adoptPending();
    auto v = viewIfLoaded();
    connectBackButton();
    if (auto top = children().empty() ? nullptr : children().back()) {
        auto topView = top->view();
        topView->setFrame(contentFrame());
        v->addSubview(topView);
    }
    // Added after the top view so the bar lies over it.
    v->addSubview(bar_);
    bar_->setHidden(barHidden_);
    updateBar();
}

void NavigationController::viewDidLayoutSubviews() {
    auto v = viewIfLoaded();
    if (!v) return;
    const Rect b = v->bounds();
    // Spans the width at the bar's own height, hidden or not.
    bar_->setFrame({0, 0, b.width(), bar_->sizeThatFits(b.size).height});
    // During a transition the content views' frames belong to replaceTop's animation.
    if (transitioning_) return;
    if (auto top = children().empty() ? nullptr : children().back()) {
        // Only a top view already in this container is resized; one not yet inserted is placed by
        // replaceTop.
        if (auto topView = top->viewIfLoaded(); topView && topView->superview() == v) topView->setFrame(contentFrame());
    }
}

void NavigationController::updateBar() {
    auto top = children().empty() ? nullptr : children().back();
    // A top screen without a title gets an empty title.
    bar_->titleLabel()->setText(top && top->navigationItem().title ? *top->navigationItem().title : "");
    auto back = backButtonTitle();
    // Shown only when a screen lies below the top and the top does not ask to hide it.
    const bool showBack = back && !(top && top->navigationItem().hidesBackButton);
    bar_->backButton()->setTitle(back);
    // Named by its text, as the automation taps it.
    bar_->backButton()->setAccessibilityIdentifier(back.value_or(""));
    bar_->backButton()->setHidden(!showBack);
    bar_->setNeedsLayout();
}

// Order: the previous screen's backButtonTitle (returned even when empty), then its title if not
// empty, then kDefaultBackTitle. Example: stack [Inbox, Message] with Inbox titled and no back
// title set gives Inbox's title.
std::optional<std::string> NavigationController::backButtonTitle() {
    adoptPending();
    const auto& stack = children();
    if (stack.size() < 2) return std::nullopt;
    const auto& previous = stack[stack.size() - 2]->navigationItem();
    if (previous.backButtonTitle) return previous.backButtonTitle;
    if (previous.title && !previous.title->empty()) return previous.title;
    return std::string(kDefaultBackTitle);
}

void NavigationController::runOrDefer(std::function<void()> work) {
    if (transitioning_) {
        deferred_.push_back(std::move(work));
        return;
    }
    work();
}

void NavigationController::finishTransition() {
    // The list is taken out and cleared before any item runs, so each runs once, in the order
    // asked.
    transitioning_ = false;
    auto work = std::move(deferred_);
    deferred_.clear();
    for (auto& w : work) w();
}

void NavigationController::replaceTop(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated, bool forward,
                                      std::function<void()> done) {
    auto container = viewIfLoaded();
    // No view: nothing to show, so only `done` runs, synchronously.
    if (!container) {
        done();
        return;
    }
    const Rect area = contentFrame();
    auto toView = to ? to->view() : nullptr;
    auto fromView = from ? from->viewIfLoaded() : nullptr;
    // A from-view that is not in this container is left alone.
    if (fromView && fromView->superview() != container) fromView.reset();
    const bool visible = onScreen();

    // Off screen the swap is immediate, with no appearance calls, and transitioning_ stays unset.
    if (!visible) {
        if (toView) {
            toView->setFrame(area);
            container->insertSubviewBelow(toView, *bar_);
        }
        if (fromView) fromView->removeFromSuperview();
        updateBar();
        done();
        return;
    }

    transitioning_ = true;
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
    if (toView) {
        // Placed without animation. Moving forward with animation, it starts one width to the
        // right: area {0, 44, 390, 800} starts at x = 390 and slides in.
        View::performWithoutAnimation([&] { toView->setFrame(animated && forward ? area.offsetBy(area.width(), 0) : area); });
        // Going back, the new view goes under the old one so the old can slide off to the right
        // over it; going forward it goes just under the bar, above the old view.
        if (fromView && !forward) {
            container->insertSubviewBelow(toView, *fromView);
        } else {
            container->insertSubviewBelow(toView, *bar_);
        }
    }
    if (animated) {
        View::animate(kTransitionDuration, [&] {
            if (forward && toView) toView->setFrame(area);
            if (!forward && fromView) fromView->setFrame(area.offsetBy(area.width(), 0));
        });
    }
    updateBar();
    // Captured in the callback so the controller lives until the transition ends.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Even at zero delay the end comes on a later main-queue turn, so deferred work still waits
    // for it.
    DispatchQueue::main().asyncAfter(animated ? kTransitionDuration : 0.0,
                                     [self, from, to, fromView, done = std::move(done)] {
                                         if (fromView) fromView->removeFromSuperview();
                                         if (from) from->endAppearanceTransition();
                                         if (to) to->endAppearanceTransition();
                                         done();
                                         // Last, so deferred operations see the stack and
                                         // appearance states the transition left.
                                         self->finishTransition();
                                     });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    adoptPending();
    if (!controller) return;
    // A navigation controller is refused as a child of another.
    if (std::dynamic_pointer_cast<NavigationController>(controller)) {
        writeLine("Warning: a navigation controller cannot be pushed onto a navigation controller");
        return;
    }
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    runOrDefer([self, controller, animated] {
        const auto& stack = self->children();
        // Checked when the work runs, against the stack as it is then, so a push queued twice is
        // added once.
        if (std::find(stack.begin(), stack.end(), controller) != stack.end()) {
            writeLine("Warning: " + controller->debugName() + " is already in the navigation stack");
            return;
        }
        auto from = stack.empty() ? nullptr : stack.back();
        // Added before replaceTop so updateBar already sees the new top; didMove waits for the
        // transition's end.
        self->addChild(controller);
        self->replaceTop(from, controller, animated, true, [self, controller] { controller->didMove(self.get()); });
    });
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    adoptPending();
    // Returns the top as it is when asked, while the pop itself may wait for a running transition.
    if (children().size() < 2) return nullptr;
    auto popped = children().back();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    runOrDefer([self, animated] {
        // A copy, since children_ is erased from below.
        auto stack = self->children();
        if (stack.size() < 2) return;
        auto top = stack.back();
        auto below = stack[stack.size() - 2];
        top->willMove(nullptr);
        // Off the stack at once; the parent link goes when the transition ends.
        std::erase(self->children_, top);
        self->replaceTop(top, below, animated, false, [top] {
            top->parent_.reset();
            top->didMove(nullptr);
        });
    });
    return popped;
}

// Example: stack [R, A, B, C] returns [A, B, C]; A and B are detached at once without appearance
// calls, and only C's view transitions away to R's.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    adoptPending();
    auto stack = children();
    if (stack.size() < 2) return {};
    std::vector<std::shared_ptr<ViewController>> popped(stack.begin() + 1, stack.end());
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    runOrDefer([self, animated] {
        auto now = self->children();
        if (now.size() < 2) return;
        auto top = now.back();
        auto root = now.front();
        // `i + 1 < size` skips the root at 0 and the top.
        for (std::size_t i = 1; i + 1 < now.size(); ++i) {
            auto& middle = now[i];
            middle->willMove(nullptr);
            std::erase(self->children_, middle);
            middle->parent_.reset();
            middle->didMove(nullptr);
        }
        top->willMove(nullptr);
        std::erase(self->children_, top);
        self->replaceTop(top, root, animated, false, [top] {
            top->parent_.reset();
            top->didMove(nullptr);
        });
    });
    return popped;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // The same value changes nothing, so no layout is asked.
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    auto v = viewIfLoaded();
    if (!v) return;
    v->setNeedsLayout();
    if (animated) {
        // Without animation the new layout waits for the next layout pass.
        View::animate(kTransitionDuration, [&] { v->layoutIfNeeded(); });
    }
}

// The screen on top of the stack decides (not one it presents: that one decides for itself).
bool NavigationController::shouldAutorotate() const {
    // Like visibleConst, a root still in pending_ answers when the stack is empty.
    auto top = !children().empty() ? children().back() : pending_.empty() ? nullptr : pending_.back();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

InterfaceOrientationMask NavigationController::supportedInterfaceOrientations() const {
    auto top = !children().empty() ? children().back() : pending_.empty() ? nullptr : pending_.back();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    auto visible = visibleConst();
    return visible ? visible->preferredStatusBarStyle() : ViewController::preferredStatusBarStyle();
}

}  // namespace platform
