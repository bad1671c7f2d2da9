// The network manager with scripted players and a scripted connection: the stream quality the connection and
// the user's settings allow, a lost connection that stops or pauses each player and prints, and a returning
// one that restarts only a playing stream.

#include "playback/AudioServiceFixture.h"

#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/net/Reachability.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::NetworkStatus;
using platform::Reachability;
using playback_testing::FakeMediaPlayer;
using playback_testing::FakeStreamPlayer;
using playback_testing::Post;
using playback_testing::StreamPlayerState;
using vemora::NetworkManager;
using vemora::UserSetting;
using vemora::UserSettingIdentifier;

namespace {

[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class NetworkManagerTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        Reachability::setStatusForTesting(NetworkStatus::wifi);
        NetworkManager::shared().start();
        sim.drain();
        takePosts();
        log.clear();
    }

    // The connection changes; the monitor reports it on its queue and the manager does its work.
    void connection(NetworkStatus status) {
        Reachability::setStatusForTesting(status);
        sim.drain();
    }

    static std::shared_ptr<UserSetting> qualitySetting(UserSettingIdentifier id,
                                                       std::optional<std::vector<std::string>> options,
                                                       vemora::UserSettingValue value) {
        return std::make_shared<UserSetting>(id, "Kvalitet", vemora::UserSettingType::List,
                                             vemora::UserSettingSections::General, options, options, value);
    }
};

TEST_F(NetworkManagerTest, TheStreamQualityFollowsTheConnectionAndTheUsersChoice) {
    const std::vector<std::string> options = {"high", "medium", "low"};
    struct Case {
        const char* name;
        NetworkStatus status;
        std::vector<std::shared_ptr<UserSetting>> settings;
        std::optional<std::string> quality;
    };
    const auto wifi = [&](vemora::UserSettingValue value) {
        return qualitySetting(UserSettingIdentifier::StreamWifi, options, value);
    };
    const auto mobile = [&](vemora::UserSettingValue value) {
        return qualitySetting(UserSettingIdentifier::StreamMobile, options, value);
    };
    const std::vector<Case> cases = {
        {"WiFi, first choice", NetworkStatus::wifi, {wifi(std::int64_t{0}), mobile(std::int64_t{2})}, "high"},
        {"WiFi, last choice", NetworkStatus::wifi, {wifi(std::int64_t{2})}, "low"},
        {"WiFi, a position past the options", NetworkStatus::wifi, {wifi(std::int64_t{3})}, "medium"},
        {"WiFi, a negative position", NetworkStatus::wifi, {wifi(std::int64_t{-1})}, "medium"},
        {"WiFi, a toggle's value", NetworkStatus::wifi, {wifi(true)}, "medium"},
        {"WiFi, a setting without options", NetworkStatus::wifi,
         {qualitySetting(UserSettingIdentifier::StreamWifi, std::nullopt, std::int64_t{0})}, "medium"},
        {"WiFi, only the mobile choice", NetworkStatus::wifi, {mobile(std::int64_t{0})}, "medium"},
        {"WiFi, no settings loaded", NetworkStatus::wifi, {}, "medium"},
        {"cellular, the mobile choice", NetworkStatus::cellular, {wifi(std::int64_t{0}), mobile(std::int64_t{1})},
         "medium"},
        {"cellular, only the WiFi choice", NetworkStatus::cellular, {wifi(std::int64_t{0})}, "low"},
        {"cellular, no settings loaded", NetworkStatus::cellular, {}, "low"},
        {"offline", NetworkStatus::notReachable, {wifi(std::int64_t{0}), mobile(std::int64_t{0})}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::SettingsManager::shared().setUserSettings(c.settings);
        connection(c.status);
        EXPECT_EQ(NetworkManager::shared().streamQuality(), c.quality);
        EXPECT_EQ(NetworkManager::shared().reach()->connectionText(), Reachability::connectionText(c.status));
    }
}

TEST_F(NetworkManagerTest, ALostConnectionStopsThePlayingRadioPausesThePodcastAndClipAndPrints) {
    enum class Is { absent, playing, paused };
    struct Case {
        const char* name;
        Is radio;  // "paused" stands for a radio that buffers
        Is podcast;
        Is clip;
    };
    const std::vector<Case> cases = {
        {"the radio plays", Is::playing, Is::absent, Is::absent},
        {"the radio buffers", Is::paused, Is::absent, Is::absent},
        {"a podcast plays", Is::absent, Is::playing, Is::absent},
        {"a podcast is paused", Is::absent, Is::paused, Is::absent},
        {"a clip plays", Is::absent, Is::absent, Is::playing},
        {"a clip is paused", Is::absent, Is::absent, Is::paused},
        {"nothing plays", Is::absent, Is::absent, Is::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vemora::PodcastItem episode;
        episode.id = 5100 + static_cast<std::int64_t>(&c - cases.data());
        episode.duration = 600;
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        std::shared_ptr<FakeMediaPlayer> podcast;
        std::shared_ptr<FakeMediaPlayer> clip;
        if (c.podcast != Is::absent) podcast = loadPodcast(c.podcast == Is::playing);
        if (c.clip != Is::absent) clip = loadClip(c.clip == Is::playing);
        std::shared_ptr<FakeStreamPlayer> radio;
        if (c.radio != Is::absent) {
            radio = startRadio();
            if (c.radio == Is::paused) radio->moveTo(StreamPlayerState::buffering);
            sim.drain();
        }
        if (podcast) podcast->setTime(33.0);
        logged();
        takePosts();

        connection(NetworkStatus::notReachable);
        EXPECT_EQ(log.text().find("Device is offline\n") != std::string::npos, true);
        if (radio) {
            EXPECT_EQ(radio->state(),
                      c.radio == Is::playing ? StreamPlayerState::stopped : StreamPlayerState::buffering);
        }
        const auto seen = logged();
        EXPECT_EQ(seen.records, c.radio == Is::playing ? std::vector<std::string>{"stop_radio"}
                                                       : std::vector<std::string>{});
        if (podcast) {
            EXPECT_EQ(podcast->rate(), 0.0f);
            EXPECT_EQ(vemora::PodcastService::shared().player(), podcast) << "paused, not stopped";
            EXPECT_EQ(vemora::PodcastManager::shared().playbackPosition(episode.id), 33.0);
        }
        if (clip) {
            EXPECT_EQ(clip->rate(), 0.0f);
            EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), clip);
        }

        // The buttons: the stopped radio's group, the podcast's "play" states, the clip's paused state.
        const auto seenPosts = takePosts();
        const auto has = [&](const Post& post) {
            return std::find(seenPosts.begin(), seenPosts.end(), post) != seenPosts.end();
        };
        EXPECT_EQ(has({"setOverlayLabelText", Dictionary{{"neverStarted", false}}}), c.radio == Is::playing);
        EXPECT_EQ(has({"togglePlaybackButton", Dictionary{{"newButtonState", "play"}}}),
                  c.radio == Is::playing || podcast != nullptr);
        EXPECT_EQ(has({"toggleAudioClipPlaybackButton", Dictionary{{"newButtonState", "play"}}}),
                  c.radio == Is::playing || podcast != nullptr || clip != nullptr);
        EXPECT_EQ(seenPosts.empty(), c.radio != Is::playing && !podcast && !clip);

        connection(NetworkStatus::wifi);
        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
        takePosts();
        log.clear();
    }
}

