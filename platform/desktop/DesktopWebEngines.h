#pragma once
// The engine of the program's web views (platform/ui/WebView.h), chosen once at start from the host's mode:
// with a window on a display, the browser engine drawn off screen where it can start (its module is loaded
// when the first page shows, WebKitEngine.h); headless, for a screenshot, or where the browser engine cannot
// start, the card over the URL session (URLSessionWebEngine.h), and one line says why.

namespace platform {

struct DesktopOptions;

void installDesktopWebEngine(const DesktopOptions& options);

}  // namespace platform
