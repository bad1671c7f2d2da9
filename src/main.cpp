// The Vemora listener app on the desktop.
//
//   vemora [--config FILE] [--screenshot FILE.png] [--headless] [--version]
//
// FILE overrides keys of the bundle information (deployment settings such as the feed host).
// Without options the app opens its phone-sized window.
// --screenshot draws the app's screen into FILE.png once start-up has settled, without opening a window.
// --headless runs the app without a window until it is interrupted.
// --version prints the version line and stops.

#include <cstring>
#include <optional>
#include <string>

#include "app/Configuration.h"
#include "app/VersionScreenVC.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Logger.h"
#include "platform/ui/Window.h"

int main(int argc, char** argv) {
    platform::DesktopOptions desktop;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            platform::Bundle::setOverrideFile(argv[++i]);
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            desktop.mode = platform::DesktopOptions::Mode::Screenshot;
            desktop.screenshotFile = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            if (desktop.mode == platform::DesktopOptions::Mode::Window) {
                desktop.mode = platform::DesktopOptions::Mode::Headless;
            }
        } else if (std::strcmp(argv[i], "--version") == 0) {
            platform::writeLine(vemora::versionLine());
            return 0;
        } else {
            platform::writeLine(std::string("usage: ") + argv[0] +
                                " [--config FILE] [--screenshot FILE.png] [--headless] [--version]");
            return 2;
        }
    }
    platform::writeLine(vemora::versionLine());

    platform::setUpDesktop(platform::Bundle::main());
    platform::DesktopHost host(desktop);
    auto window = std::make_shared<platform::Window>();
    window->setRootViewController(std::make_shared<vemora::VersionScreenVC>());
    window->makeKeyAndVisible();
    return host.run();
}
