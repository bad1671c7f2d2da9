#pragma once
// The web engine of a desktop with a display: WebKitGTK renders the page off screen, and its pixels are drawn
// into the web view's area by our renderer, as the content of an image view that fills it. The page runs with
// its scripts; clicks, the wheel and keys over the web view are handed to it (sideways swipes are left to the
// views around it, such as the page menu).
//
// The browser engine itself is a module of its own (platform/desktop/WebEngineModule.h), loaded the first time
// an engine is asked for, so that the program links and loads neither GTK nor WebKit until a page shows. The
// module is looked for only where the program is (moduleFileFor): never in the working folder or a search path
// the environment picks. Where there is no display, no module, or one that cannot be loaded, is of another
// version or cannot open the display, the engine cannot start, and problem() says why.
//
// - The module's work runs on the main thread: the program's run loop runs its ready work on a short repeating
//   timer while an engine lives (runPendingWork does it by hand).
// - The page is laid out at the web view's size in points and drawn at the screen's scale.
// - The module keeps the policy: navigations go only to http and https addresses; a page asking for a new
//   window opens nothing, and the address goes to the user's browser through the application's URL opener;
//   websites' data is kept in memory only; no plugins, no file access from pages.
// - A navigation with no progress for the request time-out, or running longer than the resource time-out,
//   is stopped and fails with `TimedOut`.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/net/URLSession.h"
#include "platform/ui/WebView.h"

namespace platform {

class ImageView;
struct WebEngineModule;

class WebKitEngine final : public WebEngine {
public:
    // Whether the engine can run in this process: a display is named, the module loads and opens it (tried
    // once, on the main thread).
    static bool canStart();
    // Why the engine cannot start, once canStart() answered no.
    static std::string problem();
    // The module of a program in `folder`: lib/vemora/ beside the installed program's bin/; for a program of the
    // build tree without one there, the build folder's lib/vemora/. (An unknown folder gives a relative path,
    // which openModule refuses.)
    static std::filesystem::path moduleFileFor(const std::filesystem::path& folder);
    // Loads the module from `file` in place of the program's own (tests): the next canStart() tries it, unless
    // a module started already.
    static void useModuleFile(std::filesystem::path file);
    // The module of `file` opened and its version checked, not started; nullptr, with why in `problem`, when it
    // cannot be used. (The handle stays open for the life of the process.)
    static const WebEngineModule* openModule(const std::filesystem::path& file, std::string& problem);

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
    // Runs the engine's work that is ready now, and draws what the pages painted.
    static void runPendingWork();

    struct Page;
    explicit WebKitEngine(std::unique_ptr<Page> page);

private:
    std::unique_ptr<Page> page_;
};

}  // namespace platform
