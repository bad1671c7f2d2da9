/*
 * Routes the mail composer's mailto: addresses by host mode. With a window they go through GIO to
 * the desktop's default mailto: handler. Otherwise they are written as one line and count as
 * handed off. installDesktopMail picks one pair and registers it with MailComposeViewController.
 */
#include "platform/desktop/DesktopMail.h"

#include <gio/gio.h>

#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Logger.h"
#include "platform/ui/MailComposeViewController.h"

namespace platform {

bool desktopHasMailProgram() {
    // Only asks whether a default handler exists; the returned GAppInfo reference is released at
    // once.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

bool openMailWithDesktop(const std::string& mailtoAddress) {
    if (mailtoAddress.rfind("mailto:", 0) != 0) return false;
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(mailtoAddress.c_str(), nullptr, &error)) return true;
    // The address carries the message: only the failure is told.
    writeLine(std::string("Could not open the mail program") +
              (error && error->message ? std::string(": ") + error->message : ""));
    if (error) g_error_free(error);
    return false;
}

void installDesktopMail(const DesktopOptions& options) {
    if (options.mode == DesktopOptions::Mode::Window) {
        MailComposeViewController::setHandOff({desktopHasMailProgram, openMailWithDesktop});
        return;
    }
    // Without a window, a mail program always counts as present, but anything not starting with
    // mailto: is still refused.
    MailComposeViewController::setHandOff({[] { return true; }, [](const std::string& mailtoAddress) {
                                                if (mailtoAddress.rfind("mailto:", 0) != 0) return false;
                                                writeLine("Mail hand-off: " + mailtoAddress);
                                                return true;
                                            }});
}

}  // namespace platform
