#pragma once
// The start-up screens' test bench: a simulated main queue, user defaults in a fresh folder, the bundle
// information pointing the feed host at a loopback server that serves the demo feeds (their addresses moved
// to that server; the demo feeds read straight point at the test program's closed address), the app-state flags
// at their launch values, and a record of every post on the default centre with the thread it was made on. At its
// end the analytics hits a launch and the test made are delivered to the program's collector.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "support/LoopbackServer.h"
#include "support/ProcessAnalytics.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestSettings.h"
#include "support/TestServices.h"

namespace shell_testing {

struct RecordedPost {
    platform::PostedNotification notification;
    // Posted from work of the main queue.
    bool onMainQueue = false;
};

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A demo feed with the demo broadcaster's addresses moved to the test program's closed address, where nothing
// answers (support/TestSettings.h).
std::string readDemoFeed(const std::string& name);

class ShellFixture : public ::testing::Test {
protected:
    static constexpr const char* kSettingsPath = "/services/appmetacontent.ashx";

    void SetUp() override {
        platform::UserDefaults::setStandardFileForTesting(folder / "defaults.json");
        platform::Storyboard::main().removeAll();
        platform::Reachability::setStatusForTesting(platform::NetworkStatus::wifi);
        platform::Application::shared().setApplicationState(platform::Application::State::Active);
        setInfo({});
        testing_support::freshAppState();
        token_ = vemora::addNotificationObserver(std::nullopt, nullptr, nullptr, [this](const auto& posted) {
            std::lock_guard lock(postsMutex_);
            posts_.push_back({posted, platform::DispatchQueue::main().isCurrent()});
        });
    }

    void TearDown() override {
        // What a launch and the test handed the analytics goes out while this test's simulation runs: a batch
        // still on its way would keep the process's tracker waiting for its answer through the tests after this one.
        testing_support::deliverProcessAnalytics(simulation);
        simulation.drain();
        vemora::notificationCenter().removeObserver(*token_);
        platform::Reachability::setStatusForTesting(std::nullopt);
        platform::Storyboard::main().removeAll();
        testing_support::freshAppState();
        testing_support::restoreBundleInformation();
    }

    // The bundle information: the loopback feed host and channel 1, with `extra` on top.
    void setInfo(const platform::Dictionary& extra) {
        platform::Dictionary info{{"FeedHost", server.url("")}, {"ChannelId", 1}};
        for (const auto& [key, value] : extra) info[key] = value;
        vemora::Configuration::setInfoDictionaryForTesting(info);
    }

    // A demo feed with its addresses on the loopback server.
    std::string demoFeed(const std::string& name) const {
        return replaceAll(readDemoFeed(name), testing_support::TestSettings::closedAddress(), server.url(""));
    }

    // The settings, channels and podcasts feeds of the demo.
    void serveDemoFeeds() {
        server.serve(kSettingsPath, 200, demoFeed("settings.json"));
        server.serve("/feeds/channels.json", 200, demoFeed("channels.json"));
        server.serve("/feeds/podcasts.json", 200, demoFeed("podcasts.json"));
    }

    // Fetches the served settings and waits until they are stored.
    void storeSettings() {
        const auto before = postCount("LoadContentNotification");
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(simulation.waitUntil([&] { return postCount("LoadContentNotification") > before; }));
    }

    // The demo channels, stored straight into the catalogue (main and current channel 1).
    void storeDemoChannels();

    std::vector<RecordedPost> posts() const {
        std::lock_guard lock(postsMutex_);
        return posts_;
    }
    std::vector<std::string> postedNames() const {
        std::vector<std::string> names;
        for (const auto& post : posts()) names.push_back(post.notification.name);
        return names;
    }
    // The names among `interesting`, in the order they were posted.
    std::vector<std::string> postedNames(const std::vector<std::string>& interesting) const {
        std::vector<std::string> names;
        for (const auto& post : posts()) {
            for (const auto& name : interesting) {
                if (post.notification.name == name) names.push_back(name);
            }
        }
        return names;
    }
    std::size_t postCount(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& post : posts()) count += post.notification.name == name ? 1 : 0;
        return count;
    }
    std::optional<RecordedPost> lastPost(const std::string& name) const {
        std::optional<RecordedPost> found;
        for (const auto& post : posts()) {
            if (post.notification.name == name) found = post;
        }
        return found;
    }
    void clearPosts() {
        std::lock_guard lock(postsMutex_);
        posts_.clear();
    }

    // Waits for real I/O while time moves on, so that presentations, dismissals and short delays complete.
    bool settle(const std::function<bool()>& done, double realSeconds = 10.0) {
        const int rounds = static_cast<int>(realSeconds / 0.025);
        for (int i = 0; i < rounds; ++i) {
            if (simulation.waitUntil(done, 0.025)) return true;
            simulation.advance(0.1);
        }
        return done();
    }

    testing_support::Simulation simulation;
    testing_support::TempFolder folder;
    testing_support::LoopbackServer server;

private:
    mutable std::mutex postsMutex_;
    std::vector<RecordedPost> posts_;
    std::optional<platform::ObserverToken> token_;
};

}  // namespace shell_testing
