// The app against the demo broadcaster, as a listener would run it: both programs started, the app driven
// through its automation commands. The listener approves the terms, asks for the radio, and the stream's
// on-air element reaches the now-playing page while the usage record of the start reaches the delivery
// stream's stand-in. The listener quits with the radio playing: the listening's stop record arrives with the
// quit's last upload, once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "OnAir.h"
#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

}  // namespace

TEST(DemoRadio, AListenerStartsTheRadioAndSeesWhatIsOnAirWhileTheStartIsRecorded) {
    testing_support::TempFolder folder;

    // The demo feeds, with the usage log switched on, and the broadcaster on four free ports.
    auto broadcaster = e2e::startUsageLoggingBroadcaster(folder.path());
    const auto config = folder / "app-settings.json";
    auto& server = broadcaster.server;
    const int base = broadcaster.base;
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    // The app, in a home of its own, headless, with sound going nowhere.
    const auto environment = e2e::privateAppEnvironment(folder.path());
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "45"},
              environment, std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());

    auto dumpTexts = [&] { return e2e::shownTexts(app); };

    // First start: once the content has loaded the splash asks for approval.
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));

    // The listener asks for the radio, as the now-playing page's play button does.
    ASSERT_EQ(app.ask(R"(post updateAutostartRadioFlag {"autostart":true})"), std::optional<std::string>("ok"));
    ASSERT_EQ(app.ask("post playRadio"), std::optional<std::string>("ok"));

    // The stream plays, and the element on air (the demo's stream and its on-air request tell the same) shows
    // on the now-playing page in place of the splash.
    ASSERT_TRUE(eventually([&] { return readFile(folder / "app.err").find("stream url: " + std::string("http://127.0.0.1:") +
                                                                          std::to_string(base) + "/streams/") !=
                                        std::string::npos; },
                           20));
    std::vector<std::string> onAirTitles;
    for (const auto& item : demo::builtInItems()) onAirTitles.push_back(item.title);
    std::vector<std::string> texts;
    EXPECT_TRUE(eventually(
        [&] {
            texts = dumpTexts();
            return std::find(texts.begin(), texts.end(), "GODKJENN") == texts.end() &&
                   std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                       return std::find(onAirTitles.begin(), onAirTitles.end(), text) != onAirTitles.end();
                   });
        },
        20))
        << "shown: " << platform::Json(texts).dump();
    EXPECT_EQ(readFile(folder / "app.err").find("unexpected error"), std::string::npos) << "the stream did not fail";

    // The start of the radio reaches the delivery stream's stand-in.
    EXPECT_TRUE(eventually(
        [&] { return readFile(folder / "server.out").find("delivery stream: play_radio") != std::string::npos; }, 20))
        << readFile(folder / "server.out");
    // So does the first start of this version, made before the sign-in had completed.
    EXPECT_NE(readFile(folder / "server.out").find("delivery stream: installed_app"), std::string::npos)
        << readFile(folder / "server.out");

    EXPECT_EQ(readFile(folder / "server.out").find("delivery stream: stop_radio"), std::string::npos)
        << "the radio plays on until the quit";
    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    // The report reads what arrived every 250 ms.
    const auto stopRecords = [&] {
        const std::string out = readFile(folder / "server.out");
        std::size_t count = 0;
        for (auto at = out.find("delivery stream: stop_radio"); at != std::string::npos;
             at = out.find("delivery stream: stop_radio", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return stopRecords() > 0; }, 5))
        << readFile(folder / "server.out") << readFile(folder / "app.err");
    EXPECT_EQ(stopRecords(), 1u) << readFile(folder / "server.out");
    server->terminate();
    EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
}
