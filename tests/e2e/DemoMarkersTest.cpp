// The markers feed end to end: the developer screen loads the demo broadcaster's feed as car mode's map does and
// lists its places with a point; the broadcaster writes one line for the load.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

TEST(DemoMarkers, TheMarkersScreenListsTheFeedsPlacesWithAPointAndTheBroadcasterSaysItServedTheFeedOnce) {
    testing_support::TempFolder folder;
    auto broadcaster = e2e::startUsageLoggingBroadcaster(folder.path());
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", (folder / "app-settings.json").string(),
               "--quit-after", "60"},
              e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));

    // Refused while another presentation still runs (the terms going away, an ad): asked again until it shows.
    ASSERT_TRUE(eventually([&] { return app.ask("present MapMarkersTestScreen") == std::optional<std::string>("ok"); },
                           20))
        << readFile(folder / "app.err");
    std::vector<std::string> texts;
    EXPECT_TRUE(eventually(
        [&] {
            return e2e::showsAll(app,
                                 {"6 markører fra kartmarkørfeeden", "Vemora Vemoravik", "Kaffebrenneriet",
                                  "Konsert i Fjordparken", "Veiarbeid i Fjordveien", "Bakeriet på hjørnet",
                                  "Vemora Bergen"},
                                 texts);
        },
        20))
        << "shown: " << platform::Json(texts).dump() << readFile(folder / "app.err");
    // The line and the area make no marker.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Sommerløypa"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Havnefesten"), texts.end());

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    broadcaster.server->terminate();
    EXPECT_EQ(broadcaster.server->waitForExit(10), std::optional<int>(0));
    const std::string out = readFile(folder / "server.out");
    const auto first = out.find("markers feed: 6 places (2 sponsors), a line and an area\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("markers feed: ", first + 1), std::string::npos) << "one line per load";
}
