#pragma once
// A web view: a view that shows a web page. What loads and draws the page is its engine (WebEngine), made
// for the view on its first load by the engine factory the program installs: on the desktop a browser engine
// drawn off screen, or, without a display, a card for the page fetched over the URL session
// (platform/desktop/DesktopWebEngines.h); in tests a scriptable engine. Without a factory every load fails at
// once.
//
// The view tells its navigation delegate (held weakly) how each navigation goes, always on the main thread:
// started (provisional), committed (the first response of the final address arrived), finished, or failed,
// before the commit (provisional) or after it. A new load ends the one in flight without a report of it.
//
// Touches, wheel turns and keys over the view go to the engine, which decides what they do in the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/View.h"

namespace platform {

class WebView;

// One navigation of a web view: its number in the view (from 1) and the address it was asked to load.
struct WebNavigation {
    std::uint64_t identifier = 0;
    URL request;
};

class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual void webViewDidStartProvisionalNavigation(WebView&, const WebNavigation&) {}
    virtual void webViewDidCommitNavigation(WebView&, const WebNavigation&) {}
    virtual void webViewDidFinishNavigation(WebView&, const WebNavigation&) {}
    virtual void webViewDidFailProvisionalNavigation(WebView&, const WebNavigation&, const Error&) {}
    virtual void webViewDidFailNavigation(WebView&, const WebNavigation&, const Error&) {}
};

// What a key press carries to a page.
struct KeyPress {
    // The key's name as the desktop gives it ("a", "Return", "Left", "BackSpace"...).
    std::string key;
    // The text the key types, empty for keys that type none; a paste (Ctrl+V) carries the clipboard's text.
    std::string text;
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// Loads and draws the pages of one web view. Reports go through the view's engine operations below, on the
// main thread. An engine lives as long as its view and is destroyed on the main thread.
class WebEngine {
public:
    virtual ~WebEngine() = default;
    // Starts a navigation to `request.url` as `navigation`; the one in flight ends unreported.
    virtual void load(const URLRequest& request, const WebNavigation& navigation) = 0;
    // Ends the navigation in flight unreported.
    virtual void stopLoading() {}
    // Input over the view, in the view's coordinates.
    virtual void touch(TouchPhase, Point) {}
    // `delta`: points to move the content by (positive: further down or right). True when taken.
    virtual bool scroll(Point, Point) { return false; }
    virtual void keyPress(const KeyPress&) {}
    // The view's size changed.
    virtual void resize(Size) {}
};

class WebView : public View {
public:
    explicit WebView(Rect frame = {});
    ~WebView() override;

    // Held weakly.
    void setNavigationDelegate(const std::shared_ptr<WebViewNavigationDelegate>& delegate) { delegate_ = delegate; }

    // Starts a navigation to the request's address and returns it; its reports follow on the main thread.
    WebNavigation load(const URLRequest& request);
    // The address shown or being loaded: the request's from the start, the final one (after redirects) from the
    // commit; nothing before the first load.
    const std::optional<URL>& url() const { return url_; }
    // True from a start until the navigation finishes or fails.
    bool isLoading() const { return loading_; }
    // Navigations asked for so far.
    std::uint64_t navigationCount() const { return nextNavigation_ - 1; }

    // The engine, once the first load made it.
    WebEngine* engine() const { return engine_.get(); }

    // Makes the engine of a web view (called once per view, on its first load, on the main thread); nullptr
    // when none can be made. Installed by the program and by tests; none installed: loads fail.
    using EngineFactory = std::function<std::shared_ptr<WebEngine>(WebView&)>;
    // `showsPages` tells whether the engines it makes show the pages themselves (a browser engine) rather
    // than a stand-in such as a card; asked on the main thread, when needed. None: they do not.
    static void setEngineFactory(EngineFactory factory, std::function<bool()> showsPages = {});
    static bool hasEngineFactory();
    // Whether a web view made now would show its pages: the installed check's answer.
    static bool engineShowsPages();

    // The title of the screen the view is on (the nearest view controller above it that has one).
    std::optional<std::string> screenTitle() const;

    // ----- Reports of the engine (main thread). A report of a navigation other than the current one, or
    // after it ended, is ignored.

    // The page began a navigation of its own (a link, a script): it becomes the current one; its number.
    std::uint64_t engineBeganNavigation(const URL& url);
    void engineDidStartProvisionalNavigation(std::uint64_t navigation);
    void engineDidCommitNavigation(std::uint64_t navigation, const URL& finalURL);
    void engineDidFinishNavigation(std::uint64_t navigation);
    // The navigation failed: told as provisional before its commit, as committed after it.
    void engineDidFailNavigation(std::uint64_t navigation, const Error& error);

    // A key press for the page (the window hands it to the web view under the pointer or last touched).
    void keyPress(const KeyPress& press);
    bool scrollWheel(Point location, Point delta);

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    void boundsDidChange(const Rect& oldBounds) override;

private:
    enum class Phase { Idle, Requested, Provisional, Committed };
    bool isCurrent(std::uint64_t navigation) const;
    void end();

    std::weak_ptr<WebViewNavigationDelegate> delegate_;
    std::shared_ptr<WebEngine> engine_;
    bool engineMade_ = false;
    std::optional<URL> url_;
    bool loading_ = false;
    std::uint64_t nextNavigation_ = 1;
    std::optional<WebNavigation> current_;
    Phase phase_ = Phase::Idle;
};

}  // namespace platform
