/*
 * Checks that AdsManager plays one linear ad from start to end, with fake media players standing
 * in for real ones and the simulation's clock driving the manager's periodic playback checks. The
 * harness reads one wrapper and then the inline ad through a VastChain, so the resulting ad
 * carries both documents' tracking addresses. The manager needs initialize and then start.
 * initialize queues "loaded"; start queues "content pause" and puts a video view into the
 * container. The first check that sees the video's time move reports "started" and calls
 * impressions and start trackers, and the end reports "complete", "content resume" and
 * "allAdsCompleted". Separate tests cover the ad label, stalls, destroy, taps and the cap on
 * tracking addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "AdsTesting.h"
#include "platform/ads/VideoAds.h"
#include "platform/media/VideoView.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/FakePlayers.h"
#include "support/LoopbackServer.h"
#include "support/Simulation.h"

using ads_testing::Recorder;
using ads_testing::vastFixture;
using ads_testing::wrapperDocument;
using platform::AdDisplayContainer;
using platform::AdErrorCode;
using platform::AdsManager;
using platform::VastChain;
using platform::VastLinearAd;
using testing_support::FakeMediaPlayer;
using testing_support::FakePlayers;
using testing_support::LoopbackServer;
using testing_support::Simulation;

namespace {

struct Harness {
    Simulation sim;
    LoopbackServer server;
    FakePlayers players;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
    std::shared_ptr<platform::View> adView = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<platform::ViewController> page = std::make_shared<platform::ViewController>();
    std::shared_ptr<AdsManager> manager;

    Harness() {
        // The window is made key and holds the ad view, so the touches in the tap test reach the
        // container.
        window->makeKeyAndVisible();
        window->addSubview(adView);
        // The inline ad behind one wrapper, every address on the loopback server.
        const auto host = server.url("");
        VastChain chain(780);
        // The wrapper yields a FollowWrapper step, and the inline document read next, on the same
        // chain, yields the ad.
        auto step = chain.read(wrapperDocument(1, host + "/vast/inline", host));
        EXPECT_TRUE(std::holds_alternative<VastChain::FollowWrapper>(step));
        step = chain.read(vastFixture("inline-v3.xml", host));
        const auto* ad = std::get_if<VastLinearAd>(&step);
        EXPECT_TRUE(ad);
        // If no ad came out, an empty VastLinearAd still lets the harness be built; the EXPECT
        // above has already reported the failure.
        manager = std::make_shared<AdsManager>(ad ? *ad : VastLinearAd{}, std::make_shared<AdDisplayContainer>(adView),
                                               nullptr);
        manager->setDelegate(recorder);
    }

    // Initialised and started, the calls heard so far cleared.
    std::shared_ptr<FakeMediaPlayer> start() {
        // Draining after each step delivers "loaded" and "content pause" before the calls are
        // cleared, so a test sees only what follows the start of the ad.
        manager->initialize({page});
        sim.drain();
        manager->start();
        sim.drain();
        recorder->calls.clear();
        return players.lastMediaPlayer();
    }

    // The paths the server was asked for so far, in the order received.
    std::vector<std::string> hits() const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) paths.push_back(request.path);
        return paths;
    }
    // Waits until every one of `paths` was asked for (fire-and-forget requests are real I/O).
    void waitForHits(const std::vector<std::string>& paths) {
        // Tracking requests go out without waiting for an answer, so the test has to poll the
        // server until every path has arrived.
        const bool all = sim.waitUntil([&] {
            const auto seen = hits();
            return std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
                return std::find(seen.begin(), seen.end(), path) != seen.end();
            });
        });
        EXPECT_TRUE(all) << "missing tracking requests";
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(AdsManager, PlaysTheAdBetweenPauseAndResumeAndCallsItsTrackingAddresses) {
    struct Case {
        std::string name;
        // Whether the video's time is seen moving before it ends.
        bool seenPlaying;
    };
    for (const Case& c : {Case{"seen playing", true}, Case{"ends before its time was looked at", false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.manager->initialize({h.page});
        // Delegate calls are never made from inside initialize; they arrive only once the queue is
        // drained.
        EXPECT_TRUE(h.recorder->calls.empty()) << "a delegate call made from inside initialize";
        h.sim.drain();
        EXPECT_EQ(h.recorder->calls, Calls{"event loaded"});
        EXPECT_EQ(h.manager->renderingSettings().webPagePresenter.lock(), h.page);

        h.manager->start();
        h.sim.drain();
        EXPECT_EQ(h.recorder->calls, (Calls{"event loaded", "content pause"}));
        ASSERT_EQ(h.players.mediaPlayers.size(), 1u);
        const auto player = h.players.lastMediaPlayer();
        EXPECT_EQ(player->currentItem()->url().absoluteString(), h.server.url("/media/ad-640.mp4"));
        EXPECT_EQ(player->playCalls, 1);
        // The video fills the container.
        ASSERT_TRUE(h.manager->adView());
        EXPECT_EQ(h.manager->adView()->superview(), h.adView);
        EXPECT_EQ(h.manager->adView()->frame(), h.adView->bounds());
        EXPECT_EQ(h.manager->adView()->player(), player);
        // Nothing counts as seen before the video moves.
        EXPECT_EQ(h.server.requestCount(), 0u);

        // One check interval after the time moves to 0.5, the periodic check reports "started" and
        // calls the impressions of both documents along with their start trackers.
        if (c.seenPlaying) {
            player->setTime(0.5);
            h.sim.advance(platform::kAdPlaybackCheckInterval);
            EXPECT_EQ(h.recorder->calls, (Calls{"event loaded", "content pause", "event started"}));
            h.waitForHits({"/imp/wrapper-1", "/imp/inline", "/imp/inline-second", "/track/wrapper-1/start",
                           "/track/start"});
        }
        // In the case where the time was never seen moving, the end still reports "started" before
        // "complete", so both cases expect the same six calls.
        player->setDuration(10);
        player->finish();
        h.sim.drain();
        EXPECT_EQ(h.recorder->calls, (Calls{"event loaded", "content pause", "event started", "event complete",
                                            "content resume", "event allAdsCompleted"}));
        EXPECT_TRUE(h.adView->subviews().empty());
        EXPECT_FALSE(h.manager->adView());
        EXPECT_EQ(h.manager->state(), AdsManager::State::completed);
        h.waitForHits({"/imp/wrapper-1", "/imp/inline", "/imp/inline-second", "/track/wrapper-1/start",
                       "/track/start", "/track/wrapper-1/complete", "/track/complete"});

        // Each address once; no quartile or click was reached.
        auto hits = h.hits();
        // The requests go out without waiting, so the order in which they arrive is not fixed; the
        // sorted list proves that each address came exactly once.
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, (Calls{"/imp/inline", "/imp/inline-second", "/imp/wrapper-1", "/track/complete",
                               "/track/start", "/track/wrapper-1/complete", "/track/wrapper-1/start"}));
        const auto requests = h.server.requests();
        const auto second = std::find_if(requests.begin(), requests.end(),
                                         [](const auto& r) { return r.path == "/imp/inline-second"; });
        ASSERT_NE(second, requests.end());
        // The inline impression's query must reach the server unchanged.
        EXPECT_EQ(second->query, "x=1&y=2");

        // Time passing afterwards changes nothing.
        h.sim.advance(3 * platform::kAdPlaybackStallTimeout);
        // Once the ad has completed, its playback checks have stopped, so three stall timeouts add
        // no call.
        EXPECT_EQ(h.recorder->calls.size(), 6u);
    }
}

TEST(AdsManager, TheAdsLabelSaysItIsAnAdAndCountsTheTimeLeft) {
    Harness h;
    const auto player = h.start();
    const auto label = h.manager->adLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), h.adView);
    EXPECT_EQ(h.adView->subviews().back(), label) << "over the video";
    EXPECT_EQ(label->text(), "Annonse") << "before the ad's length is known";
    const auto frame = label->frame();
    EXPECT_GT(frame.minX(), h.adView->bounds().width() / 2) << "top right";
    EXPECT_LT(frame.maxX(), h.adView->bounds().width());
    EXPECT_LT(frame.maxY(), 100);

    // With a duration of 15 s at 0.5 s, 14.5 s are left, rounded up to 15, giving "0:15". At 11.2
    // s, 3.8 s are left, rounded up to 4, giving "0:04".
    player->setDuration(15);
    player->setTime(0.5);
    h.sim.advance(platform::kAdPlaybackCheckInterval);
    EXPECT_EQ(label->text(), "Annonse · 0:15");
    player->setTime(11.2);
    h.sim.advance(platform::kAdPlaybackCheckInterval);
    EXPECT_EQ(label->text(), "Annonse · 0:04");

    // The end of the ad removes the label from the container along with the video.
    player->finish();
    h.sim.drain();
    EXPECT_FALSE(h.manager->adLabel());
    EXPECT_EQ(label->superview(), nullptr);
}

TEST(AdsManager, TheTimeLeftInWholeSecondsRoundedUp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double duration, time;
        const char* text;
    } cases[] = {
        {nan, 0, "Annonse"},        {0, 0, "Annonse"},          {-3, 0, "Annonse"},
        {30, nan, "Annonse · 0:30"}, {30, 0, "Annonse · 0:30"},   {30, 29.01, "Annonse · 0:01"},
        {30, 30, "Annonse · 0:00"},  {30, 45, "Annonse · 0:00"},  {95, 0.5, "Annonse · 1:35"},
        {20, -2, "Annonse · 0:20"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::adLabelText(c.duration, c.time), c.text) << c.duration << " " << c.time;
}

TEST(AdsManager, StartBeforeInitializeAndSecondStartsDoNothing) {
    Harness h;
    // A start before initialize is ignored and creates no player.
    h.manager->start();
    h.sim.drain();
    EXPECT_TRUE(h.players.mediaPlayers.empty());
    EXPECT_TRUE(h.recorder->calls.empty());

    h.start();
    // After a real start, a second start and a late initialize add neither a player nor a call.
    h.manager->start();
    h.manager->initialize({h.page});
    h.sim.drain();
    EXPECT_EQ(h.players.mediaPlayers.size(), 1u);
    EXPECT_TRUE(h.recorder->calls.empty());
}

TEST(AdsManager, AVideoThatDoesNotMoveIsAnAdErrorAndLeavesTheContentToTheDelegate) {
    struct Case {
        std::string name;
        bool startsFirst;
        std::string message;
    };
    const Case cases[] = {
        {"never starts", false, "The ad's video did not start playing"},
        {"stalls", true, "The ad's video stopped playing"},
    };
    // In the "stalls" case the timeout counts from the check that saw the time move, so its error
    // comes one check interval later, measured from the start, than in the "never starts" case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const auto player = h.start();
        ASSERT_TRUE(player);
        Calls expected;
        if (c.startsFirst) {
            player->setTime(2);
            h.sim.advance(platform::kAdPlaybackCheckInterval);
            expected.push_back("event started");
        }
        // One check interval short of the timeout, there must still be no error.
        h.sim.advance(platform::kAdPlaybackStallTimeout - platform::kAdPlaybackCheckInterval);
        EXPECT_EQ(h.recorder->calls, expected) << "given up too early";

        h.sim.advance(platform::kAdPlaybackCheckInterval);
        expected.push_back("ad error");
        EXPECT_EQ(h.recorder->calls, expected);
        ASSERT_EQ(h.recorder->errors.size(), 1u);
        EXPECT_EQ(h.recorder->errors[0].type, platform::AdErrorType::play);
        EXPECT_EQ(h.recorder->errors[0].code, AdErrorCode::playbackFailed);
        EXPECT_EQ(h.recorder->errors[0].message, c.message);
        // The player is paused and the video taken down. No "content resume" follows, so resuming
        // the content is left to the delegate.
        EXPECT_EQ(player->rate(), 0.0f);
        EXPECT_TRUE(h.adView->subviews().empty());
        EXPECT_EQ(h.manager->state(), AdsManager::State::failed);

        // A late end of the item is not a completed ad.
        player->finish();
        h.sim.advance(3 * platform::kAdPlaybackStallTimeout);
        EXPECT_EQ(h.recorder->calls, expected);
    }
}

// Each case leaves delegate calls queued but not yet delivered. Once destroy has run, advancing
// the clock must deliver none of them and no playback check may fire. In "mid-ad", the calls that
// finish queued are dropped.
TEST(AdsManager, DestroyStopsEverythingAndSilencesWhatWasQueued) {
    struct Case {
        std::string name;
        // Steps before destroy; the calls they queue are not drained.
        void (*before)(Harness&);
    };
    const Case cases[] = {
        {"after initialize", [](Harness& h) { h.manager->initialize({h.page}); }},
        {"after start", [](Harness& h) {
             h.manager->initialize({h.page});
             h.sim.drain();
             h.manager->start();
         }},
        {"mid-ad", [](Harness& h) {
             h.start();
             h.players.lastMediaPlayer()->setTime(1);
             h.sim.advance(platform::kAdPlaybackCheckInterval);
             h.players.lastMediaPlayer()->finish();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.before(h);
        const auto heard = h.recorder->calls;
        h.manager->destroy();
        h.sim.advance(3 * platform::kAdPlaybackStallTimeout);
        EXPECT_EQ(h.recorder->calls, heard);
        EXPECT_TRUE(h.adView->subviews().empty());
        EXPECT_EQ(h.manager->state(), AdsManager::State::destroyed);
        // Only cases that reached start may have a player, so the pause is checked only when there
        // is one.
        if (const auto player = h.players.lastMediaPlayer()) {
            EXPECT_EQ(player->rate(), 0.0f);
        }
        // Destroyed is final.
        h.manager->initialize({h.page});
        h.manager->start();
        h.sim.drain();
        EXPECT_EQ(h.recorder->calls, heard);
    }
}

TEST(AdsManager, ATapOpensTheClickThroughPageAndCallsClickTracking) {
    Harness h;
    std::vector<std::string> opened;
    // The opener records the URL instead of opening it, and it is reset afterwards so that later
    // tests get the default.
    platform::Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    h.start();
    const auto at = h.adView->bounds().center();
    // A touch that begins and ends at the same point, the centre of the container, counts as a
    // tap.
    h.window->sendTouch(platform::TouchPhase::Began, at);
    h.window->sendTouch(platform::TouchPhase::Ended, at);
    h.sim.drain();
    platform::Application::shared().setURLOpener({});

    EXPECT_EQ(opened, std::vector<std::string>{h.server.url("/landing")});
    EXPECT_EQ(h.recorder->calls, Calls{"event tapped"});
    // The tap calls the click trackers of both the wrapper and the inline ad.
    h.waitForHits({"/track/wrapper-1/click", "/track/click"});
    // The ad goes on.
    EXPECT_EQ(h.manager->state(), AdsManager::State::playing);
}

TEST(AdsManager, EachEventCallsAtMostSixteenWebAddresses) {
    // An ad listing 20,000 addresses for each event, the first ones of schemes that are never called.
    Harness h;
    const auto host = h.server.url("");
    VastLinearAd ad = h.manager->ad();
    ad.impressions.clear();
    ad.trackingEvents.clear();
    ad.clickTracking.clear();
    // These four addresses come first in every list. The expected paths start at index 0, so
    // skipped schemes take none of the sixteen places.
    for (const char* other : {"ftp://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)", "//127.0.0.1/x"}) {
        ad.impressions.push_back(other);
        ad.trackingEvents.push_back({"start", other});
        ad.trackingEvents.push_back({"complete", other});
    }
    for (int i = 0; i < 20000; ++i) {
        ad.impressions.push_back(host + "/imp/" + std::to_string(i));
        ad.trackingEvents.push_back({"start", host + "/start/" + std::to_string(i)});
        ad.trackingEvents.push_back({"complete", host + "/complete/" + std::to_string(i)});
    }
    // The harness's manager is replaced with one built from the altered ad, wired to the same
    // recorder.
    h.manager = std::make_shared<AdsManager>(ad, std::make_shared<AdDisplayContainer>(h.adView), nullptr);
    h.manager->setDelegate(h.recorder);
    const auto player = h.start();
    player->setTime(1);
    h.sim.advance(platform::kAdPlaybackCheckInterval);
    player->setDuration(10);
    player->finish();
    h.sim.drain();
    EXPECT_EQ(h.manager->state(), AdsManager::State::completed) << "the ad still plays to its end";

    std::vector<std::string> expected;
    // The expected paths are indices 0 to 15 of each event: 48 requests in all.
    for (const char* event : {"imp", "start", "complete"}) {
        for (int i = 0; i < 16; ++i) expected.push_back("/" + std::string(event) + "/" + std::to_string(i));
    }
    h.waitForHits(expected);
    // Every request that went out has arrived once the answers of the last ones are in.
    const auto settled = std::make_shared<std::atomic<bool>>(false);
    h.server.delayHeaders("/settle", 0.3, 200, "");
    platform::URLSession::shared()
        .dataTask(*platform::URL::make(h.server.url("/settle")), [settled](auto&&...) { *settled = true; })
        ->resume();
    ASSERT_TRUE(h.sim.waitUntil([&] { return settled->load(); }));
    auto hits = h.hits();
    // With /settle taken out, the list must match exactly. That shows no address past index 15 and
    // none of the other schemes was requested.
    hits.erase(std::remove(hits.begin(), hits.end(), "/settle"), hits.end());
    std::sort(hits.begin(), hits.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hits, expected);
}
