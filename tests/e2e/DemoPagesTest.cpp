// The main screen against the demo broadcaster, driven through the automation: a channel asked for with one of its
// tab titles opens on that page with its list filled, a podcast shows its two pages, and the mini player's button
// starts and then stops the stream (both reach the delivery stream's stand-in).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

TEST(DemoPages, AChannelOpensOnTheAskedTabAPodcastShowsItsPagesAndTheMiniPlayerPlaysAndStops) {
    testing_support::TempFolder folder;
    auto broadcaster = e2e::startUsageLoggingBroadcaster(folder.path());
    const auto config = folder / "app-settings.json";
    auto& server = broadcaster.server;
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "60"},
              e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());

    std::vector<std::string> texts;
    auto showsAll = [&](const std::vector<std::string>& wanted) { return e2e::showsAll(app, wanted, texts); };
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));

    // The news channel, opened on its news tab: the tab titles, and the news list's first rows on screen.
    ASSERT_EQ(app.ask(R"(post setChannel {"channelId":5,"tabId":"Nyheter"})"), std::optional<std::string>("ok"));
    EXPECT_TRUE(eventually([&] { return showsAll({"Direkte", "Nyheter", "Video", "Tips oss", "Nyheter kl. 14"}); }, 20))
        << "shown: " << platform::Json(texts).dump();

    // The mini player's button starts the stream, and a second press stops it.
    ASSERT_EQ(app.ask("tap miniPlayerButton"), std::optional<std::string>("ok"));
    EXPECT_TRUE(eventually([&] { return readFile(folder / "app.err").find("stream url: ") != std::string::npos; }, 20));
    EXPECT_TRUE(eventually(
        [&] { return readFile(folder / "server.out").find("delivery stream: play_radio") != std::string::npos; }, 20))
        << readFile(folder / "server.out");
    // Once the stream plays, its element (the channel's name, as the demo's stream carries no titles) is in the
    // strip, and the button takes touches again (it takes none while the stream starts).
    EXPECT_TRUE(eventually([&] { return showsAll({"Vemora Nyheter"}); }, 20)) << "shown: " << platform::Json(texts).dump();
    ASSERT_EQ(app.ask("wait-for miniPlayerButton 20", 25), std::optional<std::string>("ok"));
    ASSERT_EQ(app.ask("tap miniPlayerButton"), std::optional<std::string>("ok"));
    EXPECT_TRUE(eventually(
        [&] { return readFile(folder / "server.out").find("delivery stream: stop_radio") != std::string::npos; }, 20))
        << readFile(folder / "server.out");

    // A podcast: its player page and its episode list.
    ASSERT_EQ(app.ask(R"(post setPodcast {"podcastId":200})"), std::optional<std::string>("ok"));
    EXPECT_TRUE(eventually([&] { return showsAll({"Hører nå", "Episoder"}); }, 20))
        << "shown: " << platform::Json(texts).dump();
    EXPECT_FALSE(std::find(texts.begin(), texts.end(), "Nyheter kl. 14") != texts.end());

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    server->terminate();
    EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
}
