// Live TV in the screens as the program nests them, on the real media player against a live HLS stream of a
// loopback server: once the listener has closed the video screen, the stream is no longer asked for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feeds/UserSetting.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "shell/ProgramScreensFixture.h"
#include "support/EnvironmentValue.h"
#include "support/LogCapture.h"
#include "support/ProcessAnalytics.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::PlayerViewController;

namespace {

constexpr const char* kPlaylistPath = "/video/live/playlist.m3u8";

class LiveVideoScreens : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        platform::MediaPlayer::setFactoryForTesting(nullptr);
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        // A live stream as the broadcaster's: a playlist without an end, which the player asks for again and
        // again while it plays (its target duration: 1 s).
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-TARGETDURATION:1\n";
        for (const char* segment : {"segment00000.ts", "segment00001.ts", "segment00002.ts"}) {
            playlist += std::string("#EXTINF:1,\n") + segment + "\n";
            server.serveFixture(std::string("/video/live/") + segment, std::string("media/hls-video/") + segment,
                                200, "video/mp2t");
        }
        server.serve(kPlaylistPath, 200, playlist, "application/vnd.apple.mpegurl");
        server.serve("/feeds/livetv.json", 200, demoFeed("livetv.json"));
        // The ad server answers nothing: an ad asked for is still on its way when the screen closes.
        setInfo({{"VideoAdServer", server.url("/slow")}});
        server.stall("/slow/gampad/ads", "");
    }

    void TearDown() override {
        server.release();
        vemora::AudioService::shared().stop();
        ProgramScreensFixture::TearDown();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // The demo's settings, with or without the pre-roll ad, its channels, channel 1 (live) shown on its
    // now-playing page, and its live-TV entry loaded.
    void showLiveChannel(bool videoAds) {
        std::string settings = demoFeed("settings.json");
        if (!videoAds) settings = shell_testing::replaceAll(settings, "\"enableVideoAds\": true", "\"enableVideoAds\": false");
        server.serve(kSettingsPath, 200, settings);
        storeSettings();
        start(false);
        content->startup().appIsReady = true;
        storeDemoChannels();
        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
        simulation.advance(1.0);
        auto& liveTV = testing_support::screenServices()->liveTV();
        liveTV.load();
        ASSERT_TRUE(simulation.waitUntil([&] { return liveTV.liveTV() && liveTV.liveTV()->isLive; }));
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }

    std::shared_ptr<vemora::NowPlayingVC> page() const {
        return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
    }

    std::size_t playlistRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == kPlaylistPath ? 1 : 0;
        return count;
    }

    testing_support::EnvironmentValue silent{"VEMORA_AUDIO_SINK", "fakesink sync=true"};
    testing_support::LogCapture log;
};

}  // namespace

TEST_F(LiveVideoScreens, ClosingTheVideoEndsItsStream) {
    struct Case {
        const char* what;
        bool videoAds;
    };
    const Case cases[] = {
        {"closed while the video plays", false},
        {"closed while its ad is on its way (the video loaded and paused)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showLiveChannel(c.videoAds);
        auto shown = page();
        ASSERT_TRUE(shown);
        ASSERT_FALSE(shown->liveVideo().liveVideoOn()->isHidden());
        tap(*shown->liveVideo().liveVideoOn());
        auto screen = std::dynamic_pointer_cast<PlayerViewController>(topPresented());
        ASSERT_TRUE(screen);
        std::weak_ptr<platform::MediaPlayer> player = shown->liveVideo().videoPlayer();
        ASSERT_TRUE(player.lock());
        ASSERT_EQ(screen->player(), player.lock());

        // The live playlist is asked for again and again while the video screen shows.
        const auto before = playlistRequests();
        ASSERT_TRUE(simulation.waitUntil([&] { return playlistRequests() >= before + 3; }, 20))
            << playlistRequests() << " playlist requests\n" << log.text();

        tap(*screen->closeButton());
        ASSERT_EQ(topPresented(), main);
        EXPECT_EQ(page(), shown) << "back on the channel's page";
        EXPECT_TRUE(player.expired()) << "the video player is gone";
        EXPECT_FALSE(shown->liveVideo().adsLoader());
        EXPECT_FALSE(shown->liveVideo().adsManager());

        // No more requests for the playlist, over several of its target durations.
        const auto atClose = playlistRequests();
        EXPECT_FALSE(simulation.waitUntil([&] { return playlistRequests() > atClose; }, 3.5))
            << playlistRequests() - atClose << " playlist requests after the close";
        closeScreens();
    }
}
