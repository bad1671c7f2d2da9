// A tapped "livevideo" message in the screens as the program builds them: the live video comes over whatever
// the listener has in front once the channel's page is up and the live-TV feed says the channel is live, and
// the listener is never left in silence with nothing shown.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "RadioRecords.h"
#include "carmode/CarmodeVC.h"
#include "feeds/NetworkManager.h"
#include "location/LocationService.h"
#include "menu/ClosableScreen.h"
#include "platform/location/LocationManager.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "playback/LiveTVManager.h"
#include "podcasts/PodcastManager.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"
#include "support/ProcessAnalytics.h"
#include "support/TestServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "telemetry/UsageLog.h"

using namespace platform;

namespace {

constexpr const char* kLiveTVPath = "/feeds/livetv.json";
constexpr std::int64_t kVemora = 1;
constexpr std::int64_t kNyheter = 5;

class LiveVideoMessage : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        // The demo's settings without the pre-roll ad: the video plays as soon as its screen is up.
        server.serve(kSettingsPath, 200,
                     shell_testing::replaceAll(demoFeed("settings.json"), "\"enableVideoAds\": true",
                                               "\"enableVideoAds\": false"));
        serveLiveTV(R"([{"channelId": 1, "isLive": true, "streamUrl": ")" + server.url("/video/live/jwplayer.smil") +
                    R"("}])");
        storeSettings();
        start(false);
        content->startup().appIsReady = true;
        storeDemoChannels();
        vemora::Podcast podcast;
        podcast.id = 101;
        podcast.title = "Historier fra nord";
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
        simulation.drain();
    }

    void TearDown() override {
        testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        ListenerStartFixture::TearDown();
    }

    void serveLiveTV(const std::string& feed) { server.serve(kLiveTVPath, 200, feed); }

    // The radio of `channel` plays on its page, and the live-TV feed has answered for it.
    void playRadio(std::int64_t channel) {
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", channel}, {"autostart", true}});
        simulation.advance(1.0);
        ASSERT_TRUE(players.lastStreamPlayer());
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        auto& liveTV = testing_support::screenServices()->liveTV();
        ASSERT_TRUE(settle([&] {
            const auto entry = liveTV.liveTV();
            return channel == kVemora ? entry && entry->channelId == kVemora : !entry;
        }));
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
        ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, channel);
    }

    // A "livevideo" message for `channel` arrives while the app is in front, or (`inBackground`) opens the app.
    void arrive(bool inBackground = false, std::int64_t channel = kVemora) {
        Application::shared().setApplicationState(inBackground ? Application::State::Background
                                                               : Application::State::Active);
        vemora::AppState::shared().setNotificationData(
            {{"aps", Dictionary{{"alert", Dictionary{{"title", "Vemora TV"}, {"body", "Direkte nå"}}}}},
             {"px-type", "livevideo"},
             {"px-id", std::to_string(channel)}});
        Application::shared().setApplicationState(Application::State::Active);
        simulation.advance(1.0);
    }

    // The listener taps the message's banner.
    void tapBanner() {
        const auto banner = testing_support::outlet(*main, "notificationView");
        ASSERT_FALSE(banner->isHidden());
        tap(*banner);
    }

    // A message for `channel` in front, its banner tapped.
    void tapMessage(std::int64_t channel = kVemora) {
        arrive(/*inBackground=*/false, channel);
        tapBanner();
    }

    // The video screen, once it is what the window shows on top; waits for the feed's answer first.
    std::shared_ptr<PlayerViewController> videoScreen() {
        settle([&] { return std::dynamic_pointer_cast<PlayerViewController>(topPresented()) != nullptr; }, 3);
        simulation.advance(1.0);
        return std::dynamic_pointer_cast<PlayerViewController>(topPresented());
    }

    std::shared_ptr<vemora::NowPlayingVC> channelPage() const {
        return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
    }

    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

// Car mode, when it is what the window shows on top.
std::shared_ptr<vemora::CarmodeVC> carmodeIn(const std::shared_ptr<ViewController>& shown) {
    auto navigation = std::dynamic_pointer_cast<NavigationController>(shown);
    return navigation ? std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController()) : nullptr;
}

}  // namespace