TEST_F(NetworkManagerTest, AReturningConnectionRestartsOnlyAPlayingStream) {
    struct Case {
        const char* name;
        std::optional<StreamPlayerState> radio;
        NetworkStatus from;
        NetworkStatus to;
        std::vector<Post> posted;
    };
    const std::vector<Post> playRadio = {{"playRadio", {}}};
    const std::vector<Case> cases = {
        {"back on WiFi while the stream still plays", StreamPlayerState::playing, NetworkStatus::notReachable,
         NetworkStatus::wifi, playRadio},
        {"back on cellular while it plays", StreamPlayerState::playing, NetworkStatus::notReachable,
         NetworkStatus::cellular, playRadio},
        {"from WiFi to cellular while it plays", StreamPlayerState::playing, NetworkStatus::wifi,
         NetworkStatus::cellular, playRadio},
        {"back while it buffers", StreamPlayerState::buffering, NetworkStatus::notReachable, NetworkStatus::wifi, {}},
        {"back while it is stopped", StreamPlayerState::stopped, NetworkStatus::notReachable, NetworkStatus::wifi,
         {}},
        {"back with no radio", std::nullopt, NetworkStatus::notReachable, NetworkStatus::wifi, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connection(c.from);
        // A player of its own, so that the loss above found nothing playing to stop.
        std::shared_ptr<FakeStreamPlayer> radio;
        if (c.radio) {
            radio = std::make_shared<FakeStreamPlayer>();
            radio->moveTo(*c.radio);
        }
        vemora::AudioService::shared().setPlayerForTesting(radio);
        sim.drain();
        takePosts();
        connection(c.to);
        EXPECT_EQ(takePosts(), c.posted);
        vemora::AudioService::shared().setPlayerForTesting(nullptr);
    }
}

}  // namespace
