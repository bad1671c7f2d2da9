// The podcast player page in the screens as the program nests them (root screen, content container, the
// podcast's page menu), with scripted players: an episode chosen in the list, then the page's own buttons and
// sheets, reached through the window as a finger reaches them; a jump made while paused and what plays it again;
// the page's times under every control that resumes its episode (the strip, the desktop panel, a call's end); and
// the demo's podcasts chosen one after the other, whose pages and records never mix one podcast's title with
// another's episodes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "feeds/UserSetting.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "app/NotificationCatalogue.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "playback/AudioClipService.h"
#include "playback/AudioManager.h"
#include "playback/AudioService.h"
#include "podcastpages/PodcastNewVC.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/ProgramScreensFixture.h"
#include "shell/RadioRecords.h"
#include "support/EnvironmentValue.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "support/standins/EpisodeServer.h"
#include "telemetry/UsageLog.h"
#include "ui/UIHelper.h"

using platform::Button;
using platform::ControlState;
using platform::Dictionary;
using platform::Image;
using vemora::PodcastNowPlayingVC;
using vemora::PodcastService;

namespace {

constexpr std::int64_t kPodcastId = 12;
constexpr std::int64_t kFirstEpisode = 8301;

class PodcastPlayerScreens : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        PodcastService::shared().stop();
        vemora::AudioService::shared().stop();
        ProgramScreensFixture::TearDown();
        testing_support::freshPodcastPlayer();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // The podcast opened as a push or the side menu opens it, with its episodes loaded: the player page first
    // and the episode list shown.
    void openPodcast() {
        vemora::Podcast podcast;
        podcast.id = kPodcastId;
        podcast.title = "Morgenpraten";
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
        vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", kPodcastId}});
        simulation.advance(1.0);
        std::vector<vemora::PodcastItem> items;
        for (std::int64_t id = kFirstEpisode; id < kFirstEpisode + 4; ++id) {
            vemora::PodcastItem item;
            item.id = id;
            item.title = "Episode " + std::to_string(id);
            item.url = "https://pod.test/" + std::to_string(id) + ".mp3";
            item.duration = 600;
            items.push_back(item);
        }
        vemora::PodcastManager::shared().storeLoadedPodcastItems(items);
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }

    template <class Page>
    std::shared_ptr<Page> podcastPage() const {
        for (const auto& page : content->pageMenu()->controllerArray()) {
            if (auto found = std::dynamic_pointer_cast<Page>(page)) return found;
        }
        return nullptr;
    }

    std::shared_ptr<testing_support::FakeMediaPlayer> episodePlayer() const {
        return std::dynamic_pointer_cast<testing_support::FakeMediaPlayer>(PodcastService::shared().player());
    }

    // The episode of the list's `row` chosen with a finger on the list: it plays on the player page, `duration`
    // seconds long, at `time`.
    std::shared_ptr<testing_support::FakeMediaPlayer> playFromList(std::size_t row, double duration, double time) {
        showList();
        auto cell = episodeTable()->cellForRow(platform::IndexPath::forRow(row));
        if (!cell) return nullptr;
        tap(*cell);
        auto player = episodePlayer();
        if (!player) return nullptr;
        player->setDuration(duration);
        player->setTime(time);
        simulation.advance(1.0);
        return player;
    }
    // The episode list brought forward by its title in the page menu, as a finger does.
    void showList() {
        if (content->currentPage() != podcastPage<vemora::PodcastNewVC>()) {
            EXPECT_EQ(automate("tap pageMenuTitle1"), "ok");
        }
        window->layoutIfNeeded();
    }

