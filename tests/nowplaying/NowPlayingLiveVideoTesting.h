#pragma once
// The live video's test set-up: the players' set-up (scripted players, usage log and analytics on, channels A (1)
// and B (2) with B current) with channel B having live video, a live-TV feed and a settings feed on the
// loopback feed host, an ad server on a loopback server of its own, and the radio page shown in a phone-sized
// window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/Notifications.h"
#include "feeds/ChannelManager.h"
#include "feeds/LiveTV.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/ads/VideoAds.h"
#include "platform/foundation/JSON.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "playback/AudioServiceFixture.h"
#include "playback/LiveTVManager.h"
#include "support/LoopbackServer.h"
#include "support/Outlets.h"

namespace live_video_testing {

inline constexpr const char* kLiveTVPath = "/livetv.json";
inline constexpr const char* kAdPath = "/gampad/ads";
inline constexpr const char* kNetworkCode = "4455667";
// Channel B, the current channel of the players' set-up.
inline constexpr std::int64_t kChannel = 2;

// The analytics tracker of this test program is installed before its first test.
[[maybe_unused]] inline auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

class LiveVideoTest : public playback_testing::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        vemora::Configuration::setInfoDictionaryForTesting(platform::Dictionary{
            {"CFBundleShortVersionString", "3.2.1"},
            {"CFBundleVersion", "57"},
            {"ChannelId", 7},
            {"FeedHost", feedHost.url("")},
            {"VideoAdServer", adServer.url("")},
            {"VideoAdNetworkCode", kNetworkCode},
        });
        setChannels(/*liveVideoEnabled=*/true);
        setVideoAds(false);
        toggleToken_ = vemora::addNotificationObserver(vemora::notes::ToggleLiveTVButtonState::name,
                                                       nullptr, nullptr, [this](const auto&) { ++toggles_; });
        // The app's manager, asked for the first time: its stand-by entry announced.
        (void)testing_support::screenServices()->liveTV();
        sim.drain();
        serveLiveTV(R"([{"channelId": 2, "isLive": true, "url": "https://tv.test/info",
                         "streamUrl": "https://tv.test/live/jwplayer.smil"}])");

        window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        sim.drain();
        log.clear();
    }

    void TearDown() override {
        // The analytics hits of the test go out under its own simulation, so none is left on its way.
        auto& analytics = playback_testing::ProcessAnalytics::shared();
        EXPECT_TRUE(sim.waitUntil([&] {
            analytics.tracker->dispatch();
            return analytics.tracker->pendingHitCount() == 0;
        }));
        sim.drain();
        window.reset();
        page.reset();
        sim.drain();
        vemora::notificationCenter().removeObserver(*toggleToken_);
        PlaybackTest::TearDown();
    }

    // Channels A (1) and B (2), B current; B with live video or not.
    void setChannels(bool liveVideoEnabled) {
        auto a = usage_log_testing::channel(1, "Kanal A");
        auto b = usage_log_testing::channel(kChannel, "Kanal B");
        b.liveVideoEnabled = liveVideoEnabled;
        vemora::ChannelManager::shared().setChannels({a, b});
        vemora::ChannelManager::shared().setCurrentChannel(kChannel);
        sim.drain();
    }

    // Stores the settings feed: usage log and analytics on, the live-TV feed on the feed host, the video ads on
    // or off (missing: no switch at all).
    void setVideoAds(std::optional<bool> on) {
        std::string body = R"({"feedUrls": {"radioChannels": "https://h/c.json", "podcasts": "https://h/p.json"},
                               "enableAwsKinesis": true, "enableGoogleAnalytics": true,
                               "liveVideo": {"feedUrl": ")" +
                           feedHost.url(kLiveTVPath) + R"(", "pollInterval": 60})";
        if (on) body += std::string(R"(, "enableVideoAds": )") + (*on ? "true" : "false");
        body += "}";
        fetchSettings(body, /*signedIn=*/false);
    }

    // Serves `feed` as the live-TV feed and lets the app's manager load it, until it holds the current channel's
    // entry of the feed (or none); runs the announcement. (A load the manager started by itself may answer
    // too; it reads the same feed.)
    void serveLiveTV(const std::string& feed) {
        feedHost.serve(kLiveTVPath, 200, feed);
        const auto parsed = platform::parseJson(feed);
        ASSERT_TRUE(parsed);
        std::optional<vemora::LiveTV> expected;
        const auto channel = vemora::ChannelManager::shared().currentChannel();
        for (const auto& entry : vemora::LiveTV::list(*parsed)) {
            if (channel && entry.channelId == channel->id) {
                expected = entry;
                break;
            }
        }
        const int target = toggles_ + 1;
        auto& manager = testing_support::screenServices()->liveTV();
        manager.load();
        ASSERT_TRUE(sim.waitUntil([&] { return toggles_ >= target && manager.liveTV() == expected; }));
        sim.drain();
    }

    // A tap at the middle of `view`, through the window.
    void tap(const platform::View& view) {
        const auto at = view.convertTo(view.bounds().center(), nullptr);
        window->sendTouch(platform::TouchPhase::Began, at);
        window->sendTouch(platform::TouchPhase::Ended, at);
        sim.drain();
    }

    // Starts the live video with a tap on the live control and lets the video screen's presentation end.
    void startVideo() {
        vemora::notificationCenter().post("updateView");
        sim.drain();
        tap(*page->liveVideo().liveVideoOn());
        finishTransition();
    }

    void finishTransition() {
        sim.advance(platform::ViewController::kTransitionDuration);
        sim.drain();
    }

    // The user closes the video screen; the page shows again.
    void closeVideo() {
        ASSERT_TRUE(screen());
        screen()->close();
        finishTransition();
    }

    std::shared_ptr<platform::PlayerViewController> screen() const {
        return std::dynamic_pointer_cast<platform::PlayerViewController>(page->presentedViewController());
    }

    // The page's live-video player, as the scripted player it is.
    std::shared_ptr<testing_support::FakeMediaPlayer> video() const {
        return std::dynamic_pointer_cast<testing_support::FakeMediaPlayer>(page->liveVideo().videoPlayer());
    }

    // The "video-player" analytics actions printed since the last look.
    std::vector<std::string> videoEvents() {
        std::vector<std::string> actions;
        for (const auto& event : logged().events) {
            if (event.rfind("video-player/", 0) == 0) actions.push_back(event.substr(13));
        }
        return actions;
    }

    // The durations of the "live_video_duration" records handed to delivery since the last look.
    std::vector<std::int64_t> viewingRecords() {
        std::vector<std::int64_t> durations;
        for (const auto& record : handed()) {
            if (record.value("action", "") == "live_video_duration") durations.push_back(record.value("duration", -1));
        }
        return durations;
    }

    // The ad requests that reached the ad server.
    std::vector<testing_support::RecordedRequest> adRequests() const {
        std::vector<testing_support::RecordedRequest> made;
        for (const auto& request : adServer.requests()) {
            if (request.path == kAdPath) made.push_back(request);
        }
        return made;
    }

    // The page's view named `name` (its accessibility identifier) as a T, or null.
    template <class T = platform::View>
    std::shared_ptr<T> outlet(const std::string& name) const {
        return testing_support::outlet<T>(*page, name);
    }

    testing_support::LoopbackServer adServer;
    std::shared_ptr<vemora::NowPlayingVC> page =
        std::make_shared<vemora::NowPlayingVC>(testing_support::screenServices());
    std::shared_ptr<platform::Window> window;

private:
    int toggles_ = 0;
    std::optional<platform::ObserverToken> toggleToken_;
};

}  // namespace live_video_testing
