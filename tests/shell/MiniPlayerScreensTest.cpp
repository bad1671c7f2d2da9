// The mini player in the screens as the program nests them: which page may take the strip away when a
// full-screen screen over everything closes, and where a tap on the strip leads.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ProgramScreensFixture.h"
#include "feeds/OnairElement.h"
#include "feeds/UserSetting.h"
#include "menu/ClosableScreen.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/PodcastManager.h"
#include "playback/AudioClipService.h"
#include "playback/AudioManager.h"
#include "playback/AudioService.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

using namespace platform;
using vemora::Tab;

namespace {

Tab tab(std::string type, std::string title, bool miniPlayer = false) {
    Tab t;
    t.type = std::move(type);
    t.title = std::move(title);
    t.url = "http://127.0.0.1:1/feed";
    t.miniPlayer = miniPlayer;
    return t;
}

class MiniPlayerScreens : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        ProgramScreensFixture::TearDown();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // Channel 1 with `tabs`, shown; `onAirInStream`: its stream carries what is on air.
    void showChannel(std::vector<Tab> tabs, bool onAirInStream = false) {
        vemora::Channel one;
        one.id = 1;
        one.name = "En";
        one.mainColor = "#d7263d";
        one.metaContentEnabled = onAirInStream;
        one.tabs = std::move(tabs);
        one.streams = std::vector<vemora::Stream>{{"aac", "low", server.url("/stream/1")}};
        vemora::ChannelManager::shared().setChannels({one});
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
        simulation.advance(1.0);
    }

    // The listener lands on page `index` (a page change, reported as a swipe reports it), with the page before it
    // kept loaded as a swipe keeps its neighbour.
    void landOn(std::int64_t index) {
        auto& menu = *content->pageMenu();
        menu.moveToPage(index, true);
        if (index > 0) menu.addPageAtIndex(index - 1);
        content->didMoveToPage(menu.controllerArray().at(static_cast<std::size_t>(index)), index);
        simulation.advance(1.0);
    }

    // A full-screen screen over everything (the cast controls, say) comes and goes.
    void presentAndCloseFullScreen() {
        auto over = std::make_shared<ViewController>();
        over->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        topPresented()->present(over, true);
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), over);
        over->dismiss(true);
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), main);
    }

    std::shared_ptr<ViewController> page(std::size_t index) const { return content->pageMenu()->controllerArray().at(index); }

    // Episode `id`, "Morgenpraten 12. mai", played from https://pod.test/<id>.mp3.
    static void playEpisode(int id) {
        vemora::PodcastItem episode;
        episode.id = id;
        episode.title = "Morgenpraten 12. mai";
        episode.duration = 1800;
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        vemora::PodcastService::shared().setUrl(URL::make("https://pod.test/" + std::to_string(id) + ".mp3"));
        vemora::PodcastService::shared().play();
        ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
    }

    // A push message opened from its notification, the app in the background when it came.
    static void openMessage(const Dictionary& payload) {
        Application::shared().setApplicationState(Application::State::Background);
        vemora::AppState::shared().setNotificationData(payload);
        Application::shared().setApplicationState(Application::State::Active);
    }

    // A "tab" message for channel 1's page `tab`.
    static Dictionary tabMessage(const char* tab) {
        return {{"aps", Dictionary{{"alert", Dictionary{{"title", "En"}, {"body", "Hør nå"}}}}},
                {"px-type", "tab"},
                {"px-channelid", 1},
                {"px-id", tab}};
    }

    // The clip of a news row of channel 1, "Nyheter kl. 13", as the list plays it.
    static void playNewsClip() {
        auto& clips = testing_support::screenServices()->clipPlayer();
        vemora::Element news;
        news.title = "Nyheter kl. 13";
        news.subtitle = "Kort oppsummering av dagen";
        clips.setAudioClipElement(news);
        clips.setAudioClipChannelId(1);
        clips.setAudioClipUrl("https://news.test/nyheter-13.mp3");
        clips.play();
    }

    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(MiniPlayerScreens, OnlyThePageOnScreenTakesTheStripAwayWhenAFullScreenScreenCloses) {
    showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true), tab("History", "Sist spilt", true)});
    ASSERT_EQ(content->pageMenu()->currentPageIndex(), 0);
    EXPECT_FALSE(stripOnScreen()) << "the now-playing page shows no strip";

    // On the news page, its now-playing neighbour loaded beside it.
    landOn(1);
    ASSERT_TRUE(stripOnScreen());
    ASSERT_EQ(page(0)->parent(), content->pageMenu()) << "the neighbour is loaded";
    ASSERT_TRUE(page(0)->view()->window());

    clearPosts();
    presentAndCloseFullScreen();
    EXPECT_EQ(postCount("hideMiniPlayer"), 0u) << "the neighbour off screen leaves the strip alone";
    EXPECT_TRUE(stripOnScreen());
    EXPECT_TRUE(content->constrainMiniPlayerVisible());

    // Back on the now-playing page, the same screen closing there takes the strip away as before.
    landOn(0);
    content->toggleMiniPlayerVisibilityWithShow(true);
    clearPosts();
    presentAndCloseFullScreen();
    EXPECT_EQ(postCount("hideMiniPlayer"), 1u);
    EXPECT_FALSE(stripOnScreen());
}

