// The analytics as the program launches them: the application delegate's launch step takes the tracker, so
// what the screens report through their services reaches the collector from the first screen on, and the launch
// events go out once the start has read its channels, whichever comes first.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Bundle.h"
#include "support/LoopbackServer.h"
#include "support/ProcessAnalytics.h"
#include "support/ProgramLaunch.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/ScreenServices.h"

// The default tracker the launch takes: installed before the first test.
[[maybe_unused]] static auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

vemora::Channel channel(std::int64_t id, std::string name) {
    vemora::Channel made;
    made.id = id;
    made.name = std::move(name);
    return made;
}

class AnalyticsLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // Channel 1 is the main channel; the settings feed turns analytics on.
        vemora::Configuration::setInfoDictionaryForTesting(
            platform::Dictionary{{"ChannelId", 1}, {"FeedHost", feedHost.url("")}});
        feedHost.serve("/services/appmetacontent.ashx", 200,
                       R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},
                           "enableGoogleAnalytics": true})");
        firstHit_ = testing_support::ProcessAnalytics::shared().deliver(sim);
    }

    void TearDown() override {
        (void)events();
        testing_support::restoreBundleInformation();
    }

    void storeSettings() {
        vemora::SettingsManager::shared().fetchSettings();
        ASSERT_TRUE(sim.waitUntil([] { return vemora::SettingsManager::shared().appSettings() != nullptr; }));
        sim.drain();
    }

    // The channels feed read, as the start stores it: every store announces the catalogue.
    void storeChannels() {
        vemora::ChannelManager::shared().setChannels({channel(1, "Vemora"), channel(5, "Vemora Pop")});
        sim.drain();
    }

    // The events that reached the collector since the test began, "category/action".
    std::vector<std::string> events() {
        return testing_support::ProcessAnalytics::shared().eventsFrom(firstHit_, sim);
    }

    testing_support::Simulation sim;
    testing_support::LoopbackServer feedHost;

private:
    std::size_t firstHit_ = 0;
};

}  // namespace

TEST_F(AnalyticsLaunch, TheScreensEventsReachTheTrackerFromTheLaunchAndTheLaunchEventsFollowTheChannels) {
    struct Case {
        const char* name;
        bool channelsBeforeLaunch;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // A start: the launch comes before the feeds, a screen may report before the channels are read.
        {"channels read after the launch", false, {"sidebar/settings-open", "app/launched"}},
        {"channels read before the launch", true, {"app/launched", "sidebar/settings-open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::freshAppServices();
        storeSettings();
        if (c.channelsBeforeLaunch) storeChannels();
        const auto screens = testing_support::screenServices();
        const auto before = events().size();

        testing_support::launchProgram();
        screens->analytics().sendEvent("sidebar", "settings-open");
        storeChannels();
        storeChannels();  // read again: the launch events went out once

        const auto sent = events();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), c.events);
        const auto timed = vemora::GoogleAnalyticsManager::shared().timedEvents();
        ASSERT_EQ(timed.size(), 1u) << "the session's timing";
        EXPECT_EQ(timed.front().name, "session-time");
        EXPECT_EQ(timed.front().channelId, 1);
    }
}
