#pragma once
// A fixture for the cloud record across starts of the app: a cloud stand-in that can be stopped and started again
// (keeping what it held, or afresh), starts, quits and kills of the app with the user defaults as the disk holds
// them, the usage records delivered, and the favourites grid read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FirebaseManagerTesting.h"
#include "composition/AppServices.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/FavoritesDataSource.h"
#include "feeds/Podcast.h"
#include "platform/cloud/DeliveryStreamRecorder.h"
#include "platform/foundation/JSON.h"
#include "podcasts/PodcastManager.h"
#include "support/LoopbackServer.h"
#include "support/TestServices.h"
#include "support/standins/DeliveryStreamStandIn.h"
#include "telemetry/UsageLog.h"

namespace firebase_testing {

using namespace vemora;
using platform::Json;

// Channel 4 is the main channel (already a favourite); the record starts with channels 4 and 5, no podcast and
// the default positions. The cloud stand-in here can be stopped and started again, keeping its listeners and
// records, or afresh.
class CloudRestartTest : public FirebaseTest {
protected:
    void SetUp() override {
        FirebaseTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(firebase_testing::sendUsageRecords(sim, folder.path(), feedHost, deliveryStream, 4));

        startCloud();
        configure(cloudOptions);
        bool done = false;
        platform::CloudApp::defaultApp()->auth()->signInAnonymously([&](auto user, auto) {
            done = true;
            if (user) uid = user->uid;
        });
        ASSERT_TRUE(sim.waitUntil([&] { return done; }));
        ASSERT_FALSE(uid.empty());
        cloud->setValue("/users/" + uid, Json{{"instanceIdToken", ""},
                                              {"channels", "4,5"},
                                              {"podcasts", ""},
                                              {"audiences", ""},
                                              {"podcastStoppedAt", {{"0", 0}}}});
        platform::UserDefaults::standard().set("mainChannelFavoriteIsSet", platform::Value(true));
    }

    void TearDown() override {
        ChannelManager::shared().setChannels({});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{}, nullptr);
        sim.drain();
        testing_support::freshUsageLog(UsageLog::make());
        FirebaseTest::TearDown();
    }

    // The cloud, with what it kept. It comes back on another port, so that nothing a closed client still had
    // on its way can reach it; the next start is told where it is. On `port`: back where the running app
    // looks for it.
    void startCloud(int port = 0) {
        cloud.emplace(port, folder / "cloud.json");
        ASSERT_EQ(cloud->stateFileError(), "");
        cloudOptions = cloud->options(folder.path());
    }

    // A start of the app: fresh cloud clients, store and record face; the user defaults as the disk holds them.
    void start() {
        configure(cloudOptions);
        FavoriteManager::install(std::make_shared<FavoriteManager>(AppServices::favoritesRecordWriter()));
        FirebaseManager::install(std::make_shared<FirebaseManager>());
        platform::UserDefaults::setStandardFileForTesting(defaultsFile);
        ChannelManager::shared().setChannels(
            {channel(4, "Vemora"), channel(2, "Vemora Pop"), channel(5, "Vemora Nyheter"), channel(12, "Vemora Jazz")});
        PodcastManager::shared().storeLoadedPodcasts(std::vector<Podcast>{podcast(30, "Podden")}, nullptr);
        sim.drain();
        FirebaseManager::shared().setup();
    }

    // The cloud started afresh, as after a loss of everything it held: it knows no listener and holds no record.
    // On `port`: where the running app looks for it; else on another port, which the next start is told.
    void startCloudAfresh(int port = 0) {
        cloud.reset();
        std::filesystem::remove(folder / "cloud.json");
        ASSERT_NO_FATAL_FAILURE(startCloud(port));
    }

    // Moves time on a second at a time, running the queues, until `done` holds or `seconds` have passed.
    bool advanceUntil(const std::function<bool()>& done, int seconds = 120) {
        for (int second = 0; second < seconds; ++second) {
            if (sim.waitUntil(done, 0.2)) return true;
            sim.advance(1);
        }
        return sim.waitUntil(done, 1.0);
    }

    // The app ends: its cloud clients close, and what they had not sent is gone.
    void quit() { configure(cloudOptions); }

    // The app ends without a word: the next start finds only what was on the disk at this moment.
    void kill() {
        const auto copy = folder / ("defaults-after-kill-" + std::to_string(++kills) + ".json");
        std::filesystem::copy_file(defaultsFile, copy);
        defaultsFile = copy;
        quit();
    }

    std::string path(const std::string& child) const { return "/users/" + uid + "/" + child; }

    // The names the favourites grid shows in a section, in order.
    static std::vector<std::string> grid(FavoriteGroup group) {
        const FavoritesDataSource source([] { return FavoriteManager::shared().favorites(); });
        std::vector<std::string> names;
        for (const auto& favorite : source.favorites(group)) names.push_back(favorite.name);
        return names;
    }

    // A start while nothing listens where the cloud was: its sign-in has failed once the call returns.
    void startWithTheCloudOutOfReach() {
        cloudPort = cloud->port();
        cloud.reset();
        log.clear();
        start();
        ASSERT_TRUE(sim.waitUntil([&] { return log.text().find("Token refresh failed") != std::string::npos; }));
        sim.drain();
    }

    // The cloud answers again where the running app looks for it, which tries its sign-in again 5 s after the
    // failed one.
    void bringTheCloudBack() {
        ASSERT_NO_FATAL_FAILURE(startCloud(cloudPort));
        sim.advance(5);
    }

    // The app's writes of a favourites list so far.
    std::size_t listWrites() const {
        const auto all = cloud->requests();
        return std::count_if(all.begin(), all.end(), [](const auto& request) {
            return request.method == "PATCH" && (request.body.find("\"channels\"") != std::string::npos ||
                                                 request.body.find("\"podcasts\"") != std::string::npos);
        });
    }

    // True once the record holds these lists and the app has had them back.
    bool recordSettledAt(const std::vector<std::string>& channels, const std::vector<std::string>& podcasts) const {
        return sortedIds(cloud->value(path("channels"))) == channels &&
               sortedIds(cloud->value(path("podcasts"))) == podcasts &&
               FirebaseManager::shared().getText(FIRDataKey::channels) == cloud->value(path("channels")) &&
               FirebaseManager::shared().getText(FIRDataKey::podcasts) == cloud->value(path("podcasts"));
    }

    // The favourite actions of the usage records handed to delivery so far: "favorited 5 true" (the action, the
    // id and whether the record shows it as a favourite).
    std::vector<std::string> favouriteRecords() const {
        std::vector<std::string> actions;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            const auto record = platform::parseJson(lines[i + 1]);
            if (!record) continue;
            const std::string action = record->value("action", "");
            if (action == "favorited" || action == "unfavorited") {
                const auto& entry = (*record)["channels"][0];
                actions.push_back(action + " " + entry["id"].dump() + " " + entry["favorited"].dump());
            } else if (action == "subscribed" || action == "unsubscribed") {
                const auto& entry = (*record)["podcast"];
                actions.push_back(action + " " + entry["id"].dump() + " " + entry["subscribed"].dump());
            }
        }
        return actions;
    }

    testing_support::LoopbackServer feedHost;
    testing_support::DeliveryStreamStandIn deliveryStream;
    std::optional<testing_support::CloudStandIn> cloud;
    platform::CloudOptions cloudOptions;
    std::string uid;
    std::filesystem::path defaultsFile = folder / "defaults.json";
    int kills = 0;
    int cloudPort = 0;
};

}  // namespace firebase_testing