TEST_F(MiniPlayerScreens, ATapOnTheStripGoesToThePageThatShowsWhatItPlays) {
    struct Case {
        const char* what;
        std::vector<Tab> tabs;
        std::int64_t from;
        std::optional<std::int64_t> to;
    };
    const Case cases[] = {
        {"now-playing page first, from the second page",
         {tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true), tab("History", "Sist spilt", true)},
         1,
         0},
        {"now-playing page first, from the third page",
         {tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true), tab("History", "Sist spilt", true)},
         2,
         0},
        {"now-playing page last",
         {tab("News", "Nyheter", true), tab("History", "Sist spilt", true), tab("NowPlaying", "Direkte")},
         0,
         2},
        {"now-playing page second: as before",
         {tab("News", "Nyheter", true), tab("NowPlaying", "Direkte"), tab("History", "Sist spilt", true)},
         2,
         1},
        {"no now-playing page: nowhere to go", {tab("News", "Nyheter", true), tab("History", "Sist spilt", true)}, 1,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showChannel(c.tabs);
        landOn(c.from);
        ASSERT_TRUE(stripOnScreen());
        clearPosts();

        content->miniPlayerTapHandler();
        simulation.advance(1.0);
        if (!c.to) {
            EXPECT_EQ(content->pageMenu()->currentPageIndex(), c.from);
            EXPECT_TRUE(stripOnScreen()) << "the strip stays where nothing shows what it plays";
            continue;
        }
        EXPECT_EQ(content->pageMenu()->currentPageIndex(), *c.to);
        EXPECT_TRUE(std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage()));
        EXPECT_TRUE(content->currentPage()->view()->window());
        EXPECT_FALSE(stripOnScreen()) << "the player shows what the strip showed";
        EXPECT_TRUE(content->currentTabIsNowPlaying());
        EXPECT_EQ(postedNames({"toggleMiniPlayer", "toggleNowPlayingControls"}),
                  (std::vector<std::string>{"toggleMiniPlayer", "toggleNowPlayingControls"}));
    }
}