    // The rate the desktop's panels are given for the episode and the rate it plays at when it plays (-1 for
    // one not given).
    static std::pair<double, double> panelRates() {
        const auto info = platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info) return {-1, -1};
        return {platform::numberValue(*info, platform::nowPlayingRateKey).value_or(-1),
                platform::numberValue(*info, platform::nowPlayingDefaultRateKey).value_or(-1)};
    }

    // The desktop panel's (or a media key's) Play, as the session bus hands it to the app.
    void panelPlay() {
        vemora::AudioManager::shared().remoteControlReceivedWithEvent(
            platform::Event{platform::EventType::remoteControl, platform::EventSubtype::remoteControlPlay});
        simulation.advance(1.0);
    }

    // A call that takes the sound and gives it back, reported by the sound server as the session's interruption.
    void call(platform::AudioSessionInterruptionType type) {
        vemora::AudioManager::shared().audioSessionInterrupted(
            vemora::notes::AudioSessionInterruption{.type = static_cast<int>(type)}, platform::PostedNotification{});
        simulation.advance(1.0);
    }

    // Channels 1 and 2, each with its own stream and a radio page.
    void storeChannels() {
        std::vector<vemora::Channel> channels;
        for (const std::int64_t id : {1, 2}) {
            vemora::Channel channel;
            channel.id = id;
            channel.name = id == 1 ? "En" : "To";
            channel.mainColor = "#d7263d";
            vemora::Tab direct;
            direct.type = "NowPlaying";
            direct.title = "Direkte";
            channel.tabs = std::vector<vemora::Tab>{direct};
            channel.streams = std::vector<vemora::Stream>{{"aac", "low", streamOf(id)}};
            channels.push_back(channel);
        }
        vemora::ChannelManager::shared().setChannels(channels);
    }
    std::string streamOf(std::int64_t channel) const { return server.url("/stream/" + std::to_string(channel)); }

    // Channel `id` chosen in the side menu, its pages shown and its stream playing.
    void playChannel(std::int64_t id) {
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", id}, {"autostart", true}});
        simulation.advance(1.0);
        ASSERT_TRUE(players.lastStreamPlayer());
        players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    }

    // A news row's clip, played as the news list plays it.
    void playNewsClip() {
        auto& clips = testing_support::screenServices()->clipPlayer();
        vemora::Element news;
        news.title = "Nyheter kl. 13";
        clips.setAudioClipElement(news);
        clips.setAudioClipChannelId(1);
        clips.setAudioClipUrl("https://news.test/nyheter-13.mp3");
        clips.play();
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying());
    }

    // A call as the sound server reports it to the audio session: its start or its end.
    void callReported(platform::AudioSessionInterruptionType type) {
        platform::AudioSession::shared().postInterruptionForTesting(type);
        simulation.advance(1.0);
    }

    // The demo's podcasts as its podcasts feed delivers them.
    void storeDemoCatalogue() {
        const auto json = platform::parseJson(shell_testing::readDemoFeed("podcasts.json"));
        ASSERT_TRUE(json);
        vemora::PodcastManager::shared().storeLoadedPodcasts(vemora::Podcast::list(*json), [](bool) {});
        simulation.drain();
    }

    // A podcast chosen as the side menu chooses it; then its episodes feed answers with `episodesFeed` (a text of
    // the feed), or never when it fails.
    void choosePodcast(std::int64_t id, const std::optional<std::string>& episodesFeed) {
        vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", id}});
        simulation.advance(1.0);
        if (episodesFeed) {
            const auto json = platform::parseJson(*episodesFeed);
            ASSERT_TRUE(json);
            vemora::PodcastManager::shared().storeLoadedPodcastItems(vemora::PodcastItem::list(*json));
        }
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }

    std::shared_ptr<platform::TableView> episodeTable() const {
        auto list = podcastPage<vemora::PodcastNewVC>();
        return list ? testing_support::outlet<platform::TableView>(*list, "podcastItemsTable") : nullptr;
    }

    // The titles of the rows the episode list shows.
    std::vector<std::string> shownEpisodes() const {
        std::vector<std::string> titles;
        const auto table = episodeTable();
        if (!table) return titles;
        for (std::size_t row = 0; row < table->numberOfRows(0); ++row) {
            const auto cell = table->cellForRow(platform::IndexPath::forRow(row));
            const auto title = cell ? std::dynamic_pointer_cast<platform::Label>(cell->viewWithIdentifier("titleLabel")) : nullptr;
            titles.push_back(title ? title->text() : "");
        }
        return titles;
    }

    std::string topBarTitle() const {
        const auto label = testing_support::outlet<platform::Label>(*content->topBar(), "topBarPodcastTitle");
        return label ? label->text() : "";
    }

    testing_support::FakePlayers players;
};

// The podcast screens with the usage log on (the demo's settings switch it on) for a signed-in listener: the
// records handed to delivery are read from the print.
class PodcastRecordScreens : public PodcastPlayerScreens {
protected:
    void SetUp() override {
        PodcastPlayerScreens::SetUp();
        // A listener who approved the demo's terms: the start shows no splash over the pages.
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, platform::Value(true));
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerVersionKey, platform::Value(1.0));
        serveDemoFeeds();
        storeSettings();
        ASSERT_TRUE(simulation.waitUntil([] { return vemora::ChannelManager::shared().channels().has_value(); }));
        simulation.drain();
        shell_testing::useSignedInUsageLog(folder.path());
        log.clear();
    }

    void TearDown() override {
        simulation.drain();  // the stores finish before the recorder goes
        testing_support::freshUsageLog(vemora::UsageLog::make());
        PodcastPlayerScreens::TearDown();
    }

    // The records of `action` handed to delivery so far, as JSON.
    std::vector<platform::Json> records(const std::string& action) const {
        std::vector<platform::Json> found;
        const auto lines = log.lines();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i] != "--- AWS Kinesis Record ---") continue;
            auto json = platform::parseJson(lines[i + 1]);
            if (json && json->value("action", "") == action) found.push_back(std::move(*json));
        }
        return found;
    }

    testing_support::LogCapture log;
};

}  // namespace

