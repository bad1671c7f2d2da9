// The radio page's live-TV controls and the live video without an ad: which control shows, what a tap stops
// and starts, the stream address, the viewing time, the analytics events and the outlet names.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NowPlayingLiveVideoTesting.h"
#include "composition/Automation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "playback/AudioClipService.h"
#include "podcasts/PodcastService.h"
#include "ui/WebBrowserViewController.h"
#include "support/TestServices.h"

using live_video_testing::LiveVideoTest;
using Actions = std::vector<std::string>;
using Durations = std::vector<std::int64_t>;

namespace {

class NowPlayingLiveVideoTest : public LiveVideoTest {
protected:
    // Which live-TV controls show: "on" (the live control, its label and circles), "off", or both or none.
    std::string shownControls() const {
        const auto& live = page->liveVideo();
        // "On" needs all three views shown: the live control, its label and the circles. If any
        // one of them is hidden, the state does not count as on.
        const bool on = !live.liveVideoOn()->isHidden() && !live.liveVideoLabel()->isHidden() &&
                        !outlet<platform::ImageView>("liveVideoCircles")->isHidden();
        const bool off = !live.liveVideoOff()->isHidden();
        // With both shown the answer is "both", so an expected "on" also proves the off button is
        // hidden.
        return on && off ? "both" : on ? "on" : off ? "off" : "none";
    }
};

}  // namespace

// Each case reuses the same page, so every case sets the channels and the feed again before it
// reads the controls.
TEST_F(NowPlayingLiveVideoTest, TheShownControlFollowsTheCurrentChannelsOwnEntry) {
    struct Case {
        std::string name;
        bool liveVideoEnabled;
        std::string feed;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"the channel is live", true, R"([{"channelId": 2, "isLive": true}])", "on"},
        {"the channel is not live", true, R"([{"channelId": 2, "isLive": false}])", "off"},
        {"the feed lacks the channel", true, R"([{"channelId": 1, "isLive": true}])", "off"},
        {"another channel's entry comes first", true,
         R"([{"channelId": 1, "isLive": true}, {"channelId": 2, "isLive": false}])", "off"},
        // Live video off for the channel: the off button goes by the channel, the live control by the entry.
        {"no live video, the entry is live", false, R"([{"channelId": 2, "isLive": true}])", "on"},
        {"no live video, not live", false, R"([{"channelId": 2, "isLive": false}])", "off"},
    };
    // SCOPED_TRACE names the case in any failure, since the loop runs every case under one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also makes channel 2 current again, so each feed is judged against channel 2.
        setChannels(c.liveVideoEnabled);
        // Returns only once the manager holds the first feed entry whose channelId matches the
        // current channel. In the "another channel's entry comes first" case, that is channel 2's
        // not-live entry, not the live entry for 1.
        serveLiveTV(c.feed);
        // The page re-reads the channel and the stored entry on this post; drain lets it finish
        // before the check.
        vemora::notificationCenter().post("updateView");
        sim.drain();
        EXPECT_EQ(shownControls(), c.shown);
    }
}

TEST_F(NowPlayingLiveVideoTest, AnEntryStoredForAnotherChannelCountsAsNotLive) {
    // Channel B's live entry is stored; then A becomes current before any new answer arrives.
    auto a = usage_log_testing::channel(1, "Kanal A");
    a.liveVideoEnabled = true;
    auto b = usage_log_testing::channel(2, "Kanal B");
    b.liveVideoEnabled = true;
    // Set directly, not through setChannels, because that helper always leaves B current and A
    // must become current later.
    vemora::ChannelManager::shared().setChannels({a, b});
    vemora::ChannelManager::shared().setCurrentChannel(2);
    // B is still current here, so serveLiveTV waits until B's live entry is stored.
    serveLiveTV(R"([{"channelId": 2, "isLive": true, "url": "https://tv.test/b",
                     "streamUrl": "https://tv.test/b/playlist.m3u8"}])");
    // No feed is served after the switch, so the stored entry still carries channelId 2 while
    // channel 1 is current.
    vemora::ChannelManager::shared().setCurrentChannel(1);
    vemora::notificationCenter().post("updateView");
    sim.drain();
    EXPECT_EQ(shownControls(), "off");

    // Neither the post that opens the live video nor the off button acts on B's entry.
    startRadio();
    // The root screen's post, which opens the video when the channel is live, is ignored here.
    vemora::notificationCenter().post("playliveVideo");
    finishTransition();
    // No player screen is presented and the radio keeps playing.
    EXPECT_FALSE(screen());
    EXPECT_TRUE(vemora::AudioService::shared().isPlaying());
    // The handler is called directly, so the check does not rest on the button taking taps through
    // the window.
    page->liveVideo().liveVideoOffButtonTapped(*page->liveVideo().liveVideoOff());
    sim.drain();
    // Neither a browser nor any other screen is presented.
    EXPECT_FALSE(page->presentedViewController());
}