TEST_F(MiniPlayerScreens, ThePlayingRadioKeepsItsStripOnAPodcastsPagesWhenSettingsOrAboutClose) {
    struct Case {
        const char* what;
        const char* screen;    // the post that opens the screen over the content
        bool podcast;          // on a podcast's pages, else on the channel's
        std::int64_t page;     // the page shown
        bool strip;            // the strip after the screen closed
    };
    const Case cases[] = {
        {"settings over a podcast's episodes", "setSettings", true, 1, true},
        {"about over a podcast's episodes", "setAbout", true, 1, true},
        {"settings over a podcast's player page, no episode playing", "setSettings", true, 0, true},
        {"about over a podcast's player page, no episode playing", "setAbout", true, 0, true},
        // The channel's own now-playing page shows the radio's controls itself: no strip over them.
        {"settings over the channel's now-playing page", "setSettings", false, 0, false},
        {"about over the channel's now-playing page", "setAbout", false, 0, false},
    };
    vemora::Podcast podcast;
    podcast.id = 12;
    podcast.title = "Morgenpraten";
    vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
    simulation.drain();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The radio plays, chosen on the channel's now-playing page ("Direkte", the first page).
        showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)});
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}, {"autostart", true}});
        simulation.advance(1.0);
        ASSERT_TRUE(players.lastStreamPlayer());
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.drain();
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
        ASSERT_EQ(content->pageMenu()->currentPageIndex(), 0);
        ASSERT_FALSE(stripOnScreen());

        if (c.podcast) {
            vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 12}});
            simulation.advance(1.0);
            ASSERT_EQ(vemora::AppState::shared().contentType(), vemora::ContentType::podcast);
            if (c.page != content->pageMenu()->currentPageIndex()) landOn(c.page);
        }
        ASSERT_EQ(content->pageMenu()->currentPageIndex(), c.page);
        ASSERT_EQ(stripOnScreen(), c.strip) << "before the screen opens";

        vemora::notificationCenter().post(c.screen);
        simulation.advance(1.0);
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation);
        auto closable = std::dynamic_pointer_cast<vemora::ClosableScreen>(navigation->topViewController());
        ASSERT_TRUE(closable);
        closable->closeButtonTapped();
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), main);

        EXPECT_EQ(stripOnScreen(), c.strip);
        EXPECT_EQ(content->constrainMiniPlayerVisible(), c.strip);
        EXPECT_TRUE(vemora::AudioService::shared().isPlaying());
        vemora::AudioService::shared().stop();
        simulation.drain();
    }
}

