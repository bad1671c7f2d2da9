#pragma once
// Mail on the desktop: the mail composer's messages go to the desktop's handler of mailto: addresses, started
// through GIO (no shell is involved). Only addresses that begin with "mailto:" are handed over; the composer
// makes them (platform/ui/MailComposeViewController.h).

#include <string>

namespace platform {

struct DesktopOptions;

// Whether the desktop names a handler for mailto: addresses.
bool desktopHasMailProgram();
// Starts that handler with the address; false, with a line, when there is none or it cannot be started.
bool openMailWithDesktop(const std::string& mailtoAddress);

// The mail composer's hand-off for the host's mode: with a window, the two above; without one (headless, a
// screenshot) nobody could use a mail program, so the hand-off is recorded as one line ("Mail hand-off: " and
// the address) and counts as made.
void installDesktopMail(const DesktopOptions& options);

}  // namespace platform
