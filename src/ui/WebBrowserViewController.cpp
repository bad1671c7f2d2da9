/*
 * A full-screen browser for a single http or https address. make refuses anything else, so a
 * controller always holds a URL with a scheme and a host. loadView builds one of two layouts. When
 * the engine shows pages, it builds an embedded web view under a bar. Otherwise it builds a status
 * screen that hands the address to the user's browser, and viewDidLayoutSubviews places whichever
 * controls exist. The page first opens in viewDidAppear, and show swaps in a new address. The
 * delegate hears webBrowserDidFinish once, when the controller disappears while being dismissed.
 */
#include "ui/WebBrowserViewController.h"

#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"

namespace vemora {

std::shared_ptr<WebBrowserViewController> WebBrowserViewController::make(platform::Application& application,
                                                                         const std::string& address) {
    auto url = platform::URL::make(address);
    // Text that does not parse as a URL, or that has no scheme or no host, gives no browser.
    if (!url || !url->scheme() || !url->host()) return nullptr;
    // Schemes compare case-insensitively, so "HTTPS" passes.
    const std::string scheme = platform::lowercased(*url->scheme());
    if (scheme != "http" && scheme != "https") return nullptr;
    return std::make_shared<WebBrowserViewController>(application, *url);
}

WebBrowserViewController::WebBrowserViewController(platform::Application& application, platform::URL url)
    : application_(application), url_(std::move(url)) {
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

void WebBrowserViewController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(platform::Color::white());

    doneButton_ = std::make_shared<platform::Button>(platform::Button::Type::System);
    doneButton_->setTitle(std::string(kDoneTitle));
    doneButton_->setAccessibilityIdentifier("doneButton");
    // The button actions capture the controller weakly so its own buttons do not keep it alive.
    // The cast recovers the subclass from the base-class weak pointer.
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

    if (platform::WebView::engineShowsPages()) {
        // The page itself, under the bar, with a way out to the user's own browser.
        openButton_ = std::make_shared<platform::Button>(platform::Button::Type::System);
        openButton_->setTitle(std::string(kOpenInBrowserTitle));
        openButton_->setAccessibilityIdentifier("openInBrowserButton");
        openButton_->addAction(platform::ControlEvent::TouchUpInside, [weak](platform::Control&) {
            if (auto self = std::dynamic_pointer_cast<WebBrowserViewController>(weak.lock())) self->openInBrowser();
        });
        root->addSubview(openButton_);
        webView_ = std::make_shared<platform::WebView>();
        webView_->setAccessibilityIdentifier("browserWebView");
        root->addSubview(webView_);
        // On this path statusLabel_ and addressLabel_ stay null, and later code checks webView_ or
        // those labels before touching them.
        return;
    }

    statusLabel_ = std::make_shared<platform::Label>();
    statusLabel_->setFont(platform::Font::system(15));
    statusLabel_->setTextColor(platform::Color{0.4, 0.4, 0.4, 1});
    statusLabel_->setTextAlignment(platform::TextAlignment::Center);
    statusLabel_->setNumberOfLines(0);
    // Before the page opens this is the opening text, and openPage replaces it.
    statusLabel_->setText(statusText());
    root->addSubview(statusLabel_);

    // The whole address as one run: where it must wrap it breaks between any two characters, never at a
    // hyphen of its own making.
    addressLabel_ = std::make_shared<platform::Label>();
    addressLabel_->setFont(platform::Font::system(15));
    addressLabel_->setTextAlignment(platform::TextAlignment::Center);
    addressLabel_->setNumberOfLines(0);
    addressLabel_->setLineBreakMode(platform::LineBreakMode::CharWrapping);
    addressLabel_->setText(url_.absoluteString());
    addressLabel_->setAccessibilityIdentifier("addressLabel");
    root->addSubview(addressLabel_);
}

void WebBrowserViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    // Layout can run before loadView has built the controls, and nothing is placed then.
    if (!root || !doneButton_) return;
    const platform::Rect b = root->bounds();
    const platform::Size done = doneButton_->sizeThatFits({});
    doneButton_->setFrame({16, 8, done.width, 44});
    if (webView_) {
        // Bar: "Ferdig" at the left, the button to the user's browser at the right, the host between them.
        const platform::Size open = openButton_->sizeThatFits({});
        // For example, with bounds 375 wide and an open button 120 wide, x = 375 - 16 - 120 = 239.
        openButton_->setFrame({b.width() - 16 - open.width, 8, open.width, 44});
        const double left = 16 + done.width + 8;
        // The host fills the gap between the done button and the open button with 8 points on each
        // side, clamped at zero on narrow screens.
        hostLabel_->setFrame({left, 8, std::max(0.0, b.width() - left - open.width - 16 - 8), 44});
        const double top = 8 + 44 + 4;
        webView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
        return;
    }
    // Without a right-hand button the host keeps the same margin on both sides to stay centred.
    // With done 60 wide in bounds 375 wide, the margin is 84 and the label is 207 wide.
    hostLabel_->setFrame({16 + done.width + 8, 8, std::max(0.0, b.width() - 2 * (16 + done.width + 8)), 44});
    const double inner = std::max(0.0, b.width() - 48);
    const platform::Size status = statusLabel_->sizeThatFits({inner, 0});
    const platform::Size address = addressLabel_->sizeThatFits({inner, 0});
    constexpr double kGap = 8;
    // Centres the two labels vertically as one block. For height 600, status 20 and address 40:
    // top = (600 - 20 - 8 - 40) / 2 = 266.
    const double top = (b.height() - status.height - kGap - address.height) / 2;
    statusLabel_->setFrame({24, top, inner, status.height});
    addressLabel_->setFrame({24, top + status.height + kGap, inner, address.height});
}

