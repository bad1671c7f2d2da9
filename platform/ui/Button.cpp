#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

Button::Appearance& Button::appearance() {
    static Appearance proxy;
    return proxy;
}

Button::Button(Type type) : Button(type, Rect{}) {}

Button::Button(Type type, Rect frame)
    : Control(frame),
      type_(type),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
    if (appearance().tintColor) setTintColor(appearance().tintColor);
    imageView_->setTemplateByDefault(type == Type::System);
    imageView_->setContentMode(ContentMode::Center);
    titleLabel_->setFont(Font::system(type == Type::System ? 15 : 18));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    backgroundView_->setHidden(true);
    imageView_->setHidden(true);
    titleLabel_->setHidden(true);
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, ControlState state) {
    // The exact state, then without highlighted, then selected alone, then normal.
    const unsigned s = static_cast<unsigned>(state);
    const unsigned tries[] = {s, s & ~static_cast<unsigned>(ControlState::Highlighted),
                              s & static_cast<unsigned>(ControlState::Selected), 0u};
    for (unsigned t : tries) {
        auto it = values.find(t);
        if (it != values.end()) return it->second;
    }
    return std::nullopt;
}

void Button::setImage(std::shared_ptr<const Image> image, ControlState state) {
    if (image) {
        images_[static_cast<unsigned>(state)] = std::move(image);
    } else {
        images_.erase(static_cast<unsigned>(state));
    }
    updateContent();
}

std::shared_ptr<const Image> Button::image(ControlState state) const {
    auto it = images_.find(static_cast<unsigned>(state));
    return it == images_.end() ? nullptr : it->second;
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, ControlState state) {
    if (image) {
        backgroundImages_[static_cast<unsigned>(state)] = std::move(image);
    } else {
        backgroundImages_.erase(static_cast<unsigned>(state));
    }
    updateContent();
}

std::shared_ptr<const Image> Button::backgroundImage(ControlState state) const {
    auto it = backgroundImages_.find(static_cast<unsigned>(state));
    return it == backgroundImages_.end() ? nullptr : it->second;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[static_cast<unsigned>(state)] = std::move(*title);
    } else {
        titles_.erase(static_cast<unsigned>(state));
    }
    updateContent();
}

std::optional<std::string> Button::title(ControlState state) const {
    auto it = titles_.find(static_cast<unsigned>(state));
    return it == titles_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[static_cast<unsigned>(state)] = *color;
    } else {
        titleColors_.erase(static_cast<unsigned>(state));
    }
    updateContent();
}

std::shared_ptr<const Image> Button::currentImage() const { return lookup(images_, state()).value_or(nullptr); }

std::shared_ptr<const Image> Button::currentBackgroundImage() const {
    return lookup(backgroundImages_, state()).value_or(nullptr);
}

std::optional<std::string> Button::currentTitle() const { return lookup(titles_, state()); }

Color Button::currentTitleColor() const {
    if (auto c = lookup(titleColors_, state())) return *c;
    if (type_ == Type::System) {
        const Color tint = tintColor();
        return isEnabled() ? tint : tint.withAlpha(tint.alpha * 0.35);
    }
    return Color::white();
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::stateDidChange() { updateContent(); }

void Button::tintColorDidChange() { updateContent(); }

void Button::attachContentViews() {
    // The content views join the button once it is owned (not while it is being made), below anything the
    // app adds.
    if (imageView_->superview() || weak_from_this().expired()) return;
    insertSubview(backgroundView_, 0);
    insertSubview(imageView_, 1);
    insertSubview(titleLabel_, 2);
}

void Button::didMoveToSuperview() {
    Control::didMoveToSuperview();
    attachContentViews();
}

void Button::updateContent() {
    attachContentViews();
    const auto background = currentBackgroundImage();
    backgroundView_->setImage(background);
    backgroundView_->setHidden(!background);
    const auto image = currentImage();
    const Size oldSize = imageView_->image() ? imageView_->image()->size() : Size{};
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    imageView_->setAlpha(isEnabled() || this->image(state()) ? 1.0 : kDisabledImageAlpha);
    const auto title = currentTitle();
    const std::string oldTitle = titleLabel_->text();
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(!title || title->empty());
    if ((image ? image->size() : Size{}) != oldSize || title.value_or("") != oldTitle) {
        invalidateIntrinsicContentSize();
        setNeedsLayout();
    }
}

Size Button::contentSize() const {
    Size image = imageView_->image() && !imageView_->isHidden() ? imageView_->image()->size() : Size{};
    Size title = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({});
    return {image.width + title.width, std::max(image.height, title.height)};
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    attachContentViews();
    const Rect area = bounds().inset(contentInsets_);
    backgroundView_->setFrame(bounds());
    Size image = imageView_->image() && !imageView_->isHidden() ? imageView_->image()->size() : Size{};
    // An image larger than the content area is shown scaled down into it, its aspect kept.
    if (image.width > area.width() || image.height > area.height()) {
        const double scale = std::max(0.0, std::min(area.width() / image.width, area.height() / image.height));
        image = {image.width * scale, image.height * scale};
    }
    const Size title = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({});
    const double titleWidth = std::min(title.width, std::max(0.0, area.width() - image.width));
    const double total = image.width + titleWidth;
    double x = area.x() + (area.width() - total) / 2;
    imageView_->setFrame({x, area.y() + (area.height() - image.height) / 2, image.width, image.height});
    x += image.width;
    titleLabel_->setFrame({x, area.y() + (area.height() - title.height) / 2, titleWidth, title.height});
}

Size Button::intrinsicContentSize() const {
    const Size c = contentSize();
    const double minHeight = type_ == Type::System ? 30 : 0;
    return {c.width + contentInsets_.left + contentInsets_.right,
            std::max(minHeight, c.height + contentInsets_.top + contentInsets_.bottom)};
}

Size Button::sizeThatFits(Size) const { return intrinsicContentSize(); }

std::shared_ptr<Button> makeCloseButton(const std::string& title, Color background, std::function<void()> action) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setTitle(title);
    button->setTitleColor(Color{1, 1, 1, 1});
    button->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
    button->setBackgroundColor(background);
    button->layer().setCornerRadius(8);
    button->setAccessibilityIdentifier("closeButton");
    button->addAction(ControlEvent::TouchUpInside, [action = std::move(action)](Control&) { action(); });
    return button;
}

Rect closeButtonFrame(Button& button, const Rect& bounds, bool atRight) {
    constexpr double padding = 14;
    const Size title = button.sizeThatFits({bounds.width(), kCloseButtonHeight});
    const double width = std::max(title.width, kCloseButtonHeight) + 2 * padding;
    const double x = atRight ? bounds.maxX() - kCloseButtonMargin - width : bounds.minX() + kCloseButtonMargin;
    return {x, bounds.minY() + kCloseButtonTop, width, kCloseButtonHeight};
}

}  // namespace platform
