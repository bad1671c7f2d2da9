// The Vemora listener app on the desktop.
//
//   vemora [--config FILE] [--screenshot FILE.png] [--headless]
//
// FILE overrides keys of the bundle information (deployment settings such as the feed host).
// --screenshot draws the app's screen into FILE.png once start-up has settled, without opening a window.
// --headless runs the app without a window until it is interrupted.

#include <cstring>
#include <optional>
#include <string>

#include "app/Configuration.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Logger.h"

int main(int argc, char** argv) {
    std::optional<platform::DesktopOptions> desktop;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            platform::Bundle::setOverrideFile(argv[++i]);
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            if (!desktop) desktop.emplace();
            desktop->mode = platform::DesktopOptions::Mode::Screenshot;
            desktop->screenshotFile = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            if (!desktop) desktop.emplace();
            if (desktop->mode == platform::DesktopOptions::Mode::Window) {
                desktop->mode = platform::DesktopOptions::Mode::Headless;
            }
        } else {
            platform::writeLine(std::string("usage: ") + argv[0] +
                                " [--config FILE] [--screenshot FILE.png] [--headless]");
            return 2;
        }
    }
    platform::writeLine(vemora::versionLine());

    // Screenshot and headless runs: the app's main loop under the desktop host.
    if (desktop) {
        platform::setUpDesktop(platform::Bundle::main());
        platform::DesktopHost host(*desktop);
        return host.run();
    }
    return 0;
}