TEST_F(MiniPlayerScreens, WhenTheRadioOrAPodcastStartsAfterAClipTheStripShowsWhatIsOnAir) {
    enum class Clip { paused, finished, playing };
    enum class Start { radio, podcast };
    struct Case {
        const char* what;
        Clip clip;
        Start start;
        std::vector<std::string> shown;  // title, subtitle, large title once it has started
    };
    const Case cases[] = {
        {"a paused clip, then the strip's button starts the radio", Clip::paused, Start::radio,
         {"Morgenshow", "Med Kari", ""}},
        {"a finished clip, then the strip's button starts the radio", Clip::finished, Start::radio,
         {"Morgenshow", "Med Kari", ""}},
        {"a playing clip, then the strip's button starts the radio", Clip::playing, Start::radio,
         {"Morgenshow", "Med Kari", ""}},
        {"a paused clip, then an episode starts", Clip::paused, Start::podcast, {"Morgenpraten 12. mai", "", ""}},
        {"a finished clip, then an episode starts", Clip::finished, Start::podcast, {"Morgenpraten 12. mai", "", ""}},
        {"a playing clip, then an episode starts", Clip::playing, Start::podcast, {"Morgenpraten 12. mai", "", ""}},
    };
    const std::vector<std::string> hint{"", "", vemora::ContentVC::kAudioClipHint};
    const auto printed = [](const testing_support::LogCapture& log, const std::string& line) {
        const auto lines = log.lines();
        return std::count(lines.begin(), lines.end(), line);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The listener reads the channel's news, the strip under the list.
        showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)}, true);
        landOn(1);
        ASSERT_TRUE(stripOnScreen());
        testing_support::LogCapture log;

        // The clip of a news row, as the list plays and pauses it.
        auto& clips = testing_support::screenServices()->clipPlayer();
        playNewsClip();
        simulation.drain();
        auto clip = players.lastMediaPlayer();
        ASSERT_TRUE(clip);
        if (c.clip == Clip::paused) {
            clip->pause();
            clips.postPausedState();
        } else if (c.clip == Clip::finished) {
            clip->finish();
        }
        simulation.drain();
        EXPECT_EQ(stripTexts(), hint) << "while nothing else plays, the strip speaks of the clip, playing or not";
        EXPECT_EQ(printed(log, "audioClipIsPlaying: true"), 1);
        EXPECT_EQ(printed(log, "audioClipIsPlaying: false"), 0);

        clearPosts();
        if (c.start == Start::radio) {
            testing_support::outlet<Button>(*content, "miniPlayerButton")->sendActions(ControlEvent::TouchUpInside);
            auto stream = players.lastStreamPlayer();
            ASSERT_TRUE(stream);
            stream->moveTo(StreamPlayerState::playing);
            simulation.drain();
            ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
            stream->sendMetadata(
                {{"StreamUrl", R"({"title":"Morgenshow","artist":"Med Kari","metaContentId":41})"}});
        } else {
            ASSERT_NO_FATAL_FAILURE(playEpisode(77));
        }
        // The new element is announced once its artwork has been asked for.
        ASSERT_TRUE(simulation.waitUntil([&] { return postCount("updateMiniPlayer") > 0; }));
        simulation.drain();
        EXPECT_EQ(stripTexts(), c.shown);
        EXPECT_FALSE(clips.audioClipIsPlaying());
        EXPECT_FALSE(clips.audioClipPlayer()) << "the clip gave way";
        EXPECT_EQ(clip->rate(), 0.0f);
        EXPECT_EQ(printed(log, "audioClipIsPlaying: false"), 1) << "printed once, when it changed";

        // What comes on air next shows as well: the clip's hint does not come back.
        if (c.start == Start::radio) {
            clearPosts();
            players.lastStreamPlayer()->sendMetadata({{"StreamUrl", R"({"title":"Nyheter","subtitle":""})"}});
            ASSERT_TRUE(simulation.waitUntil([&] { return postCount("updateMiniPlayer") > 0; }));
            simulation.drain();
            EXPECT_EQ(stripTexts(), (std::vector<std::string>{"", "", "Nyheter"}));
        }

        vemora::AudioService::shared().stop();
        vemora::PodcastService::shared().stop();
        testing_support::freshClipService();
        simulation.drain();
    }
}

