// A route in the running app against the demo broadcaster: with the demo drive's fix, `route` to a demo street
// brings the travel and arrival times and the route line to the check screen, the drawn route has many points and
// a dot per step, and new estimates are asked for; the broadcaster reports one line per request, without the key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

constexpr const char* kMapsKey = "vemoraEndToEndMapsKeyForTheStreets00001";

// The shown text that starts with `prefix`; empty when none does.
std::string shownStartingWith(Child& app, const std::string& prefix) {
    for (const auto& text : e2e::shownTexts(app)) {
        if (text.starts_with(prefix)) return text;
    }
    return {};
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
}

}  // namespace

TEST(DemoRoute, ARouteToADemoStreetIsTimedDrawnAndEstimated) {
    testing_support::SessionBus bus;
    if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no bus for the location service";
    testing_support::TempFolder folder;
    auto broadcaster = e2e::startMapsBroadcaster(folder.path(), kMapsKey, bus.address());
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", (folder / "app-settings.json").string(),
               "--quit-after", "90"},
              e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));

    // Once the terms have gone (a presentation still under way refuses another).
    std::optional<std::string> presented;
    ASSERT_TRUE(eventually([&] { return (presented = app.ask("present RouteTestScreen")) == "ok"; }, 20))
        << presented.value_or("(no answer)");
    // Fjordveien, on the east side of the town, once the app has its fix (the drive starts on the west side).
    std::optional<std::string> answer;
    ASSERT_TRUE(eventually([&] { return (answer = app.ask("route 59.9060 10.7160")) == "ok"; }, 20))
        << answer.value_or("(no answer)");
    std::string travel;
    ASSERT_TRUE(eventually([&] { return (travel = shownStartingWith(app, "Reisetid: ")) != "Reisetid: –"; }, 15))
        << readFile(folder / "server.out");
    EXPECT_NE(travel.find('m'), std::string::npos) << travel;
    EXPECT_TRUE(eventually([&] { return shownStartingWith(app, "Ankomst: ").size() == std::string("Ankomst: 00:00").size(); }, 5))
        << shownStartingWith(app, "Ankomst: ");

    ASSERT_EQ(app.ask("tap drawRouteButton"), std::optional<std::string>("ok"));
    const std::string info = shownStartingWith(app, "Linje: ");
    int linePoints = 0, pathPoints = 0, steps = 0;
    ASSERT_EQ(std::sscanf(info.c_str(), "Linje: %d punkter, sti: %d punkter, %d steg", &linePoints, &pathPoints, &steps),
              3)
        << info;
    EXPECT_GE(pathPoints, 4) << info;
    EXPECT_EQ(linePoints, pathPoints) << "the drawn route's line is the path";
    EXPECT_GE(steps, 2) << info;

    ASSERT_EQ(app.ask("tap estimatesButton"), std::optional<std::string>("ok"));
    EXPECT_TRUE(eventually([&] { return count(readFile(folder / "server.out"), "distance matrix: ") == 1; }, 10))
        << readFile(folder / "server.out");
    const auto report = readFile(folder / "server.out");
    EXPECT_EQ(count(report, "directions: "), 1u) << report;
    EXPECT_EQ(report.find(kMapsKey), std::string::npos);
    EXPECT_EQ(readFile(folder / "app.err").find(kMapsKey), std::string::npos);

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    broadcaster.server->terminate();
    EXPECT_EQ(broadcaster.server->waitForExit(10), std::optional<int>(0));
}
