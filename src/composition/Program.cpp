#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "composition/Program.h"

#include "app/Configuration.h"
#include "composition/AppDelegate.h"
#include "composition/AppServices.h"
#include "composition/Automation.h"
#include "composition/CommandLine.h"
#include "composition/Launcher.h"
#include "composition/RadioApplication.h"
#include "composition/Scenes.h"
#include "composition/Shutdown.h"
#include "platform/cloud/LocalPush.h"
#include "platform/desktop/DesktopHost.h"
#include "platform/desktop/DesktopMail.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/DesktopWebEngines.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/maps/TileStore.h"
#include "platform/foundation/Value.h"
#include "platform/location/GeoClueProvider.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/StreamPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/MainVC.h"

namespace {

// A push message: its JSON text, and the payload it carries.
struct PushMessage {
    std::string text;
    platform::Dictionary payload;
};

// The push message of `--push FILE.json`, or nothing (with the reason written) when the file cannot be read, is
// too large or holds no JSON object.
std::optional<PushMessage> readPushFile(const std::string& program, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        vemora::writeStandardError(program + ": --push: cannot read " + file.string() + ": " + std::strerror(errno) + "\n");
        return std::nullopt;
    }
    std::string payload(platform::kMaximumPushPayloadBytes + 1, '\0');
    in.read(payload.data(), static_cast<std::streamsize>(payload.size()));
    if (in.bad()) {
        vemora::writeStandardError(program + ": --push: cannot read " + file.string() + "\n");
        return std::nullopt;
    }
    payload.resize(static_cast<std::size_t>(in.gcount()));
    if (payload.size() > platform::kMaximumPushPayloadBytes) {
        vemora::writeStandardError(program + ": --push: " + file.string() + " is larger than " +
                   std::to_string(platform::kMaximumPushPayloadBytes) + " bytes\n");
        return std::nullopt;
    }
    auto read = platform::readPushPayload(payload);
    if (const auto* reason = std::get_if<std::string>(&read)) {
        vemora::writeStandardError(program + ": --push: " + *reason + "\n");
        return std::nullopt;
    }
    return PushMessage{std::move(payload), std::get<platform::Dictionary>(std::move(read))};
}

// Hands the message to the app running for this user. 0 when it took it; 1, with the reason, when it refused it
// or cannot be reached; nothing when no app runs.
std::optional<int> handOverPayload(const std::string& program, const std::string& payload,
                                   platform::PushHandOver how) {
    if (const auto error = platform::sendPushPayload(payload, platform::defaultPushSocketPath(), how)) {
        if (error->code == static_cast<int>(platform::LocalPushErrorCode::NotListening)) return std::nullopt;
        vemora::writeStandardError(program + ": --push: " + error->description + "\n");
        return 1;
    }
    platform::writeLine("The running app took the payload");
    return 0;
}

// What the command line asks of this start, once it is known that the app itself runs.
struct Launch {
    vemora::CommandLineOptions options;
    // The message the app starts with (`--push`), and how it reached the listener.
    std::optional<PushMessage> push;
    platform::PushHandOver pushHow = platform::PushHandOver::Arrived;
};

// The hand-over: the command lines that need no app are answered, a push message goes to the app that already
// runs, and the deployment settings file is taken. An exit status when the program ends here.
std::variant<int, Launch> handOver(const std::string& program, int argc, char** argv) {
    if (const auto answered = vemora::answerCommandLine(argc, argv)) return *answered;
    Launch launch;
    launch.options = std::get<vemora::CommandLineOptions>(
        vemora::parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)));
    const auto& options = launch.options;
    // A deployment setting of the wrong kind or out of range is named when the settings are read, and its
    // default used.
    platform::Bundle::setValueCheck(vemora::deploymentSettingProblem);
    // A message for the running app; with none running, the app starts with it.
    launch.pushHow = options.opened ? platform::PushHandOver::Opened : platform::PushHandOver::Arrived;
    if (options.pushFile) {
        launch.push = readPushFile(program, *options.pushFile);
        if (!launch.push) return 1;
        if (const auto status = handOverPayload(program, launch.push->text, launch.pushHow)) return *status;
    }
    if (options.configFile) {
        if (const auto problem = vemora::configFileProblem(*options.configFile)) {
            vemora::writeStandardError(program + ": --config: " + *problem + "\n");
            return vemora::kConfigFileErrorStatus;
        }
        platform::Bundle::setOverrideFile(*options.configFile);
    }
    return launch;
}

