// Push messages handed to the running demo app, as a listener meets them: while the window is active the
// message shows as the app's banner; while it is not, a desktop notification comes, and opening it opens the
// channel the message names two seconds later. A live-broadcast message plays the broadcast, never a browser.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/JSON.h"
#include "support/NotificationServer.h"
#include "support/SessionBus.h"
#include "support/TempFolder.h"

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

// Desktop notifications need a session bus of the test's own; without dbus-daemon the test is
// skipped rather than failed, and the notification server below listens on that bus so the test
// can read and invoke what the app sends.
TEST(DemoPush, AnActiveWindowShowsTheBannerAnOpenedNotificationOpensTheChannel) {
    testing_support::SessionBus bus;
    if (!bus.spawned()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus for desktop notifications";
    ASSERT_FALSE(bus.address().empty());
    testing_support::NotificationServer notifications(bus.address());
    ASSERT_TRUE(notifications.ready());

    testing_support::TempFolder folder;
    ASSERT_TRUE(e2e::copyDemoFeedsWithUsageLog(folder / "feeds"));
    const auto config = folder / "app-settings.json";
    auto broadcaster = e2e::startBroadcaster(folder.path(), folder / "feeds", config, platform::Json::object());
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");

    auto environment = e2e::privateAppEnvironment(folder.path());
    // The app reaches the test's bus through DBUS_SESSION_BUS_ADDRESS; the same environment is
    // handed to every push sender below.
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "90"},
              environment, std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    // Each push writes its message into the folder and runs the program a second time with --push
    // on that file; the sender must exit 0 within 20 s.
    const auto push = [&](const char* name, const std::string& contents) {
        const auto file = folder.write(name, contents);
        Child sender({VEMORA_PROGRAM, "--push", file.string()}, environment, folder / "push.out", folder / "push.err");
        EXPECT_EQ(sender.waitForExit(20), std::optional<int>(0)) << readFile(folder / "push.err");
    };

    std::vector<std::string> texts;
    auto showsAll = [&](const std::vector<std::string>& wanted) { return e2e::showsAll(app, wanted, texts); };
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));
    // The main screen must be up before the first push, so that message meets an active window.
    ASSERT_TRUE(eventually([&] { return showsAll({"Direkte", "Nyheter", "Sist spilt"}); }, 20));

    // The window active: the app's own banner, no desktop notification.
    push("active.json", R"({"px-type":"message","aps":{"alert":{"title":"Hei","body":"Velkommen til Vemora"}}})");
    EXPECT_TRUE(eventually([&] { return showsAll({"Hei", "Velkommen til Vemora"}); }, 10))
        << "shown: " << platform::Json(texts).dump();
    // Checked once the banner shows: while the window is active, no desktop notification may come.
    EXPECT_TRUE(notifications.notifications().empty());

    // The window without focus: a desktop notification; opened, the news channel opens.
    ASSERT_EQ(app.ask("window blur"), std::optional<std::string>("ok"));
    // The message names channel 5, the news channel; with the window blurred, it must come as one
    // desktop notification whose summary is its title.
    push("inactive.json", R"({"px-type":"channel","px-id":"5","aps":{"alert":{"title":"Nyheter","body":"Siste nytt"}}})");
    ASSERT_TRUE(notifications.waitForNotifications(1)) << readFile(folder / "app.err");
    EXPECT_EQ(notifications.notifications()[0].summary, "Nyheter");
    // "Tips oss" is a tab of the news channel, so its absence shows the channel has not opened
    // before the notification is invoked.
    EXPECT_FALSE(showsAll({"Tips oss"}));
    // Invoking the first notification's action stands for the listener opening it; the news
    // channel's tabs then appear within 20 s.
    notifications.invokeAction(notifications.notifications()[0].id);
    EXPECT_TRUE(eventually([&] { return showsAll({"Direkte", "Nyheter", "Video", "Tips oss"}); }, 20))
        << "shown: " << platform::Json(texts).dump();
    EXPECT_NE(readFile(folder / "app.err").find("notification was tapped"), std::string::npos);

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    EXPECT_EQ(app.waitForExit(15), std::optional<int>(0)) << e2e::crashReports(folder.path());
}