// Radio on Vemora (live now), then the listener goes somewhere else and taps the message: the video screen
// comes over what they have in front, playing the channel's stream, and only then does the radio stop. Closing
// it brings them back where they were.
TEST_F(LiveVideoMessage, TheLiveVideoComesOverWhateverTheListenerHasInFront) {
    struct Case {
        const char* where;
        std::function<void()> go;
        // What shows on top before the message, and again once the video has closed.
        std::function<bool(const std::shared_ptr<ViewController>&)> isThere;
        // The banner is tapped (the root screen is in front); else a screen covers it and the message opens the
        // app, routed 2 s later.
        bool banner;
        // The channel's pages come up for the video.
        bool channelPagesComeUp;
    };
    const auto root = [this](const std::shared_ptr<ViewController>& shown) { return shown == main; };
    const std::vector<Case> cases = {
        {"a podcast opened from the grid",
         [] { vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 101}}); }, root, true,
         true},
        {"the side menu open", [] { vemora::notificationCenter().post("ToggleMenuNotification"); },
         [this](const std::shared_ptr<ViewController>& shown) { return shown == main && main->sidebarIsOpen(); }, true,
         false},
        {"settings presented", [] { vemora::notificationCenter().post("setSettings"); },
         [](const std::shared_ptr<ViewController>& shown) {
             auto navigation = std::dynamic_pointer_cast<NavigationController>(shown);
             return navigation && std::dynamic_pointer_cast<vemora::ClosableScreen>(navigation->topViewController());
         },
         false, false},
        {"car mode",
         [this] {
             vemora::LocationService::shared().start();
             testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
             testing_support::outlet<Button>(*content->topBar(), "carModeButton")->sendActions(ControlEvent::TouchUpInside);
         },
         [](const std::shared_ptr<ViewController>& shown) { return carmodeIn(shown) != nullptr; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        playRadio(kVemora);
        const auto streamPlayers = players.streamPlayers.size();
        log.clear();
        if (c.banner) {
            arrive();
            c.go();
            simulation.advance(1.0);
            ASSERT_TRUE(c.isThere(topPresented()));
            tapBanner();
        } else {
            c.go();
            simulation.advance(1.0);
            ASSERT_TRUE(c.isThere(topPresented()));
            arrive(/*inBackground=*/true);
            simulation.advance(2.0);
        }

        auto screen = videoScreen();
        ASSERT_TRUE(screen) << log.text();
        EXPECT_EQ(log.text().find("Attempt to present"), std::string::npos) << log.text();
        ASSERT_TRUE(players.lastMediaPlayer());
        EXPECT_EQ(screen->player(), players.lastMediaPlayer());
        EXPECT_EQ(players.lastMediaPlayer()->currentItem()->url().absoluteString(),
                  server.url("/video/live/playlist.m3u8"));
        EXPECT_GT(players.lastMediaPlayer()->rate(), 0) << "the video plays";
        EXPECT_FALSE(vemora::AudioService::shared().isPlaying()) << "the radio has made way";
        EXPECT_EQ(players.streamPlayers.size(), streamPlayers) << "no radio started under the video";
        EXPECT_EQ(vemora::AppState::shared().contentType(), vemora::ContentType::channel);
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kVemora);

        screen->close();
        simulation.advance(1.0);
        EXPECT_TRUE(c.isThere(topPresented())) << "back where the listener was";
        if (c.channelPagesComeUp) {
            EXPECT_TRUE(channelPage()) << "on the channel's page";
        }

        // Whatever was presented goes, for the next case.
        if (auto carmode = carmodeIn(topPresented())) {
            carmode->exitTapHandler();
        } else if (topPresented() != main) {
            topPresented()->dismiss(false);
        }
        if (main->sidebarIsOpen()) vemora::notificationCenter().post("hideMenu");
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), main);
    }
}

