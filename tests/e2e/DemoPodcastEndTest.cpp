// A demo podcast episode played to its end in the program, driven through the automation: chosen in the podcast's
// episode list, it plays from the demo broadcaster's clip host with the player page on screen, and at its end the
// page records "podcast_listened" with how far the listener got, which reaches the delivery stream's stand-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/FileOpenWatch.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

namespace {

// Starts the program on the settings of `config`, approves the terms, opens the demo podcast's pages and taps the
// first row of its episode list.
testing::AssertionResult chooseFirstEpisode(Child& app, const std::filesystem::path& folder,
                                            std::vector<std::string>& texts) {
    if (!app.started()) return testing::AssertionFailure() << "the program did not start";
    if (auto approved = e2e::approveTerms(app, folder / "app.err"); !approved) return approved;
    if (app.ask(R"(post setPodcast {"podcastId":101})") != std::optional<std::string>("ok")) {
        return testing::AssertionFailure() << "post setPodcast refused";
    }
    if (!eventually([&] { return e2e::showsAll(app, {"Hører nå", "Episoder", "Fyrvokteren på Lista"}, texts); }, 20)) {
        return testing::AssertionFailure() << "shown: " << platform::Json(texts).dump();
    }
    if (app.ask("tap titleLabel") != std::optional<std::string>("ok")) {
        return testing::AssertionFailure() << "tap titleLabel refused";
    }
    return testing::AssertionSuccess();
}

}  // namespace

TEST(DemoPodcastEnd, AnEpisodePlayedToItsEndIsRecordedWithItsElapsedTime) {
    testing_support::TempFolder folder;
    auto broadcaster = e2e::startUsageLoggingBroadcaster(folder.path());
    const auto config = folder / "app-settings.json";
    auto& server = broadcaster.server;
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    // An unsynchronised sink: the episode's audio (15 to 45 s of it) plays through as fast as it decodes.
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "90"},
              e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");

    // The podcast's pages: a tap on a row of its episode list plays that episode and shows the player page
    // with its controls.
    std::vector<std::string> texts;
    ASSERT_TRUE(chooseFirstEpisode(app, folder.path(), texts));
    EXPECT_TRUE(eventually([&] { return e2e::showsAll(app, {"1x", "Sovetimer"}, texts); }, 20))
        << "shown: " << platform::Json(texts).dump();

    const std::regex listened(R"(delivery stream: podcast_listened [^\n]*\(101\), episode [^\n]*\(101\d{3}\), elapsed (\d+) ms)");
    std::smatch found;
    std::string report;
    EXPECT_TRUE(eventually(
        [&] {
            report = readFile(folder / "server.out");
            return std::regex_search(report, found, listened);
        },
        60))
        << report << readFile(folder / "app.err");
    if (!found.empty()) {
        const long elapsed = std::stol(found[1].str());
        EXPECT_GE(elapsed, 15'000) << "the episode's whole audio, not 0";
        EXPECT_LE(elapsed, 45'000);
        EXPECT_EQ(elapsed % 1000, 0) << "whole seconds";
    }
    EXPECT_NE(readFile(folder / "app.err").find("playerDidFinishPlaying"), std::string::npos);

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    server->terminate();
    EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
}

// A feed episode whose address is a local file: choosing it plays nothing, the file is never opened, and the
// refusal is printed. The feed is a stand-in (the demo's own episodes are all on the web).
TEST(DemoPodcastEnd, AFeedEpisodeWithALocalFileAddressDoesNotPlay) {
    testing_support::TempFolder folder;
    const auto local = folder.write("local-episode.mp3", std::string(4096, 'x'));
    testing_support::FileOpenWatch watch(local.string());
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(e2e::copyDemoFeedsWithUsageLog(folder / "feeds"));
    auto episodes = platform::parseJson(readFile(folder / "feeds" / "episodes-101.json"));
    ASSERT_TRUE(episodes);
    (*episodes)["items"][0]["url"] = "file://" + local.string();
    std::ofstream(folder / "feeds" / "episodes-101.json") << episodes->dump(2);
    const auto config = folder / "app-settings.json";
    auto broadcaster = e2e::startBroadcaster(folder.path(), folder / "feeds", config, platform::Json::object());
    auto& server = broadcaster.server;
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "90"},
              e2e::privateAppEnvironment(folder.path()), std::nullopt, folder / "app.err");
    std::vector<std::string> texts;
    ASSERT_TRUE(chooseFirstEpisode(app, folder.path(), texts));
    EXPECT_TRUE(eventually(
        [&] { return readFile(folder / "app.err").find("refused the episode address") != std::string::npos; }, 20))
        << readFile(folder / "app.err");
    ASSERT_EQ(app.ask("wait 3"), std::optional<std::string>("ok"));
    EXPECT_EQ(readFile(folder / "app.err").find("podcastPlaybackStarted: true"), std::string::npos)
        << "nothing started playing";
    EXPECT_FALSE(watch.opened());

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0)) << e2e::crashReports(folder.path());
    server->terminate();
    EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
}
