#pragma once
// Opening addresses outside the app on the desktop, through GIO (no shell is involved):
//
// - http and https addresses with a host go to the desktop's default handler of their scheme
//   (g_app_info_launch_default_for_uri); nothing else is opened (no file:, javascript:, relative addresses).
// - The app's settings page (Application::kOpenSettingsURLString) opens the desktop's location settings where
//   the desktop names them (GNOME's location panel, or its privacy panel on older versions).
//
// The result says whether the handler was started; it is false when there is none or it cannot be started.

#include <string>

namespace platform {

bool openWithDesktop(const std::string& url);

// Makes openWithDesktop the application's URL opener.
void installDesktopURLOpener();

}  // namespace platform