TEST_F(NowPlayingLiveVideoTest, TheButtonStatePostOfTheLiveTVPollRefreshesTheControls) {
    vemora::notificationCenter().post("updateView");
    sim.drain();
    ASSERT_EQ(shownControls(), "on");
    // No updateView follows. serveLiveTV waits for the ToggleLiveTVButtonState post and drains, so
    // that post alone must refresh the controls.
    serveLiveTV(R"([{"channelId": 2, "isLive": false}])");
    EXPECT_EQ(shownControls(), "off");
    serveLiveTV(R"([{"channelId": 2, "isLive": true}])");
    EXPECT_EQ(shownControls(), "on");
    // Coming back on, the circles return at full opacity.
    EXPECT_EQ(outlet<platform::ImageView>("liveVideoCircles")->alpha(), 1.0);
}

TEST_F(NowPlayingLiveVideoTest, ReturningFromTheBackgroundAsksTheLiveTVFeedAgain) {
    vemora::notificationCenter().post("updateView");
    sim.drain();
    ASSERT_EQ(shownControls(), "on");
    // This only changes what the host answers; no load is started here.
    feedHost.serve(live_video_testing::kLiveTVPath, 200, R"([{"channelId": 2, "isLive": false}])");
    auto& application = platform::Application::shared();
    // Going to the background and back to active is what must start a new load of the feed.
    application.setApplicationState(platform::Application::State::Background);
    application.setApplicationState(platform::Application::State::Active);
    // EXPECT_TRUE fails the test if the wait ends before the off control shows.
    EXPECT_TRUE(sim.waitUntil([&] { return shownControls() == "off"; }));
}

