#pragma once
// View controllers: the owner of a screen's view tree and its life cycle.
//
// - The view is made lazily, on first access: loadView() then viewDidLoad(), once.
// - Appearance: viewWillAppear/viewDidAppear and viewWillDisappear/viewDidDisappear, each pair once per
//   transition, also when a full-screen presentation covers the controller and when it is uncovered again.
//   Containers forward them to the children whose views sit in their own view. A child whose view enters or
//   leaves the window while its parent is on screen appears or disappears by itself.
// - Containment: addChild / removeFromParent with willMove / didMove; adding a child that has another parent
//   moves it.
// - Presentation: present() puts a controller's view over the window (over the presenting context's area
//   for an over-current-context presentation); the top-most controller of the presenter's parent chain
//   presents, or for over-current-context the nearest that defines the presentation context. The transition takes kTransitionDuration seconds on the clock when
//   animated (the main queue's next turn when not); the did-callbacks and the completion come after it.
//   A second present while the presenter already shows one (or is in a transition) is refused and logged
//   on the print sink; one asked while what it shows is being dismissed follows that dismissal.
// - Segues by identifier, through the Storyboard registry (see Storyboard.h).

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace platform {

class NavigationController;
class StoryboardSegue;

enum class ModalPresentationStyle {
    // Covers the window; the presenter disappears once it is covered.
    FullScreen,
    // Covers the window; the presenter stays on screen below (alerts, translucent screens).
    OverFullScreen,
    // Covers the presenter's area; the presenter stays on screen below.
    OverCurrentContext,
};

// A set of orientations.
enum class InterfaceOrientationMask : unsigned {
    Portrait = 1u << 1,
    PortraitUpsideDown = 1u << 2,
    LandscapeRight = 1u << 3,
    LandscapeLeft = 1u << 4,
    Landscape = (1u << 3) | (1u << 4),
    All = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    AllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

inline bool maskContains(InterfaceOrientationMask mask, InterfaceOrientation orientation) {
    return (static_cast<unsigned>(mask) & (1u << static_cast<unsigned>(orientation))) != 0;
}

enum class StatusBarStyle { Default, LightContent, DarkContent };

// What a navigation bar shows for a controller.
struct NavigationItem {
    std::optional<std::string> title;
    // The back button's text on the screen pushed after this one; nothing: this screen's title.
    std::optional<std::string> backButtonTitle;
    bool hidesBackButton = false;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    // Seconds a presentation, a dismissal or a push/pop takes when animated.
    static constexpr double kTransitionDuration = 0.3;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // ----- The view

    // The view, loaded on first access.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // For loadView overrides; the view refers back to its controller.
    void setView(const std::shared_ptr<View>& view);

    // Makes the view; the base makes a plain view the size of the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The interface is about to take `size` (the device turned), before the layout pass at that size.
    virtual void viewWillTransition(Size /*size*/) {}

    AppearanceState appearanceState() const { return appearanceState_; }
    // Starts and ends an appearance change by hand (containers with their own transitions). Repeated calls
    // in one direction are ignored.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // Whether appearance changes pass to the children by themselves.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    virtual bool shouldAutomaticallyForwardRotationMethods() const { return true; }

    const std::optional<std::string>& title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(std::optional<std::string> title);
    NavigationItem& navigationItem() { return navigationItem_; }

    // ----- Containment

    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Adds a child (calling its willMove(this)); a child of another parent leaves it first. The caller puts
    // the child's view in place and then calls child->didMove(this). Adding a child of this controller again
    // calls nothing: it stays a child once, becomes the last child and its view comes to the front.
    void addChild(const std::shared_ptr<ViewController>& child);
    // Leaves the parent (the caller calls willMove(nullptr) first); calls didMove(nullptr).
    void removeFromParent();
    virtual void willMove(ViewController* /*parent*/) {}
    virtual void didMove(ViewController* /*parent*/) {}
    // The nearest navigation controller among this controller and its ancestors.
    std::shared_ptr<NavigationController> navigationController() const;

    // ----- Presentation

    // True when the controller is being presented, or will be once the dismissal under way has ended; false
    // when the presentation is refused (the completion then never runs).
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this controller presents; when it presents nothing, the presentation it (or an
    // ancestor) is shown in. A dismissal asked during a transition waits for it. With nothing to dismiss the
    // completion still runs, on the main queue's next turn.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // The controller on top of the presentations over this one's window context: from the top of its parent
    // chain (where a full-screen presentation from it goes), the last of the controllers each one presents.
    // That top itself while it presents nothing.
    std::shared_ptr<ViewController> topPresentedViewController();
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    // A controller that defines the presentation context is the one an over-current-context presentation
    // from it or its children covers; without one, the top of the parent chain is.
    void setDefinesPresentationContext(bool defines) { definesPresentationContext_ = defines; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // ----- Segues (Storyboard.h)

    // The scene identifier this controller was made from, when made by a storyboard.
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    void setStoryboardIdentifier(std::string identifier) { storyboardIdentifier_ = std::move(identifier); }
    // Finds the segue registered for this controller's scene, makes the destination, calls prepare() and
    // performs it. An unknown identifier does nothing but say so on the print sink.
    void performSegue(const std::string& identifier, const std::any& sender = {});
    virtual bool shouldPerformSegue(const std::string& /*identifier*/, const std::any& /*sender*/) { return true; }
    virtual void prepare(StoryboardSegue& /*segue*/, const std::any& /*sender*/) {}

    // ----- Orientation and status bar

    virtual bool shouldAutorotate() const { return true; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
        return InterfaceOrientationMask::AllButUpsideDown;
    }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }

    // ----- Touches: a controller's view passes unhandled touches here; the base passes them on up.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

    // A short name for messages: the title, else the scene identifier, else the type name.
    virtual std::string debugName() const;

protected:
    // Forwards begin/end to the children whose views are in this controller's view.
    std::vector<std::shared_ptr<ViewController>> childrenInView() const;

private:
    friend class View;
    friend class Window;
    friend class NavigationController;
    friend class Storyboard;

    // Called by the view when its window changed.
    void viewDidMoveToWindow();
    // The controller that presents for this one in `style`: the top of its parent chain, or for an
    // over-current-context presentation the nearest one that defines the presentation context.
    std::shared_ptr<ViewController> presentationContext(ModalPresentationStyle style);
    void runDismissal(bool animated, std::function<void()> completion);
    void endTransition();
    template <class Method>
    void passTouchUp(const Touch& touch, Method viewMethod);

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    AppearanceState appearanceState_ = AppearanceState::Disappeared;
    bool lastTransitionAnimated_ = false;
    std::optional<std::string> title_;
    NavigationItem navigationItem_;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    bool definesPresentationContext_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    // True while this controller runs a presentation or dismissal transition as the presenter.
    bool inTransition_ = false;
    std::vector<std::function<void()>> afterTransition_;
    // Where the covered controller's view was, to put it back on dismissal.
    std::weak_ptr<View> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    bool coveredRemoved_ = false;

    std::string storyboardIdentifier_;
    // The storyboard that made it (its segues are looked up there); empty: the main storyboard.
    std::string storyboardName_;
};

}  // namespace platform
