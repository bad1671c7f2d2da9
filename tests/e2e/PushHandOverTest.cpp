// The push hand-over and the one app per user, as a listener meets them: `vemora --push FILE.json` hands a
// payload to the running app, which takes it through its application delegate at once while its window is
// active, else through a desktop notification the listener opens; with no app running the app starts with the
// message; a second start asks the running app to show its window and stops.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/LoopbackServer.h"
#include "support/NotificationServer.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

class PushHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::makePrivateUserFolders(folder.path());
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
        return e2e::privateAppEnvironment(folder.path());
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
}

namespace {

// How often the app's log says `text`.
std::size_t occurrences(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace

TEST_F(PushHandOver, TheActiveWindowTakesAMessageAtOnceAnInactiveOneThroughADesktopNotification) {
    testing_support::SessionBus bus;
    if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus for desktop notifications";
    ASSERT_FALSE(bus.address().empty());
    testing_support::NotificationServer server(bus.address(), {"actions", "body", "body-markup"});
    ASSERT_TRUE(server.ready());

    auto env = environment();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "60"}, env,
              std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    ASSERT_EQ(app.ask("wait 0"), std::optional<std::string>("ok"));
    const auto appLog = [&] { return readFile(folder / "app.err"); };
    const auto push = [&](const char* name, const std::string& contents, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--push", folder.write(name, contents).string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = run(arguments);
        EXPECT_EQ(result.status, std::optional<int>(0)) << name << ": " << result.errors;
    };
    const std::string active = "Push: a message goes to the app, the application active";
    const std::string inactive = "Push: a message goes to the app, the application inactive";

    // The window active: at once, no notification.
    push("active.json", R"({"px-type":"channel","px-id":"3","aps":{"alert":{"title":"Nå","body":"Direkte"}}})");
    EXPECT_TRUE(eventually([&] { return appLog().find("\"px-id\": \"3\"") != std::string::npos; }, 10)) << appLog();
    EXPECT_EQ(occurrences(appLog(), active), 1u) << appLog();

    // The window loses the focus: a desktop notification, and nothing for the app until it is opened.
    ASSERT_EQ(app.ask("window blur"), std::optional<std::string>("ok"));
    push("inactive.json",
         R"({"px-type":"channel","px-id":"12","aps":{"alert":{"title":"Sport","body":"Kampen <b>er</b> i gang & mer"}}})");
    ASSERT_TRUE(server.waitForNotifications(1)) << appLog();
    const auto shown = server.notifications()[0];
    EXPECT_EQ(shown.summary, "Sport");
    EXPECT_EQ(shown.body, "Kampen &lt;b&gt;er&lt;/b&gt; i gang &amp; mer");
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "Åpne"}));
    EXPECT_EQ(app.ask("wait 0.2"), std::optional<std::string>("ok"));
    EXPECT_EQ(appLog().find("\"px-id\": \"12\""), std::string::npos) << appLog();

    // Opened: handed over with the application inactive, as from a phone's message.
    server.invokeAction(shown.id);
    EXPECT_TRUE(eventually([&] { return appLog().find("\"px-id\": \"12\"") != std::string::npos; }, 10)) << appLog();
    EXPECT_EQ(occurrences(appLog(), inactive), 1u) << appLog();

    // Closed unopened: nothing reaches the app.
    push("closed.json", R"({"px-type":"channel","px-id":"21","aps":{"alert":{"title":"P5","body":"Hits"}}})");
    ASSERT_TRUE(server.waitForNotifications(2)) << appLog();
    server.close(server.notifications()[1].id, 2);
    EXPECT_TRUE(eventually([&] { return appLog().find("closed unopened") != std::string::npos; }, 10)) << appLog();
    EXPECT_EQ(appLog().find("\"px-id\": \"21\""), std::string::npos) << appLog();

    // A message the user already opened: no notification, handed over inactive.
    push("opened.json", R"({"px-type":"channel","px-id":"22","aps":{"alert":{"title":"P6","body":"Rock"}}})",
         {"--opened"});
    EXPECT_TRUE(eventually([&] { return appLog().find("\"px-id\": \"22\"") != std::string::npos; }, 10)) << appLog();
    EXPECT_EQ(occurrences(appLog(), inactive), 2u) << appLog();
    EXPECT_EQ(server.notifications().size(), 2u);

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(10), std::optional<int>(0));
}

TEST_F(PushHandOver, WithNoAppRunningTheMessageStartsItAndArrivesBeforeTheRootScreen) {
    const struct {
        const char* what;
        std::vector<std::string> extra;
        const char* line;
    } cases[] = {
        {"arrived", {}, "Push: a message goes to the app, the application active"},
        {"opened", {"--opened"}, "Push: a message goes to the app, the application inactive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto payload = folder.write("launch.json", R"({"px-type":"channel","px-id":"5","title":"Velkommen"})");
        std::vector<std::string> arguments{VEMORA_PROGRAM, "--push", payload.string(), "--headless", "--automation",
                                           "--config", config.string(), "--quit-after", "60"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        Child app(arguments, environment(), std::nullopt, folder / "launched.err");
        ASSERT_TRUE(app.started());
        ASSERT_EQ(app.ask("wait 0"), std::optional<std::string>("ok"));
        const auto log = readFile(folder / "launched.err");
        const auto delivered = log.find(c.line);
        EXPECT_NE(delivered, std::string::npos) << log;
        EXPECT_NE(log.find("\"px-id\": \"5\""), std::string::npos) << log;
        // Handed over once.
        EXPECT_EQ(occurrences(log, "Push: a message goes to the app"), 1u) << log;
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(10), std::optional<int>(0));
    }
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
