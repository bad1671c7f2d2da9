/*
 * Keeps one web view's navigation state and hands page work to an engine that a factory makes on
 * the view's first load. load numbers each navigation from 1, makes it current and starts the
 * engine. The engine's reports then move the phase from Requested through Provisional and
 * Committed to Idle, and each step is told to the weakly held delegate. isCurrent drops reports
 * for any other navigation, or ones that arrive after it ended. Input and size changes reach the
 * engine once it exists.
 */
#include "platform/ui/WebView.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/ViewController.h"

namespace platform {

namespace {

// Guards both the factory slot and the showsPages slot, which setEngineFactory may write from any
// thread.
std::mutex factoryMutex;
WebView::EngineFactory& factorySlot() {
    static WebView::EngineFactory factory;
    return factory;
}
std::function<bool()>& showsPagesSlot() {
    static std::function<bool()> check;
    return check;
}

// Fails every navigation: the web view of a program that installed no engine.
class NoEngine final : public WebEngine {
public:
    explicit NoEngine(WebView& view) : view_(std::static_pointer_cast<WebView>(view.shared_from_this())) {}
    void load(const URLRequest&, const WebNavigation& navigation) override {
        // The failure comes on a later main-queue turn, after load has returned the navigation; a
        // gone view or a newer load makes it do nothing.
        DispatchQueue::main().async([view = view_, id = navigation.identifier] {
            if (auto v = view.lock()) v->engineDidFailNavigation(id, makeURLError(URLErrorCode::UnsupportedURL));
        });
    }

private:
    std::weak_ptr<WebView> view_;
};

}  // namespace

void WebView::setEngineFactory(EngineFactory factory, std::function<bool()> showsPages) {
    std::lock_guard lock(factoryMutex);
    factorySlot() = std::move(factory);
    showsPagesSlot() = std::move(showsPages);
}

bool WebView::engineShowsPages() {
    MAIN_THREAD_ONLY();
    std::function<bool()> check;
    {
        std::lock_guard lock(factoryMutex);
        if (!factorySlot()) return false;
        // The check is copied out and called after the lock is released, so it may itself use the
        // factory functions without deadlocking.
        check = showsPagesSlot();
    }
    return check && check();
}

bool WebView::hasEngineFactory() {
    std::lock_guard lock(factoryMutex);
    return static_cast<bool>(factorySlot());
}

WebView::WebView(Rect frame) : View(frame) { setClipsToBounds(true); }

WebView::~WebView() = default;

WebNavigation WebView::load(const URLRequest& request) {
    MAIN_THREAD_ONLY();
    // The factory is asked once per view; if it gives nullptr, NoEngine stands in and later loads
    // never ask again.
    if (!engineMade_) {
        engineMade_ = true;
        EngineFactory factory;
        {
            std::lock_guard lock(factoryMutex);
            factory = factorySlot();
        }
        if (factory) engine_ = factory(*this);
        if (!engine_) engine_ = std::make_shared<NoEngine>(*this);
    }
    WebNavigation navigation{nextNavigation_++, request.url};
    // Replacing the current navigation retires the previous one without a report: its later
    // reports fail isCurrent.
    current_ = navigation;
    phase_ = Phase::Requested;
    url_ = request.url;
    engine_->load(request, navigation);
    return navigation;
}

std::uint64_t WebView::engineBeganNavigation(const URL& url) {
    MAIN_THREAD_ONLY();
    WebNavigation navigation{nextNavigation_++, url};
    current_ = navigation;
    phase_ = Phase::Requested;
    return navigation.identifier;
}

void WebView::end() {
    phase_ = Phase::Idle;
    loading_ = false;
}

bool WebView::isCurrent(std::uint64_t navigation) const {
    return current_ && current_->identifier == navigation && phase_ != Phase::Idle;
}

void WebView::engineDidStartProvisionalNavigation(std::uint64_t navigation) {
    MAIN_THREAD_ONLY();
    // A start is taken only straight after the request, so duplicate starts are dropped.
    if (!isCurrent(navigation) || phase_ != Phase::Requested) return;
    phase_ = Phase::Provisional;
    loading_ = true;
    const WebNavigation current = *current_;
    if (auto delegate = delegate_.lock()) delegate->webViewDidStartProvisionalNavigation(*this, current);
}

void WebView::engineDidCommitNavigation(std::uint64_t navigation, const URL& finalURL) {
    MAIN_THREAD_ONLY();
    if (!isCurrent(navigation)) return;
    // A page may commit again in the same navigation (a script's own navigation): each commit is told.
    if (phase_ == Phase::Requested) engineDidStartProvisionalNavigation(navigation);
    // Checked again because the delegate's start callback may have begun a new load.
    if (!isCurrent(navigation)) return;
    phase_ = Phase::Committed;
    loading_ = true;
    url_ = finalURL;
    const WebNavigation current = *current_;
    if (auto delegate = delegate_.lock()) delegate->webViewDidCommitNavigation(*this, current);
}

void WebView::engineDidFinishNavigation(std::uint64_t navigation) {
    MAIN_THREAD_ONLY();
    if (!isCurrent(navigation)) return;
    // Ended before the delegate is told, so isLoading is false inside the callback; the copy below
    // keeps the reported navigation even if the callback loads anew.
    end();
    const WebNavigation current = *current_;
    if (auto delegate = delegate_.lock()) delegate->webViewDidFinishNavigation(*this, current);
}

void WebView::engineDidFailNavigation(std::uint64_t navigation, const Error& error) {
    MAIN_THREAD_ONLY();
    if (!isCurrent(navigation)) return;
    // Read before end() resets the phase to Idle.
    const bool committed = phase_ == Phase::Committed;
    end();
    const WebNavigation current = *current_;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (committed) {
        delegate->webViewDidFailNavigation(*this, current, error);
    } else {
        delegate->webViewDidFailProvisionalNavigation(*this, current, error);
    }
}

std::optional<std::string> WebView::screenTitle() const {
    // Walks up through the superviews; the first controller with a title wins.
    for (auto view = std::const_pointer_cast<View>(shared_from_this()); view; view = view->superview()) {
        if (auto controller = view->viewController(); controller && controller->title()) return controller->title();
    }
    return std::nullopt;
}

void WebView::keyPress(const KeyPress& press) {
    if (engine_) engine_->keyPress(press);
}

// False without an engine, so the wheel turn counts as not taken.
bool WebView::scrollWheel(Point location, Point delta) { return engine_ && engine_->scroll(location, delta); }

void WebView::touchesBegan(const Touch& touch) {
    if (engine_) engine_->touch(TouchPhase::Began, touch.location(this));
}
void WebView::touchesMoved(const Touch& touch) {
    if (engine_) engine_->touch(TouchPhase::Moved, touch.location(this));
}
void WebView::touchesEnded(const Touch& touch) {
    if (engine_) engine_->touch(TouchPhase::Ended, touch.location(this));
}
void WebView::touchesCancelled(const Touch& touch) {
    if (engine_) engine_->touch(TouchPhase::Cancelled, touch.location(this));
}

void WebView::boundsDidChange(const Rect& oldBounds) {
    View::boundsDidChange(oldBounds);
    // Only a size change reaches the engine; an origin shift, say from 0,0 to 0,10 at 320x480,
    // does not.
    if (engine_ && oldBounds.size != bounds().size) engine_->resize(bounds().size);
}

}  // namespace platform