TEST_F(MiniPlayerScreens, AChannelShownWhileAnEpisodeOrAClipPlaysLeavesTheStripAndTheMediaPanelToIt) {
    // What is on air on channel 1, as the on-air request answers.
    server.serve("/services/AppMetaContent.ashx", 200,
                 R"({"title": "Kveldssol", "subTitle": "Sigrid Aune", "type": "Music"})");
    enum class Playing { episode, clip };
    enum class Shown { post, message };
    struct Case {
        const char* what;
        Playing playing;
        Shown shown;
        std::vector<std::string> strip;  // title, subtitle, large title
        std::string panel;               // the media panel's title
    };
    const std::vector<std::string> hint{"", "", vemora::ContentVC::kAudioClipHint};
    const std::vector<std::string> episodeLines{"Morgenpraten 12. mai", "", ""};
    const Case cases[] = {
        {"an episode plays, the channel is set", Playing::episode, Shown::post, episodeLines, "Morgenpraten 12. mai"},
        {"an episode plays, a tab message is opened", Playing::episode, Shown::message, episodeLines,
         "Morgenpraten 12. mai"},
        {"a clip plays, the channel is set", Playing::clip, Shown::post, hint, "Nyheter kl. 13"},
    };
    const auto panelText = [](const char* key) {
        const auto info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info || !info->count(key)) return std::string("<none>");
        return info->at(key).asString().value_or("");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)});

        clearPosts();
        if (c.playing == Playing::episode) {
            ASSERT_NO_FATAL_FAILURE(playEpisode(103001));
        } else {
            playNewsClip();
            ASSERT_TRUE(testing_support::screenServices()->clipPlayer().isPlaying());
        }
        ASSERT_TRUE(settle([&] { return postCount("updateMiniPlayer") > 0; }));
        simulation.drain();
        ASSERT_EQ(stripTexts(), c.strip);
        ASSERT_EQ(panelText(platform::nowPlayingTitleKey), c.panel);

        // The channel's pages come without starting the radio: the on-air request says what is on air there.
        clearPosts();
        if (c.shown == Shown::post) {
            vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
        } else {
            openMessage(tabMessage("Direkte"));
        }
        const auto radioPage = [&] { return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage()); };
        // (A message opened from its notification is routed 2 s after it came, which asks the channel again.)
        simulation.advance(2.5);
        ASSERT_TRUE(settle([&] {
            const auto shown = radioPage();
            return shown && testing_support::outlet<Label>(*shown, "titleLabel")->text() == "Kveldssol" &&
                   testing_support::outlet<Label>(*shown, "subtitleLabel")->text() == "Sigrid Aune";
        })) << "the radio page names what is on air on its channel";

        // What plays keeps the strip and the media panel.
        EXPECT_EQ(stripTexts(), c.strip);
        EXPECT_EQ(panelText(platform::nowPlayingTitleKey), c.panel);
        EXPECT_EQ(vemora::currentOnairElement()->title, c.panel);
        EXPECT_EQ(postCount("updateMiniPlayer"), 0u);
        if (c.playing == Playing::episode) {
            EXPECT_TRUE(vemora::PodcastService::shared().isPlaying());
        } else {
            EXPECT_TRUE(testing_support::screenServices()->clipPlayer().isPlaying());
        }

        // The radio started from its page: from then on the strip and the panel name what the radio plays.
        clearPosts();
        testing_support::outlet<Button>(*radioPage(), "playbackButton")->sendActions(ControlEvent::TouchUpInside);
        simulation.drain();
        auto stream = players.lastStreamPlayer();
        ASSERT_TRUE(stream);
        stream->moveTo(StreamPlayerState::playing);
        simulation.drain();
        ASSERT_TRUE(settle([&] { return postCount("updateMiniPlayer") > 0; }));
        simulation.drain();
        EXPECT_EQ(stripTexts(), (std::vector<std::string>{"En", "", ""}));
        EXPECT_EQ(panelText(platform::nowPlayingTitleKey), "En");
        EXPECT_EQ(testing_support::outlet<Label>(*radioPage(), "titleLabel")->text(), "En");

        vemora::AudioService::shared().stop();
        vemora::PodcastService::shared().stop();
        testing_support::freshClipService();
        simulation.drain();
    }
}

