/*
 * Opens addresses outside the app through GIO. The app's settings address launches a desktop
 * settings panel by its desktop entry, web addresses go to the default handler of their scheme,
 * and anything else is refused. openWithDesktop is installed as the application's URL opener, and
 * a failure prints one line.
 */
#include "platform/desktop/DesktopOpener.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <string_view>

#include "platform/foundation/Logger.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"

namespace platform {

namespace {

// Takes ownership of `error` and frees it; the line carries the GLib message when there is one.
void printFailure(const std::string& what, GError* error) {
    writeLine("Could not open " + what + (error && error->message ? std::string(": ") + error->message : ""));
    if (error) g_error_free(error);
}

// The location settings as the running desktop names them (by the desktop entry of its settings panel).
bool openLocationSettings() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops || std::string_view(desktops).find("GNOME") == std::string_view::npos) return false;
    for (const char* id : {"gnome-location-panel.desktop", "gnome-privacy-panel.desktop"}) {
        GDesktopAppInfo* panel = g_desktop_app_info_new(id);
        // Only the first panel whose desktop entry exists is launched: if it fails to start, the
        // next one is not tried.
        if (!panel) continue;
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(panel), nullptr, nullptr, &error);
        g_object_unref(panel);
        if (launched) return true;
        printFailure("the location settings", error);
        return false;
    }
    return false;
}

}  // namespace

bool openWithDesktop(const std::string& url) {
    if (url == Application::kOpenSettingsURLString) return openLocationSettings();
    if (!isWebAddress(url)) return false;
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
    // The printed address leaves out its query.
    printFailure(URL::make(url)->stringWithoutQuery(), error);
    return false;
}

void installDesktopURLOpener() { Application::shared().setURLOpener(openWithDesktop); }

}  // namespace platform
