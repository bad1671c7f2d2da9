/*
 * Builds and lays out an alert or action sheet over a dimmed root view. loadView creates the box,
 * the labels and, for a sheet, the groups, then rebuildButtons makes one button per action in
 * displayOrder. buttons_ and buttonActions_ run in step and map each shown position back to an
 * action's index. viewDidLayoutSubviews places everything by hand for either style. A tap reaches
 * tapAction through a weak reference, which dismisses once and runs the handler afterwards.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {

// The alert box is 270 points wide, which leaves 270 − 2 × 16 = 238 for its labels.
constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr double kSheetCornerRadius = 13;
constexpr double kSeparatorHeight = 0.5;
const Color kBoxColor{0.97, 0.97, 0.97, 1};
const Color kSeparatorColor{0.8, 0.8, 0.82, 1};
const Color kSheetTextColor{0.56, 0.56, 0.58, 1};

}  // namespace

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setTitle(alertTitle_);
}

void AlertController::addAction(AlertAction action) {
    actions_.push_back(std::move(action));
    // Before the view is loaded, loadView builds the buttons for every action added so far.
    if (isViewLoaded()) rebuildButtons();
}

// Null until the view is loaded.
std::shared_ptr<View> AlertController::contentView() const { return style_ == Style::ActionSheet ? sheet_ : box_; }

// Searches the shown positions for the action's index; nullptr for an unknown index or before
// loading.
std::shared_ptr<Button> AlertController::buttonForAction(std::size_t index) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttonActions_[i] == index) return buttons_[i];
    }
    return nullptr;
}

void AlertController::rebuildButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    for (auto& s : separators_) s->removeFromSuperview();
    buttons_.clear();
    buttonActions_.clear();
    separators_.clear();
    const bool sheet = style_ == Style::ActionSheet;
    // Buttons hold the controller weakly, so their handlers keep it from being kept alive by its
    // own subviews.
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (std::size_t i : displayOrder()) {
        const AlertAction& action = actions_[i];
        auto button = std::make_shared<Button>(Button::Type::System);
        button->setTitle(action.title);
        // Named by its title, so the automation can tap it.
        button->setAccessibilityIdentifier(action.title);
        button->setEnabled(action.enabled);
        if (sheet) button->titleLabel()->setFont(Font::system(20));
        if (action.style == AlertAction::Style::Cancel) {
            // The cancel font replaces the sheet's 20-point font with a semibold one.
            button->titleLabel()->setFont(Font::system(sheet ? 20 : 17, FontWeight::Semibold));
        }
        if (action.style == AlertAction::Style::Destructive) button->setTitleColor(Color{1, 0.23, 0.19, 1});
        if (action.image) {
            button->setImage(action.image->withRenderingMode(Image::RenderingMode::AlwaysOriginal));
        }
        button->addAction(ControlEvent::TouchUpInside, [weak, i](Control&) {
            if (auto self = std::dynamic_pointer_cast<AlertController>(weak.lock())) self->tapAction(i);
        });
        // In a sheet the cancel action goes into the cancel group without a separator, so
        // separators_ can be shorter than buttons_ there. In an alert every button has a separator
        // at its own index, which layOutAlert relies on.
        const bool inCancelGroup = sheet && action.style == AlertAction::Style::Cancel;
        View& group = inCancelGroup ? *cancelBox_ : *box_;
        if (!inCancelGroup) {
            auto separator = std::make_shared<View>();
            separator->setBackgroundColor(kSeparatorColor);
            separator->setUserInteractionEnabled(false);
            separators_.push_back(separator);
            group.addSubview(separator);
        }
        buttons_.push_back(button);
        buttonActions_.push_back(i);
        group.addSubview(button);
    }
    viewIfLoaded()->setNeedsLayout();
}

// Only the first cancel action is moved; any later one stays in its place. For an alert [Cancel,
// OK] gives [0, 1]; for [A, Cancel, B] the result is [0, 2, 1], as it is for a sheet of two.
std::vector<std::size_t> AlertController::displayOrder() const {
    std::vector<std::size_t> order;
    std::optional<std::size_t> cancel;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].style == AlertAction::Style::Cancel && !cancel) {
            cancel = i;
        } else {
            order.push_back(i);
        }
    }
    if (cancel) {
        if (actions_.size() == 2 && style_ == Style::Alert) {
            order.insert(order.begin(), *cancel);
        } else {
            order.push_back(*cancel);
        }
    }
    return order;
}

bool AlertController::tapAction(std::size_t index) {
    // taken_ is set before dismissing and never cleared here, so any later tap is refused.
    if (taken_ || index >= actions_.size() || !actions_[index].enabled) return false;
    taken_ = true;
    // The action is copied into the completion, so the handler can run after the controller itself
    // is gone.
    AlertAction action = actions_[index];
    dismiss(true, [action] {
        if (action.handler) action.handler(action);
    });
    return true;
}

bool AlertController::tapAction(const std::string& title) {
    // Only the first action with that title is tried, even if it is disabled.
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].title == title) return tapAction(i);
    }
    return false;
}

void AlertController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    const bool sheet = style_ == Style::ActionSheet;
    // The root dims what lies below it to 40% black.
    root->setBackgroundColor(Color{0, 0, 0, 0.4});
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(kBoxColor);
    box_->layer().setCornerRadius(kSheetCornerRadius);
    box_->setClipsToBounds(true);
    if (sheet) {
        sheet_ = std::make_shared<View>();
        cancelBox_ = std::make_shared<View>();
        cancelBox_->setBackgroundColor(Color::white());
        cancelBox_->layer().setCornerRadius(kSheetCornerRadius);
        cancelBox_->setClipsToBounds(true);
        sheet_->addSubview(box_);
        sheet_->addSubview(cancelBox_);
        root->addSubview(sheet_);
    } else {
        root->addSubview(box_);
    }
    // The labels exist even without a title or message; layout treats empty text as absent.
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(sheet ? 13 : 17, FontWeight::Semibold));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(alertTitle_.value_or(""));
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setFont(Font::system(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_.value_or(""));
    if (sheet) {
        titleLabel_->setTextColor(kSheetTextColor);
        messageLabel_->setTextColor(kSheetTextColor);
    }
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    rebuildButtons();
}

void AlertController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The sheet rises into place at its first layout on screen.
    risePending_ = animated && style_ == Style::ActionSheet;
}

void AlertController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    // Layout can run before loadView has built the box.
    if (!root || !box_) return;
    if (style_ == Style::ActionSheet) {
        layOutSheet(root->bounds());
    } else {
        layOutAlert(root->bounds());
    }
}

// Stacks the title, message and buttons from the top, then centres the box. A 20-point title alone
// gives y = 20 → 44 → 60 after the padding, and two buttons side by side bring the box to 104.
void AlertController::layOutAlert(const Rect& bounds) {
    const double inner = kBoxWidth - 2 * kPadding;
    double y = kPadding + 4;
    const Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({inner, 0});
    titleLabel_->setFrame({kPadding, y, inner, titleSize.height});
    y += titleSize.height + (titleSize.height > 0 ? 4 : 0);
    const Size messageSize = messageLabel_->text().empty() ? Size{} : messageLabel_->sizeThatFits({inner, 0});
    messageLabel_->setFrame({kPadding, y, inner, messageSize.height});
    y += messageSize.height + kPadding;
    const bool sideBySide = buttons_.size() == 2;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Two buttons sit side by side at x = 0 and 135; otherwise each fills the width, one under
        // another.
        const Rect frame = sideBySide ? Rect{i * kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight}
                                      : Rect{0, y + i * kButtonHeight, kBoxWidth, kButtonHeight};
        buttons_[i]->setFrame(frame);
        // The second of two side-by-side buttons gets a vertical line on its left edge; every
        // other button gets a line across its top.
        separators_[i]->setFrame(sideBySide && i == 1 ? Rect{frame.minX(), y, kSeparatorHeight, kButtonHeight}
                                                      : Rect{frame.minX(), frame.minY(), frame.width(), kSeparatorHeight});
    }
    y += sideBySide ? kButtonHeight : kButtonHeight * static_cast<double>(buttons_.size());
    box_->setFrame({(bounds.width() - kBoxWidth) / 2, (bounds.height() - y) / 2, kBoxWidth, y});
}

void AlertController::layOutSheet(const Rect& bounds) {
    // A 375-point-wide screen gives a 359-point group and 327 points inside it for the labels.
    const double width = std::max(0.0, bounds.width() - 2 * kSheetMargin);
    const double inner = std::max(0.0, width - 2 * kPadding);
    double y = 0;
    const bool hasTitle = !titleLabel_->text().empty();
    const bool hasMessage = !messageLabel_->text().empty();
    if (hasTitle || hasMessage) {
        y = 14;
        const Size titleSize = hasTitle ? titleLabel_->sizeThatFits({inner, 0}) : Size{};
        titleLabel_->setFrame({kPadding, y, inner, titleSize.height});
        y += titleSize.height + (hasTitle && hasMessage ? 4 : 0);
        const Size messageSize = hasMessage ? messageLabel_->sizeThatFits({inner, 0}) : Size{};
        messageLabel_->setFrame({kPadding, y, inner, messageSize.height});
        y += messageSize.height + 14;
    }
    double cancelHeight = 0;
    std::size_t separator = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // The cancel button is known by its parent, since it alone is placed in the cancel group.
        if (buttons_[i]->superview() == cancelBox_) {
            buttons_[i]->setFrame({0, 0, width, kSheetButtonHeight});
            cancelHeight = kSheetButtonHeight;
            continue;
        }
        // The first line under no title or message would sit on the group's edge: it is not drawn.
        separators_[separator]->setHidden(y == 0);
        separators_[separator++]->setFrame({0, y, width, kSeparatorHeight});
        buttons_[i]->setFrame({0, y, width, kSheetButtonHeight});
        y += kSheetButtonHeight;
    }
    // The gap between the groups appears only when both of them hold something.
    const double gap = cancelHeight > 0 && y > 0 ? kSheetMargin : 0;
    const double height = y + gap + cancelHeight;
    box_->setFrame({0, 0, width, y});
    box_->setHidden(y == 0);
    cancelBox_->setFrame({0, y + gap, width, cancelHeight});
    cancelBox_->setHidden(cancelHeight == 0);
    // The sheet sits kSheetMargin above the bottom edge and on each side.
    const Rect place{kSheetMargin, bounds.height() - kSheetMargin - height, width, height};
    // A rise waits for a layout with real height. The sheet is first placed one sheet height plus
    // the margin below its place, without animation, then animated up.
    if (risePending_ && bounds.height() > 0) {
        risePending_ = false;
        View::performWithoutAnimation([&] { sheet_->setFrame(place.offsetBy(0, height + kSheetMargin)); });
        View::animate(kTransitionDuration, 0, AnimationOptions{AnimationCurve::EaseOut, false},
                      [&] { sheet_->setFrame(place); });
    } else {
        sheet_->setFrame(place);
    }
}

}  // namespace platform
