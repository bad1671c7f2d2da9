// New installations of listeners who had favourites with the earlier back end, against the demo broadcaster
// playing that back end (--earlier-favourites): each app, started in folders of its own, ends with the main
// channel and the carried-over channels and podcasts in its cloud record, and sends no "unfavorited" or
// "unsubscribed" record on the way. The number of installations is VEMORA_E2E_FRESH_INSTALLS (a few by default,
// to keep the suite quick; 20 or more to look for an order that loses one).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSON.h"
#include "support/TempFolder.h"
#include "SourcePaths.h"

namespace {

using e2e::Child;
using e2e::eventually;
using e2e::readFile;

int installCount() {
    const char* text = std::getenv("VEMORA_E2E_FRESH_INSTALLS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 4;
}

std::vector<std::string> sortedIds(const platform::Json& list) {
    std::vector<std::string> ids;
    if (!list.is_string()) return ids;
    const std::string text = list.get<std::string>();
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        if (end > start) ids.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The uid the app printed once signed in; empty before.
std::string signedInUid(const std::filesystem::path& errorFile) {
    const std::string text = readFile(errorFile);
    const std::string mark = "Firebase uid: ";
    const auto at = text.find(mark);
    if (at == std::string::npos) return {};
    const auto end = text.find('\n', at);
    if (end == std::string::npos) return {};
    return text.substr(at + mark.size(), end - at - mark.size());
}

TEST(DemoEarlierFavouritesTest, FreshInstallsEndWithTheMainChannelAndTheCarriedOverFavourites) {
    testing_support::TempFolder folder;
    if (!e2e::copyDemoFeedsWithUsageLog(folder / "feeds")) FAIL() << "the demo feeds cannot be read";
    auto broadcaster = e2e::startBroadcaster(folder.path(), folder / "feeds", folder / "app-settings.json",
                                             {{"DeliveryStreamAccessKeyId", "AKIAVEMORAENDTOEND01"},
                                              {"DeliveryStreamSecretAccessKey", "vemoraEndToEndSecretKeyForTheStandIn0001"}},
                                             {"--earlier-favourites"});
    ASSERT_TRUE(broadcaster.server) << readFile(folder / "server.err");
    // The broadcaster keeps its listeners' records where the test's data folder is (it runs in the test's folders).
    const auto keptRecords = platform::Files::userDataFolder().parent_path() / "vemora-demo" / "cloud.json";
    const auto record = [&](const std::string& uid) {
        auto node = platform::parseJson(readFile(keptRecords)).value_or(platform::Json());
        for (const std::string name : {"data", "users", uid.c_str()}) {
            if (!node.is_object() || !node.contains(name)) return platform::Json();
            node = platform::Json(node.at(name));
        }
        return node;
    };

    const int installs = installCount();
    int ended = 0;
    for (int run = 1; run <= installs; ++run) {
        SCOPED_TRACE("installation " + std::to_string(run));
        const auto root = folder / ("install-" + std::to_string(run));
        const auto errorFile = root / "app.err";
        auto environment = e2e::privateAppEnvironment(root);
        e2e::makePrivateUserFolders(root);
        Child app({VEMORA_PROGRAM, "--headless", "--automation", "--config", (folder / "app-settings.json").string(),
                   "--quit-after", "120"},
                  environment, std::nullopt, errorFile);
        ASSERT_TRUE(app.started());
        std::string uid;
        ASSERT_TRUE(eventually([&] { return !(uid = signedInUid(errorFile)).empty(); }, 30)) << readFile(errorFile);
        const auto settled = [&] {
            const auto user = record(uid);
            return user.is_object() && user.contains("channels") && user.contains("podcasts") &&
                   sortedIds(user.at("channels")) == std::vector<std::string>{"1", "2", "5"} &&
                   sortedIds(user.at("podcasts")) == std::vector<std::string>{"101", "200"};
        };
        const bool carriedOver = eventually(settled, 30);
        EXPECT_TRUE(carriedOver) << record(uid).dump() << "\n" << readFile(errorFile);
        EXPECT_EQ(app.ask("quit"), std::optional<std::string>("ok"));
        EXPECT_EQ(app.waitForExit(15), std::optional<int>(0)) << e2e::crashReports(root);
        const bool kept = settled();
        EXPECT_TRUE(kept) << "changed before the quit: " << record(uid).dump();
        const std::string printed = readFile(errorFile);
        bool dropped = false;
        for (const char* sign : {"\"action\":\"unfavorited\"", "\"action\":\"unsubscribed\"", "unsubscribe(fromTopic:)"}) {
            const bool found = printed.find(sign) != std::string::npos;
            EXPECT_FALSE(found) << sign << " in\n" << printed;
            dropped = dropped || found;
        }
        if (carriedOver && kept && !dropped) ++ended;
    }
    std::cout << ended << " of " << installs << " fresh installations ended with 1,2,5 and 101,200\n";
    broadcaster.server->terminate();
    EXPECT_EQ(broadcaster.server->waitForExit(10), std::optional<int>(0));
}

}  // namespace
