#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {

constexpr double kBoxWidth = 270;
constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;

}  // namespace

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : alertTitle_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    setTitle(alertTitle_);
}

void AlertController::addAction(AlertAction action) {
    actions_.push_back(std::move(action));
    if (isViewLoaded()) rebuildButtons();
}

void AlertController::rebuildButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (std::size_t i : displayOrder()) {
        const AlertAction& action = actions_[i];
        auto button = std::make_shared<Button>(Button::Type::System);
        button->setTitle(action.title);
        button->setEnabled(action.enabled);
        if (action.style == AlertAction::Style::Cancel) button->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
        if (action.style == AlertAction::Style::Destructive) button->setTitleColor(Color{1, 0.23, 0.19, 1});
        button->addAction(ControlEvent::TouchUpInside, [weak, i](Control&) {
            if (auto self = std::dynamic_pointer_cast<AlertController>(weak.lock())) self->tapAction(i);
        });
        buttons_.push_back(button);
        box_->addSubview(button);
    }
    viewIfLoaded()->setNeedsLayout();
}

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
    if (taken_ || index >= actions_.size() || !actions_[index].enabled) return false;
    taken_ = true;
    AlertAction action = actions_[index];
    dismiss(true, [action] {
        if (action.handler) action.handler(action);
    });
    return true;
}

bool AlertController::tapAction(const std::string& title) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].title == title) return tapAction(i);
    }
    return false;
}

void AlertController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color{0, 0, 0, 0.4});
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    box_->layer().setCornerRadius(13);
    box_->setClipsToBounds(true);
    root->addSubview(box_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(17, FontWeight::Semibold));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(alertTitle_.value_or(""));
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setFont(Font::system(13));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_.value_or(""));
    box_->addSubview(titleLabel_);
    box_->addSubview(messageLabel_);
    rebuildButtons();
}

void AlertController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || !box_) return;
    const double inner = kBoxWidth - 2 * kPadding;
    double y = kPadding + 4;
    const Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({inner, 0});
    titleLabel_->setFrame({kPadding, y, inner, titleSize.height});
    y += titleSize.height + (titleSize.height > 0 ? 4 : 0);
    const Size messageSize = messageLabel_->text().empty() ? Size{} : messageLabel_->sizeThatFits({inner, 0});
    messageLabel_->setFrame({kPadding, y, inner, messageSize.height});
    y += messageSize.height + kPadding;
    const bool sideBySide = buttons_.size() == 2;
    if (sideBySide) {
        buttons_[0]->setFrame({0, y, kBoxWidth / 2, kButtonHeight});
        buttons_[1]->setFrame({kBoxWidth / 2, y, kBoxWidth / 2, kButtonHeight});
        y += kButtonHeight;
    } else {
        for (auto& b : buttons_) {
            b->setFrame({0, y, kBoxWidth, kButtonHeight});
            y += kButtonHeight;
        }
    }
    const Rect b = root->bounds();
    box_->setFrame({(b.width() - kBoxWidth) / 2, (b.height() - y) / 2, kBoxWidth, y});
}

}  // namespace platform
