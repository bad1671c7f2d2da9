// vemora-demo-server: the demo broadcaster on 127.0.0.1, for running the app without the real broadcaster.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

#include "DemoCastReceiver.h"
#include "DemoMap.h"
#include "DemoServer.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "support/standins/GeoClueStandIn.h"
#include "InstallPaths.h"
#include "SourcePaths.h"

namespace {

// Printed for --help. With --port-base N the five ports are N through N+4, which is why the option
// parser caps N at 65531.
constexpr const char* kUsage =
    R"(Usage: vemora-demo-server [options]
Serves the demo broadcaster on 127.0.0.1 until Ctrl-C.

  --port-base N       feeds, images and streams on N, the cloud on N+1, the delivery stream on N+2,
                      analytics on N+3 and the cloud functions on N+4 (default 8080)
  --feed-port N       the port of the feeds, images and streams
  --cloud-port N      the port of the cloud stand-in
  --delivery-port N   the port of the delivery-stream stand-in
  --analytics-port N  the port of the analytics stand-in
  --function-port N   the port of the cloud functions' stand-in
  --cast-port N       also runs the cast device "Demo-mottaker" on N
  --feeds DIR         the folder of the demo feeds (default: the installed ones, else the project's
                      demo/feeds)
  --config FILE       the app's settings file, for the delivery-stream key pair the app signs with and the
                      key of the maps web services ("MapsApiKey")
  --location-bus ADDR also plays the desktop's location service on the D-Bus bus at ADDR (the app's
                      "LocationBusAddress"), replaying the drive round the demo town in a loop
  --location-refuse   that location service refuses the app, as a desktop that denies it does
  --fresh             forget the listeners and records the demo cloud kept from earlier runs (kept in
                      vemora-demo/cloud.json of the user's data folder)
  --earlier-favourites
                      the cloud function that carries a listener's favourites over from the earlier back
                      end answers channels 2 and 5 and podcasts 101 and 200 (without it: none)
  --quiet             no line for each usage record, event or write that arrives
  --help              this text
)";

