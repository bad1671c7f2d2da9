// A channel without a stream the app can play (Vemora Klassisk with no streams, or only streams of other types),
// reached by every road while Vemora plays, in the screens as the program builds them: the radio that played stops
// with its stop record, nothing starts or is recorded as a switch, the radio page says plainly that the channel
// cannot be played, and no later press (the page's, the strip's, a remote control's) starts the other channel
// under this one's name. An episode held meanwhile is left as it is. Offline a stream that still plays is left
// alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "RadioRecords.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingOverlay.h"
#include "platform/foundation/JSON.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "playback/AudioManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"

using namespace platform;

namespace {

constexpr std::int64_t kVemora = 1;
constexpr std::int64_t kKlassisk = 3;

class UnplayableChannel : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        shell_testing::useSignedInUsageLog(folder.path());
        serveDemoFeeds();
        storeSettings();
        start(false);
        content->startup().appIsReady = true;
        simulation.drain();
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        simulation.drain();
        testing_support::freshUsageLog(vemora::UsageLog::make());
        ListenerStartFixture::TearDown();
    }

    // The demo channels, Klassisk with `streams` in place of its own.
    void storeChannels(const std::vector<vemora::Stream>& streams) {
        auto channels = vemora::Channel::list(*parseJson(demoFeed("channels.json")));
        for (auto& channel : channels) {
            if (channel.id == kKlassisk) channel.streams = streams;
        }
        vemora::ChannelManager::shared().setChannels(channels);
        simulation.drain();
    }

    void choose(std::int64_t channel, bool autostart) {
        vemora::notificationCenter().post("setChannel", nullptr,
                                          Dictionary{{"channelId", channel}, {"autostart", autostart}});
        simulation.advance(1.0);
    }

    // Vemora's radio plays from the side menu, its stream naming "Kveldssol".
    void playVemora() {
        choose(kVemora, true);
        ASSERT_TRUE(players.lastStreamPlayer());
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        players.lastStreamPlayer()->sendMetadata({{"StreamUrl", R"({"title": "Kveldssol", "artist": "Trio Nord"})"}});
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
        ASSERT_EQ(records(), std::vector<std::string>{"play_radio Vemora -"});
    }

    // A message opens the app from the background; it is routed 2 s later.
    void arrive(Dictionary payload) {
        payload["aps"] = Dictionary{{"alert", Dictionary{{"title", "Vemora Klassisk"}, {"body", "Hør nå"}}}};
        Application::shared().setApplicationState(Application::State::Background);
        vemora::AppState::shared().setNotificationData(std::move(payload));
        Application::shared().setApplicationState(Application::State::Active);
        simulation.advance(3.0);
    }

    // The radio's records since the last look, as "action channel item".
    std::vector<std::string> records() { return shell_testing::radioRecords(log); }

    std::shared_ptr<vemora::NowPlayingVC> radioPage() const {
        return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
    }
    std::string overlayText() const {
        const auto page = radioPage();
        return page ? testing_support::outlet<Label>(*page, "overlayLabel")->text() : "(no radio page)";
    }
    bool overlayShows() const {
        const auto page = radioPage();
        return page && !page->overlay().overlayWrapper()->isHidden() && page->overlay().overlayWrapper()->alpha() > 0;
    }
    std::shared_ptr<Button> pageButton() const {
        return testing_support::outlet<Button>(*radioPage(), "playbackButton");
    }

    // What the strip, the radio page's texts, the on-air element and the media panel name (empty when nothing).
    std::vector<std::string> named() const {
        std::vector<std::string> texts;
        for (const char* name : {"miniPlayerTitle", "miniPlayerLargeTitle"}) {
            texts.push_back(testing_support::outlet<Label>(*content, name)->text());
        }
        for (const char* name : {"titleLabel", "largeLabel"}) {
            texts.push_back(testing_support::outlet<Label>(*radioPage(), name)->text());
        }
        const auto element = vemora::currentOnairElement();
        texts.push_back(element && element->title ? *element->title : "");
        const auto panel = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        std::optional<std::string> title;
        if (panel && panel->contains(nowPlayingTitleKey)) title = panel->at(nowPlayingTitleKey).asString();
        texts.push_back(title.value_or(""));
        return texts;
    }

    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

