// A destination in the running app against the demo broadcaster: in car mode the listener types the start of a
// demo street, chooses one of its addresses, sees the travel and arrival times, drives and stops; started again,
// the app lists that address first among the destinations used before. Neither the key nor the typed text shows
// in a log.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

constexpr const char* kMapsKey = "vemoraEndToEndMapsKeyForTheAddresses001";
// Lower case, as a hurried listener types it: the addresses are written otherwise, so the typed text found in a
// log could only come from the typing.
constexpr const char* kTyped = "fjordveien 1";
constexpr const char* kPrediction = "Fjordveien 12, 0152 Vemoravik, Norge";
constexpr const char* kDestination = "Fjordveien 12, 0152 Vemoravik";

// The dump's node of the view named `name`, first in drawing order; null when there is none.
const platform::Json* findOutlet(const platform::Json& node, const std::string& name) {
    if (node.contains("outlet") && node["outlet"] == name) return &node;
    if (node.contains("children")) {
        for (const auto& child : node["children"]) {
            if (const auto* found = findOutlet(child, name)) return found;
        }
    }
    return nullptr;
}

struct Shown {
    bool exists = false;
    bool hidden = true;
    std::string text;
};

// What the view named `name` shows now.
Shown outlet(Child& app, const std::string& name) {
    Shown shown;
    const auto answer = app.ask("dump");
    if (!answer) return shown;
    const auto tree = platform::parseJson(*answer);
    if (!tree) return shown;
    const auto* node = findOutlet(*tree, name);
    if (!node) return shown;
    shown.exists = true;
    shown.hidden = node->value("hidden", true);
    if (node->contains("text") && (*node)["text"].is_string()) shown.text = (*node)["text"].get<std::string>();
    return shown;
}

bool taps(Child& app, const std::string& name, double seconds) {
    return eventually([&] { return app.ask("tap " + name) == std::optional<std::string>("ok"); }, seconds);
}

}  // namespace

TEST(DemoDestination, ATypedAddressIsChosenEstimatedDrivenToAndHeadsTheHistoryAfterARestart) {
    testing_support::SessionBus bus;
    if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no bus for the location service";
    testing_support::TempFolder folder;
    auto broadcaster = e2e::startMapsBroadcaster(folder.path(), kMapsKey, bus.address());
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");
    const std::vector<std::string> arguments{VEMORA_PROGRAM, "--headless", "--automation", "--config",
                                             (folder / "app-settings.json").string(), "--quit-after", "120"};
    {
        Child app(arguments, e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));
        ASSERT_TRUE(taps(app, "carModeButton", 20)) << readFile(folder / "app.err");
        ASSERT_TRUE(taps(app, "navigationButton", 10));
        // The route starts from the last fix car mode received: wait for the demo drive's first one.
        ASSERT_TRUE(eventually([&] { return app.ask("route 59.9060 10.7160") == std::optional<std::string>("ok"); }, 20));

        // Chosen from the search; a fix came before, so the route and its estimates follow.
        // A tap while car mode is still coming up opens nothing (a presentation is under way): the listener taps
        // again.
        ASSERT_TRUE(eventually(
            [&] {
                app.ask("tap selectDestinationButton");
                return app.ask(std::string("type ") + kTyped) == std::optional<std::string>("ok");
            },
            10))
            << readFile(folder / "app.err");
        ASSERT_TRUE(taps(app, kPrediction, 15)) << readFile(folder / "server.out");
        EXPECT_TRUE(eventually([&] { return outlet(app, "selectedDestinationLabel").text == kDestination; }, 10))
            << outlet(app, "selectedDestinationLabel").text;
        std::string travel, arrival;
        ASSERT_TRUE(eventually(
            [&] {
                travel = outlet(app, "estimatedTravelTimeValueLabel").text;
                arrival = outlet(app, "estimatedArrivalTimeValueLabel").text;
                return !travel.empty() && travel != "-" && !arrival.empty() && arrival != "-";
            },
            15))
            << travel << " / " << arrival << "\n" << readFile(folder / "server.out");
        EXPECT_NE(travel.find('m'), std::string::npos) << travel;
        EXPECT_EQ(arrival.size(), std::string("00:00").size()) << arrival;

        // Driving: the estimates in the top bar; turned, in the landscape area, whose stop button ends it.
        ASSERT_TRUE(taps(app, "goButton", 5));
        EXPECT_TRUE(eventually([&] { return !outlet(app, "drivingTopViewPortrait").hidden; }, 5));
        EXPECT_EQ(outlet(app, "drivingEstimatedPortraitTravelTimeValueLabel").text, travel);
        ASSERT_EQ(app.ask("orientation 3"), std::optional<std::string>("ok"));
        EXPECT_TRUE(eventually([&] { return !outlet(app, "drivingEstimatesLandscape").hidden; }, 5));
        ASSERT_TRUE(taps(app, "drivingExitLandscapeButton", 5));
        EXPECT_TRUE(eventually([&] { return !outlet(app, "mainMenuButtonsWrapper").hidden; }, 5));
        EXPECT_TRUE(outlet(app, "drivingEstimatesLandscape").hidden);

        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    }
    const auto report = readFile(folder / "server.out");
    EXPECT_NE(report.find("places: autocomplete"), std::string::npos) << report;
    for (const auto& log : {report, readFile(folder / "app.err")}) {
        EXPECT_EQ(log.find(kMapsKey), std::string::npos);
        EXPECT_EQ(log.find(kTyped), std::string::npos);
    }

    // Started again: the address heads the destinations used before.
    {
        Child app(arguments, e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app2.err");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(taps(app, "carModeButton", 30)) << readFile(folder / "app2.err");
        ASSERT_TRUE(taps(app, "navigationButton", 10));
        EXPECT_TRUE(eventually([&] { return !outlet(app, "previouslyUsedLabel").hidden; }, 5));
        EXPECT_TRUE(eventually([&] { return outlet(app, "destinationHistoryList").exists; }, 5));
        // Its row chooses it again.
        EXPECT_TRUE(taps(app, kDestination, 5));
        EXPECT_TRUE(eventually([&] { return outlet(app, "selectedDestinationLabel").text == kDestination; }, 5));
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    }
    broadcaster.server->terminate();
    EXPECT_EQ(broadcaster.server->waitForExit(10), std::optional<int>(0));
}
