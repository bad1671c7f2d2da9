// A channel without a stream the app can play (Vemora Klassisk with no streams, or only streams of other types),
// reached by every road while Vemora plays, in the screens as the program builds them: the radio that played stops
// with its stop record, nothing starts or is recorded as a switch, the radio page says plainly that the channel
// cannot be played, and no later press (the page's, the strip's, a remote control's) starts the other channel
// under this one's name. The radio page, the strip on the channel's other pages and the media panel name nothing of
// another channel and show their play controls disabled while the radio is what they act on; an episode held
// meanwhile is left as it is, with its names and controls. Offline a stream that still plays is left alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "RadioRecords.h"
#include "UnplayableChannelFixture.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingOverlay.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "playback/AudioManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"

using namespace platform;

namespace {

using shell_testing::kKlassisk;
using shell_testing::kVemora;

class UnplayableChannel : public shell_testing::UnplayableChannelFixture {
protected:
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

    // How a play button looks and acts: "enabled", or "disabled" and how its image is drawn.
    static std::string look(const Button& button) {
        if (button.isEnabled()) return button.imageView()->alpha() == 1.0 ? "enabled" : "enabled, faded";
        return button.imageView()->alpha() == Button::kDisabledImageAlpha ? "disabled, faded" : "disabled, full colour";
    }
    std::shared_ptr<Button> stripButton() const { return testing_support::outlet<Button>(*content, "miniPlayerButton"); }
    // The listener lands on page `index` of the channel, as a swipe reports it.
    void landOn(std::int64_t index) {
        auto& menu = *content->pageMenu();
        menu.moveToPage(index, true);
        content->didMoveToPage(menu.controllerArray().at(static_cast<std::size_t>(index)), index);
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }
    // The media panel's title, or "<nothing>" while it names nothing.
    static std::string panelTitle() {
        const auto info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info) return "<nothing>";
        return stringValue(*info, nowPlayingTitleKey).value_or("<no title>");
    }
    static void remote(EventSubtype command) {
        vemora::AudioManager::shared().remoteControlReceivedWithEvent(Event{EventType::remoteControl, command});
    }

    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

// Nothing is named: the strip's large title says that the channel cannot be played, as the page's overlay does.
const std::vector<std::string> namesNothing = {"", vemora::NowPlayingOverlay::kOverlayTextUnplayable, "", "", "", ""};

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

// Klassisk chosen with autostart while the radio is what the strip and the media panel name, with the item of the
// channel before: just started on Vemora with its on-air item shown and nothing playing, or with an episode
// paused and Vemora's radio played and stopped beside it. Nothing names Vemora's item any more. The radio page,
// the strip on each of the channel's other pages and the panel agree that the channel cannot be played, and
// their play controls look and act so: the buttons drawn faded, no press on them nor the panel's Play starts
// anything, and the paused episode stays as it was. Back on Vemora they can play again.
TEST_F(UnplayableChannel, TheRadioHeldNamesNothingOfTheChannelBeforeAndItsControlsLookAndActDisabled) {
    server.serve("/services/AppMetaContent.ashx", 200,
                 R"({"title": "Kveldssol", "subTitle": "Sigrid Aune", "type": "Music"})");
    vemora::AudioManager::shared().start();
    storeChannels({});
    const std::string unplayable = vemora::NowPlayingOverlay::kOverlayTextUnplayable;
    auto& center = NowPlayingInfoCenter::defaultCenter();
    auto& episodes = vemora::PodcastService::shared();
    struct Case {
        const char* road;
        std::function<void()> take;
        bool episodePaused;
    };
    const std::vector<Case> cases = {
        {"just started on Vemora, its item shown, nothing playing", [this] { choose(kVemora, false); }, false},
        {"an episode paused, Vemora's radio played and stopped from its page, its item shown again",
         [&] {
             playEpisode();
             simulation.advance(1.0);
             episodes.pause();
             simulation.advance(1.0);
             playVemora();
             tap(*pageButton());
             ASSERT_FALSE(vemora::AudioService::shared().isPlaying());
             choose(kVemora, false);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        ASSERT_NO_FATAL_FAILURE(c.take());
        ASSERT_TRUE(settle([&] {
            const auto element = vemora::currentOnairElement();
            return element && element->title == "Kveldssol" && panelTitle() == "Kveldssol";
        })) << "the panel names " << panelTitle();
        records();
        const auto made = players.streamPlayers.size();

        choose(kKlassisk, true);
        EXPECT_EQ(overlayText(), unplayable);
        EXPECT_EQ(look(*pageButton()), "disabled, faded");
        EXPECT_FALSE(vemora::currentOnairElement());
        EXPECT_EQ(panelTitle(), "<nothing>");
        EXPECT_EQ(center.playbackState(), NowPlayingPlaybackState::stopped);
        EXPECT_FALSE(center.canPlay());
        for (const std::int64_t page : {1, 2}) {
            SCOPED_TRACE("the strip on page " + std::to_string(page));
            landOn(page);
            ASSERT_TRUE(stripOnScreen());
            EXPECT_EQ(stripTexts(), (std::vector<std::string>{"", "", unplayable}));
            EXPECT_EQ(look(*stripButton()), "disabled, faded");
        }

        // The strip's button, the page's button, the panel's Play and PlayPause.
        tap(*stripButton());
        landOn(0);
        tap(*pageButton());
        remote(EventSubtype::remoteControlPlay);
        remote(EventSubtype::remoteControlTogglePlayPause);
        simulation.advance(1.0);
        EXPECT_EQ(players.streamPlayers.size(), made) << "nothing starts";
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(episodes.player() != nullptr, c.episodePaused);
        EXPECT_FALSE(episodes.isPlaying());
        EXPECT_EQ(overlayText(), unplayable);
        EXPECT_EQ(panelTitle(), "<nothing>");
        EXPECT_FALSE(center.canPlay());
        EXPECT_EQ(stripTexts(), (std::vector<std::string>{"", "", unplayable}));

        // Vemora can be played: every control says so again, and the strip no longer speaks of Klassisk.
        choose(kVemora, false);
        EXPECT_EQ(look(*pageButton()), "enabled");
        EXPECT_EQ(look(*stripButton()), "enabled");
        EXPECT_TRUE(center.canPlay());
        EXPECT_NE(stripTexts().back(), unplayable);

        episodes.stop();
        simulation.advance(1.0);
    }
}

// An episode held by its player, playing or paused, is no radio: choosing Klassisk leaves it as it is, and the
// strip and the media panel go on naming it, with controls that act on it. Only the radio page's button, which
// plays the channel's radio, looks and acts disabled.
TEST_F(UnplayableChannel, AnEpisodeHeldPlayingOrPausedKeepsItsNames) {
    vemora::AudioManager::shared().start();
    storeChannels({});
    const std::string title = "Morgenpraten 12. mai";
    auto& episodes = vemora::PodcastService::shared();
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        playEpisode();
        // The episode is named once its artwork has been asked for.
        ASSERT_TRUE(settle([&] { return stripTexts().front() == title; }));
        if (paused) episodes.pause();
        simulation.advance(1.0);

        choose(kKlassisk, true);
        EXPECT_EQ(episodes.isPlaying(), !paused);
        EXPECT_EQ(overlayText(), vemora::NowPlayingOverlay::kOverlayTextUnplayable);
        EXPECT_EQ(look(*pageButton()), "disabled, faded");
        const auto names = named();
        EXPECT_NE(std::find(names.begin(), names.begin() + 2, title), names.begin() + 2) << "the strip";
        EXPECT_EQ(names.back(), title) << "the media panel";
        auto& center = NowPlayingInfoCenter::defaultCenter();
        EXPECT_EQ(center.playbackState(), paused ? NowPlayingPlaybackState::paused : NowPlayingPlaybackState::playing);
        EXPECT_TRUE(center.canPlay());

        landOn(1);
        ASSERT_TRUE(stripOnScreen());
        EXPECT_EQ(stripTexts().front(), title);
        EXPECT_EQ(look(*stripButton()), "enabled");
        tap(*stripButton());
        EXPECT_EQ(episodes.isPlaying(), paused) << "the strip's press acts on the episode it names";
        EXPECT_TRUE(records().empty());
        episodes.stop();
        simulation.advance(1.0);
    }
}