TEST_F(PodcastPlayerScreens, ASpeedChosenWhilePausedKeepsTheEpisodePausedAndPlayingUsesIt) {
    openPodcast();
    auto list = podcastPage<vemora::PodcastNewVC>();
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(list && page);
    ASSERT_EQ(content->currentPage(), list);

    // The first episode of the list chosen: the player page comes forward with the episode playing.
    auto table = testing_support::outlet<platform::TableView>(*list, "podcastItemsTable");
    ASSERT_TRUE(table);
    auto row = table->cellForRow(platform::IndexPath::forRow(0));
    ASSERT_TRUE(row);
    tap(*row);
    ASSERT_EQ(content->currentPage(), page);
    auto player = episodePlayer();
    ASSERT_TRUE(player);
    ASSERT_EQ(player->rate(), 1.0f);
    auto playButton = testing_support::outlet<Button>(*page, "playbackButton");
    auto rateButton = testing_support::outlet<Button>(*page, "playbackRateButton");
    auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");
    ASSERT_TRUE(playButton && rateButton && elapsed);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("pause"));

    // Paused at 0:42.
    player->setTime(42);
    tap(*playButton);
    ASSERT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
    EXPECT_EQ(elapsed->text(), "0:42");

    // 1.5x chosen from the speed sheet.
    tap(*rateButton);
    auto sheet = std::dynamic_pointer_cast<platform::AlertController>(topPresented());
    ASSERT_TRUE(sheet);
    auto choice = testing_support::outlet<Button>(*sheet, "1.5x");
    ASSERT_TRUE(choice);
    tap(*choice);
    ASSERT_EQ(topPresented(), main);

    // The page, the sound and the desktop's panel agree: still paused, the button still offers play, the time
    // stands, and the panel names the speed it will play at.
    EXPECT_EQ(rateButton->title(ControlState::Normal), "1.5x");
    EXPECT_EQ(panelRates(), (std::pair<double, double>{0.0, 1.5}));
    EXPECT_EQ(player->rate(), 0.0f) << "nothing plays";
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
    EXPECT_FALSE(page->timer()) << "no time to follow";

    // Play: the episode plays at the chosen speed from where it stopped, and the page follows it.
    tap(*playButton);
    EXPECT_EQ(player->rate(), 1.5f);
    EXPECT_TRUE(PodcastService::shared().isPlaying());
    EXPECT_EQ(player->seeks.back(), 42.0) << "resumed where it was paused";
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("pause"));
    player->setTime(50);
    simulation.advance(0.5);
    EXPECT_EQ(elapsed->text(), "0:50");

    EXPECT_EQ(panelRates(), (std::pair<double, double>{1.5, 1.5}));

    // And the play button pauses it again.
    tap(*playButton);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
}

