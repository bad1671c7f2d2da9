#pragma once
// An alert: a title, a message and actions (default, cancel or destructive), shown over the presenter, which
// stays on screen below. Choosing an action dismisses the alert; the action's handler runs once the alert is
// gone. Only one action is ever taken. Alerts stand upright: portrait only, no rotation.
//
// Two styles: the alert, a box in the middle of the screen; and the action sheet, a group of the title, the
// message and the actions in the order added at the bottom of the screen, with the cancel action in a group of
// its own below it, rising from the bottom when presented with animation. An action may carry an image, shown
// beside its title in the image's own colours. The popover source (a view and a rectangle in it) is kept for
// screens wide enough to anchor the sheet; on a phone-sized window the sheet stays at the bottom.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class Image;
class Label;

struct AlertAction {
    enum class Style { Default, Cancel, Destructive };

    std::string title;
    Style style = Style::Default;
    std::function<void(const AlertAction&)> handler;
    bool enabled = true;
    // Drawn beside the title as it is, never tinted.
    std::shared_ptr<const Image> image = nullptr;
};

// Where a sheet shown as a popover points: a rectangle in the source view's coordinates. The view is held
// weakly.
struct PopoverSource {
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
};

class AlertController : public ViewController {
public:
    enum class Style { Alert, ActionSheet };

    AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style = Style::Alert);

    const std::optional<std::string>& alertTitle() const { return alertTitle_; }
    const std::optional<std::string>& message() const { return message_; }
    Style preferredStyle() const { return style_; }

    void addAction(AlertAction action);
    // In the order they were added.
    const std::vector<AlertAction>& actions() const { return actions_; }

    // Chooses an action as the user's tap does (the buttons call these). Returns false, doing nothing, for an
    // index or title without an enabled action, or when an action was already taken.
    bool tapAction(std::size_t index);
    bool tapAction(const std::string& title);

    // The buttons as shown: with two actions the cancel action sits on the left, otherwise the cancel action
    // comes last.
    std::vector<std::size_t> displayOrder() const;
    // The button of an action (by its index in actions()), once the view is loaded.
    std::shared_ptr<Button> buttonForAction(std::size_t index) const;

    PopoverSource& popoverSource() { return popover_; }

    // The view holding the sheet's groups (action sheet) or the alert's box.
    std::shared_ptr<View> contentView() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return InterfaceOrientationMask::Portrait;
    }

    static constexpr double kSheetMargin = 8;
    static constexpr double kSheetButtonHeight = 57;

private:
    void rebuildButtons();
    void layOutAlert(const Rect& bounds);
    void layOutSheet(const Rect& bounds);

    std::optional<std::string> alertTitle_;
    std::optional<std::string> message_;
    Style style_;
    std::vector<AlertAction> actions_;
    bool taken_ = false;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<std::size_t> buttonActions_;
    std::vector<std::shared_ptr<View>> separators_;
    // The action sheet: the groups and the view that holds them.
    std::shared_ptr<View> sheet_;
    std::shared_ptr<View> cancelBox_;
    PopoverSource popover_;
    bool risePending_ = false;
};

}  // namespace platform
