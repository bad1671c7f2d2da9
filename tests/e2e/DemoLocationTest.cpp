// The app against the demo broadcaster playing the desktop's location service on a private bus: the car drives
// round the demo town, the usage records say where the listener is, and car mode opens at once; a desktop that
// refuses the app gets the alert first.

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

}  // namespace

TEST(DemoLocation, TheDemoDriveReachesTheUsageLogAndCarModeWhileARefusingDesktopGetsTheAlert) {
    testing_support::SessionBus bus;
    if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no bus for the location service";
    ASSERT_FALSE(bus.address().empty());
    const struct {
        const char* what;
        bool refuse;
    } cases[] = {{"the drive", false}, {"a refusing desktop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempFolder folder;
        ASSERT_TRUE(e2e::copyDemoFeedsWithUsageLog(folder / "feeds"));
        std::vector<std::string> options{"--location-bus", bus.address()};
        if (c.refuse) options.emplace_back("--location-refuse");
        auto broadcaster = e2e::startBroadcaster(
            folder.path(), folder / "feeds", folder / "app-settings.json",
            {{"DeliveryStreamAccessKeyId", "AKIAVEMORAENDTOEND01"},
             {"DeliveryStreamSecretAccessKey", "vemoraEndToEndSecretKeyForTheStandIn0001"},
             {"BackgroundFetchInterval", 1},
             {"LocationBusAddress", bus.address()}},
            options);
        ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");
        Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", (folder / "app-settings.json").string(),
                   "--quit-after", "60"},
                  e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));

        // Car mode: at once when the desktop lets the app know where it is, else the alert first.
        ASSERT_EQ(app.ask("wait-for carModeButton"), std::optional<std::string>("ok")) << readFile(folder / "app.err");
        ASSERT_EQ(app.ask("tap carModeButton"), std::optional<std::string>("ok"));
        const char* expected = c.refuse ? "Ingen stedstjenester" : "Avslutt";  // car mode's exit button
        std::vector<std::string> texts;
        EXPECT_TRUE(eventually(
            [&] {
                texts = e2e::shownTexts(app);
                return std::find(texts.begin(), texts.end(), expected) != texts.end();
            },
            10))
            << platform::Json(texts).dump();
        if (c.refuse) {
            EXPECT_EQ(std::find(texts.begin(), texts.end(), "Avslutt"), texts.end());
        } else {
            // The records taken once the app knows where it is carry the place of the drive, inside the demo town.
            ASSERT_EQ(app.ask(R"(post updateAutostartRadioFlag {"autostart":true})"), std::optional<std::string>("ok"));
            ASSERT_EQ(app.ask("post playRadio"), std::optional<std::string>("ok"));
            std::string line;
            ASSERT_TRUE(eventually(
                [&] {
                    const auto out = readFile(folder / "server.out");
                    for (auto at = out.find("delivery stream: "); at != std::string::npos;
                         at = out.find("delivery stream: ", at + 1)) {
                        line = out.substr(at, out.find('\n', at) - at);
                        if (line.find("play_radio") != std::string::npos && line.find(" at 59.") != std::string::npos) {
                            return true;
                        }
                    }
                    return false;
                },
                30))
                << readFile(folder / "server.out");
            double latitude = 0, longitude = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + line.find(" at 59.") + 4, "%lf,%lf", &latitude, &longitude), 2)
                << line;
            EXPECT_TRUE(latitude >= 59.9 && latitude <= 59.908 && longitude >= 10.7 && longitude <= 10.716) << line;
        }

        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
        broadcaster.server->terminate();
        EXPECT_EQ(broadcaster.server->waitForExit(10), std::optional<int>(0));
    }
}