// An episode of a podcast plays from its pages; then channel 1's pages come without starting the radio (the
// channel set, a "tab" message, a "livevideo" message for a channel not live). The strip still names the
// episode with its pause button, and a press on it pauses that episode; the next press resumes it: no radio
// starts. The radio page's own button shows the radio's state: play.
TEST_F(MiniPlayerScreens, OnAChannelsPagesEachButtonActsOnWhatItShows) {
    vemora::Podcast podcast;
    podcast.id = 101;
    podcast.title = "Historier fra nord";
    vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
    const auto message = [](Dictionary payload) { return [payload] { openMessage(payload); }; };
    const Dictionary alert{{"alert", Dictionary{{"title", "En"}, {"body", "Hør nå"}}}};
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"the channel set", [] { vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}}); }},
        {"a tab message", message(tabMessage("Nyheter"))},
        {"a livevideo message, the channel not live", message({{"aps", alert}, {"px-type", "livevideo"}, {"px-id", "1"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)});
        vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 101}});
        simulation.advance(1.0);
        ASSERT_EQ(vemora::AppState::shared().contentType(), vemora::ContentType::podcast);
        ASSERT_NO_FATAL_FAILURE(playEpisode(103001));
        ASSERT_TRUE(settle([&] { return !stripTexts().front().empty(); }));

        c.show();
        // (A message opened from its notification is routed 2 s after it came.)
        simulation.advance(2.5);
        ASSERT_EQ(vemora::AppState::shared().contentType(), vemora::ContentType::channel);
        ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
        const auto radioPage = std::dynamic_pointer_cast<vemora::NowPlayingVC>(page(0));
        ASSERT_TRUE(radioPage);
        EXPECT_EQ(testing_support::outlet<Button>(*radioPage, "playbackButton")->image(ControlState::Normal),
                  Image::named("play"))
            << "the radio does not play";
        landOn(1);
        ASSERT_TRUE(stripOnScreen());
        EXPECT_EQ(stripTexts(), (std::vector<std::string>{"Morgenpraten 12. mai", "", ""}));
        const auto button = testing_support::outlet<Button>(*content, "miniPlayerButton");
        EXPECT_EQ(button->image(ControlState::Normal), Image::named("pauseMini"));

        button->sendActions(ControlEvent::TouchUpInside);
        simulation.advance(1.0);
        EXPECT_FALSE(vemora::PodcastService::shared().isPlaying()) << "the episode it names pauses";
        EXPECT_TRUE(players.streamPlayers.empty()) << "no radio starts";
        EXPECT_EQ(button->image(ControlState::Normal), Image::named("playMini"));
        EXPECT_EQ(stripTexts(), (std::vector<std::string>{"Morgenpraten 12. mai", "", ""}));

        button->sendActions(ControlEvent::TouchUpInside);
        simulation.advance(1.0);
        EXPECT_TRUE(vemora::PodcastService::shared().isPlaying()) << "the episode it names plays on";
        EXPECT_TRUE(players.streamPlayers.empty()) << "still no radio";
        EXPECT_EQ(button->image(ControlState::Normal), Image::named("pauseMini"));
        EXPECT_TRUE(settle([&] { return stripTexts().front() == "Morgenpraten 12. mai"; }))
            << "the episode is named again once its element is published anew";

        vemora::PodcastService::shared().stop();
        simulation.drain();
    }
}

