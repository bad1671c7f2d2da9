#pragma once
// A navigation controller: a stack of controllers with a bar on top showing the top controller's title and a
// back button labelled with the previous screen's title (and named by it). Push and pop run the appearance calls of the two
// screens involved (over kTransitionDuration when animated); operations asked during a transition wait for
// it. Orientation questions go to the visible controller.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class Label;

class NavigationBar : public View {
public:
    // Defaults for bars made afterwards. The bar draws no background image and no line under it, and its
    // background colour alone decides what shows through it: `translucent`, `backgroundImage` and `shadowImage`
    // change nothing.
    struct Appearance {
        std::optional<bool> translucent;
        std::optional<Color> barTintColor;
        std::optional<Color> backgroundColor;
        std::optional<Color> tintColor;
        std::optional<std::shared_ptr<const Image>> backgroundImage;
        std::optional<std::shared_ptr<const Image>> shadowImage;
        std::optional<TextAttributes> titleTextAttributes;
    };
    static Appearance& appearance();

    static constexpr double kDefaultHeight = 44;

    NavigationBar();

    void setBarTintColor(std::optional<Color> color);
    void setTitleTextAttributes(const TextAttributes& attributes);

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }

    // The full width, kDefaultHeight high.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

    // Lays a bar's back button (none, or hidden: no back button) and title out in `area`: the back button at the
    // left margin, the title at its text's width, centred on the area where it fits beside the back button and
    // else as near the centre as it fits. Where the two cannot both show whole, the back button's text is
    // shortened first, down to kMinimumBackWidth, and only then the title's. Screens that draw a bar of their
    // own lay it out by this rule too.
    static constexpr double kMinimumBackWidth = 56;
    static void layoutItems(Rect area, Button* back, Label& title);

private:
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
};

class NavigationController : public ViewController {
public:
    // The text of the back button when the previous screen has no title.
    static constexpr const char* kDefaultBackTitle = "Tilbake";

    // A stack with `root` at the bottom; `bar` replaces the standard bar (a bar of another height, say).
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr,
                                  std::shared_ptr<NavigationBar> bar = nullptr);

    std::vector<std::shared_ptr<ViewController>> viewControllers();
    std::shared_ptr<ViewController> topViewController();
    // What shows: what the navigation controller presents, else the top controller.

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Pops the top controller unless it is the root; returns it.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // Puts `bar` in place of the bar (the new one takes the old one's place in the view and its back action).
    void setNavigationBar(std::shared_ptr<NavigationBar> bar);
    // The controller shows no toolbar; the flag is kept for the screens that ask for it to be hidden.
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden) { toolbarHidden_ = hidden; }
    // The back button's text for the top screen (nothing at the root).
    std::optional<std::string> backButtonTitle();

    void loadView() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override;
    InterfaceOrientationMask supportedInterfaceOrientations() const override;
    StatusBarStyle preferredStatusBarStyle() const override;

private:
    void adoptPending();
    bool onScreen() const;
    void replaceTop(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, bool forward, std::function<void()> done);
    void runOrDefer(std::function<void()> work);
    void finishTransition();
    void updateBar();
    void connectBackButton();
    Rect contentFrame() const;
    std::shared_ptr<ViewController> visibleConst() const;

    std::vector<std::shared_ptr<ViewController>> pending_;
    std::shared_ptr<NavigationBar> bar_;
    bool toolbarHidden_ = true;
    bool barHidden_ = false;
    bool transitioning_ = false;
    std::vector<std::function<void()>> deferred_;
};

}  // namespace platform
