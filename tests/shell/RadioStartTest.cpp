/*
 * Tests how the content container picks a stream and starts the radio, how it reads the autostart
 * flag, and what it posts when it plays without autostart or without a connection. The stream
 * choice is checked directly on the static choosers. The other tests use a content container built
 * with its view loaded but outside any window, with fake players that record each stream start.
 * Each test calls playRadio and drains the simulation, then reads the recorded posts and the fake
 * players.
 */
#include <gtest/gtest.h>

#include "playback/AudioService.h"
#include "ShellFixture.h"
#include "shell/ContentVC.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::ContentVC;
using vemora::Stream;

namespace {

class RadioStart : public shell_testing::ShellFixture {
protected:
    // Posts are cleared last, so the posts made while storing the demo channels never count toward
    // a test's post counts.
    void SetUp() override {
        ShellFixture::SetUp();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        storeDemoChannels();
        clearPosts();
    }
    // The simulation is drained after the stop so the work the stop queued runs before the radio
    // and settings are reset.
    void TearDown() override {
        vemora::AudioService::shared().stop();
        simulation.drain();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
        ShellFixture::TearDown();
    }

    // Draining lets the queued posts and player starts of the call show before the test reads
    // them.
    void playRadio() {
        content->playRadio();
        simulation.drain();
    }
    void setAutostart(Dictionary userInfo) {
        vemora::notificationCenter().post("updateAutostartRadioFlag", nullptr, std::move(userInfo));
    }

    // Gives the current channel's address for an exact type and quality match. It gives an empty
    // string when there is no channel, the channel has no streams, or nothing matches.
    std::string channelStream(const std::string& type, const std::string& quality) const {
        const auto channel = vemora::ChannelManager::shared().currentChannel();
        if (!channel || !channel->streams) return {};
        for (const auto& stream : *channel->streams) {
            if (stream.type == type && stream.quality == quality) return stream.url;
        }
        return {};
    }

    testing_support::FakePlayers players;
    // Built when the fixture is constructed, before SetUp runs. Its view is loaded here because it
    // is never put in a window.
    std::shared_ptr<ContentVC> content = [] {
        auto c = std::make_shared<ContentVC>(testing_support::screenServices());
        c->loadViewIfNeeded();
        return c;
    }();
};

}  // namespace

TEST(StreamChoice, QualityFirstThenTypeThenTheFixedFallbackOrder) {
    const Stream aacHigh{"aac", "high", "aac-high"}, aacMedium{"aac", "medium", "aac-medium"},
        aacLow{"aac", "low", "aac-low"}, mp3High{"mp3", "high", "mp3-high"}, mp3Medium{"mp3", "medium", "mp3-medium"},
        mp3Low{"mp3", "low", "mp3-low"}, upperAac{"AAC", "high", "upper-aac"}, ogg{"ogg", "low", "ogg-low"};
    struct Case {
        std::vector<Stream> streams;
        std::string asked;
        std::optional<std::string> chosen;
    };
    // For example, {aacMedium, mp3Low} asked "high" has no high stream, so the lower qualities are
    // tried next. "low" comes before "medium", so mp3-low is chosen even though aac is preferred
    // within one quality. Type and quality match case-sensitively.
    const Case cases[] = {
        {{aacMedium, mp3Low}, "high", "mp3-low"},  // "low" is tried before "medium"
        {{aacLow, mp3Medium}, "medium", "mp3-medium"},  // the asked quality before the type
        {{mp3High, aacHigh}, "high", "aac-high"},  // aac before mp3 of one quality
        {{mp3High, aacMedium}, "high", "mp3-high"},
        {{aacHigh, aacMedium}, "low", "aac-medium"},
        {{aacHigh}, "low", "aac-high"},
        {{upperAac, ogg}, "high", std::nullopt},  // other types never play
        {{upperAac, mp3Medium}, "high", "mp3-medium"},
        {{{"aac", "Low", "wrong-case"}}, "low", std::nullopt},
        {{}, "medium", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContentVC::chooseStream(c.streams, c.asked), c.chosen) << "asked " << c.asked;
    }
    EXPECT_EQ(ContentVC::selectStream({aacMedium, mp3Low}, "high"), std::nullopt) << "one quality only";
}

