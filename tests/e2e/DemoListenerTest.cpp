// The demo as a new listener meets it: the broadcaster started as often as one likes, the app started again and
// again against it, a listener who comes back the next day, and the broadcaster's report of what the app sends
// while one listens. Both programs run as the user runs them; the app is driven through its automation commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

namespace {

using e2e::Child;
using e2e::Clock;
using e2e::eventually;
using e2e::readFile;

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The demo broadcaster and the app's settings for it, as scripts/run writes them, on four free ports, with
// every folder of both programs inside one temporary folder.
class DemoListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "run");
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 5 && !server; ++attempt) {
            base = 20000 + static_cast<int>(random() % 20000) * 2;
            platform::Json settings = e2e::deploymentOn(base);
            settings.update(platform::Json{
                {"VideoAdServer", "http://127.0.0.1:" + std::to_string(base)},
                {"DeliveryStreamAccessKeyId", "AKIAVEMORADEMO000001"},
                {"DeliveryStreamSecretAccessKey", "vemoraDemoSecretKeyForTheLocalStandIn0001"},
                {"DeliveryStreamUploadInterval", 30},
                {"BackgroundFetchInterval", 30},
                {"AnalyticsTrackingId", "UA-000000-1"},
            });
            std::ofstream(config) << settings.dump(2);
            startServer();
        }
        ASSERT_TRUE(server) << readFile(folder / "server.err");
    }

    void TearDown() override {
        if (!server) return;
        server->terminate();
        EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
    }

    // Starts the broadcaster on `base`; leaves `server` empty when it did not get ready. Its output is kept
    // across starts in `report`.
    void startServer() {
        report += readFile(folder / "server.out");
        auto candidate = std::make_unique<Child>(
            std::vector<std::string>{VEMORA_DEMO_SERVER, "--port-base", std::to_string(base), "--config",
                                     config.string()},
            std::vector<std::string>{"XDG_DATA_HOME=" + (folder / "server-data").string()}, folder / "server.out",
            folder / "server.err");
        const bool ready = eventually(
            [&] {
                return readFile(folder / "server.out").find("Demo broadcaster ready") != std::string::npos ||
                       !candidate->running();
            },
            15);
        if (ready && candidate->running()) server = std::move(candidate);
    }

    void stopServer() {
        server->terminate();
        EXPECT_EQ(server->waitForExit(10), std::optional<int>(0));
        server.reset();
    }

    // Everything the broadcaster wrote, over all its starts.
    std::string lines() { return report + readFile(folder / "server.out"); }

    // The app, headless, with its own folders in `home` and sound going nowhere.
    std::unique_ptr<Child> startApp(const std::string& home) {
        auto environment = e2e::privateAppEnvironment(folder / home);
        // One runtime folder for every start: the one instance it allows is the one quit before.
        for (auto& entry : environment) {
            if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=" + (folder / "run").string();
        }
        auto app = std::make_unique<Child>(
            std::vector<std::string>{VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(),
                                     "--quit-after", "120"},
            environment, std::nullopt, folder / (home + ".err"));
        return app->started() ? std::move(app) : nullptr;
    }

    static bool shows(Child& app, const std::string& text) {
        const auto answer = app.ask("dump");
        return answer && answer->find("\"text\":" + platform::Json(text).dump()) != std::string::npos;
    }

    // Quits the app started as `home`; a quit that does not end with 0 prints the run's crash report and output.
    void quit(Child& app, const std::string& home) {
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        const auto code = app.waitForExit(15);
        EXPECT_EQ(code, std::optional<int>(0)) << e2e::crashReports(folder / home) << readFile(folder / (home + ".err"));
    }

    testing_support::TempFolder folder;
    std::filesystem::path config = folder / "demo-settings.json";
    int base = 0;
    std::unique_ptr<Child> server;
    std::string report;
};

