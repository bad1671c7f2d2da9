#include "ui/WebBrowserViewController.h"

#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace vemora {

std::shared_ptr<WebBrowserViewController> WebBrowserViewController::make(const std::string& address) {
    auto url = platform::URL::make(address);
    if (!url || !url->scheme() || !url->host()) return nullptr;
    const std::string scheme = platform::lowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") return nullptr;
    return std::make_shared<WebBrowserViewController>(*url);
}

WebBrowserViewController::WebBrowserViewController(platform::URL url) : url_(std::move(url)) {
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

void WebBrowserViewController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(platform::Color::white());

    doneButton_ = std::make_shared<platform::Button>(platform::Button::Type::System);
    doneButton_->setTitle(std::string(kDoneTitle));
    std::weak_ptr<ViewController> weak = weak_from_this();
    doneButton_->addAction(platform::ControlEvent::TouchUpInside, [weak](platform::Control&) {
        if (auto self = std::dynamic_pointer_cast<WebBrowserViewController>(weak.lock())) self->close();
    });
    root->addSubview(doneButton_);

    hostLabel_ = std::make_shared<platform::Label>();
    hostLabel_->setFont(platform::Font::system(17, platform::FontWeight::Semibold));
    hostLabel_->setTextAlignment(platform::TextAlignment::Center);
    hostLabel_->setText(url_.host().value_or(""));
    root->addSubview(hostLabel_);

    addressLabel_ = std::make_shared<platform::Label>();
    addressLabel_->setFont(platform::Font::system(15));
    addressLabel_->setTextColor(platform::Color{0.4, 0.4, 0.4, 1});
    addressLabel_->setTextAlignment(platform::TextAlignment::Center);
    addressLabel_->setNumberOfLines(0);
    addressLabel_->setLineBreakMode(platform::LineBreakMode::CharWrapping);
    addressLabel_->setText("Siden er åpnet i nettleseren din:\n" + url_.absoluteString());
    root->addSubview(addressLabel_);
}

void WebBrowserViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || !doneButton_) return;
    const platform::Rect b = root->bounds();
    const platform::Size done = doneButton_->sizeThatFits({});
    doneButton_->setFrame({16, 8, done.width, 44});
    hostLabel_->setFrame({16 + done.width + 8, 8, std::max(0.0, b.width() - 2 * (16 + done.width + 8)), 44});
    const double inner = std::max(0.0, b.width() - 48);
    const platform::Size text = addressLabel_->sizeThatFits({inner, 0});
    addressLabel_->setFrame({24, (b.height() - text.height) / 2, inner, text.height});
}

void WebBrowserViewController::viewDidAppear(bool) {
    if (opened_) return;
    opened_ = true;
    openSucceeded_ = platform::Application::shared().openURL(url_.absoluteString());
}

void WebBrowserViewController::close() { dismiss(true); }

void WebBrowserViewController::viewDidDisappear(bool) {
    // Covered by another screen is not finished; dismissed (by the listener or with the screens below) is.
    if (!isBeingDismissed() || finished_) return;
    finished_ = true;
    if (auto d = delegate()) d->webBrowserDidFinish(*this);
}

}  // namespace vemora