// On Vemora Nyheter (live video on, no entry in the live-TV feed), the message switches to channel 1, whose
// entry is not known yet: the video opens once the feed has answered for channel 1.
TEST_F(LiveVideoMessage, TheVideoOfAChannelNotYetKnownOpensOnceTheFeedAnswersForIt) {
    playRadio(kNyheter);
    ASSERT_FALSE(testing_support::screenServices()->liveTV().liveTV()) << "no entry for Nyheter";

    // The feed takes its time to answer, as a real one does.
    server.delayHeaders(kLiveTVPath, 0.3, 200,
                        R"([{"channelId": 1, "isLive": true, "streamUrl": ")" + server.url("/video/live/jwplayer.smil") +
                            R"("}])");
    tapMessage();
    auto screen = videoScreen();
    ASSERT_TRUE(screen) << log.text();
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kVemora);
    EXPECT_EQ(screen->player(), players.lastMediaPlayer());
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    EXPECT_FALSE(testing_support::screenServices()->liveTV().additionalCheckId());

    screen->close();
    simulation.advance(1.0);
    EXPECT_EQ(topPresented(), main);
    EXPECT_TRUE(channelPage()) << "on channel 1's page";
}

// A message whose broadcast cannot show (the feed says the channel is not live, or gives no stream) leaves the
// radio playing: on the channel itself the same stream plays on; from another channel the radio follows the pages
// to the message's channel, as after a "tab" message.
TEST_F(LiveVideoMessage, ABroadcastThatCannotShowLeavesTheRadioPlaying) {
    struct Case {
        const char* what;
        std::string feed;
        std::int64_t from;
    };
    const std::vector<Case> cases = {
        {"not live, on the channel", R"([{"channelId": 1, "isLive": false, "streamUrl": "https://tv.test/a.smil"}])",
         kVemora},
        {"not live, from another channel",
         R"([{"channelId": 1, "isLive": false, "streamUrl": "https://tv.test/a.smil"}])", kNyheter},
        {"live without a stream, on the channel", R"([{"channelId": 1, "isLive": true}])", kVemora},
        {"live without a stream, from another channel", R"([{"channelId": 1, "isLive": true}])", kNyheter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serveLiveTV(c.feed);
        playRadio(c.from);
        const auto radio = players.lastStreamPlayer();
        const auto stores = postCount("ToggleLiveTVButtonStateNotification");
        const auto plays = postCount("playliveVideo");

        // Played at once (an entry that says live), or asked of the feed first.
        tapMessage();
        ASSERT_TRUE(settle([&] {
            return postCount("playliveVideo") > plays || postCount("ToggleLiveTVButtonStateNotification") > stores;
        }));
        simulation.advance(2.0);
        EXPECT_EQ(topPresented(), main) << "nothing to show";
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kVemora);
        if (c.from == kVemora) {
            EXPECT_TRUE(vemora::AudioService::shared().isPlaying()) << "the radio plays on";
            EXPECT_EQ(players.lastStreamPlayer(), radio);
            EXPECT_EQ(radio->stopCalls + radio->disposeCalls, 0);
        } else {
            // Once the feed has answered for channel 1 (its answer for the poll may come first).
            ASSERT_TRUE(settle([&] { return players.lastStreamPlayer() != radio; }, 3))
                << "the radio follows the pages";
            EXPECT_GT(radio->stopCalls, 0);
            players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
            simulation.advance(1.0);
            EXPECT_TRUE(vemora::AudioService::shared().isPlaying());
            EXPECT_EQ(vemora::AudioService::shared().playingChannel()->id, kVemora);
        }
    }
}

namespace {

constexpr std::int64_t kPop = 2;
constexpr std::int64_t kKlassisk = 3;

// The channel messages with the usage log on for a signed-in user: its records and the analytics' "stream"
// events are read back as "action channel item" (the item of the record's last channel entry, "-" without one).
class ChannelMessage : public LiveVideoMessage {
protected:
    void SetUp() override {
        LiveVideoMessage::SetUp();
        shell_testing::useSignedInUsageLog(folder.path());
        hitsBefore_ = testing_support::ProcessAnalytics::shared().deliver(simulation);
    }

    void TearDown() override {
        vemora::AudioService::shared().stop();
        simulation.drain();
        testing_support::freshUsageLog(vemora::UsageLog::make());
        LiveVideoMessage::TearDown();
    }

    // The radio of `channel` starts from the side menu and plays.
    void startRadio(std::int64_t channel) {
        vemora::notificationCenter().post("setChannel", nullptr,
                                          Dictionary{{"channelId", channel}, {"autostart", true}});
        simulation.advance(1.0);
        ASSERT_TRUE(players.lastStreamPlayer());
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.advance(1.0);
        ASSERT_EQ(vemora::AudioService::shared().playingChannel()->id, channel);
    }

    // The stream now playing names an item in its metadata.
    void streamCarries(const std::string& title, const std::string& subtitle) {
        players.lastStreamPlayer()->sendMetadata(
            {{"StreamUrl", R"({"title": ")" + title + R"(", "artist": ")" + subtitle + R"("})"}});
        simulation.advance(1.0);
    }

    // The page's text: its title line, or its one large line.
    std::string pageText() const {
        const auto page = channelPage();
        if (!page) return "(no page)";
        const auto title = testing_support::outlet<Label>(*page, "titleLabel");
        const auto large = testing_support::outlet<Label>(*page, "largeLabel");
        return !title->isHidden() ? title->text() : large->text();
    }

    // The radio's records since the last look, as "action channel item".
    std::vector<std::string> records() { return shell_testing::radioRecords(log); }

    // The analytics' "stream" events since the last look, as "action label value".
    std::vector<std::string> streamEvents() {
        auto& analytics = testing_support::ProcessAnalytics::shared();
        const auto count = analytics.deliver(simulation);
        const auto hits = analytics.collector.acceptedHits();
        std::vector<std::string> seen;
        for (std::size_t i = hitsBefore_; i < hits.size(); ++i) {
            const auto& hit = hits[i];
            if (!hit.contains("ec") || hit.at("ec") != "stream") continue;
            seen.push_back(hit.at("ea") + " " + (hit.contains("el") ? hit.at("el") : "-") + " " +
                           (hit.contains("ev") ? hit.at("ev") : "-"));
        }
        hitsBefore_ = count;
        return seen;
    }

    std::size_t hitsBefore_ = 0;
};

}  // namespace

// Vemora Klassisk (or Vemora) playing, a "livevideo" message for a channel that is not live (Vemora Pop, or
// Vemora Nyheter without on-air data): once the feed has answered, or failed to answer in time, the radio follows
// the pages. The page names only its own channel's items, and every record names the channel that played.
TEST_F(ChannelMessage, AMessageForAChannelNotLiveTakesThePlayingRadioAlong) {
    struct Case {
        const char* what;
        std::int64_t from;
        const char* fromName;
        std::int64_t to;
        const char* toName;
        // The live-TV feed answers (not live for the message's channel), or fails.
        bool feedAnswers;
    };
    const std::vector<Case> cases = {
        {"Klassisk to Pop", kKlassisk, "Vemora Klassisk", kPop, "Vemora Pop", true},
        {"Vemora to Nyheter, without on-air data", kVemora, "Vemora", kNyheter, "Vemora Nyheter", true},
        {"Klassisk to Pop, the feed failing", kKlassisk, "Vemora Klassisk", kPop, "Vemora Pop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.feedAnswers) {
            serveLiveTV(R"([{"channelId": 1, "isLive": false}])");
        } else {
            server.serve(kLiveTVPath, 503, "");
        }
        startRadio(c.from);
        const auto radio = players.lastStreamPlayer();
        if (c.from == kKlassisk) streamCarries("Symfoni nr. 5", "Sibelius");
        records();
        streamEvents();

        tapMessage(c.to);
        ASSERT_TRUE(settle([&] { return players.lastStreamPlayer() != radio; }))
            << "the radio follows the pages to " << c.toName;
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, c.to);
        EXPECT_GT(radio->stopCalls, 0) << "the stream of " << c.fromName << " ends";
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.advance(1.0);
        EXPECT_EQ(vemora::AudioService::shared().playingChannel()->id, c.to);
        EXPECT_EQ(topPresented(), main) << "no video";
        // Until its first item the channel's name stands in; then its own item shows.
        EXPECT_TRUE(settle([&] { return pageText() == c.toName; }, 3)) << pageText();
        if (c.to == kPop) {
            streamCarries("Sommerhit", "Band");
            EXPECT_TRUE(settle([&] { return pageText() == "Sommerhit"; }, 3)) << pageText();
        }
        const std::string item = c.to == kPop ? "Sommerhit" : c.toName;

        vemora::AudioService::shared().stop();
        simulation.advance(1.0);
        EXPECT_EQ(records(), (std::vector<std::string>{std::string("switch_radio ") + c.toName + " -",
                                                       std::string("stop_radio ") + c.toName + " " + item}));
        EXPECT_EQ(streamEvents(), (std::vector<std::string>{std::string("play-stopped ") + c.toName + " " +
                                                            std::to_string(c.to)}));
    }
}