// How the desktop host shows the app: in a window, headless, or for one screenshot.
platform::DesktopOptions desktopOptions(const vemora::CommandLineOptions& options) {
    platform::DesktopOptions desktop;
    // The splash's loader keeps drawing while the feeds load; a picture is taken at the latest after this.
    desktop.screenshotTimeout = 4.0;
    if (options.screenshotFile) {
        desktop.mode = platform::DesktopOptions::Mode::Screenshot;
        desktop.screenshotFile = *options.screenshotFile;
    } else if (options.headless) {
        desktop.mode = platform::DesktopOptions::Mode::Headless;
    }
    return desktop;
}

// The tile store goes with the program's run.
struct ForgetTiles {
    ~ForgetTiles() { platform::TileStore::setShared(nullptr); }
};

// What the program makes to run the app, in the order it makes them; they end in the reverse order.
struct Composition {
    std::shared_ptr<platform::PushDelivery> pushDelivery;
    std::unique_ptr<platform::LocalPushListener> pushListener;
    std::shared_ptr<platform::GeoClueProvider> location;
    std::optional<ForgetTiles> forgetTiles;
    std::optional<const vemora::AppServices> services;
    std::shared_ptr<vemora::AppDelegate> delegate;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<vemora::Automation> commands;
};

// One app per user: the local push socket is taken before the app opens its store; a second start asks the
// running app to show its window and stops (an exit status then). The socket then carries push payloads to the
// application.
std::optional<int> listenForPushes(const std::string& program, const Launch& launch, platform::DesktopHost& host,
                                   Composition& app) {
    platform::LocalPushListener::Handlers handlers;
    handlers.payload = [pushDelivery = app.pushDelivery](platform::Dictionary payload) {
        pushDelivery->deliver(std::move(payload));
    };
    handlers.opened = [pushDelivery = app.pushDelivery](platform::Dictionary payload) {
        pushDelivery->deliverOpened(std::move(payload));
    };
    handlers.show = [&host] {
        platform::DispatchQueue::main().async([&host] {
            platform::writeLine("Another start of the app asked to show the window");
            host.showWindow();
        });
    };
    auto started =
        platform::LocalPushListener::start(platform::defaultPushSocketPath(), ::getuid(), std::move(handlers));
    if (auto* listener = std::get_if<std::unique_ptr<platform::LocalPushListener>>(&started)) {
        app.pushListener = std::move(*listener);
    } else if (const auto& error = std::get<platform::Error>(started);
               error.code == static_cast<int>(platform::LocalPushErrorCode::AlreadyListening)) {
        // Started at the same moment as another: the message goes to that one.
        if (launch.push) {
            if (const auto status = handOverPayload(program, launch.push->text, launch.pushHow)) return *status;
            vemora::writeStandardError(program + ": --push: the running app ended before it took the message\n");
            return 1;
        }
        if (launch.options.screenshotFile) {
            vemora::writeStandardError(program + ": no screenshot: the app already runs for this user\n");
            return 1;
        }
        if (const auto failed = platform::askToShow()) {
            vemora::writeStandardError(program + ": the app already runs for this user, and " + failed->description +
                                       "\n");
            return 1;
        }
        platform::writeLine("The app already runs for this user: it was asked to show its window");
        return 0;
    } else {
        platform::writeLine("Push: messages cannot reach the app: " + error.description);
    }
    return std::nullopt;
}