void WebBrowserViewController::show(platform::URL url) {
    url_ = std::move(url);
    // Before the view exists only url_ changes, and loadView later builds the labels from it.
    if (!viewIfLoaded()) return;
    hostLabel_->setText(url_.host().value_or(""));
    if (addressLabel_) addressLabel_->setText(url_.absoluteString());
    // Already shown: the new page at once; not yet on screen: the new page when it appears.
    if (opened_) openPage();
}

void WebBrowserViewController::viewDidAppear(bool) {
    // opened_ stops a later appearance, such as after a covering screen leaves, from loading or
    // handing off the page again.
    if (!opened_) openPage();
}

void WebBrowserViewController::openPage() {
    opened_ = true;
    if (webView_) {
        webView_->load(platform::URLRequest(url_));
        return;
    }
    // Without an embedded engine the page goes to the user's browser, and the result chooses the
    // status text.
    openSucceeded_ = application_.openURL(url_.absoluteString());
    if (statusLabel_) {
        statusLabel_->setText(statusText());
        // The new text can change the label's height, so the centred layout is redone.
        viewIfLoaded()->setNeedsLayout();
    }
}

std::string WebBrowserViewController::statusText() const {
    if (!opened_) return kOpeningText;
    return openSucceeded_ ? kOpenedText : kNotOpenedText;
}

void WebBrowserViewController::close() { dismiss(true); }

bool WebBrowserViewController::openInBrowser() {
    // Prefers the address the web view currently reports, which can differ from url_ once the page
    // has navigated, and otherwise uses url_.
    const platform::URL& shown = webView_ && webView_->url() ? *webView_->url() : url_;
    return application_.openURL(shown.absoluteString());
}

void WebBrowserViewController::viewDidDisappear(bool) {
    // Covered by another screen is not finished; dismissed (by the listener or with the screens below) is.
    if (!isBeingDismissed() || finished_) return;
    finished_ = true;
    // Moving the delegate out releases it here and means it is told at most once, alongside
    // finished_.
    if (auto d = std::move(delegate_)) d->webBrowserDidFinish(*this);
}

}  // namespace vemora