// Vemora Nyheter playing, a "livevideo" message for channel 1, which is live: the video stops Nyheter's stream,
// and the stop is Nyheter's (channel 1 never played).
TEST_F(ChannelMessage, TheStopForALiveVideoNamesTheChannelThatPlayed) {
    startRadio(kNyheter);
    records();
    streamEvents();
    const auto streams = players.streamPlayers.size();

    tapMessage(kVemora);
    ASSERT_TRUE(videoScreen()) << log.text();
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    EXPECT_EQ(players.streamPlayers.size(), streams) << "channel 1's radio never starts";
    EXPECT_EQ(records(), (std::vector<std::string>{"stop_radio Vemora Nyheter Vemora Nyheter"}));
    EXPECT_EQ(streamEvents(), (std::vector<std::string>{"play-stopped Vemora Nyheter 5"}));
}

// Vemora Klassisk playing, another channel's pages shown without starting it ("setChannel" without autostart):
// the page never shows Klassisk's items under Pop's name, and the stop names Klassisk with its own item.
TEST_F(ChannelMessage, PagesShownWithoutTheirRadioLeaveTheRecordsToTheChannelThatPlays) {
    startRadio(kKlassisk);
    streamCarries("Symfoni nr. 5", "Sibelius");
    EXPECT_TRUE(settle([&] { return pageText() == "Symfoni nr. 5"; }, 3)) << pageText();
    records();
    streamEvents();

    vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", kPop}});
    simulation.advance(1.0);
    ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kPop);
    const auto announced = postCount("updateNowPlaying");
    streamCarries("Finlandia", "Sibelius");
    ASSERT_TRUE(settle([&] { return postCount("updateNowPlaying") > announced; }, 3));
    simulation.advance(1.0);
    EXPECT_NE(pageText(), "Finlandia") << "Klassisk's item under Pop's name";
    EXPECT_NE(pageText(), "Symfoni nr. 5");

    vemora::AudioService::shared().stop();
    simulation.advance(1.0);
    EXPECT_EQ(records(), (std::vector<std::string>{"stop_radio Vemora Klassisk Finlandia"}));
    EXPECT_EQ(streamEvents(), (std::vector<std::string>{"play-stopped Vemora Klassisk 3"}));
}