TEST_F(PodcastPlayerScreens, TheEpisodeListNeverShowsTheEpisodesOfThePodcastChosenBefore) {
    storeDemoCatalogue();
    const std::string historier = shell_testing::readDemoFeed("episodes-101.json");
    struct Case {
        const char* name;
        // What the episodes feed of "Krigens stemmer" (103) answers; nothing when it fails.
        std::optional<std::string> feed;
    };
    const Case cases[] = {
        {"its episodes feed fails", std::nullopt},
        {"its episodes feed is empty", R"({"imageUrl": "http://127.0.0.1:8080/images/podcasts/103.jpg", "items": []})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choosePodcast(101, historier);
        EXPECT_EQ(topBarTitle(), "Historier fra nord");
        const auto before = shownEpisodes();
        ASSERT_EQ(before.size(), 6u);
        EXPECT_EQ(before[4], "Skiløperen fra Morgedal");

        choosePodcast(103, c.feed);
        EXPECT_EQ(topBarTitle(), "Krigens stemmer");
        EXPECT_EQ(shownEpisodes(), std::vector<std::string>{}) << "none of Historier fra nord's under Krigens stemmer";

        // A finger on the list where the rows were plays nothing.
        const auto table = episodeTable();
        ASSERT_TRUE(table);
        tap(*table);
        EXPECT_FALSE(PodcastService::shared().player());
        EXPECT_FALSE(players.lastMediaPlayer());
    }
}

TEST_F(PodcastRecordScreens, AnEpisodeHeardUnderAnotherPodcastsPageIsRecordedWithItsOwnPodcast) {
    storeDemoCatalogue();
    // "Sjakk-VM" of Sport i helga (202) chosen in its list, then paused.
    choosePodcast(202, shell_testing::readDemoFeed("episodes-202.json"));
    ASSERT_EQ(shownEpisodes().at(3), "Sjakk-VM");
    auto row = episodeTable()->cellForRow(platform::IndexPath::forRow(3));
    ASSERT_TRUE(row);
    tap(*row);
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(page);
    auto player = episodePlayer();
    ASSERT_TRUE(player);
    player->setDuration(1822);
    player->setTime(600);
    tap(*testing_support::outlet<Button>(*page, "playbackButton"));
    ASSERT_EQ(player->rate(), 0.0f);

    // Historier fra nord (101) opened: its own list, and on its player page the held episode resumes.
    choosePodcast(101, shell_testing::readDemoFeed("episodes-101.json"));
    EXPECT_EQ(topBarTitle(), "Historier fra nord");
    EXPECT_EQ(shownEpisodes().at(0), "Fyrvokteren på Lista");
    content->pageMenu()->moveToPage(0, false);
    simulation.advance(1.0);
    window->layoutIfNeeded();
    ASSERT_EQ(content->currentPage(), page);
    tap(*testing_support::outlet<Button>(*page, "initialPlayButton"));
    ASSERT_EQ(episodePlayer(), player) << "the held episode resumes";
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_EQ(testing_support::outlet<platform::Label>(*page, "podcastItemTitleLabel")->text(), "Sjakk-VM");

    // It plays to its end: the record names the episode with the podcast it belongs to.
    log.clear();
    player->setTime(1822);
    player->finish();
    simulation.advance(1.0);
    const auto listened = records("podcast_listened");
    ASSERT_EQ(listened.size(), 1u) << log.text();
    EXPECT_EQ(listened[0]["podcast"]["id"], 202);
    EXPECT_EQ(listened[0]["podcast"]["title"], std::string("Sport i helga"));
    EXPECT_EQ(listened[0]["podcast"]["item"]["id"], 202003);
    EXPECT_EQ(listened[0]["podcast"]["item"]["title"], std::string("Sjakk-VM"));
}

TEST_F(PodcastPlayerScreens, AtTheEndOfAnEpisodeTheRemainingTimeShowsItsWholeDurationWithoutAMinus) {
    openPodcast();
    auto row = episodeTable()->cellForRow(platform::IndexPath::forRow(0));
    ASSERT_TRUE(row);
    tap(*row);
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(page);
    auto player = episodePlayer();
    ASSERT_TRUE(player);
    auto remaining = testing_support::outlet<platform::Label>(*page, "timeRemainingLabel");
    player->setDuration(600);
    player->setTime(590);
    simulation.advance(0.5);
    EXPECT_EQ(remaining->text(), "-0:10");

    player->setTime(600);
    player->finish();
    // The display stays reset while the episode waits at its start: the ticks that follow write no "-10:00".
    for (int tick = 0; tick < 6; ++tick) {
        simulation.advance(0.5);
        EXPECT_EQ(remaining->text(), "10:00") << "tick " << tick;
    }
    EXPECT_EQ(testing_support::outlet<platform::Label>(*page, "timeElapsedLabel")->text(), "0:00");
}

TEST_F(PodcastPlayerScreens, AnEndedEpisodeKeepsItsEndDisplayThroughLaterUpdatesUntilItMoves) {
    openPodcast();
    struct Case {
        const char* name;
        // What happens to the page after the end: the window active again or back in the foreground, a button.
        const char* notification;
        const char* button;
        const char* elapsed;
        const char* remaining;
    };
    const Case cases[] = {
        {"the app active again", vemora::notes::ApplicationDidBecomeActive::name, nullptr, "0:00", "10:00"},
        {"back in the foreground", vemora::notes::ApplicationWillEnterForeground::name, nullptr, "0:00", "10:00"},
        {"a jump back at the start", nullptr, "jumpBWButton", "0:00", "10:00"},
        // Moved on, it is no longer at its end: the time shown is where it stands.
        {"a jump forward", nullptr, "jumpFWButton", "0:15", "-9:45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = episodeTable()->cellForRow(platform::IndexPath::forRow(0));
        ASSERT_TRUE(row);
        tap(*row);
        auto page = podcastPage<PodcastNowPlayingVC>();
        auto player = episodePlayer();
        ASSERT_TRUE(page && player);
        auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");
        auto remaining = testing_support::outlet<platform::Label>(*page, "timeRemainingLabel");
        player->setDuration(600);
        player->setTime(600);
        player->finish();
        simulation.advance(1.0);
        ASSERT_EQ(remaining->text(), "10:00");

        if (c.notification) vemora::notificationCenter().post(c.notification, nullptr, Dictionary{});
        if (c.button) tap(*testing_support::outlet<Button>(*page, c.button));
        simulation.advance(1.0);
        EXPECT_EQ(elapsed->text(), c.elapsed);
        EXPECT_EQ(remaining->text(), c.remaining);
    }
}

TEST_F(PodcastPlayerScreens, AJumpMadeWhilePausedIsWhereTheNextPlayGoesOnFromAndTheKeptPlace) {
    openPodcast();
    struct Case {
        const char* name;
        double pausedAt;
        const char* jump;
        double movedTo;
        const char* shownAfterJump;
        // What plays the episode again.
        std::function<void()> play;
    };
    const auto pageButton = [&] { tap(*testing_support::outlet<Button>(*podcastPage<PodcastNowPlayingVC>(), "playbackButton")); };
    const auto panel = [&] { panelPlay(); };
    const std::vector<Case> cases = {
        {"forward, played by the page's button", 5, "jumpFWButton", 20, "0:20", pageButton},
        {"back, played by the page's button", 40, "jumpBWButton", 25, "0:25", pageButton},
        {"forward, played by the desktop panel's Play", 5, "jumpFWButton", 20, "0:20", panel},
    };
    std::size_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = playFromList(row++, 600, c.pausedAt);
        auto page = podcastPage<PodcastNowPlayingVC>();
        ASSERT_TRUE(player && page);
        ASSERT_EQ(content->currentPage(), page);
        const auto episode = vemora::PodcastManager::shared().currentPodcastItem();
        ASSERT_TRUE(episode);
        auto playButton = testing_support::outlet<Button>(*page, "playbackButton");
        auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");

        // Paused on its page, then moved by a jump: the page shows the new place.
        tap(*playButton);
        ASSERT_EQ(player->rate(), 0.0f);
        ASSERT_EQ(vemora::PodcastManager::shared().playbackPosition(episode->id), c.pausedAt);
        tap(*testing_support::outlet<Button>(*page, c.jump));
        EXPECT_EQ(player->currentTime(), c.movedTo);
        EXPECT_EQ(elapsed->text(), c.shownAfterJump);

        // Played again: it goes on from where the listener put it, not from where it was paused.
        player->seeks.clear();
        c.play();
        ASSERT_NE(player->rate(), 0.0f);
        EXPECT_EQ(player->currentTime(), c.movedTo) << "not sent back to " << c.pausedAt;
        for (const double seek : player->seeks) EXPECT_NE(seek, c.pausedAt);

        // Three seconds on, paused again: that place is the one kept for the episode.
        player->setTime(c.movedTo + 3);
        simulation.advance(0.5);
        EXPECT_EQ(elapsed->text(), vemora::UIHelper::formatTime(static_cast<std::int64_t>(c.movedTo + 3)));
        tap(*playButton);
        EXPECT_EQ(vemora::PodcastManager::shared().playbackPosition(episode->id), c.movedTo + 3);
        showList();
    }
}

TEST_F(PodcastPlayerScreens, AJumpWhilePausedIsKeptWithItsEpisodeAndTheNextEpisodeResumesWhereItWasLeft) {
    openPodcast();
    // The second episode was left at 0:40 earlier.
    vemora::PodcastManager::shared().savePlaybackPosition(40'000, kFirstEpisode + 1);

    // The first one paused at 1:40 and moved on to 1:55.
    auto first = playFromList(0, 600, 100);
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(first && page);
    tap(*testing_support::outlet<Button>(*page, "playbackButton"));
    tap(*testing_support::outlet<Button>(*page, "jumpFWButton"));
    ASSERT_EQ(first->currentTime(), 115);

    // The second chosen in the list: it resumes where it was left; the first keeps the place it was moved to.
    auto second = playFromList(1, 600, 0);
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->seeks, std::vector<double>{40}) << "resumed at its own place";
    EXPECT_EQ(vemora::PodcastManager::shared().playbackPosition(kFirstEpisode), 115);

    // And the first chosen again resumes where it was moved to.
    auto again = playFromList(0, 600, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seeks, std::vector<double>{115});
}

TEST_F(PodcastPlayerScreens, ThePlayerPagesTimesMoveWhateverResumesItsEpisode) {
    openPodcast();
    using Interruption = platform::AudioSessionInterruptionType;
    struct Road {
        const char* name;
        // Holds the playing episode (the player page shows).
        std::function<void()> hold;
        // Plays it again, from wherever the road starts.
        std::function<void()> resume;
    };
    const auto pausedOnItsPage = [&] {
        tap(*testing_support::outlet<Button>(*podcastPage<PodcastNowPlayingVC>(), "playbackButton"));
    };
    const std::vector<Road> roads = {
        {"the strip's play on the episode list", pausedOnItsPage,
         [&] {
             showList();
             EXPECT_EQ(automate("tap miniPlayerButton"), "ok");
         }},
        {"the desktop panel's Play over the episode list", pausedOnItsPage,
         [&] {
             showList();
             panelPlay();
         }},
        {"the desktop panel's Play over the player page", pausedOnItsPage, [&] { panelPlay(); }},
        {"a call's end", [&] { call(Interruption::began); }, [&] { call(Interruption::ended); }},
    };
    std::size_t row = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        auto player = playFromList(row++, 600, 5);
        auto page = podcastPage<PodcastNowPlayingVC>();
        ASSERT_TRUE(player && page);
        auto playButton = testing_support::outlet<Button>(*page, "playbackButton");
        auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");

        road.hold();
        ASSERT_EQ(player->rate(), 0.0f);
        EXPECT_EQ(elapsed->text(), "0:05");
        EXPECT_FALSE(page->timer()) << "nothing plays: the times stand";

        road.resume();
        ASSERT_NE(player->rate(), 0.0f);
        if (content->currentPage() != page) {
            ASSERT_EQ(automate("tap pageMenuTitle0"), "ok");
        }
        ASSERT_EQ(content->currentPage(), page);

        // The page shows pause, and its time moves with the episode.
        EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("pause"));
        EXPECT_TRUE(page->timer());
        player->setTime(8);
        simulation.advance(0.5);
        EXPECT_EQ(elapsed->text(), "0:08");
        player->setTime(9);
        simulation.advance(0.5);
        EXPECT_EQ(elapsed->text(), "0:09");

        // Paused from the panel, the times stand again.
        vemora::AudioManager::shared().remoteControlReceivedWithEvent(
            platform::Event{platform::EventType::remoteControl, platform::EventSubtype::remoteControlPause});
        simulation.advance(1.0);
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_FALSE(page->timer());
        showList();
    }
}

