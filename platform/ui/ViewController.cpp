/*
 * Manages a view controller's lifetime around its view: lazy loading, the appearance state
 * machine, parent and child containment, modal presentation and dismissal, segues and passing
 * touches up the view tree. Appearance moves Appearing to Appeared and Disappearing to
 * Disappeared, and reaches children whose views sit inside the parent's view. A presentation links
 * the presenter through presented_ and the presented controller through presenting_, and marks the
 * presenter inTransition_ until a main-queue callback ends it. Work that arrives during a
 * transition waits in afterTransition_ and runs from endTransition. A full-screen presentation
 * takes the covered controller's view out of the window and remembers where to put it back when
 * the presentation is dismissed.
 */
#include "platform/ui/ViewController.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace platform {

ViewController::ViewController() = default;

// The view can outlive its controller, so the view's back-reference is cleared here.
ViewController::~ViewController() {
    if (view_) view_->viewController_.reset();
}

// ----- The view

std::shared_ptr<View> ViewController::view() {
    // loadingView_ blocks re-entry: a call to view() from inside loadView gets the still-empty
    // view_ instead of recursing.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // A loadView override that sets no view still leaves a full-screen plain view in place.
        if (!view_) setView(std::make_shared<View>(Rect{{0, 0}, Screen::main().bounds()}));
        loadingView_ = false;
        // viewDidLoad runs after the flag is cleared, so it may call view() freely.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    // Setting the same view again keeps its existing back-reference.
    if (view_ == view) return;
    if (view_) view_->viewController_.reset();
    view_ = view;
    if (view_) view_->viewController_ = weak_from_this();
}

void ViewController::loadView() { setView(std::make_shared<View>(Rect{{0, 0}, Screen::main().bounds()})); }

void ViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    // The navigation item's title follows the controller's title.
    navigationItem_.title = std::move(title);
}

// ----- Appearance

std::vector<std::shared_ptr<ViewController>> ViewController::childrenInView() const {
    std::vector<std::shared_ptr<ViewController>> result;
    if (!view_) return result;
    for (auto& child : children_) {
        // Only children whose views are loaded and inside this controller's view tree take part in
        // forwarded appearance calls.
        if (child->view_ && child->view_->isDescendantOf(*view_)) result.push_back(child);
    }
    return result;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // The strong reference keeps this controller alive while overrides run, even if they drop the
    // last outside owner.
    auto keep = shared_from_this();
    if (isAppearing) {
        // A repeated begin in the same direction is ignored, so nested containers forwarding twice
        // call viewWillAppear once.
        if (appearanceState_ == AppearanceState::Appearing || appearanceState_ == AppearanceState::Appeared) return;
        // Appearing loads the view first, since viewWillAppear may use it.
        loadViewIfNeeded();
        appearanceState_ = AppearanceState::Appearing;
        // The flag is kept so the matching end call passes the same value to viewDidAppear or
        // viewDidDisappear.
        lastTransitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearanceState_ == AppearanceState::Disappearing || appearanceState_ == AppearanceState::Disappeared)
            return;
        appearanceState_ = AppearanceState::Disappearing;
        lastTransitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        for (auto& child : childrenInView()) child->beginAppearanceTransition(isAppearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearanceState_ == AppearanceState::Appearing) {
        appearanceState_ = AppearanceState::Appeared;
        viewDidAppear(lastTransitionAnimated_);
    } else if (appearanceState_ == AppearanceState::Disappearing) {
        appearanceState_ = AppearanceState::Disappeared;
        viewDidDisappear(lastTransitionAnimated_);
    } else {
        // An end without a begin in progress does nothing and is not forwarded.
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        for (auto& child : childrenInView()) child->endAppearanceTransition();
    }
}