// Vemora Pop playing, or a podcast's pages shown while Vemora plays: a "livevideo" message for channel 1 (live)
// brings up channel 1's pages and its video, which stops the radio. Once the video closes, channel 1's page shows
// what is on air there, as the on-air request says, not a blank page.
TEST_F(ChannelMessage, AfterTheVideoOfAMessageClosesThePageShowsWhatIsOnAirOnItsChannel) {
    server.serve("/services/AppMetaContent.ashx", 200, R"({"title": "Dagsnytt", "subTitle": "Direkte fra Vemora"})");
    struct Case {
        const char* what;
        std::int64_t playing;
        bool podcastShown;
    };
    const Case cases[] = {
        {"Vemora Pop playing", kPop, false},
        {"a podcast's pages shown while Vemora plays", kVemora, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On Vemora the live-TV feed has answered: the video comes at once.
        if (c.playing == kVemora) {
            playRadio(c.playing);
        } else {
            startRadio(c.playing);
        }
        streamCarries("Sommerhit", "Band");
        if (c.podcastShown) {
            vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 101}});
            simulation.advance(1.0);
            ASSERT_EQ(vemora::AppState::shared().contentType(), vemora::ContentType::podcast);
        }

        tapMessage(kVemora);
        auto screen = videoScreen();
        ASSERT_TRUE(screen) << log.text();
        EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
        screen->close();
        simulation.advance(1.0);
        ASSERT_EQ(topPresented(), main);
        const auto page = channelPage();
        ASSERT_TRUE(page) << "on channel 1's page";

        // The page's views, read back.
        EXPECT_TRUE(settle([&] { return pageText() == "Dagsnytt"; }, 3)) << pageText();
        simulation.advance(1.0);
        const auto subtitle = testing_support::outlet<Label>(*page, "subtitleLabel");
        EXPECT_FALSE(subtitle->isHidden());
        EXPECT_EQ(subtitle->text(), "Direkte fra Vemora");
        EXPECT_EQ(testing_support::outlet<View>(*page, "contentWrapper")->alpha(), 1.0) << "faded in";
    }
}

