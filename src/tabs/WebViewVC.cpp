#include "tabs/WebViewVC.h"

#include "app/ProcessValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "ui/MiniPlayerRoom.h"

namespace vemora {

using namespace platform;

void WebViewVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<WebViewVC>(); });
}

WebViewVC::WebViewVC() {
    notifications = {
        Notification::of<notes::ResetView>([this] { resetView(); }),
        Notification::of<notes::UpdateView>([this](const notes::UpdateView& n) { updateView(n); }),
        Notification::of<notes::AdjustViewHeight>([this](const notes::AdjustViewHeight& n) { adjustViewHeight(n); }),
    };
}

void WebViewVC::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());

    const auto wrapper = addMiniPlayerRoomWrapper(*root);
    wrapperView = wrapper.view;
    wrapperView->setClipsToBounds(true);
    wrapperViewBottomConstraint = wrapper.bottom;

    webViewContainer = std::make_shared<View>();
    webViewContainer->setAccessibilityIdentifier("webViewContainer");
    wrapperView->addSubview(webViewContainer);
    LayoutConstraint::activate({
        webViewContainer->topAnchor().constraintEqualTo(wrapperView->topAnchor()),
        webViewContainer->bottomAnchor().constraintEqualTo(wrapperView->bottomAnchor()),
        webViewContainer->leadingAnchor().constraintEqualTo(wrapperView->leadingAnchor()),
        webViewContainer->trailingAnchor().constraintEqualTo(wrapperView->trailingAnchor()),
    });

    spinner = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    spinner->setAccessibilityIdentifier("spinner");
    spinner->setHidesWhenStopped(true);
    wrapperView->addSubview(spinner);
    LayoutConstraint::activate({
        spinner->centerXAnchor().constraintEqualTo(wrapperView->centerXAnchor()),
        spinner->centerYAnchor().constraintEqualTo(wrapperView->centerYAnchor()),
    });
}

void WebViewVC::viewDidLoad() {
    ViewController::viewDidLoad();
    registerNotifications(notifications, weak_from_this());
}

void WebViewVC::updateView(const notes::UpdateView& notification) {
    // Another page's index leaves this page alone; a dictionary that is not all whole numbers counts as none.
    if (const auto index = notification.tabIndex; index && *index != tabIndex) return;
    loadData();
}

void WebViewVC::adjustViewHeight(const notes::AdjustViewHeight& notification) {
    const auto reduce = notification.reduceHeight;
    if (!reduce) return;
    scheduleMiniPlayerRoom(weak_from_this(), wrapperViewBottomConstraint, *reduce, kRaiseDelay);
}

void WebViewVC::resetView() { timeoutInterval.reset(); }

bool WebViewVC::checkTimeToLoadData() const {
    if (!timeoutInterval) return true;
    const double timeout = tab ? tab->timeout : 0;
    return Clock::current().now() - *timeoutInterval > timeout;
}

void WebViewVC::loadData() {
    if (!tab) return;  // the container sets the tab before it shows the page
    if (!checkTimeToLoadData()) return;
    timeoutInterval = Clock::current().now();
    if (!tab->url) return;

    if (!wkWebView) {
        loadViewIfNeeded();
        const Rect frame = viewIfLoaded()->frame();
        wkWebView = std::make_shared<WebView>(Rect{0, 0, frame.width(), frame.height()});
        wkWebView->setAccessibilityIdentifier("wkWebView");
        wkWebView->setNavigationDelegate(std::dynamic_pointer_cast<WebViewNavigationDelegate>(shared_from_this()));
        webViewContainer->addSubview(wkWebView);
    }

    // Only web addresses load; any other text counts as one that does not form.
    if (!isWebAddress(*tab->url)) return;
    const auto url = URL::make(*tab->url);
    if (!url) return;
    wkWebView->load(URLRequest(*url));
}

// ----- Navigation

void WebViewVC::showActivity(bool active) {
    Application::shared().setNetworkActivityIndicatorVisible(active);
    if (!spinner) return;
    if (active) {
        spinner->startAnimating();
    } else {
        spinner->stopAnimating();
    }
}

void WebViewVC::webViewDidStartProvisionalNavigation(WebView&, const WebNavigation&) { showActivity(true); }

void WebViewVC::webViewDidCommitNavigation(WebView&, const WebNavigation&) { showActivity(true); }

void WebViewVC::webViewDidFinishNavigation(WebView&, const WebNavigation&) { showActivity(false); }

void WebViewVC::webViewDidFailProvisionalNavigation(WebView&, const WebNavigation&, const Error&) {
    showActivity(false);
}

void WebViewVC::webViewDidFailNavigation(WebView&, const WebNavigation&, const Error&) { showActivity(false); }

}  // namespace vemora
