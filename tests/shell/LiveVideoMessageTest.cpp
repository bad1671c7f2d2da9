// A tapped "livevideo" message in the screens as the program builds them: the live video comes over whatever
// the listener has in front once the channel's page is up and the live-TV feed says the channel is live, and
// the listener is never left in silence with nothing shown.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "carmode/CarmodeVC.h"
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
        // The launch's analytics hits go out under this test's simulation: a batch left on its way would keep
        // the process's tracker waiting for its answer in the tests after this one.
        testing_support::ProcessAnalytics::shared().deliver(simulation);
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

    // A "livevideo" message for channel 1 arrives while the app is in front, or (`inBackground`) opens the app.
    void arrive(bool inBackground = false) {
        Application::shared().setApplicationState(inBackground ? Application::State::Background
                                                               : Application::State::Active);
        vemora::AppState::shared().setNotificationData(
            {{"aps", Dictionary{{"alert", Dictionary{{"title", "Vemora TV"}, {"body", "Direkte nå"}}}}},
             {"px-type", "livevideo"},
             {"px-id", "1"}});
        Application::shared().setApplicationState(Application::State::Active);
        simulation.advance(1.0);
    }

    // The listener taps the message's banner.
    void tapBanner() {
        const auto banner = testing_support::outlet(*main, "notificationView");
        ASSERT_FALSE(banner->isHidden());
        tap(*banner);
    }

    // A message in front, its banner tapped.
    void tapMessage() {
        arrive();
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
// radio that plays playing: from the channel itself and from another one.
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
        EXPECT_TRUE(vemora::AudioService::shared().isPlaying()) << "the radio plays on";
        EXPECT_EQ(players.lastStreamPlayer(), radio);
        EXPECT_EQ(radio->stopCalls + radio->disposeCalls, 0);
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, kVemora);
    }
}