// A call takes the radio, an episode or a news clip; while it lasts the listener does nothing, starts an episode,
// a clip or another channel, presses the desktop panel's Pause, or plays what the call took again by hand. At the
// call's end only what it took starts again, and only when the listener chose nothing meanwhile: nothing is
// started over the listener's choice, and the player page shows the episode as it stands.
TEST_F(PodcastPlayerScreens, ACallsEndGivesBackWhatItTookOnlyWhenTheListenerChoseNothingMeanwhile) {
    vemora::AudioManager::shared().start();
    storeChannels();
    using Interruption = platform::AudioSessionInterruptionType;
    enum class Took { radio, episode, clip };
    // What plays once the call has ended.
    enum class Plays { channelOne, channelTwo, takenEpisode, otherEpisode, clip, nothing };
    struct Case {
        const char* name;
        Took took;
        std::function<void()> during;
        Plays after;
        // The call's end starts a stream player of its own (the radio it took, started again).
        bool endStartsRadio;
    };
    const auto nothing = [] {};
    const auto otherEpisode = [&] { ASSERT_TRUE(playFromList(1, 900, 0)); };
    const auto clip = [&] { playNewsClip(); };
    const auto channelTwo = [&] { playChannel(2); };
    const auto panelPause = [&] {
        vemora::AudioManager::shared().remoteControlReceivedWithEvent(
            platform::Event{platform::EventType::remoteControl, platform::EventSubtype::remoteControlPause});
        simulation.advance(1.0);
    };
    // The strip's play on the episode list: it plays the held player, the one the call took.
    const auto stripPlay = [&] {
        showList();
        EXPECT_EQ(automate("tap miniPlayerButton"), "ok");
        if (auto stream = players.lastStreamPlayer(); stream && vemora::AudioService::shared().playerState() !=
                                                                     platform::StreamPlayerState::playing) {
            stream->moveTo(platform::StreamPlayerState::playing);
            simulation.advance(1.0);
        }
    };
    // The player page's play button, three seconds of the episode heard after it.
    const auto pagePlay = [&] {
        ASSERT_EQ(content->currentPage(), podcastPage<PodcastNowPlayingVC>());
        tap(*testing_support::outlet<Button>(*podcastPage<PodcastNowPlayingVC>(), "playbackButton"));
        ASSERT_TRUE(PodcastService::shared().isPlaying());
        episodePlayer()->setTime(8);
    };
    const std::vector<Case> cases = {
        {"the radio, nothing done", Took::radio, nothing, Plays::channelOne, true},
        {"the radio, an episode started", Took::radio, otherEpisode, Plays::otherEpisode, false},
        {"the radio, a clip started", Took::radio, clip, Plays::clip, false},
        {"the radio, another channel started", Took::radio, channelTwo, Plays::channelTwo, false},
        {"the radio, the panel's Pause", Took::radio, panelPause, Plays::nothing, false},
        {"the radio, played again from the strip", Took::radio, stripPlay, Plays::channelOne, false},
        // A second call takes the episode started during the first: that episode is what the end gives back.
        {"the radio, an episode started, then a second call", Took::radio,
         [&] {
             otherEpisode();
             callReported(Interruption::began);
             ASSERT_FALSE(PodcastService::shared().isPlaying());
         },
         Plays::otherEpisode, false},
        {"an episode, nothing done", Took::episode, nothing, Plays::takenEpisode, false},
        {"an episode, another episode started", Took::episode, otherEpisode, Plays::otherEpisode, false},
        {"an episode, a clip started", Took::episode, clip, Plays::clip, false},
        {"an episode, a channel started", Took::episode, channelTwo, Plays::channelTwo, false},
        {"an episode, the panel's Pause", Took::episode, panelPause, Plays::nothing, false},
        {"an episode, played again on its page", Took::episode, pagePlay, Plays::takenEpisode, false},
        {"a clip, nothing done", Took::clip, nothing, Plays::clip, false},
        {"a clip, an episode started", Took::clip, otherEpisode, Plays::otherEpisode, false},
        {"a clip, a channel started", Took::clip, channelTwo, Plays::channelTwo, false},
        {"a clip, the panel's Pause", Took::clip, panelPause, Plays::nothing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.took == Took::radio) {
            ASSERT_NO_FATAL_FAILURE(playChannel(1));
        }
        openPodcast();
        std::shared_ptr<testing_support::FakeMediaPlayer> taken;
        if (c.took == Took::episode) {
            taken = playFromList(0, 600, 5);
            ASSERT_TRUE(taken);
        }
        if (c.took == Took::clip) {
            ASSERT_NO_FATAL_FAILURE(playNewsClip());
        }
        auto page = podcastPage<PodcastNowPlayingVC>();
        ASSERT_TRUE(page);
        ASSERT_TRUE(vemora::AudioManager::shared().isAnythingPlaying());

        callReported(Interruption::began);
        ASSERT_FALSE(vemora::AudioManager::shared().isAnythingPlaying()) << "the call took it";
        c.during();
        const auto streams = players.streamPlayers.size();
        const auto episode = episodePlayer();
        const double time = episode ? episode->currentTime() : 0;

        callReported(Interruption::ended);
        EXPECT_EQ(players.streamPlayers.size(), streams + (c.endStartsRadio ? 1 : 0))
            << "no radio started over the listener's choice";
        if (c.endStartsRadio) {
            ASSERT_TRUE(players.lastStreamPlayer());
            EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{streamOf(1)});
            players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
            simulation.advance(1.0);
        }
        const bool radio = c.after == Plays::channelOne || c.after == Plays::channelTwo;
        EXPECT_EQ(vemora::AudioService::shared().isPlaying(), radio);
        if (radio) {
            EXPECT_EQ(players.lastStreamPlayer()->playedUrls,
                      std::vector<std::string>{streamOf(c.after == Plays::channelOne ? 1 : 2)});
        }
        EXPECT_EQ(vemora::AudioClipService::shared().isPlaying(), c.after == Plays::clip);
        const bool episodePlays = c.after == Plays::takenEpisode || c.after == Plays::otherEpisode;
        EXPECT_EQ(PodcastService::shared().isPlaying(), episodePlays);
        if (episodePlays) {
            EXPECT_EQ(episodePlayer(), episode) << "the episode playing before the end plays on";
            EXPECT_EQ(episode && episode == taken, c.after == Plays::takenEpisode);
            if (episode) {
                EXPECT_EQ(episode->currentTime(), time) << "not sent back to where the call paused it";
            }
        }
        if (c.took == Took::episode && c.after != Plays::takenEpisode) {
            EXPECT_EQ(taken->rate(), 0.0f) << "the taken episode stays held";
        }

        // The player page, where the podcast's pages still show, names the episode as it stands: pause and its
        // time running while it plays, else play.
        if (c.after != Plays::channelTwo) {
            if (content->currentPage() != page) {
                ASSERT_EQ(automate("tap pageMenuTitle0"), "ok");
            }
            ASSERT_EQ(content->currentPage(), page);
            const auto button = testing_support::outlet<Button>(*page, "playbackButton");
            const auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");
            EXPECT_EQ(button->backgroundImage(ControlState::Normal), Image::named(episodePlays ? "pause" : "play"));
            if (episodePlays && episodePlayer()) {
                EXPECT_EQ(testing_support::outlet<platform::View>(*page, "initialOverlay")->alpha(), 0.0);
                episodePlayer()->setTime(42);
                simulation.advance(0.5);
                EXPECT_EQ(elapsed->text(), "0:42");
            }
        }

        vemora::AudioService::shared().stop();
        PodcastService::shared().stop();
        vemora::AudioClipService::shared().releasePlayer();
        simulation.advance(1.0);
    }
}

