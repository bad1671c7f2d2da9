#pragma once
// The web engine of a desktop with a display: WebKitGTK renders the page in a GTK offscreen window, and its
// pixels are drawn into the web view's area by our renderer, as the content of an image view that fills it.
// The page runs with its scripts; clicks, the wheel and keys over the web view are handed to it (sideways
// swipes are left to the views around it, such as the page menu).
//
// - GTK's main context (where WebKit's work arrives) runs on the main thread: the program's run loop runs its
//   ready work on a short repeating timer while an engine lives (runPendingWork does it by hand).
// - The page is laid out at the web view's size in points and drawn at the screen's scale.
// - Navigations go only to http and https addresses; others are refused through the engine's policy
//   decision. A page asking for a new window opens nothing: the address goes to the user's browser through
//   the application's URL opener. Websites' data is kept in memory only; no plugins, no file access from
//   pages.
// - A navigation with no progress for the request time-out, or running longer than the resource time-out,
//   is stopped and fails with `TimedOut`.

#include <memory>

#include "platform/net/URLSession.h"
#include "platform/ui/WebView.h"

namespace platform {

class ImageView;

class WebKitEngine final : public WebEngine {
public:
    // Whether the engine can run in this process: GTK opens the display (tried once, on the main thread).
    static bool canStart();
    // An engine for the view, or nullptr when it cannot start.
    static std::shared_ptr<WebKitEngine> make(WebView& view, URLSessionConfiguration timeouts = {});
    ~WebKitEngine() override;

    void load(const URLRequest& request, const WebNavigation& navigation) override;
    void stopLoading() override;
    void touch(TouchPhase phase, Point location) override;
    bool scroll(Point location, Point delta) override;
    void keyPress(const KeyPress& press) override;
    void resize(Size size) override;

    // The view that shows the page's pixels.
    std::shared_ptr<ImageView> contentView() const;
    // Navigations of the page the policy refused (addresses other than http and https).
    int refusedNavigations() const;
    // Runs the GTK work that is ready now, and draws what the pages painted.
    static void runPendingWork();

    struct Native;
    explicit WebKitEngine(std::unique_ptr<Native> native);

private:
    std::unique_ptr<Native> native_;
};

}  // namespace platform