// Vemora Pop playing, its own pages shown again without starting ("setChannel" without autostart, for the channel
// that plays): the page shows what the stream carries at once, and a new quality or another connection still
// restarts the stream at the quality asked for.
TEST_F(ChannelMessage, PagesOfThePlayingChannelShownAgainShowItsItemAndFollowTheQuality) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* quality;
    };
    const Case cases[] = {
        {"\"Høy\" chosen in the settings",
         [this] {
             vemora::notificationCenter().post("setSettings");
             simulation.advance(1.0);
             EXPECT_EQ(automate("tap Velg lydkvalitet over Wi-Fi"), "ok");
             EXPECT_EQ(automate("tap Høy"), "ok");
         },
         "high"},
        {"the connection turning to mobile",
         [this] {
             Reachability::setStatusForTesting(NetworkStatus::cellular);
             simulation.drain();
         },
         "low"},
    };
    // The connection watched, as the program's launch starts it.
    vemora::NetworkManager::shared().start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startRadio(kPop);
        streamCarries("Sommerhit", "Band");
        ASSERT_TRUE(settle([&] { return pageText() == "Sommerhit"; }, 3)) << pageText();
        const auto radio = players.lastStreamPlayer();

        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", kPop}});
        simulation.advance(1.0);
        EXPECT_FALSE(content->autostartRadio());
        EXPECT_TRUE(settle([&] { return pageText() == "Sommerhit"; }, 1)) << "blank until the next item";
        EXPECT_EQ(testing_support::outlet<Label>(*channelPage(), "subtitleLabel")->text(), "Band");
        EXPECT_EQ(players.lastStreamPlayer(), radio) << "the stream plays on";

        c.change();
        simulation.advance(1.0);
        ASSERT_NE(players.lastStreamPlayer(), radio) << "the stream restarts";
        EXPECT_GT(radio->stopCalls + radio->disposeCalls, 0);
        std::string expected;
        const auto pop = vemora::ChannelManager::shared().getChannel(kPop);
        for (const auto& stream : *pop->streams) {
            if (stream.type == "aac" && stream.quality == c.quality) expected = stream.url;
        }
        ASSERT_FALSE(players.lastStreamPlayer()->playedUrls.empty());
        EXPECT_EQ(players.lastStreamPlayer()->playedUrls.front().rfind(expected, 0), 0u)
            << players.lastStreamPlayer()->playedUrls.front();

        // Back as the case found it.
        if (topPresented() != main) topPresented()->dismiss(false);
        Reachability::setStatusForTesting(NetworkStatus::wifi);
        UserDefaults::standard().remove("setting-streamwifi");
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        simulation.advance(1.0);
        vemora::AudioService::shared().stop();
        simulation.advance(1.0);
    }
}