// Parses the whole text as a decimal int. Trailing characters are rejected, so "80x" stops at 2
// used of 3 and gives nothing. std::stoi skips leading whitespace, so " 80" gives 80. Non-numbers
// and overflow throw and are caught. 0 and anything above 65535 are refused.
std::optional<int> port(std::string_view text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(std::string(text), &used);
        if (used == text.size() && value > 0 && value <= 65535) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The demo's files: those installed beside the program (VEMORA_INSTALL_DEMO), else the project's demo/.
std::filesystem::path demoFolder() {
    // The installed copy counts only when the program's folder is known and holds
    // feeds/settings.json. The error_code overload makes an unreadable path count as absent
    // instead of throwing.
    const auto program = platform::Bundle::programFolder();
    if (!program.empty()) {
        const auto installed = (program / VEMORA_INSTALLED_DEMO).lexically_normal();
        std::error_code error;
        if (std::filesystem::is_regular_file(installed / "feeds" / "settings.json", error)) return installed;
    }
    // The fallback is the compile-time project folder, whether or not it exists; main's
    // settings.json check catches a missing one.
    return VEMORA_DEMO_FOLDER;
}

// Gives exit status 2; callers return its result straight from main.
int fail(const std::string& message) {
    std::cerr << "vemora-demo-server: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    demo::DemoOptions options;
    // Feeds, pages and map all start from the one demo folder. --feeds replaces only the feeds
    // folder; the location drive still reads folder / "map".
    const auto folder = demoFolder();
    options.feedsFolder = folder / "feeds";
    options.pagesFolder = folder / "pages";
    options.mapFolder = folder / "map";
    bool quiet = false;
    bool fresh = false;
    std::optional<int> castPort;
    std::string locationBus;
    auto locationAnswer = testing_support::GeoClueStandIn::Answer::Accept;
    // The parent of the user data folder, so the demo's state sits beside the app's data folder
    // rather than inside it.
    options.cloudStateFile = platform::Files::userDataFolder().parent_path() / "vemora-demo" / "cloud.json";

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument and advances i past it, so the loop does not read it as an
        // option. At the last argument it returns nothing and leaves i alone.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--fresh") {
            fresh = true;
        } else if (arg == "--earlier-favourites") {
            options.earlierFavourites = true;
        } else if (arg == "--port-base" || arg == "--feed-port" || arg == "--cloud-port" || arg == "--delivery-port" ||
                   arg == "--analytics-port" || arg == "--function-port") {
            const auto text = value();
            const auto number = text ? port(*text) : std::nullopt;
            // 65532 passes port() but is refused here, since the last of its five ports would be
            // 65536.
            if (!number || (arg == "--port-base" && *number > 65531)) {
                return fail(std::string(arg) + " needs a port number");
            }
            // Options apply in command-line order. A --feed-port after --port-base overrides that
            // one port, while a --port-base after it overwrites all five.
            if (arg == "--port-base") {
                options.feedPort = *number;
                options.cloudPort = *number + 1;
                options.deliveryStreamPort = *number + 2;
                options.analyticsPort = *number + 3;
                options.functionPort = *number + 4;
            } else if (arg == "--feed-port") {
                options.feedPort = *number;
            } else if (arg == "--cloud-port") {
                options.cloudPort = *number;
            } else if (arg == "--delivery-port") {
                options.deliveryStreamPort = *number;
            } else if (arg == "--analytics-port") {
                options.analyticsPort = *number;
            } else {
                options.functionPort = *number;
            }
        } else if (arg == "--cast-port") {
            const auto text = value();
            castPort = text ? port(*text) : std::nullopt;
            if (!castPort) return fail("--cast-port needs a port number");
        } else if (arg == "--location-bus") {
            const auto text = value();
            // An empty address is refused because an empty locationBus is what leaves the location
            // service off.
            if (!text || text->empty()) return fail("--location-bus needs a bus address");
            locationBus = std::string(*text);
        } else if (arg == "--location-refuse") {
            locationAnswer = testing_support::GeoClueStandIn::Answer::Refuse;
        } else if (arg == "--feeds") {
            const auto text = value();
            if (!text) return fail("--feeds needs a folder");
            options.feedsFolder = std::filesystem::path(*text);
        } else if (arg == "--config") {
            const auto text = value();
            if (!text) return fail("--config needs a file");
            // Takes effect because Bundle::main()'s settings are read only after the whole loop,
            // at the delivery-stream and maps-key steps below.
            platform::Bundle::setOverrideFile(std::filesystem::path(*text));
        } else {
            return fail("unknown option " + std::string(arg) + " (see --help)");
        }
    }
    if (!std::filesystem::is_regular_file(options.feedsFolder / "settings.json")) {
        return fail("no settings.json in " + options.feedsFolder.string());
    }

    // The stand-in takes the calls the app signs with the key pair of its own settings.
    const auto delivery = platform::DeliveryStreamSettings::fromDeployment(platform::Bundle::main().infoDictionary());
    options.deliveryStreamRegion = delivery.region;
    // Without a key pair in the settings, the server gets DeliveryStreamStandIn's test credentials
    // and a warning line is printed.
    if (delivery.credentials) {
        options.deliveryStreamCredentials = *delivery.credentials;
    } else {
        options.deliveryStreamCredentials = testing_support::DeliveryStreamStandIn::testCredentials();
        platform::writeLine(
            "The app's settings name no delivery-stream key pair (DeliveryStreamAccessKeyId and "
            "DeliveryStreamSecretAccessKey): the app sends no usage records.");
    }
    // The maps web services take the key of the app's settings, which is never printed.
    if (const auto* info = platform::Bundle::main().infoDictionary()) {
        // With no settings dictionary, or no MapsApiKey in it, the key stays empty and the warning
        // below is printed.
        options.mapsApiKey = platform::stringValue(*info, "MapsApiKey").value_or("");
    }
    if (options.mapsApiKey.empty()) {
        platform::writeLine("The app's settings name no maps key (MapsApiKey): the demo refuses every route request.");
    }
    // With --quiet, usageOutput stays unset.
    if (!quiet) options.usageOutput = [](std::string_view line) { platform::writeLine(line); };

    // Ctrl-C and SIGTERM are taken by this thread alone: every thread started from here on blocks them. A shell
    // that starts the program in the background has it ignore Ctrl-C; it stops on Ctrl-C all the same.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the server and the other services start any threads, since new threads
    // inherit this mask and so leave both signals pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (fresh) {
        std::error_code ignored;
        // The error_code overload makes a missing file a quiet no-op instead of an exception.
        std::filesystem::remove(options.cloudStateFile, ignored);
    }

    // Taken before the server is built and passed to replay, so the drive's timeline counts from
    // the broadcaster's start.
    const auto serverStarted = std::chrono::steady_clock::now();
    std::optional<demo::DemoServer> server;
    try {
        // Any exception from construction ends the program with status 2 and the exception's
        // message.
        server.emplace(options);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    if (!server->cloudStateProblem().empty()) platform::writeLine("Demo cloud: " + server->cloudStateProblem());
    platform::writeLine("Cloud stand-in on " + server->cloudEndpoint() + ", delivery stream on " +
                        server->deliveryStreamEndpoint() + ", analytics on " + server->analyticsEndpoint() +
                        ", cloud functions on " + server->functionEndpoint());
    if (options.earlierFavourites) {
        platform::writeLine("Cloud functions: every listener had favourites with the earlier back end: " +
                            platform::compactJson(demo::earlierFavourites()));
    }
    std::optional<demo::DemoCastReceiver> castReceiver;
    if (castPort) {
        try {
            castReceiver.emplace(*castPort, [](std::string_view line) { platform::writeLine(line); });
        } catch (const std::exception& error) {
            return fail(error.what());
        }
        platform::writeLine(std::string("Cast device ") + demo::kDemoCastReceiverName + " on 127.0.0.1:" +
                            std::to_string(castReceiver->port()));
    }
    // The location service: the car drives round the demo town from the broadcaster's start on.
    std::unique_ptr<testing_support::GeoClueStandIn> location;
    if (!locationBus.empty()) {
        try {
            // Reading the map, creating the service and replaying share one try, so a failure in
            // any of them ends the program with status 2.
            const auto map = demo::DemoMap::read(folder / "map");
            location = std::make_unique<testing_support::GeoClueStandIn>(locationBus, locationAnswer);
            // Returning here destroys `location` through its unique_ptr.
            if (!location->ready()) return fail("the location service cannot own its name on " + locationBus);
            location->replay(map.driveAtItsTimes(), serverStarted);
            platform::writeLine(std::string("Location service on ") + locationBus + ": " +
                                (locationAnswer == testing_support::GeoClueStandIn::Answer::Refuse
                                     ? "it refuses the app"
                                     : "a drive round " + map.townName + " in a loop"));
        } catch (const std::exception& error) {
            return fail(error.what());
        }
    }
    platform::writeLine("Demo broadcaster ready on " + server->feedBase());

    // Blocks this thread until SIGINT or SIGTERM arrives; `received` records which one.
    int received = 0;
    sigwait(&signals, &received);
    platform::writeLine("Stopping the demo broadcaster");
    // Teardown runs in the reverse order of startup: cast device, then location service, then the
    // server is stopped before it is destroyed.
    castReceiver.reset();
    location.reset();
    server->stop();
    server.reset();
    platform::writeLine("Demo broadcaster stopped");
    return 0;
}