// Whatever road the listener took, the strip, the media panel and a press on either name and act on the same
// player: the one started last while it is held. An episode held paused stays what the strip and the panel name,
// and what their play resumes, through a page change with the channel's on-air item arriving, a message, a
// minimise and restore (which forgets the on-air elements), its own end and a call; the radio started beside it
// and stopped is what they name and start from then on.
TEST_F(MiniPlayerScreens, TheStripThePanelAndTheirPressesAgreeOnWhatIsHeldWhateverTheRoad) {
    server.serve("/services/AppMetaContent.ashx", 200, R"({"title": "Kveldssol", "subTitle": "Sigrid Aune"})");
    vemora::Podcast podcast;
    podcast.id = 101;
    podcast.title = "Historier fra nord";
    vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
    const std::string episodeTitle = "Morgenpraten 12. mai";
    using State = NowPlayingPlaybackState;
    enum class ActsOn { episode, radio };
    enum class Press { strip, panelPlay, panelPlayPause };

    // The panels follow the players from the launch on, and the app follows the window, as in the program.
    vemora::AudioManager::shared().start();
    const auto delegate = std::make_shared<testing_support::ScriptedServicesDelegate>();
    delegate->observeApplicationState(Application::shared());
    auto& episodes = vemora::PodcastService::shared();
    const auto showChannelPages = [&] {
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
        // The on-air request of the channel shown answers meanwhile.
        simulation.advance(8.0);
        landOn(1);
    };
    const auto stripButton = [&] { return testing_support::outlet<Button>(*content, "miniPlayerButton"); };
    struct Case {
        const char* road;
        std::function<void()> take;
        // What the strip's first line and the panel's title name, the same: one of these.
        std::vector<std::string> named;
        State state;
        ActsOn actsOn;
    };
    const Case cases[] = {
        {"paused, then the channel's pages", [&] {
             episodes.pause();
             showChannelPages();
         }, {episodeTitle}, State::paused, ActsOn::episode},
        {"paused from the strip on the channel's pages, then a minimise and a restore", [&] {
             showChannelPages();
             stripButton()->sendActions(ControlEvent::TouchUpInside);
             simulation.advance(1.0);
             ASSERT_FALSE(episodes.isPlaying());
             ASSERT_EQ(automate("window minimise"), "ok");
             simulation.advance(3.0);
             ASSERT_EQ(automate("window restore"), "ok");
             simulation.advance(3.0);
             ASSERT_FALSE(vemora::currentOnairElement())
                 << "back with nothing playing: the elements are forgotten; "
                 << vemora::currentOnairElement()->title.value_or("<none>");
         }, {episodeTitle}, State::paused, ActsOn::episode},
        {"paused, then a tab message", [&] {
             episodes.pause();
             openMessage(tabMessage("Nyheter"));
             simulation.advance(8.0);
             landOn(1);
         }, {episodeTitle}, State::paused, ActsOn::episode},
        {"played to its end, then the channel's pages", [&] {
             players.lastMediaPlayer()->finish();
             simulation.drain();
             showChannelPages();
         }, {episodeTitle}, State::paused, ActsOn::episode},
        {"a call that began and ended, then the channel's pages", [&] {
             AudioSession::shared().postInterruptionForTesting(platform::AudioSessionInterruptionType::began);
             simulation.drain();
             ASSERT_FALSE(episodes.isPlaying());
             AudioSession::shared().postInterruptionForTesting(platform::AudioSessionInterruptionType::ended);
             // The resumed episode is named anew once its artwork has been asked for.
             ASSERT_TRUE(settle([&] { return !stripTexts().front().empty(); }));
             showChannelPages();
         }, {episodeTitle}, State::playing, ActsOn::episode},
        {"paused, the radio started from its page beside it and stopped from the strip", [&] {
             episodes.pause();
             showChannelPages();
             const auto radioPage = std::dynamic_pointer_cast<vemora::NowPlayingVC>(page(0));
             ASSERT_TRUE(radioPage);
             testing_support::outlet<Button>(*radioPage, "playbackButton")->sendActions(ControlEvent::TouchUpInside);
             simulation.drain();
             ASSERT_TRUE(players.lastStreamPlayer());
             players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
             simulation.drain();
             landOn(1);
             stripButton()->sendActions(ControlEvent::TouchUpInside);
             simulation.advance(8.0);
             ASSERT_FALSE(vemora::AudioService::shared().isPlaying());
             ASSERT_TRUE(episodes.player()) << "the paused episode is kept";
         // The radio's channel: its name, or what is on air there once the on-air request's answer has come.
         }, {"En", "Kveldssol"}, State::stopped, ActsOn::radio},
    };
    for (const auto& c : cases) {
        for (const auto press : {Press::strip, Press::panelPlay, Press::panelPlayPause}) {
            SCOPED_TRACE(std::string(c.road) + (press == Press::strip       ? ", the strip's press"
                                                : press == Press::panelPlay ? ", the panel's Play"
                                                                            : ", the panel's PlayPause"));
            // An episode of podcast 101 plays from its pages.
            showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)});
            vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 101}});
            simulation.advance(1.0);
            ASSERT_NO_FATAL_FAILURE(playEpisode(103001));
            ASSERT_TRUE(settle([&] { return !stripTexts().front().empty(); }));
            c.take();
            simulation.drain();

            ASSERT_TRUE(stripOnScreen());
            const auto strip = stripTexts().front();
            EXPECT_NE(std::find(c.named.begin(), c.named.end(), strip), c.named.end()) << "the strip names " << strip;
            const auto info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
            ASSERT_TRUE(info);
            EXPECT_EQ(platform::stringValue(*info, platform::nowPlayingTitleKey), strip) << "the panel names the same";
            EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().playbackState(), c.state);
            const bool playing = c.state == State::playing;
            EXPECT_EQ(stripButton()->image(ControlState::Normal),
                      Image::named(!playing ? "playMini" : c.actsOn == ActsOn::episode ? "pauseMini" : "stopMini"));

            const auto streams = players.streamPlayers.size();
            switch (press) {
                case Press::strip:
                    stripButton()->sendActions(ControlEvent::TouchUpInside);
                    break;
                case Press::panelPlay:
                    vemora::AudioManager::shared().remoteControlReceivedWithEvent(
                        {platform::EventType::remoteControl, platform::EventSubtype::remoteControlPlay});
                    break;
                case Press::panelPlayPause:
                    vemora::AudioManager::shared().remoteControlReceivedWithEvent(
                        {platform::EventType::remoteControl, platform::EventSubtype::remoteControlTogglePlayPause});
                    break;
            }
            simulation.advance(1.0);
            // Play on what plays leaves it playing; the strip's button and PlayPause pause it; otherwise the
            // named player starts.
            const bool plays = playing ? press == Press::panelPlay : true;
            if (c.actsOn == ActsOn::episode) {
                EXPECT_EQ(episodes.isPlaying(), plays) << "the episode named";
                EXPECT_EQ(players.streamPlayers.size(), streams) << "no radio starts";
            } else {
                EXPECT_EQ(players.streamPlayers.size(), streams + 1) << "the radio named starts";
                EXPECT_FALSE(episodes.isPlaying()) << "the held episode stays held";
            }
            EXPECT_EQ(NowPlayingInfoCenter::defaultCenter().playbackState(),
                      c.actsOn == ActsOn::radio ? State::stopped : plays ? State::playing : State::paused)
                << "the panel follows";

            vemora::AudioService::shared().stop();
            episodes.stop();
            simulation.drain();
        }
    }
}