void ViewController::viewDidMoveToWindow() {
    // Root and presented controllers appear through their window and their presenter; a child follows its
    // parent when its view comes or goes while the parent is on screen. A child in a transition of its
    // own (a container's push) is left to that transition.
    auto p = parent();
    if (!p || !view_ || !p->shouldAutomaticallyForwardAppearanceMethods()) return;
    const bool inWindow = view_->window() != nullptr;
    const auto parentState = p->appearanceState_;
    if (inWindow && appearanceState_ == AppearanceState::Disappeared) {
        // With the parent already on screen the child appears at once, with no animation; with the
        // parent still appearing it only begins, and the parent's endAppearanceTransition forwards
        // the end.
        if (parentState == AppearanceState::Appeared) {
            beginAppearanceTransition(true, false);
            endAppearanceTransition();
        } else if (parentState == AppearanceState::Appearing) {
            beginAppearanceTransition(true, p->lastTransitionAnimated_);
        }
    } else if (!inWindow && appearanceState_ == AppearanceState::Appeared && parentState == AppearanceState::Appeared) {
        // The view left the window while the parent stayed on screen, so the child disappears at
        // once.
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

// ----- Containment

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // A null child or the controller itself is ignored.
    if (!child || child.get() == this) return;
    if (child->parent().get() == this) {
        // Already ours: it stays a child once, now the last one, with its view in front of its siblings.
        auto it = std::find(children_.begin(), children_.end(), child);
        // Rotating the one-element range [it, it+1) to the end moves the child to the last place
        // without changing the order of the others.
        if (it != children_.end()) std::rotate(it, it + 1, children_.end());
        if (auto v = child->viewIfLoaded()) {
            if (auto superview = v->superview()) superview->bringSubviewToFront(*v);
        }
        return;
    }
    // A child of another parent is first removed there, which sends it didMove(nullptr).
    if (child->parent()) {
        child->willMove(nullptr);
        child->removeFromParent();
    }
    child->willMove(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    // This keeps the controller alive while it is erased from the parent's list, which may hold
    // its last strong reference.
    auto keep = shared_from_this();
    auto& siblings = p->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    didMove(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks up from this controller through its parents and returns the first NavigationController
    // other than this one.
    for (auto c = std::const_pointer_cast<ViewController>(shared_from_this()); c; c = c->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) {
            if (c.get() != this) return nav;
        }
    }
    return nullptr;
}

// ----- Presentation

std::shared_ptr<ViewController> ViewController::presentationContext(ModalPresentationStyle style) {
    // OverCurrentContext takes the nearest controller, this one or an ancestor, that defines a
    // presentation context; with none, and for every other style, the root of the parent chain is
    // the context.
    if (style == ModalPresentationStyle::OverCurrentContext) {
        for (auto c = shared_from_this(); c; c = c->parent()) {
            if (c->definesPresentationContext_) return c;
        }
    }
    auto top = shared_from_this();
    while (auto p = top->parent()) top = p;
    return top;
}

std::shared_ptr<ViewController> ViewController::topPresentedViewController() {
    auto top = presentationContext(ModalPresentationStyle::FullScreen);
    while (auto next = top->presented_) top = next;
    return top;
}

namespace {

void warn(const std::string& text) { writeLine("Warning: " + text); }

}  // namespace

bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    if (!controller) return false;
    auto context = presentationContext(controller->presentationStyle_);
    const std::string attempt = "Attempt to present " + controller->debugName() + " on " + context->debugName();
    // During a dismissal from this context the request is queued, and after endTransition it goes
    // to the main queue, so it runs on a later turn than the dismissal's completion.
    if (context->presented_ && context->presented_->beingDismissed_ && context->inTransition_) {
        // Asked while the screen shown goes away: the presentation follows the dismissal, on the turn after it.
        auto asker = shared_from_this();
        context->afterTransition_.push_back([asker, controller, animated, completion = std::move(completion)] {
            DispatchQueue::main().async([asker, controller, animated, completion] {
                asker->present(controller, animated, completion);
            });
        });
        // Returns true because the presentation is scheduled, although it has not happened yet.
        return true;
    }
    if (context->presented_) {
        warn(attempt + " which is already presenting " + context->presented_->debugName());
        return false;
    }
    if (context->inTransition_ || context->beingPresented_ || context->beingDismissed_) {
        warn(attempt + " while a presentation or dismissal is in progress");
        return false;
    }
    // Refuses a controller that is already linked by a presentation, is a child, is the context
    // itself, or has a view in a window.
    if (controller->presentingViewController() || controller->presented_ || controller->parent() ||
        controller == context || (controller->view_ && controller->view_->window())) {
        warn(attempt + " which is already on screen elsewhere");
        return false;
    }
    auto contextView = context->view();
    Window* window = contextView->window();
    // The context's view must be in a window, because the presented view is added to that window.
    if (!window) {
        warn(attempt + " whose view is not in the window hierarchy");
        return false;
    }

    context->presented_ = controller;
    controller->presenting_ = context;
    controller->beingPresented_ = true;
    context->inTransition_ = true;

    // The interface turns first where the new screen wants it otherwise, so that it comes at its size.
    window->updateInterfaceOrientation();

    const auto style = controller->presentationStyle_;
    // Over the current context the presented view covers the context view's bounds in window
    // coordinates; otherwise it covers the whole window.
    const Rect area = style == ModalPresentationStyle::OverCurrentContext
                          ? contextView->convertTo(contextView->bounds(), nullptr)
                          : window->bounds();
    auto view = controller->view();
    // Only a full-screen presentation covers the context, and so only it runs the context's
    // disappearance.
    std::shared_ptr<ViewController> covered = style == ModalPresentationStyle::FullScreen ? context : nullptr;
    if (covered) covered->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);

    View::performWithoutAnimation([&] {
        // The start values are set without animation: an animated full-screen view starts one area
        // height below (area 0,0,320,480 starts at y 480) and slides up, while other animated
        // styles start transparent and fade in.
        view->setFrame(style == ModalPresentationStyle::FullScreen && animated ? area.offsetBy(0, area.height()) : area);
        if (style != ModalPresentationStyle::FullScreen && animated) view->setAlpha(0);
    });
    window->addSubview(view);
    if (animated) {
        View::animate(kTransitionDuration, [&] {
            view->setFrame(area);
            view->setAlpha(1);
        });
    } else {
        view->setAlpha(1);
    }

    // Even without animation the rest runs on a later main-queue turn, so a completion never runs
    // inside present.
    DispatchQueue::main().asyncAfter(animated ? kTransitionDuration : 0.0, [context, controller, covered, completion] {
        controller->endAppearanceTransition();
        // coveredRemoved_ keeps the covered view from being removed twice.
        if (covered && covered->view_ && !covered->coveredRemoved_) {
            // The covered screen leaves the window while it is covered, and comes back on dismissal.
            if (auto parentView = covered->view_->superview()) {
                const auto& siblings = parentView->subviews();
                auto it = std::find(siblings.begin(), siblings.end(), covered->view_);
                // The sibling index is kept so restoreCoveredView can put the view back at the
                // same depth.
                covered->coveredIndex_ = static_cast<std::size_t>(it - siblings.begin());
                covered->coveredSuperview_ = parentView;
                covered->coveredRemoved_ = true;
                covered->view_->removeFromSuperview();
            }
        }
        if (covered) covered->endAppearanceTransition();
        controller->beingPresented_ = false;
        context->endTransition();
        if (completion) completion();
    });
    return true;
}