// The composition: the push delivery and listener, the listener's location, the maps' tiles, the app's
// services, the scenes, the application delegate's launch, the root screen in its window and the automation
// commands. An exit status when another start of the app runs already.
std::optional<int> compose(const std::string& program, Launch& launch, platform::DesktopHost& host,
                           Composition& app) {
    // Push messages reach the app as the window's state asks: at once while it is active, else through a
    // desktop notification the user opens.
    std::string notifierMissing;
    std::shared_ptr<platform::DesktopNotifier> notifier = platform::BusNotifier::connect(&notifierMissing);
    app.pushDelivery = platform::PushDelivery::make(platform::Application::shared(), std::move(notifier),
                                                    [&host] { host.showWindow(); });
    app.pushDelivery->setMissingNotifierReason(notifierMissing);
    if (const auto status = listenForPushes(program, launch, host, app)) return status;

    // The listener's location comes from the desktop's location service (the system bus's, or the one the
    // settings name), before the services that read it are made.
    app.location = platform::GeoClueProvider::make(
        platform::GeoClueProvider::busAddressSetting(platform::Bundle::main().infoDictionary()));
    platform::LocationProvider::install(app.location);

    // The maps' tiles, from the tile source the settings name, kept under the cache folder.
    const platform::MapTileSettings tileSettings{vemora::Configuration::mapTileURLTemplate(),
                                                 vemora::Configuration::mapTileMaxZoom(),
                                                 vemora::Configuration::mapTileAttribution(),
                                                 vemora::Configuration::mapLabelTileURLTemplate()};
    if (tileSettings.urlTemplate.empty()) {
        platform::writeLine("Maps: no tile source (MapTileURLTemplate): maps show their background, routes and markers");
    }
    platform::TileStore::setShared(std::make_shared<platform::TileStore>(
        tileSettings, platform::Files::userCacheFolder() / "tiles"));
    app.forgetTiles.emplace();

    // The services and the hooks between the app's layers, before anything uses them.
    app.services.emplace();
    // The first play needs GStreamer and the decoders: they are readied beside the start-up sequence.
    platform::prepareStreamPlayback();

    auto& storyboard = platform::Storyboard::main();
    vemora::registerScenes(storyboard, app.services->screenServices());

    auto& application = platform::Application::shared();
    auto delegate = app.delegate = std::make_shared<vemora::AppDelegate>();
    auto window = app.window = std::make_shared<platform::Window>();
    delegate->window = window;
    vemora::RadioApplication::shared().attach(*window);
    window->setUnhandledTouchHandler([delegate](const platform::Touch& touch) { delegate->touchesBegan(touch); });
    platform::RemoteCommandCenter::shared().setHandler([delegate](const platform::Event& event) {
        delegate->remoteControlReceived(event);
        vemora::RadioApplication::shared().sendEvent();
    });

    delegate->didFinishLaunching(application, std::nullopt);
    delegate->observeRemoteNotifications(application);
    // The message the app was started with reaches it now, before the root screen loads; opened, the app is
    // inactive while it is told.
    if (launch.push) {
        if (launch.options.opened) {
            app.pushDelivery->handOverOpened(std::move(launch.push->payload));
        } else {
            app.pushDelivery->handOver(std::move(launch.push->payload));
        }
    }
    delegate->observeApplicationState(application);
    platform::NowPlayingInfoCenter::defaultCenter().startExporting();

    window->setRootViewController(storyboard.instantiateViewController(vemora::MainVC::kStoryboardIdentifier));
    window->makeKeyAndVisible();
    delegate->applicationDidBecomeActive(application);

    if (launch.options.automation) {
        app.commands = std::make_shared<vemora::Automation>(window, [&host] { host.quit(); });
        app.commands->startReading(STDIN_FILENO, STDOUT_FILENO);
    }
    return std::nullopt;
}

// The run: the host's run loop until the app quits (or after `--quit-after`); the exit status, which says so
// when a strict automation run had a command answered with an error.
int run(const vemora::CommandLineOptions& options, platform::DesktopHost& host, const Composition& app) {
    if (options.quitAfter) platform::DispatchQueue::main().asyncAfter(*options.quitAfter, [&host] { host.quit(); });
    int status = host.run();
    if (status == 0 && app.commands && options.strictAutomation && app.commands->failedCommands() > 0) {
        const int failed = app.commands->failedCommands();
        platform::writeLine("Automation: " + std::to_string(failed) + (failed == 1 ? " command" : " commands") +
                            " answered with an error; the exit status is " +
                            std::to_string(vemora::kAutomationFailedStatus));
        status = vemora::kAutomationFailedStatus;
    }
    return status;
}

// The shutdown: the automation reader, the push listener and delivery and the location service end before the
// application delegate's ordered shutdown, with every worker joined.
void shutDown(Composition& app) {
    vemora::Shutdown shutdown;
    shutdown.addWorker([&app] { app.commands.reset(); });
    shutdown.addWorker([&app] { app.pushListener.reset(); });
    shutdown.addWorker([&app] { app.pushDelivery.reset(); });
    shutdown.addWorker([&app] { app.location->stop(); });
    shutdown.run(*app.delegate, platform::Application::shared());
}

}  // namespace

int vemora::runProgram(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "vemora";
    auto handed = handOver(program, argc, argv);
    if (const auto* status = std::get_if<int>(&handed)) return *status;
    Launch& launch = std::get<Launch>(handed);

    const platform::DesktopOptions desktop = desktopOptions(launch.options);
    if (launch.options.automation) {
        // Standard output carries only the answers.
        platform::exchangeOutputInterceptor(vemora::writeStandardError);
    }
    platform::writeLine(vemora::versionLine());
    platform::setUpDesktop(platform::Bundle::main());
    platform::DesktopHost host(desktop);
    platform::installDesktopWebEngine(desktop);
    platform::installDesktopMail(desktop);

    Composition app;
    if (const auto status = compose(program, launch, host, app)) return *status;
    const int status = run(launch.options, host, app);
    shutDown(app);
    return status;
}