// A slow on-air answer, asked while nothing was held, that comes once an episode is held and a return to the
// foreground has forgotten the elements: it is the radio page's item alone, and the strip and the panel keep
// naming the episode their play resumes.
TEST_F(MiniPlayerScreens, AnOnAirAnswerAskedBeforeAnEpisodeWasHeldLeavesTheStripAndThePanelToIt) {
    vemora::AudioManager::shared().start();
    const auto delegate = std::make_shared<testing_support::ScriptedServicesDelegate>();
    delegate->observeApplicationState(Application::shared());
    server.hold("/services/AppMetaContent.ashx", 200, R"({"title": "Kveldssol", "subTitle": "Sigrid Aune"})");
    showChannel({tab("NowPlaying", "Direkte"), tab("News", "Nyheter", true)});

    ASSERT_NO_FATAL_FAILURE(playEpisode(103001));
    ASSERT_TRUE(settle([&] { return !stripTexts().front().empty(); }));
    vemora::PodcastService::shared().pause();
    ASSERT_EQ(automate("window minimise"), "ok");
    ASSERT_EQ(automate("window restore"), "ok");
    ASSERT_FALSE(vemora::currentOnairElement()) << "back with nothing playing: the elements are forgotten";
    landOn(1);

    clearPosts();
    server.answerHeld("/services/AppMetaContent.ashx");
    ASSERT_TRUE(settle([&] { return postCount("updateNowPlaying") > 0; })) << "the radio page is told";
    simulation.drain();
    EXPECT_FALSE(vemora::currentOnairElement());
    EXPECT_EQ(stripTexts().front(), "Morgenpraten 12. mai");
    const auto info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(platform::stringValue(*info, platform::nowPlayingTitleKey), "Morgenpraten 12. mai");

    testing_support::outlet<Button>(*content, "miniPlayerButton")->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1.0);
    EXPECT_TRUE(vemora::PodcastService::shared().isPlaying()) << "the strip's play resumes the episode it names";
    EXPECT_TRUE(players.streamPlayers.empty());
    vemora::PodcastService::shared().stop();
    simulation.drain();
}