// The off button opens the broadcast's web page; with none to open it shows as switched off and takes no taps.
TEST_F(NowPlayingLiveVideoTest, TheOffButtonOpensOnlyAWebInfoPage) {
    struct Case {
        std::string entry;
        bool opens;
    };
    // Only http and https urls open. A javascript, file or ftp url, a url that is a number, or an
    // entry with only a streamUrl does not. The javascript case uses the x delimiter because its
    // text holds `)"`, which would end a plain raw string.
    for (const auto& c : {Case{R"("url": "https://tv.test/info")", true}, Case{R"("url": "http://tv.test/info")", true},
                          Case{R"x("url": "javascript:alert(1)")x", false}, Case{R"("url": "file:///etc/passwd")", false},
                          Case{R"("url": "ftp://tv.test/info")", false}, Case{R"("url": 5)", false},
                          Case{R"("streamUrl": "https://tv.test/live/jwplayer.smil")", false}}) {
        SCOPED_TRACE(c.entry);
        // The entry is spliced into a not-live entry for channel 2, so it is the off button that
        // shows.
        serveLiveTV(R"([{"channelId": 2, "isLive": false, )" + c.entry + "}]");
        vemora::notificationCenter().post("updateView");
        sim.drain();
        // Asserted first: if the button were hidden, the tap below would prove nothing.
        ASSERT_FALSE(page->liveVideo().liveVideoOff()->isHidden());
        EXPECT_EQ(page->liveVideo().liveVideoOff()->isEnabled(), c.opens);
        // The tap goes through the window, so a disabled button must not act on it.
        tap(*page->liveVideo().liveVideoOff());
        finishTransition();
        // The cast yields null for any presented screen that is not the web browser, so a wrong
        // screen also fails a case that should open.
        const auto browser = std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController());
        EXPECT_EQ(browser != nullptr, c.opens);
        // Whatever was presented is dismissed, so the next case starts with no screen up.
        if (page->presentedViewController()) {
            page->dismiss(false);
            sim.drain();
        }
    }
}

TEST_F(NowPlayingLiveVideoTest, TheVideoPlaysTheStreamsHLSPlaylist) {
    struct Case {
        std::string streamUrl;
        // None: no video screen.
        std::optional<std::string> played;
    };
    // A .smil stream is played as playlist.m3u8 in the same directory. As the second case shows,
    // the query's jwplayer.smil is rewritten too. An .m3u8 is played as given. An empty, non-url,
    // file, relative or rtsp stream gives no screen.
    const std::vector<Case> cases = {
        {"https://tv.test/live/jwplayer.smil", "https://tv.test/live/playlist.m3u8"},
        {"https://tv.test/live/jwplayer.smil?token=jwplayer.smil", "https://tv.test/live/playlist.m3u8?token=playlist.m3u8"},
        {"https://tv.test/live/index.m3u8", "https://tv.test/live/index.m3u8"},
        {"", std::nullopt},
        {"not a url at all", std::nullopt},
        {"file:///home/lytter/jwplayer.smil", std::nullopt},
        {"/live/jwplayer.smil", std::nullopt},
        {"rtsp://tv.test/live/jwplayer.smil", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streamUrl);
        // The stream url is spliced into a live entry for channel 2.
        serveLiveTV(R"([{"channelId": 2, "isLive": true, "streamUrl": ")" + c.streamUrl + R"("}])");
        // Counted first, so a failing case can show that no media player was made.
        const auto playersBefore = players.mediaPlayers.size();
        startVideo();
        if (c.played) {
            ASSERT_TRUE(screen());
            ASSERT_TRUE(video());
            EXPECT_EQ(video()->currentItem()->url().absoluteString(), *c.played);
            // The screen shows the page's own player, not a second one.
            EXPECT_EQ(screen()->player(), page->liveVideo().videoPlayer());
            // Closed here, so every case ends with nothing presented, as checked below.
            closeVideo();
        } else {
            EXPECT_FALSE(screen());
            EXPECT_EQ(players.mediaPlayers.size(), playersBefore);
            // Nothing is made for a video that cannot show.
            EXPECT_FALSE(page->liveVideo().adsLoader());
        }
        EXPECT_FALSE(page->presentedViewController());
    }
}

TEST_F(NowPlayingLiveVideoTest, WithoutAdsTheVideoPlaysAtOnceWithNoAdView) {
    // An explicit false and a settings feed with no ad switch must both behave as ads off.
    for (const std::optional<bool> ads : {std::optional<bool>(false), std::optional<bool>()}) {
        SCOPED_TRACE(ads ? "ads off" : "no ad switch");
        setVideoAds(ads);
        // This read drops the events logged so far, because videoEvents returns only those since
        // the last look.
        videoEvents();
        startVideo();
        ASSERT_TRUE(video());
        // Exactly one play call: the video starts once and at once.
        EXPECT_EQ(video()->playCalls, 1);
        EXPECT_GT(video()->rate(), 0);
        EXPECT_FALSE(page->liveVideo().adView());
        // Exactly one video-player action, the live play.
        EXPECT_EQ(videoEvents(), Actions{"play (live)"});
        // No request reached the ad path of the ad server.
        EXPECT_TRUE(adRequests().empty());
        // No end-of-content observer: the item's end leaves the loader alone.
        video()->finish();
        sim.drain();
        // The loader is dereferenced, so it must exist even without ads; it was not marked
        // content-complete.
        EXPECT_FALSE(page->liveVideo().adsLoader()->isContentComplete());
        closeVideo();
    }
}

TEST_F(NowPlayingLiveVideoTest, AnalyticsEventsCarryTheChannelsNameMarkedLive) {
    // A channel name of this test's own: the label is the current channel's name, not the set-up's.
    auto b = usage_log_testing::channel(live_video_testing::kChannel, "Kanal Video");
    // B keeps channel id 2 but gets a name the set-up never uses.
    b.liveVideoEnabled = true;
    vemora::ChannelManager::shared().setChannels({usage_log_testing::channel(1, "Kanal A"), b});
    vemora::ChannelManager::shared().setCurrentChannel(live_video_testing::kChannel);
    // The collector is the program's and keeps the hits of every test before (of an earlier run of this one
    // too, under --gtest_repeat): this test's are those accepted once all that came before is delivered.
    auto& analytics = playback_testing::ProcessAnalytics::shared();
    const std::size_t first = analytics.deliver(sim);
    // Only hits labelled with the channel's name plus " (Live)" count. Each is printed as category
    // | action | value, or "-" when it has no value.
    const auto seen = [&] {
        std::vector<std::string> events;
        const auto hits = analytics.collector.acceptedHits();
        for (std::size_t i = first; i < hits.size(); ++i) {
            const auto& hit = hits[i];
            // Hits with no label are skipped before at() is called on them.
            if (!hit.contains("el") || hit.at("el") != "Kanal Video (Live)") continue;
            events.push_back(hit.at("ec") + " | " + hit.at("ea") + " | " + (hit.contains("ev") ? hit.at("ev") : "-"));
        }
        return events;
    };
    startVideo();
    // Hits are stored on the tracker's own queue and sent when asked.
    ASSERT_TRUE(sim.waitUntil([&] {
        analytics.tracker->dispatch();
        // The wait needs both a matching hit and an empty queue, so no hit of this test is still
        // on its way.
        return !seen().empty() && analytics.tracker->pendingHitCount() == 0;
    }));
    // Exactly one hit: category video-player, action "play (live)", no value.
    EXPECT_EQ(seen(), Actions{"video-player | play (live) | -"});
}

TEST_F(NowPlayingLiveVideoTest, ATapWhileTheRadioPlaysStopsItForGood) {
    const auto radio = startRadio();
    ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    startVideo();
    ASSERT_TRUE(screen());
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    // Either a stop or a dispose of the radio player counts.
    EXPECT_GE(radio->stopCalls + radio->disposeCalls, 1);
    const auto streamPlayers = players.streamPlayers.size();
    // Clears the posts made so far, so the check below sees only posts after the close.
    takePosts();

    closeVideo();
    // Ten simulated seconds give any restart of the radio time to happen.
    sim.advance(10);
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    EXPECT_EQ(players.streamPlayers.size(), streamPlayers) << "a new stream player was started";
    // Closing the video must not post playRadio.
    for (const auto& post : takePosts()) EXPECT_NE(post.name, "playRadio");
}

TEST_F(NowPlayingLiveVideoTest, ATapPausesAPlayingPodcastOrNewsClip) {
    {
        SCOPED_TRACE("podcast");
        const auto podcast = loadPodcast(/*playing=*/true);
        startVideo();
        // The tap pauses the podcast player (rate 0), and the service no longer reports it as
        // playing.
        EXPECT_EQ(podcast->rate(), 0);
        EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());
        closeVideo();
        testing_support::freshPodcastPlayer();
    }
    {
        SCOPED_TRACE("news clip");
        const auto clip = loadClip(/*playing=*/true);
        // Clears earlier posts, so only those caused by the tap are searched.
        takePosts();
        startVideo();
        EXPECT_EQ(clip->rate(), 0);
        const auto posts = takePosts();
        EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [](const auto& post) {
            return post.name == "toggleAudioClipPlaybackButton";
        })) << "the clip's paused state was not posted";
        closeVideo();
    }
}

TEST_F(NowPlayingLiveVideoTest, NothingHappensWhileTheChannelIsNotLive) {
    struct Case {
        std::string name;
        std::string feed;
    };
    // One case has a not-live entry that still has a stream; the other has an empty feed.
    for (const auto& c : {Case{"not live", R"([{"channelId": 2, "isLive": false, "streamUrl": "https://tv.test/a.m3u8"}])"},
                          Case{"no entry", R"([])"}}) {
        SCOPED_TRACE(c.name);
        serveLiveTV(c.feed);
        startRadio();
        // Kept, so the check below can prove the loader was not replaced.
        const auto loader = page->liveVideo().adsLoader();
        vemora::notificationCenter().post("playliveVideo");
        finishTransition();
        // The tap handler is called directly as well, so neither way in can start the video.
        page->liveVideo().liveVideoTapHandler();
        finishTransition();
        EXPECT_FALSE(screen());
        EXPECT_TRUE(vemora::AudioService::shared().isPlaying());
        // The same loader object: nothing was rebuilt for a video that cannot play.
        EXPECT_EQ(page->liveVideo().adsLoader(), loader);
    }
}

TEST_F(NowPlayingLiveVideoTest, ThePostOfTheRootScreenOpensTheLiveVideo) {
    vemora::notificationCenter().post("playliveVideo");
    finishTransition();
    ASSERT_TRUE(screen());
    // The post starts playback exactly once.
    EXPECT_EQ(video()->playCalls, 1);
}

TEST_F(NowPlayingLiveVideoTest, EachViewingWritesOneRecordOfItsLength) {
    // Drops the records handed so far; viewingRecords returns only new ones.
    viewingRecords();
    startVideo();
    // 42.5 simulated seconds are recorded as 42500, so durations are in milliseconds.
    sim.advance(42.5);
    closeVideo();
    // Counted from the end of the presentation to the page's return.
    EXPECT_EQ(viewingRecords(), Durations{42500});
    // The page lets go of the player screen after the close.
    EXPECT_FALSE(page->liveVideo().playerViewController());

    // The page shows again without a new video: no record.
    page->beginAppearanceTransition(false, false);
    page->endAppearanceTransition();
    page->beginAppearanceTransition(true, false);
    page->endAppearanceTransition();
    sim.drain();
    EXPECT_TRUE(viewingRecords().empty());

    // A second viewing: one record of its own length.
    startVideo();
    // Three seconds give a record of 3000, so nothing is added from the first viewing.
    sim.advance(3);
    closeVideo();
    EXPECT_EQ(viewingRecords(), Durations{3000});
}

// The video comes over a screen that covers the page (settings, say); closed there, the page does not show
// again, so the viewing is written at the close, and not a second time when the page shows later.
TEST_F(NowPlayingLiveVideoTest, AVideoOverAnotherScreenWritesItsRecordAtTheClose) {
    viewingRecords();
    // A plain screen presented over the page, standing for any screen that covers it.
    auto over = std::make_shared<platform::ViewController>();
    page->present(over, false);
    finishTransition();
    ASSERT_EQ(page->presentedViewController(), over);

    // Presented from the covering screen, because the page already presents one.
    vemora::notificationCenter().post("playliveVideo");
    finishTransition();
    // The player screen belongs to the covering screen, not to the page.
    const auto shown = std::dynamic_pointer_cast<platform::PlayerViewController>(over->presentedViewController());
    ASSERT_TRUE(shown);
    sim.advance(7);
    shown->close();
    finishTransition();
    EXPECT_EQ(over->presentedViewController(), nullptr);
    // Counted until the screen has gone.
    EXPECT_EQ(viewingRecords(),
              Durations{7000 + static_cast<std::int64_t>(platform::ViewController::kTransitionDuration * 1000)});

    // Dismissing the covering screen brings the page back; that return must not write the viewing
    // again.
    over->dismiss(false);
    finishTransition();
    EXPECT_TRUE(viewingRecords().empty()) << "written once";
}

TEST_F(NowPlayingLiveVideoTest, TheLiveControlAndItsLabelBothStartTheVideo) {
    vemora::notificationCenter().post("updateView");
    sim.drain();
    // Both views are cast to View, so they share one list.
    for (const auto& view : {std::shared_ptr<platform::View>(page->liveVideo().liveVideoOn()),
                             std::shared_ptr<platform::View>(page->liveVideo().liveVideoLabel())}) {
        SCOPED_TRACE(view->accessibilityIdentifier());
        // A tap through the window on each view in turn; each must present the screen.
        tap(*view);
        finishTransition();
        EXPECT_TRUE(screen());
        closeVideo();
    }
}

TEST_F(NowPlayingLiveVideoTest, EveryOutletIsFoundByItsFieldName) {
    vemora::notificationCenter().post("updateView");
    sim.drain();
    // Views reached through the page's parts (overlay, route, live video) must carry their field
    // name as identifier. The others are looked up by that identifier, so for them the check
    // proves the view exists.
    const std::vector<std::pair<std::string, std::shared_ptr<platform::View>>> outlets = {
        {"mainContentWrapper", outlet<platform::View>("mainContentWrapper")},
        {"contentWrapper", outlet<platform::View>("contentWrapper")},
        {"overlayWrapper", page->overlay().overlayWrapper()},
        {"overlayGradient", outlet<platform::View>("overlayGradient")},
        {"overlayLabel", outlet<platform::Label>("overlayLabel")},
        {"imageViewWrapper", outlet<platform::View>("imageViewWrapper")},
        {"imageView", outlet<platform::ImageView>("imageView")},
        {"titleLabel", outlet<platform::Label>("titleLabel")},
        {"subtitleLabel", outlet<platform::Label>("subtitleLabel")},
        {"largeLabel", outlet<platform::Label>("largeLabel")},
        {"sponsorWrapperView", outlet<platform::View>("sponsorWrapperView")},
        {"sponsorCollectionView", outlet<platform::CollectionView>("sponsorCollectionView")},
        {"sponsorTextLabel", outlet<platform::Label>("sponsorTextLabel")},
        {"favoriteButton", outlet<vemora::NowPlayingFavoriteButton>("favoriteButton")},
        {"routeButtonWrapper", page->route().routeButtonWrapper()},
        {"airPlayDeviceLabel", page->route().airPlayDeviceLabel()},
        {"playbackButton", outlet<platform::Button>("playbackButton")},
        {"liveVideoOff", page->liveVideo().liveVideoOff()},
        {"liveVideoOn", page->liveVideo().liveVideoOn()},
        {"liveVideoLabel", page->liveVideo().liveVideoLabel()},
        {"liveVideoCircles", outlet<platform::ImageView>("liveVideoCircles")},
        {"activityIndicatorView", outlet<platform::ActivityIndicator>("activityIndicatorView")},
    };
    for (const auto& [name, view] : outlets) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->accessibilityIdentifier(), name);
    }
    // The automation finds a shown one by that name.
    EXPECT_EQ(vemora::Automation::findVisible(window, "liveVideoOn"), page->liveVideo().liveVideoOn());
    EXPECT_EQ(vemora::Automation::findVisible(window, "playbackButton"), outlet<platform::Button>("playbackButton"));
}

// The live control shows its circles; the video screen names the channel and marks the broadcast as live.
TEST_F(NowPlayingLiveVideoTest, TheLiveControlShowsItsCirclesAndTheScreenTheChannelAndTheLiveMark) {
    vemora::notificationCenter().post("updateView");
    sim.drain();
    ASSERT_EQ(shownControls(), "on");
    const auto circles = outlet<platform::ImageView>("liveVideoCircles");
    // The circles have an image of positive width, not an empty image view.
    ASSERT_TRUE(circles->image());
    EXPECT_GT(circles->image()->size().width, 0);
    EXPECT_EQ(circles->alpha(), 1.0);

    startVideo();
    ASSERT_TRUE(screen());
    // Both the screen's title and its label text are the current channel's name.
    EXPECT_EQ(screen()->title(), std::optional<std::string>("Kanal B"));
    EXPECT_EQ(screen()->titleLabel()->text(), "Kanal B");
    // The screen both reports the live mark and shows its view.
    EXPECT_TRUE(screen()->showsLiveMark());
    EXPECT_FALSE(screen()->liveMark()->isHidden());
    closeVideo();
}