namespace {

// The podcast screens over the real episode player: a 20 s episode streamed from a loopback podcast host into a
// silent sink that keeps time, with the usage log on.
class PodcastEpisodeEndScreens : public PodcastRecordScreens {
protected:
    void SetUp() override {
        PodcastRecordScreens::SetUp();
        platform::MediaPlayer::setFactoryForTesting(nullptr);
        ASSERT_FALSE(server.episode().empty()) << "the episode could not be encoded";
    }

    void TearDown() override {
        PodcastService::shared().stop();
        simulation.drain();
        PodcastRecordScreens::TearDown();
    }

    double time() const {
        const auto player = PodcastService::shared().player();
        return player ? player->currentTime() : NAN;
    }

    // Waits in real time until the episode's time reaches `seconds`.
    bool reaches(double seconds) {
        return simulation.waitUntil([&] { return time() >= seconds; }, 20);
    }

    testing_support::EnvironmentValue sink{"VEMORA_AUDIO_SINK", "fakesink sync=true"};
    testing_support::EpisodeServer server{20};
};

}  // namespace

// An end reached by a jump, then played again, paused, and the app quit and started: one record of the end, the
// page's time true while it plays again, the pause keeps the place reached, and the start resumes there.
TEST_F(PodcastEpisodeEndScreens, AnEndReachedByAJumpPlaysAgainWithItsTimeAndKeepsThePlaceOfTheNextPause) {
    vemora::Podcast podcast;
    podcast.id = kPodcastId;
    podcast.title = "Morgenpraten";
    vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
    vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", kPodcastId}});
    simulation.advance(1.0);
    vemora::PodcastItem item;
    item.id = kFirstEpisode + 40;
    item.title = "Tonen";
    item.url = server.episodeUrl();
    item.duration = 20;
    vemora::PodcastManager::shared().storeLoadedPodcastItems(std::vector<vemora::PodcastItem>{item});
    simulation.advance(1.0);
    window->layoutIfNeeded();

    const auto chooseTheEpisode = [&] {
        showList();
        auto row = episodeTable()->cellForRow(platform::IndexPath::forRow(0));
        ASSERT_TRUE(row);
        tap(*row);
        simulation.drain();
    };
    chooseTheEpisode();
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(page);
    ASSERT_EQ(content->currentPage(), page);
    auto playButton = testing_support::outlet<Button>(*page, "playbackButton");
    auto jump = testing_support::outlet<Button>(*page, "jumpFWButton");
    auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");
    ASSERT_TRUE(reaches(1.0)) << log.text();

    // Two jumps a second apart: the second lands past the end.
    tap(*jump);
    simulation.waitUntil([] { return false; }, 1.0);
    tap(*jump);
    ASSERT_TRUE(simulation.waitUntil([&] { return !records("podcast_listened").empty(); }, 20)) << log.text();
    simulation.waitUntil([] { return false; }, 1.5);
    simulation.advance(1.0);
    EXPECT_EQ(records("podcast_listened").size(), 1u) << "one end, one record";
    EXPECT_EQ(elapsed->text(), "0:00");

    // Played again from the start: the page's time is the episode's.
    tap(*playButton);
    ASSERT_TRUE(PodcastService::shared().isPlaying());
    ASSERT_TRUE(reaches(2.0)) << "it plays: " << time();
    simulation.advance(0.5);
    EXPECT_EQ(elapsed->text(), "0:02");

    // Paused: the place reached is kept.
    tap(*playButton);
    const double pausedAt = time();
    EXPECT_GE(pausedAt, 2.0);
    EXPECT_NEAR(vemora::PodcastManager::shared().playbackPosition(item.id), pausedAt, 0.01);

    // Quit (every player released) and started again: the episode resumes where it was paused.
    PodcastService::shared().stop();
    chooseTheEpisode();
    ASSERT_TRUE(simulation.waitUntil([&] { return time() >= pausedAt + 0.2; }, 20)) << time();
    EXPECT_LT(time(), pausedAt + 3);
    EXPECT_EQ(records("podcast_listened").size(), 1u);
}
