// The push hand-over and the one app per user, as a listener meets them: `vemora --push FILE.json` hands a
// payload to the running app, which takes it through its application delegate; with no app running it says so
// and fails; a second start asks the running app to show its window and stops.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

class PushHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"config", "data", "cache", "home", "run"}) {
            std::filesystem::create_directories(folder / name);
            std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        }
        // Only the settings feed: once it is stored, the app registers for push messages.
        const platform::Json settings = {
            {"feedUrls", {{"radioChannels", feeds.url("/channels.json")}, {"podcasts", feeds.url("/podcasts.json")}}},
            {"enableAwsKinesis", false},
            {"enableGoogleAnalytics", false},
        };
        feeds.serve("/services/appmetacontent.ashx", 200, settings.dump());
        // Every other service of the deployment is left out.
        const platform::Json deployment = {
            {"FeedHost", feeds.url("")},      {"CloudIdentityEndpoint", nullptr}, {"CloudTokenEndpoint", nullptr},
            {"CloudDatabaseURL", nullptr},    {"DeliveryStreamEndpoint", nullptr}, {"AnalyticsEndpoint", nullptr},
        };
        config = folder.write("deployment.json", deployment.dump());
    }

    // The user's folders of this test, the runtime folder among them, over the inherited ones.
    std::vector<std::string> environment() const {
        return {"HOME=" + (folder / "home").string(),        "XDG_CONFIG_HOME=" + (folder / "config").string(),
                "XDG_DATA_HOME=" + (folder / "data").string(), "XDG_CACHE_HOME=" + (folder / "cache").string(),
                "XDG_RUNTIME_DIR=" + (folder / "run").string(), "VEMORA_AUDIO_SINK=fakesink"};
    }

    struct Finished {
        std::optional<int> status;
        std::string output;
        std::string errors;
    };

    // Runs the program with `arguments` to its end (at most 20 s).
    Finished run(const std::vector<std::string>& arguments) {
        const auto number = std::to_string(++runs_);
        std::vector<std::string> argv{VEMORA_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Child child(argv, environment(), folder / ("run-" + number + ".out"), folder / ("run-" + number + ".err"));
        Finished finished;
        finished.status = child.waitForExit(20);
        finished.output = readFile(folder / ("run-" + number + ".out"));
        finished.errors = readFile(folder / ("run-" + number + ".err"));
        return finished;
    }

    testing_support::TempFolder folder;
    testing_support::LoopbackServer feeds;
    std::filesystem::path config;

private:
    int runs_ = 0;
};

}  // namespace