void ViewController::endTransition() {
    inTransition_ = false;
    // Pending work is moved out before it runs, so work that queues more, such as a deferred
    // runDismissal that finds a new transition, goes into a fresh list and not into the one being
    // walked.
    auto pending = std::move(afterTransition_);
    afterTransition_.clear();
    for (auto& work : pending) work();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> presenter;
    // A controller that presents something dismisses that; otherwise the search goes up from
    // itself through its parents to the first controller that was presented, and its presenter
    // dismisses it.
    if (presented_) {
        presenter = shared_from_this();
    } else {
        for (auto c = shared_from_this(); c; c = c->parent()) {
            if (auto p = c->presenting_.lock()) {
                presenter = p;
                break;
            }
        }
    }
    if (!presenter) {
        // With nothing to dismiss the completion still runs, on a later main-queue turn.
        if (completion) DispatchQueue::main().async(std::move(completion));
        return;
    }
    presenter->runDismissal(animated, std::move(completion));
}

namespace {

void restoreCoveredView(ViewController& covered, std::weak_ptr<View>& slot, std::size_t index, bool& removed) {
    // The flag makes the restore happen once, however many paths reach it.
    if (!removed) return;
    removed = false;
    auto parentView = slot.lock();
    auto view = covered.viewIfLoaded();
    if (parentView && view) parentView->insertSubview(view, index);
}

}  // namespace