TEST_F(RadioStart, TheAutostartFlagFollowsOnlyWholeBoolDictionaries) {
    struct Case {
        bool before;
        Dictionary userInfo;
        bool after;
    };
    const Case cases[] = {
        {false, {{"autostart", true}}, true},
        {true, {{"autostart", false}}, false},
        {true, {{"other", true}}, false},          // no key: cleared
        {true, {{"autostart", "yes"}}, true},      // not a Bool dictionary: unchanged
        {false, {{"autostart", 1}}, false},
        {true, {{"autostart", true}, {"tab", "x"}}, true},
        {true, {}, true},                          // no user information: unchanged
    };
    for (const auto& c : cases) {
        // Each case first sets the flag to its starting value, so no case depends on what the one
        // before left.
        content->updateAutostartRadioFlag(
            vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>({{"autostart", c.before}}));
        content->updateAutostartRadioFlag(vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>(c.userInfo));
        EXPECT_EQ(content->autostartRadio(), c.after);
    }
}

TEST_F(RadioStart, WithoutAutostartOnlyWhatIsOnAirShowsAndTheOverlayWaitsForTheSplash) {
    // Posts are cleared in each pass so the counts belong to that pass only. The overlay post is
    // expected only when no splash shows.
    for (const bool splashShowing : {true, false}) {
        vemora::AppState::shared().setIsShowingSplashScreen(splashShowing);
        clearPosts();
        playRadio();
        EXPECT_EQ(lastPost("setOverlayLabelText")->notification.userInfo, (Dictionary{{"neverStarted", true}}));
        EXPECT_EQ(postCount("showOnairOverlay"), splashShowing ? 0u : 1u);
        EXPECT_TRUE(players.streamPlayers.empty());
    }
}

TEST_F(RadioStart, AStreamStartsAtTheConnectionsQualityAndIsNotRestartedWhilePlayingIt) {
    content->updateAutostartRadioFlag(
        vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>({{"autostart", true}}));
    playRadio();
    ASSERT_EQ(players.streamPlayers.size(), 1u);
    const std::string medium = channelStream("aac", "medium");  // WiFi without a setting asks for "medium"
    EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{medium});
    EXPECT_EQ(vemora::AudioService::shared().url(), medium);
    EXPECT_EQ(lastPost("setOverlayLabelText")->notification.userInfo, (Dictionary{{"neverStarted", false}}));
    EXPECT_EQ(postCount("toggleNowPlayingControls"), 1u);

    // Playing that address: the stream keeps going.
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.drain();
    clearPosts();
    // Asking again while the same address plays creates no new player and posts no toggle.
    playRadio();
    EXPECT_EQ(players.streamPlayers.size(), 1u);
    EXPECT_EQ(postCount("toggleNowPlayingControls"), 0u);

    // The same address while buffering starts it again.
    players.lastStreamPlayer()->moveTo(StreamPlayerState::buffering);
    simulation.drain();
    // In the buffering state the same address gets a new player.
    playRadio();
    EXPECT_EQ(players.streamPlayers.size(), 2u);
    EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{medium});
}

TEST_F(RadioStart, WithoutAConnectionNothingIsStoppedOrStarted) {
    content->updateAutostartRadioFlag(
        vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>({{"autostart", true}}));
    playRadio();
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.drain();
    // Draining lets the container handle the change of reachability before the next call.
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    simulation.drain();
    const auto stopsBefore = players.lastStreamPlayer()->stopCalls;
    clearPosts();
    content->playRadio();
    // Of the three names, only the label text is posted: no controls toggle and no overlay.
    EXPECT_EQ(postedNames({"setOverlayLabelText", "toggleNowPlayingControls", "showOnairOverlay"}),
              std::vector<std::string>{"setOverlayLabelText"});
    EXPECT_EQ(players.streamPlayers.size(), 1u);
    // The stream that was playing gets no further stop call and no new player starts.
    EXPECT_EQ(players.lastStreamPlayer()->stopCalls, stopsBefore);
}