TEST_F(PushHandOver, APayloadReachesTheRunningAppAndASecondStartShowsIt) {
    const auto payload = folder.write(
        "message.json", R"({"px-type":"channel","px-id":"3","px-notification":"n-17","aps":{"alert":{"title":"Nå","body":"Direkte"}}})");

    // No app runs yet.
    const auto early = run({"--push", payload.string()});
    EXPECT_EQ(early.status, std::optional<int>(1));
    EXPECT_NE(early.errors.find("--push: no app runs for this user"), std::string::npos) << early.errors;

    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "60"},
              environment(), std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    const auto appLog = [&] { return readFile(folder / "app.err"); };

    // Once the settings are stored the app registers: messaging connects on the local hand-over and subscribes
    // the fixed topics, which the messaging state keeps with the installation's token.
    const auto messagingState = folder / "data" / "vemora" / "Messaging.json";
    ASSERT_TRUE(eventually(
        [&] {
            const auto state = platform::parseJson(readFile(messagingState));
            if (!state || !state->contains("token") || !state->contains("topics")) return false;
            const auto& topics = (*state)["topics"];
            return std::find(topics.begin(), topics.end(), "app_ios") != topics.end();
        },
        20))
        << readFile(messagingState) << "\n" << appLog();
    EXPECT_EQ(appLog().find("Messaging: not connected"), std::string::npos) << appLog();

    // The payload takes the application delegate's path: stored in the app state, which prints it.
    const auto pushed = run({"--push", payload.string()});
    EXPECT_EQ(pushed.status, std::optional<int>(0)) << pushed.errors;
    EXPECT_NE(pushed.output.find("The running app took the payload"), std::string::npos) << pushed.output;
    EXPECT_TRUE(eventually([&] { return appLog().find("notificationData: [") != std::string::npos; }, 10)) << appLog();
    const auto log = appLog();
    const auto stored = log.find("notificationData: [");
    ASSERT_NE(stored, std::string::npos);
    const auto line = log.substr(stored, log.find('\n', stored) - stored);
    for (const char* part : {"\"px-id\": \"3\"", "\"px-type\": \"channel\"", "\"title\": \"Nå\""}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    EXPECT_EQ(log.find("Message received:"), std::string::npos) << "not through the messaging client's channel";

    // Payloads the sender refuses: no JSON object, too large; the app takes neither.
    const struct {
        const char* name;
        std::string contents;
        const char* reason;
    } refused[] = {
        {"list.json", "[1, 2]", "the payload is no JSON object"},
        {"large.json", R"({"a":")" + std::string(70000, 'x') + R"("})", "is larger than 65536 bytes"},
    };
    for (const auto& c : refused) {
        const auto result = run({"--push", folder.write(c.name, c.contents).string()});
        EXPECT_EQ(result.status, std::optional<int>(1)) << c.name;
        EXPECT_NE(result.errors.find(c.reason), std::string::npos) << c.name << ": " << result.errors;
    }
    const auto missing = run({"--push", (folder / "absent.json").string()});
    EXPECT_EQ(missing.status, std::optional<int>(1));
    EXPECT_NE(missing.errors.find("cannot read"), std::string::npos) << missing.errors;

    // A second start for the same user asks the running app to show its window and stops at once; the first
    // keeps running and answers.
    const auto second = run({"--headless", "--config", config.string()});
    EXPECT_EQ(second.status, std::optional<int>(0)) << second.errors;
    EXPECT_NE(second.output.find("The app already runs for this user: it was asked to show its window"),
              std::string::npos)
        << second.output;
    EXPECT_TRUE(eventually([&] { return appLog().find("Another start of the app asked to show the window") !=
                                        std::string::npos; },
                           10))
        << appLog();
    EXPECT_EQ(app.ask("wait 0"), std::optional<std::string>("ok"));

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(folder / "run" / "vemora" / "push.socket"));
    const auto late = run({"--push", payload.string()});
    EXPECT_EQ(late.status, std::optional<int>(1));
    EXPECT_NE(late.errors.find("no app runs for this user"), std::string::npos) << late.errors;
}

TEST_F(PushHandOver, TheCommandLineNamesWhatIsWrongBeforeAnythingStarts) {
    const auto bad = folder.write("bad.json", "{\n  \"FeedHost\": \"http://127.0.0.1:9\",\n}\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {{"--bogus"}, 2, "--bogus is no option of this program"},
        {{"--quit-after", "soon"}, 2, "soon is no number of seconds for --quit-after"},
        {{"--screenshot"}, 2, "--screenshot needs a FILE.png"},
        {{"--config", (folder / "absent.json").string()}, 1, "--config: cannot read"},
        {{"--config", bad.string()}, 1, ":3:1: no JSON: "},
        {{"--config", folder.write("list.json", "[]").string()}, 1, "is no JSON object"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, std::optional<int>(c.status)) << c.arguments[0];
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << c.arguments[0] << ": " << result.errors;
        // Nothing of the app ran: it did not even print its version line.
        EXPECT_EQ(result.output, "") << c.arguments[0];
    }
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, std::optional<int>(0));
    EXPECT_TRUE(help.output.starts_with("usage: ")) << help.output;
    EXPECT_NE(help.output.find("--push FILE.json"), std::string::npos) << help.output;
}