void ViewController::runDismissal(bool animated, std::function<void()> completion) {
    // A dismissal asked during a transition waits for endTransition and then runs with the same
    // arguments.
    if (inTransition_) {
        afterTransition_.push_back([self = shared_from_this(), animated, completion = std::move(completion)]() mutable {
            self->runDismissal(animated, std::move(completion));
        });
        return;
    }
    auto dismissed = presented_;
    if (!dismissed) {
        if (completion) DispatchQueue::main().async(std::move(completion));
        return;
    }

    // What the dismissed controller presents in turn goes at once, from the top down.
    std::vector<std::shared_ptr<ViewController>> above;
    for (auto c = dismissed->presented_; c; c = c->presented_) above.push_back(c);
    // The chain above is taken down from the top without animation, and each presenter gets its
    // covered view back; the lowest one's presenter is the dismissed controller, whose view
    // returns before it animates away itself.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        auto& c = *it;
        auto presenterOfC = c->presenting_.lock();
        c->beingDismissed_ = true;
        c->beginAppearanceTransition(false, false);
        if (presenterOfC) {
            restoreCoveredView(*presenterOfC, presenterOfC->coveredSuperview_, presenterOfC->coveredIndex_,
                               presenterOfC->coveredRemoved_);
        }
        if (c->view_) c->view_->removeFromSuperview();
        c->endAppearanceTransition();
        if (presenterOfC) presenterOfC->presented_.reset();
        c->presenting_.reset();
        c->beingDismissed_ = false;
    }

    // The interface turns where the screen uncovered wants it, before that one comes back.
    if (auto* window = dismissed->view_ ? dismissed->view_->window() : nullptr) {
        window->updateInterfaceOrientation(dismissed.get());
    }

    inTransition_ = true;
    dismissed->beingDismissed_ = true;
    // The dismissed controller's disappearance and the uncovered controller's appearance begin
    // together and end together in the callback below.
    dismissed->beginAppearanceTransition(false, animated);
    std::shared_ptr<ViewController> uncovered;
    if (coveredRemoved_) {
        uncovered = shared_from_this();
        restoreCoveredView(*this, coveredSuperview_, coveredIndex_, coveredRemoved_);
        beginAppearanceTransition(true, animated);
    }
    if (animated && dismissed->view_) {
        auto view = dismissed->view_;
        const bool slide = dismissed->presentationStyle_ == ModalPresentationStyle::FullScreen;
        View::animate(kTransitionDuration, [&] {
            if (slide) {
                // A full-screen view slides down by its own height; other styles fade out.
                view->setFrame(view->frame().offsetBy(0, view->bounds().height()));
            } else {
                view->setAlpha(0);
            }
        });
    }

    auto self = shared_from_this();
    DispatchQueue::main().asyncAfter(animated ? kTransitionDuration : 0.0,
                                     [self, dismissed, uncovered, completion = std::move(completion)] {
                                         if (uncovered) uncovered->endAppearanceTransition();
                                         if (dismissed->view_) dismissed->view_->removeFromSuperview();
                                         dismissed->endAppearanceTransition();
                                         // presented_ is cleared only while it still names the
                                         // dismissed controller.
                                         if (self->presented_ == dismissed) self->presented_.reset();
                                         dismissed->presenting_.reset();
                                         dismissed->beingDismissed_ = false;
                                         self->endTransition();
                                         if (completion) completion();
                                     });
}

// ----- Segues

void ViewController::performSegue(const std::string& identifier, const std::any& sender) {
    // An empty storyboard name means the main storyboard; the segue is looked up by this
    // controller's storyboard identifier and the segue identifier.
    Storyboard& board = storyboardName_.empty() ? Storyboard::main() : Storyboard::named(storyboardName_);
    auto definition = board.segue(storyboardIdentifier_, identifier);
    if (!definition || !definition->destination) {
        warn("no segue with identifier \"" + identifier + "\" from " + debugName());
        return;
    }
    // The veto is asked only for a segue that exists, and before its destination is made.
    if (!shouldPerformSegue(identifier, sender)) return;
    auto destination = definition->destination();
    if (!destination) {
        warn("segue \"" + identifier + "\" made no destination");
        return;
    }
    StoryboardSegue segue(identifier, shared_from_this(), destination, definition->kind, definition->customPerform);
    // prepare sees the segue before perform shows the destination.
    prepare(segue, sender);
    segue.perform();
}

// ----- Touches

template <class Method>
void ViewController::passTouchUp(const Touch& touch, Method viewMethod) {
    if (!view_) return;
    // Touches go to the superview of the controller's root view, through the matching View member;
    // with no view loaded or no superview they stop here.
    if (auto parentView = view_->superview()) ((*parentView).*viewMethod)(touch);
}

void ViewController::touchesBegan(const Touch& touch) { passTouchUp(touch, &View::touchesBegan); }
void ViewController::touchesMoved(const Touch& touch) { passTouchUp(touch, &View::touchesMoved); }
void ViewController::touchesEnded(const Touch& touch) { passTouchUp(touch, &View::touchesEnded); }
void ViewController::touchesCancelled(const Touch& touch) { passTouchUp(touch, &View::touchesCancelled); }

std::string ViewController::debugName() const {
    // An empty title does not count; the storyboard identifier comes next, then the dynamic type
    // name.
    if (title_ && !title_->empty()) return *title_;
    if (!storyboardIdentifier_.empty()) return storyboardIdentifier_;
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer on success (status 0); std::free releases it, and
    // freeing nullptr after a failure does nothing.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

}  // namespace platform
