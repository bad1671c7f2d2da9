/*
 * Installs the web views' engine factory. With a window on a video driver other than "dummy", each
 * view first tries the browser engine; otherwise, or when that engine cannot be made, the view
 * gets the card engine.
 */
#include "platform/desktop/DesktopWebEngines.h"

#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/URLSessionWebEngine.h"
#include "platform/desktop/WebKitEngine.h"
#include "platform/foundation/Logger.h"
#include "platform/ui/WebView.h"

namespace platform {

void installDesktopWebEngine(const DesktopOptions& options) {
    const bool display = options.mode == DesktopOptions::Mode::Window && options.videoDriver != "dummy";
    WebView::setEngineFactory([display](WebView& view) -> std::shared_ptr<WebEngine> {
        if (display) {
            if (auto engine = WebKitEngine::make(view)) return engine;
            // Function-local, so the reason is printed once per process, however many views fall
            // back.
            static bool told = false;
            if (!told) {
                told = true;
                writeLine("Web pages: the browser engine cannot start here (" + WebKitEngine::problem() +
                          "); pages show as cards");
            }
        }
        return std::make_shared<URLSessionWebEngine>(view);
    }, [display] { return display && WebKitEngine::canStart(); });
}

}  // namespace platform
