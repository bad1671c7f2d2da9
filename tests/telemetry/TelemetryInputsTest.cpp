// What the usage log reads of the live player, the podcast catalogue and the location service goes through the
// readers the program installs: without them the events answer as if those services did not exist yet, whatever
// state the services are in; with readers, the readers' answers are what the records carry.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AmazonLogManagerFixture.h"
#include "platform/foundation/JSON.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"
#include "telemetry/TelemetryInputs.h"

using platform::Json;
using vemora::AmazonLogManager;
using vemora::LogMode;
using vemora::TelemetryInputs;

namespace {

class TelemetryInputsTest : public usage_log_testing::UsageLogTest {
protected:
    void TearDown() override {
        TelemetryInputs::install(programs);
        testing_support::freshRadio();
        UsageLogTest::TearDown();
    }

    // The readers the program installed, given back at the end.
    const TelemetryInputs programs = TelemetryInputs::installed();
};

TEST_F(TelemetryInputsTest, EventsReadTheServicesOnlyThroughTheInstalledReaders) {
    // The services themselves are in a state in which every event would send.
    auto player = std::make_shared<testing_support::FakeStreamPlayer>();
    player->moveTo(vemora::StreamPlayerState::playing);
    vemora::AudioService::shared().setPlayerForTesting(player);
    vemora::Podcast shown;
    shown.id = 5;
    shown.title = "Podden";
    vemora::PodcastItem chosen;
    chosen.id = 9;
    chosen.title = "Episode 9";
    vemora::PodcastManager::shared().setCurrentPodcast(shown);
    vemora::PodcastManager::shared().setCurrentPodcastItem(chosen);
    vemora::LocationService::shared().setCurrentLocation(platform::Location{{59.91, 10.75}});

    vemora::Podcast read;
    read.id = 6;
    read.title = "Fra leseren";
    TelemetryInputs readers;
    readers.livePlayerIsPlaying = [] { return true; };
    readers.currentPodcast = [&] { return read; };
    readers.currentPodcastItem = [&] { return chosen; };
    readers.currentLocation = [] { return platform::Location{{60.39, 5.32}}; };

    struct Case {
        const char* name;
        std::function<void()> event;
        // With readers: the value the record carries, read at `key`.
        std::string key;
        Json fromReader;
    };
    const std::vector<Case> cases = {
        {"volume", [] { AmazonLogManager::logVolumeChange(LogMode::main, 0.2f, 0.4f); }, "action", "volume_up"},
        {"podcast listened", [] { AmazonLogManager::logPodcastListened(LogMode::main, 1000); }, "podcast",
         Json{{"id", 6}, {"title", "Fra leseren"}, {"subscribed", false},
              {"item", {{"id", 9}, {"title", "Episode 9"}, {"published", ""}, {"elapsed", 1000}}}}},
        {"location", [] { AmazonLogManager::logLocation(LogMode::location); }, "location",
         Json{{"latitude", 60.39}, {"longitude", 5.32}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryInputs::install({});
        c.event();
        EXPECT_TRUE(handed().empty()) << "without readers the services count as not made";

        TelemetryInputs::install(readers);
        c.event();
        const auto records = handed();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0][c.key], c.fromReader);
    }

    // A record made without a location reader has no location, whatever fix the service holds.
    TelemetryInputs::install({});
    EXPECT_FALSE(AmazonLogManager(LogMode::main)._location.has_value());
}

}  // namespace