const std::vector<std::string> namesNothing = {"", "", "", "", "", ""};

}  // namespace

// Every road to Klassisk while Vemora plays: Vemora stops with one stop record naming what it played, nothing
// else is recorded, nothing starts, the page says why, and neither the page nor the strip names Vemora's item.
TEST_F(UnplayableChannel, EveryRoadToItStopsWhatPlaysAndSaysThatItCannotBePlayed) {
    struct Case {
        const char* road;
        std::vector<vemora::Stream> streams;
        std::function<void()> go;
    };
    const std::vector<vemora::Stream> none;
    const std::vector<vemora::Stream> otherTypes = {{"ogg", "low", "https://radio.test/k.ogg"},
                                                    {"AAC", "medium", "https://radio.test/k.aac"}};
    const std::vector<Case> cases = {
        {"the side menu", none, [this] { choose(kKlassisk, true); }},
        {"the side menu, streams of other types only", otherTypes, [this] { choose(kKlassisk, true); }},
        {"\"setChannel\" without autostart", none, [this] { choose(kKlassisk, false); }},
        {"a channel message", none,
         [this] { arrive({{"px-type", "channel"}, {"px-id", "3"}, {"px-notification", "push-1"}}); }},
        {"a tab message", none,
         [this] {
             arrive({{"px-type", "tab"}, {"px-channelid", 3}, {"px-id", "Direkte"}, {"px-notification", "push-2"}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        storeChannels(c.streams);
        playVemora();
        const auto vemoraPlayer = players.lastStreamPlayer();
        const auto made = players.streamPlayers.size();

        c.go();
        ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kKlassisk);
        ASSERT_TRUE(radioPage());
        EXPECT_EQ(records(), std::vector<std::string>{"stop_radio Vemora Kveldssol"});
        EXPECT_EQ(players.streamPlayers.size(), made) << "nothing starts";
        EXPECT_EQ(vemoraPlayer->disposeCalls, 1) << "Vemora's stream is let go";
        EXPECT_FALSE(vemora::AudioService::shared().player());
        EXPECT_EQ(vemora::AudioService::shared().url(), "") << "no address of Vemora's waits to be played";
        EXPECT_EQ(overlayText(), vemora::NowPlayingOverlay::kOverlayTextUnplayable);
        EXPECT_TRUE(overlayShows());
        EXPECT_FALSE(pageButton()->isEnabled());
        EXPECT_EQ(pageButton()->image(ControlState::Normal), Image::named("play"));
        EXPECT_EQ(named(), namesNothing);
        EXPECT_NE(NowPlayingInfoCenter::defaultCenter().playbackState(), NowPlayingPlaybackState::playing);
    }
}

// On Klassisk's pages nothing the listener presses starts a stream or records anything: the page's button and
// overlay, the strip's button, a remote control's play and toggle, a "playRadio" with autostart. The page keeps
// saying why. Back on Vemora, its radio starts as a new listening and the page is as before.
TEST_F(UnplayableChannel, NoPressOnItsPagesStartsAnotherChannel) {
    storeChannels({});
    playVemora();
    choose(kKlassisk, true);
    records();
    const auto made = players.streamPlayers.size();
    const auto remote = [](EventSubtype command) {
        return [command] {
            vemora::AudioManager::shared().remoteControlReceivedWithEvent(Event{EventType::remoteControl, command});
        };
    };
    const std::vector<std::pair<const char*, std::function<void()>>> presses = {
        {"the page's play button", [this] { tap(*pageButton()); }},
        {"the overlay", [this] { tap(*radioPage()->overlay().overlayWrapper()); }},
        {"the strip's button", [this] { content->miniPlayerPlaybackButtonTapped(); }},
        {"a remote control's play", remote(EventSubtype::remoteControlPlay)},
        {"a remote control's toggle", remote(EventSubtype::remoteControlTogglePlayPause)},
        {"\"playRadio\" with autostart",
         [] {
             vemora::notificationCenter().post("updateAutostartRadioFlag", nullptr, Dictionary{{"autostart", true}});
             vemora::notificationCenter().post("playRadio");
         }},
    };
    for (const auto& [press, go] : presses) {
        SCOPED_TRACE(press);
        go();
        simulation.advance(1.0);
        EXPECT_EQ(players.streamPlayers.size(), made) << "nothing starts";
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(overlayText(), vemora::NowPlayingOverlay::kOverlayTextUnplayable);
        EXPECT_TRUE(overlayShows());
        EXPECT_EQ(testing_support::outlet<Button>(*content, "miniPlayerButton")->image(ControlState::Normal),
                  Image::named("playMini"));
    }

    choose(kVemora, true);
    ASSERT_EQ(players.streamPlayers.size(), made + 1);
    EXPECT_EQ(records(), std::vector<std::string>{"play_radio Vemora -"});
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.advance(1.0);
    EXPECT_TRUE(pageButton()->isEnabled());
    EXPECT_FALSE(overlayShows());
    EXPECT_NE(overlayText(), vemora::NowPlayingOverlay::kOverlayTextUnplayable);
}

// Without a connection nothing is stopped: a stream that still plays goes on. One that was stopped (the
// connection's loss stops it) is forgotten, so the remote control's play after the connection came back starts
// nothing under Klassisk's name.
TEST_F(UnplayableChannel, OfflineAStreamThatStillPlaysIsLeftAlone) {
    storeChannels({});
    playVemora();
    Reachability::setStatusForTesting(NetworkStatus::notReachable);
    choose(kKlassisk, true);
    EXPECT_TRUE(vemora::AudioService::shared().isPlaying()) << "left alone";
    EXPECT_TRUE(records().empty());

    choose(kVemora, false);
    vemora::AudioService::shared().stop();
    simulation.drain();
    records();
    choose(kKlassisk, true);
    EXPECT_EQ(vemora::AudioService::shared().url(), "");
    Reachability::setStatusForTesting(NetworkStatus::wifi);
    const auto made = players.streamPlayers.size();
    vemora::AudioManager::shared().remoteControlReceivedWithEvent(
        Event{EventType::remoteControl, EventSubtype::remoteControlPlay});
    simulation.advance(1.0);
    EXPECT_EQ(players.streamPlayers.size(), made);
    EXPECT_TRUE(records().empty());
}

// An episode held by its player, playing or paused, is no radio: choosing Klassisk leaves it as it is, and the
// strip and the media panel go on naming it.
TEST_F(UnplayableChannel, AnEpisodeHeldPlayingOrPausedKeepsItsNames) {
    storeChannels({});
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        vemora::PodcastItem episode;
        episode.id = 7;
        episode.title = "Morgenpraten 12. mai";
        episode.duration = 1800;
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        vemora::PodcastService::shared().setUrl(URL::make("https://pod.test/7.mp3"));
        vemora::PodcastService::shared().play();
        simulation.advance(1.0);
        if (paused) vemora::PodcastService::shared().pause();
        simulation.advance(1.0);

        choose(kKlassisk, true);
        EXPECT_EQ(vemora::PodcastService::shared().isPlaying(), !paused);
        EXPECT_EQ(overlayText(), vemora::NowPlayingOverlay::kOverlayTextUnplayable);
        const auto names = named();
        EXPECT_NE(std::find(names.begin(), names.begin() + 2, episode.title), names.begin() + 2) << "the strip";
        EXPECT_EQ(names.back(), episode.title) << "the media panel";
        EXPECT_TRUE(records().empty());
        vemora::PodcastService::shared().stop();
        simulation.advance(1.0);
    }
}
