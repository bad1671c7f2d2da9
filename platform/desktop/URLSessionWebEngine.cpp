/*
 * Shows a card with a screen title, a host and an open-in-browser button over a web view, and runs
 * the view's navigations as GET stream tasks. Task callbacks come off the main queue. Each report
 * is hopped to the main queue and sent through a weak view pointer, so a view that is gone gets
 * nothing. load stops the earlier task first, and that task's cancellation ends unreported. After
 * each step, showAddress refreshes the labels and lays out the card again.
 */
#include "platform/desktop/URLSessionWebEngine.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {

constexpr double kSideInset = 24;
constexpr double kGap = 12;

}  // namespace

// The view must already be held by a shared pointer, as shared_from_this requires, and only a weak
// pointer to it is kept. The card starts at the view's bounds and follows them through resize.
URLSessionWebEngine::URLSessionWebEngine(WebView& view, std::shared_ptr<URLSession> session)
    : view_(std::static_pointer_cast<WebView>(view.shared_from_this())), session_(std::move(session)) {
    card_ = std::make_shared<View>(Rect{{0, 0}, view.bounds().size});
    card_->setBackgroundColor(Color::white());
    card_->setAccessibilityIdentifier("webPageCard");

    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(20, FontWeight::Semibold));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setAccessibilityIdentifier("webPageTitle");
    card_->addSubview(titleLabel_);

    hostLabel_ = std::make_shared<Label>();
    hostLabel_->setFont(Font::system(15));
    hostLabel_->setTextColor(Color{0.4, 0.4, 0.4, 1});
    hostLabel_->setTextAlignment(TextAlignment::Center);
    hostLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    hostLabel_->setAccessibilityIdentifier("webPageHost");
    card_->addSubview(hostLabel_);

    openButton_ = std::make_shared<Button>(Button::Type::System);
    openButton_->setTitle(std::string(kOpenInBrowserTitle));
    openButton_->setAccessibilityIdentifier("webPageOpenButton");
    openButton_->addAction(ControlEvent::TouchUpInside, [this](Control&) { openInBrowser(); });
    card_->addSubview(openButton_);

    view.addSubview(card_);
    showAddress();
}

URLSessionWebEngine::~URLSessionWebEngine() {
    if (task_) task_->cancel();
    // The button's action refers to this engine: the card goes with it.
    if (card_) card_->removeFromSuperview();
}

void URLSessionWebEngine::load(const URLRequest& request, const WebNavigation& navigation) {
    stopLoading();
    const std::uint64_t id = navigation.identifier;
    auto view = view_;
    // The failure is queued rather than sent at once, like every other report, and no start is
    // reported before it.
    if (!isWebAddress(request.url.absoluteString())) {
        DispatchQueue::main().async([view, id] {
            if (auto v = view.lock()) v->engineDidFailNavigation(id, makeURLError(URLErrorCode::UnsupportedURL));
        });
        showAddress();
        return;
    }
    // Whatever method and body the request had, the navigation is a bodiless GET under the
    // redirect bound.
    URLRequest get = request;
    get.httpMethod = "GET";
    get.httpBody.reset();
    get.maximumRedirects = kMaximumRedirects;
    URLSession& session = session_ ? *session_ : URLSession::shared();
    // The reports hop from the session's queue to the main queue; the body's pieces are dropped as they come.
    // The engine lives as long as its view, so it is there while the view is.
    auto committed = std::make_shared<bool>(false);
    // The flag is shared by the response handler and the completion, so the commit goes out once.
    // When the response handler has already committed, the completion's commit finds the flag set
    // and is dropped.
    auto commit = [this, view, id, committed](const HTTPURLResponse& response) {
        DispatchQueue::main().async([this, view, id, committed, url = response.url] {
            auto v = view.lock();
            if (*committed || !v) return;
            *committed = true;
            v->engineDidCommitNavigation(id, url);
            showAddress();
        });
    };
    task_ = session.streamTask(
        get, [commit](const HTTPURLResponse& response, Data) { commit(response); },
        [view, id, commit](std::optional<Data>, std::optional<HTTPURLResponse> response, std::optional<Error> error) {
            // Only a cancellation in the URL error domain, as from stopLoading or the destructor,
            // is silent; every other error fails the navigation.
            if (error && error->code == static_cast<int>(URLErrorCode::Cancelled) && error->domain == kURLErrorDomain) {
                return;  // stopped: ends unreported
            }
            // A response seen only at completion still commits, and its commit is queued before
            // the finish report, so the view sees the commit first. An error skips the commit, so
            // a failure before any response stays provisional.
            if (response && !error) commit(*response);
            DispatchQueue::main().async([view, id, error] {
                auto v = view.lock();
                if (!v) return;
                if (error) {
                    v->engineDidFailNavigation(id, *error);
                } else {
                    v->engineDidFinishNavigation(id);
                }
            });
        });
    task_->resume();
    DispatchQueue::main().async([view, id] {
        if (auto v = view.lock()) v->engineDidStartProvisionalNavigation(id);
    });
    showAddress();
}

void URLSessionWebEngine::stopLoading() {
    if (task_) task_->cancel();
    task_.reset();
}

void URLSessionWebEngine::resize(Size size) {
    card_->setFrame({{0, 0}, size});
    layoutCard();
}

bool URLSessionWebEngine::openInBrowser() {
    auto view = view_.lock();
    if (!view || !view->url()) return false;
    return Application::shared().openURL(view->url()->absoluteString());
}

void URLSessionWebEngine::showAddress() {
    auto view = view_.lock();
    titleLabel_->setText(view ? view->screenTitle().value_or("") : "");
    hostLabel_->setText(view && view->url() ? view->url()->host().value_or("") : "");
    layoutCard();
}

// Stacks the title, host and button centred in the card. For a 400 by 600 card with a title 24
// high, a host 18 high and a button 80 by 30: width 352, stack height 24+12+18+24+44 = 122, title
// at y 239, host at 275, button at 317, 112 wide at x 144.
void URLSessionWebEngine::layoutCard() {
    const Rect bounds = card_->bounds();
    const double width = std::max(0.0, bounds.width() - 2 * kSideInset);
    const double title = titleLabel_->sizeThatFits({width, 0}).height;
    const double host = hostLabel_->sizeThatFits({width, 0}).height;
    const Size button = openButton_->sizeThatFits({});
    const double height = title + kGap + host + 2 * kGap + std::max(button.height, 44.0);
    // Clamped so that a stack taller than the card starts at its top instead of above it.
    double y = std::max(0.0, (bounds.height() - height) / 2);
    titleLabel_->setFrame({kSideInset, y, width, title});
    y += title + kGap;
    hostLabel_->setFrame({kSideInset, y, width, host});
    y += host + 2 * kGap;
    const double buttonWidth = std::min(width, button.width + 32);
    openButton_->setFrame({(bounds.width() - buttonWidth) / 2, y, buttonWidth, std::max(button.height, 44.0)});
}

}  // namespace platform
