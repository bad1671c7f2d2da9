/*
 * Shows a tab's web address in a web view made on the first load, inside a wrapper view whose
 * bottom constraint the mini player moves. loadView lays out the wrapper, the web view's container
 * and a centred spinner. viewDidLoad registers the three notification handlers built in the
 * constructor. An update for this tab calls loadData, which loads only when checkTimeToLoadData
 * finds the tab's time-out has passed, and resetView clears the stored time so the next update
 * loads again. The navigation callbacks drive the spinner and the network activity indicator
 * through showActivity.
 */
#include "tabs/WebViewVC.h"

#include "app/ProcessValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewMaking.h"
#include "ui/MiniPlayerRoom.h"

namespace vemora {

using namespace platform;

void WebViewVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<WebViewVC>(services); });
}

WebViewVC::WebViewVC(ScreenServicesRef services) : services_(std::move(services)) {
    // The handlers capture this but are only registered in viewDidLoad, together with a weak
    // reference to the page.
    notifications_ = {
        Notification::of<notes::ResetView>([this] { resetView(); }),
        Notification::of<notes::UpdateView>([this](const notes::UpdateView& n) { updateView(n); }),
        Notification::of<notes::AdjustViewHeight>([this](const notes::AdjustViewHeight& n) { adjustViewHeight(n); }),
    };
}

void WebViewVC::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(Color::white());

    const MiniPlayerRoomWrapper wrapper(*root);
    wrapperView_ = wrapper.view();
    wrapperView_->setClipsToBounds(true);
    // Kept so adjustViewHeight can move the wrapper's bottom edge for the mini player.
    wrapperViewBottomConstraint_ = wrapper.bottom();

    webViewContainer_ = addView<View>(*wrapperView_, "webViewContainer");
    LayoutConstraint::activate({
        webViewContainer_->topAnchor().constraintEqualTo(wrapperView_->topAnchor()),
        webViewContainer_->bottomAnchor().constraintEqualTo(wrapperView_->bottomAnchor()),
        webViewContainer_->leadingAnchor().constraintEqualTo(wrapperView_->leadingAnchor()),
        webViewContainer_->trailingAnchor().constraintEqualTo(wrapperView_->trailingAnchor()),
    });

    spinner_ = addView<ActivityIndicator>(*wrapperView_, "spinner", ActivityIndicator::Style::Large);
    // Hidden whenever it is not animating, so showActivity(false) also takes it out of sight.
    spinner_->setHidesWhenStopped(true);
    LayoutConstraint::activate({
        spinner_->centerXAnchor().constraintEqualTo(wrapperView_->centerXAnchor()),
        spinner_->centerYAnchor().constraintEqualTo(wrapperView_->centerYAnchor()),
    });
}

void WebViewVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    registerNotifications(notifications_, weak_from_this());
}

void WebViewVC::updateView(const notes::UpdateView& notification) {
    MAIN_THREAD_ONLY();
    // Another page's index leaves this page alone; a dictionary that is not all whole numbers counts as none.
    if (const auto index = notification.tabIndex; index && *index != tabIndex_) return;
    loadData();
}

void WebViewVC::adjustViewHeight(const notes::AdjustViewHeight& notification) {
    MAIN_THREAD_ONLY();
    const auto reduce = notification.reduceHeight;
    // A notification without a reduceHeight value changes nothing; true and false both go to the
    // scheduler.
    if (!reduce) return;
    scheduleMiniPlayerRoom(weak_from_this(), wrapperViewBottomConstraint_, *reduce, kRaiseDelay);
}

// Clearing the time makes the next checkTimeToLoadData return true, so the next matching update
// reloads.
void WebViewVC::resetView() { MAIN_THREAD_ONLY(); timeoutInterval_.reset(); }

bool WebViewVC::checkTimeToLoadData() const {
    MAIN_THREAD_ONLY();
    if (!timeoutInterval_) return true;
    const double timeout = tab_ ? tab_->timeout : 0;
    // Strictly greater: loaded at 100 with a 60 s time-out, now 160 gives false and 161 gives
    // true. Without a tab the time-out is 0, so any later moment is due.
    return Clock::current().now() - *timeoutInterval_ > timeout;
}

void WebViewVC::loadData() {
    MAIN_THREAD_ONLY();
    if (!tab_) return;  // the container sets the tab before it shows the page
    if (!checkTimeToLoadData()) return;
    // Stored before the address checks, so a tab with no usable address still waits out its
    // time-out before the next try.
    timeoutInterval_ = Clock::current().now();
    if (!tab_->url) return;

    if (!wkWebView_) {
        loadViewIfNeeded();
        const Rect frame = viewIfLoaded()->frame();
        // Made once with the page's size at that moment; later loads reuse it.
        wkWebView_ = std::make_shared<WebView>(Rect{0, 0, frame.width(), frame.height()});
        wkWebView_->setAccessibilityIdentifier("wkWebView");
        // Needs the page to be owned by a shared pointer, which the storyboard factory provides.
        wkWebView_->setNavigationDelegate(std::dynamic_pointer_cast<WebViewNavigationDelegate>(shared_from_this()));
        webViewContainer_->addSubview(wkWebView_);
    }

    // Only web addresses load; any other text counts as one that does not form.
    if (!isWebAddress(*tab_->url)) return;
    const auto url = URL::make(*tab_->url);
    if (!url) return;
    wkWebView_->load(URLRequest(*url));
}

// ----- Navigation

void WebViewVC::showActivity(bool active) {
    // The network activity indicator follows even before the view is loaded, while the spinner is
    // still null.
    services_->application().setNetworkActivityIndicatorVisible(active);
    if (!spinner_) return;
    if (active) {
        spinner_->startAnimating();
    } else {
        spinner_->stopAnimating();
    }
}

void WebViewVC::webViewDidStartProvisionalNavigation(WebView&, const WebNavigation&) {
    MAIN_THREAD_ONLY();
    showActivity(true);
}

void WebViewVC::webViewDidCommitNavigation(WebView&, const WebNavigation&) { MAIN_THREAD_ONLY(); showActivity(true); }

void WebViewVC::webViewDidFinishNavigation(WebView&, const WebNavigation&) { MAIN_THREAD_ONLY(); showActivity(false); }

void WebViewVC::webViewDidFailProvisionalNavigation(WebView&, const WebNavigation&, const Error&) {
    MAIN_THREAD_ONLY();
    showActivity(false);
}

void WebViewVC::webViewDidFailNavigation(WebView&, const WebNavigation&, const Error&) {
    MAIN_THREAD_ONLY();
    showActivity(false);
}

}  // namespace vemora
