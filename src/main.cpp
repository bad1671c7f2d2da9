// The Vemora listener app on the desktop.
//
//   vemora [--config FILE] [--headless] [--quit-after SECONDS] [--automation] [--screenshot FILE.png] [--version]
//
// FILE overrides keys of the bundle information (deployment settings such as the feed host).
// Without options the app opens its phone-sized window.
// --headless runs the app without a window until it is interrupted (or --quit-after passes).
// --quit-after ends the app after that many seconds.
// --automation reads commands from standard input and answers on standard output (see shell/Automation.h);
//   the app's own diagnostic lines then go to standard error.
// --screenshot draws the app's screen into FILE.png once start-up has settled, without opening a window.
// --version prints the version line and stops.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "app/Configuration.h"
#include "app/RadioApplication.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/Automation.h"
#include "shell/ContentVC.h"
#include "ui/NowPlayingVC.h"

namespace {

const char* const kUsage =
    " [--config FILE] [--headless] [--quit-after SECONDS] [--automation] [--screenshot FILE.png] [--version]";

std::optional<double> seconds(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0)) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    platform::DesktopOptions desktop;
    // The splash's loader keeps drawing while the feeds load; a picture is taken at the latest after this.
    desktop.screenshotTimeout = 4.0;
    std::optional<double> quitAfter;
    bool automation = false;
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
        } else if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc && seconds(argv[i + 1])) {
            quitAfter = seconds(argv[++i]);
        } else if (std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            platform::writeLine(vemora::versionLine());
            return 0;
        } else {
            platform::writeLine(std::string("usage: ") + argv[0] + kUsage);
            return 2;
        }
    }
    if (automation) {
        // Standard output carries only the answers.
        platform::exchangeOutputInterceptor([](std::string_view text) {
            std::size_t done = 0;
            while (done < text.size()) {
                const auto n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        });
    }
    platform::writeLine(vemora::versionLine());

    platform::setUpDesktop(platform::Bundle::main());
    platform::DesktopHost host(desktop);

    auto& storyboard = platform::Storyboard::main();
    vemora::ContentVC::registerScenes(storyboard);
    vemora::NowPlayingVC::registerScene(storyboard);

    auto& application = platform::Application::shared();
    auto delegate = std::make_shared<vemora::AppDelegate>();
    auto window = std::make_shared<platform::Window>();
    delegate->window = window;
    vemora::RadioApplication::shared().attach(*window);
    window->setUnhandledTouchHandler([delegate](const platform::Touch& touch) { delegate->touchesBegan(touch); });
    platform::RemoteCommandCenter::shared().setHandler([delegate](const platform::Event& event) {
        delegate->remoteControlReceived(event);
        vemora::RadioApplication::shared().sendEvent();
    });

    delegate->didFinishLaunching(application, std::nullopt);
    delegate->observeApplicationState(application);
    platform::NowPlayingInfoCenter::defaultCenter().startExporting();

    window->setRootViewController(storyboard.instantiateViewController(vemora::ContentVC::kStoryboardIdentifier));
    window->makeKeyAndVisible();
    delegate->applicationDidBecomeActive(application);

    std::shared_ptr<vemora::Automation> commands;
    if (automation) {
        commands = std::make_shared<vemora::Automation>(window, [&host] { host.quit(); });
        commands->startReading(STDIN_FILENO, STDOUT_FILENO);
    }
    if (quitAfter) platform::DispatchQueue::main().asyncAfter(*quitAfter, [&host] { host.quit(); });

    const int status = host.run();
    delegate->applicationWillTerminate(application);
    commands.reset();
    return status;
}
