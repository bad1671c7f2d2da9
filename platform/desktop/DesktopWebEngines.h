#pragma once
// The engine of the program's web views (platform/ui/WebView.h), chosen once at start from the host's mode:
// with a window on a display, the browser engine drawn off screen where it can start; headless, for a
// screenshot, or where the browser engine cannot start, the card over the URL session
// (URLSessionWebEngine.h).

#include "platform/desktop/DesktopHost.h"

namespace platform {

void installDesktopWebEngine(const DesktopOptions& options);

}  // namespace platform
