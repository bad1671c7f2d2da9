#pragma once
// An alert: a title, a message and actions (default, cancel or destructive), shown over the presenter, which
// stays on screen below. Choosing an action dismisses the alert; the action's handler runs once the alert is
// gone. Only one action is ever taken. Alerts stand upright: portrait only, no rotation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class Label;

struct AlertAction {
    enum class Style { Default, Cancel, Destructive };

    std::string title;
    Style style = Style::Default;
    std::function<void(const AlertAction&)> handler;
    bool enabled = true;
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

    void loadView() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return InterfaceOrientationMask::Portrait;
    }

private:
    void rebuildButtons();

    std::optional<std::string> alertTitle_;
    std::optional<std::string> message_;
    Style style_;
    std::vector<AlertAction> actions_;
    bool taken_ = false;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace platform