// The outlet names of every view in the app's dump now.
static std::vector<std::string> shownOutlets(Child& app) {
    std::vector<std::string> outlets;
    const auto answer = app.ask("dump");
    if (!answer) return outlets;
    const auto tree = platform::parseJson(*answer);
    if (!tree) return outlets;
    // Walks the dump's JSON tree depth first with a stack of pointers into `tree`, which outlives
    // the loop; an app that gives no answer, or gives one that is not JSON, yields an empty list.
    std::vector<const platform::Json*> nodes{&*tree};
    while (!nodes.empty()) {
        const auto* node = nodes.back();
        nodes.pop_back();
        // A node without a string outlet adds nothing, but its children are still walked.
        if (node->contains("outlet") && (*node)["outlet"].is_string()) outlets.push_back((*node)["outlet"]);
        if (node->contains("children")) {
            for (const auto& child : (*node)["children"]) nodes.push_back(&child);
        }
    }
    return outlets;
}

// No session bus is needed here: the message is handed over as already opened, so no desktop
// notification is involved.
TEST(DemoPush, AnOpenedLiveBroadcastMessagePlaysTheBroadcastAndOpensNoBrowser) {
    testing_support::TempFolder folder;
    ASSERT_TRUE(e2e::copyDemoFeedsWithUsageLog(folder / "feeds"));
    const auto config = folder / "app-settings.json";
    auto broadcaster = e2e::startBroadcaster(folder.path(), folder / "feeds", config, platform::Json::object());
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");

    const auto environment = e2e::privateAppEnvironment(folder.path());
    Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", config.string(), "--quit-after", "90"},
              environment, std::nullopt, folder / "app.err");
    ASSERT_TRUE(app.started());
    std::vector<std::string> texts;
    ASSERT_TRUE(e2e::approveTerms(app, folder / "app.err"));
    ASSERT_TRUE(eventually([&] { return e2e::showsAll(app, {"Direkte"}, texts); }, 20));

    // The demo's main channel is live: the message the listener opened plays its broadcast (after the ad).
    const auto file = folder.write(
        "live.json", R"({"px-type":"livevideo","px-id":"1","aps":{"alert":{"title":"Direkte nå","body":"Se"}}})");
    // With --opened, the message from the sender arrives as one the listener has opened, so the
    // app acts on it at once rather than showing it.
    Child sender({VEMORA_PROGRAM, "--push", file.string(), "--opened"}, environment, folder / "push.out",
                 folder / "push.err");
    ASSERT_EQ(sender.waitForExit(20), std::optional<int>(0)) << readFile(folder / "push.err");
    std::vector<std::string> outlets;
    // Looks up the outlets of the latest dump, which each poll below refreshes.
    const auto has = [&](const char* outlet) {
        return std::find(outlets.begin(), outlets.end(), outlet) != outlets.end();
    };
    // Each poll dumps the tree anew; an "addressLabel" in any dump, even before the video shows,
    // fails the test, and the wait ends once "videoView" appears within 30 s.
    EXPECT_TRUE(eventually([&] {
        outlets = shownOutlets(app);
        EXPECT_FALSE(has("addressLabel")) << "the in-app browser opened";
        return has("videoView");
    }, 30)) << readFile(folder / "app.err");
    // The log must show the message was handled as a tap, and must never report a web view as
    // shown.
    EXPECT_NE(readFile(folder / "app.err").find("notification was tapped"), std::string::npos);
    EXPECT_EQ(readFile(folder / "app.err").find("isShowingWebView: true"), std::string::npos);

    EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
    // 15 s for the exit, as in the banner test.
    EXPECT_EQ(app.waitForExit(15), std::optional<int>(0)) << e2e::crashReports(folder.path());
}