// A listener starts the radio: within a minute the report shows the analytics events and the usage records
// of it, naming the channel. Next day the broadcaster is started again at once on its ports, and the app
// finds the listener as they were: no new sign-up, the main channel still a favourite.
TEST_F(DemoListenerTest, TheReportShowsTheListeningAndAReturningListenerKeepsTheFavourite) {
    const auto keptFile = folder / "server-data" / "vemora-demo" / "cloud.json";
    {
        auto app = startApp("listener");
        ASSERT_TRUE(app);
        ASSERT_TRUE(e2e::approveTerms(*app, folder / "listener.err"));
        ASSERT_EQ(app->ask(R"(post updateAutostartRadioFlag {"autostart":true})"), std::optional<std::string>("ok"));
        ASSERT_EQ(app->ask("post playRadio"), std::optional<std::string>("ok"));
        EXPECT_TRUE(eventually([&] { return lines().find("analytics: event stream/") != std::string::npos; }, 60))
            << lines();
        EXPECT_TRUE(eventually([&] { return lines().find("delivery stream: play_radio Vemora (1)") != std::string::npos; },
                               60))
            << lines();
        EXPECT_TRUE(eventually([&] { return lines().find("cloud: PATCH users/") != std::string::npos; }, 20)) << lines();
        // The main channel becomes a favourite of a new listener whichever the app reads first, the record
        // or the channels feed.
        EXPECT_TRUE(eventually(
            [&] {
                const auto record = platform::parseJson(readFile(keptFile));
                return record && (*record)["users"].size() == 1 &&
                       (*record)["data"]["users"][std::string((*record)["users"][0])]["channels"] == "1";
            },
            20))
            << readFile(keptFile);
        quit(*app, "listener");
    }
    ASSERT_EQ(countOf(lines(), "cloud: sign-up of a new listener"), 1u) << lines();
    const auto kept = platform::parseJson(readFile(keptFile));
    ASSERT_TRUE(kept) << readFile(keptFile);
    ASSERT_EQ((*kept)["users"].size(), 1u);
    const std::string uid = (*kept)["users"][0];
    EXPECT_EQ((*kept)["data"]["users"][uid]["channels"], "1") << kept->dump();

    // Stopped and started again at once, on the same ports.
    stopServer();
    startServer();
    ASSERT_TRUE(server) << readFile(folder / "server.err");

    auto app = startApp("listener");
    ASSERT_TRUE(app);
    ASSERT_TRUE(eventually([&] { return shows(*app, "Se direkte"); }, 20)) << readFile(folder / "listener.err");
    // Long enough for the app to have checked its sign-in and its favourites with the cloud.
    EXPECT_TRUE(eventually([&] { return readFile(folder / "listener.err").find("Firebase uid: " + uid) != std::string::npos; },
                           20))
        << readFile(folder / "listener.err");
    quit(*app, "listener");
    EXPECT_EQ(countOf(lines(), "cloud: sign-up of a new listener"), 1u) << lines();
    EXPECT_EQ(readFile(folder / "listener.err").find("\"action\":\"unfavorited\""), std::string::npos)
        << "the main channel stays a favourite";
    const auto after = platform::parseJson(readFile(keptFile));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["data"]["users"][uid]["channels"], "1") << after->dump();
}

// New listeners one after the other, as many app starts in a row: every one is signed up, none waits on the
// event streams the ones before left open.
TEST_F(DemoListenerTest, TwentyAppStartsAgainstOneBroadcasterSignUpEachTime) {
    for (std::size_t run = 1; run <= 20; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        auto app = startApp("listener-" + std::to_string(run));
        ASSERT_TRUE(app);
        ASSERT_TRUE(eventually([&] { return countOf(lines(), "cloud: sign-up of a new listener") == run; }, 20))
            << lines();
        // Until its streams are open, as a session that goes on would have them.
        EXPECT_TRUE(eventually([&] { return readFile(folder / ("listener-" + std::to_string(run) + ".err"))
                                                .find("Firebase uid: ") != std::string::npos; },
                               20));
        quit(*app, "listener-" + std::to_string(run));
    }
}

}  // namespace
