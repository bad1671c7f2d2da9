// The pre-roll ad before the live video: the ad tag, an ad that plays before the content, ads that fail to load
// or break, and the viewing time that counts from the ad's end.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NowPlayingLiveVideoTesting.h"
#include "cloud/FirebaseManager.h"
#include "platform/ads/AdsTesting.h"
#include "platform/cloud/Database.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "ui/VideoAdTag.h"
#include "support/TestServices.h"

using live_video_testing::LiveVideoTest;
using Actions = std::vector<std::string>;
using Durations = std::vector<std::int64_t>;

namespace {

constexpr const char* kTagStart =
    "/gampad/ads?sz=400x300|640x480&iu=/1002003/Video&impl=s&gdfp_req=1&env=vp&output=vast"
    "&unviewed_position_start=1&url=[referrer_url]&description_url=[description_url]&correlator=[timestamp]"
    "&hl=no&cust_params=audiences%3D";

// The query keys of a URL text, in order.
std::vector<std::string> queryKeys(const std::string& url) {
    std::vector<std::string> keys;
    const auto query = url.find('?');
    if (query == std::string::npos) return keys;
    for (std::size_t start = query + 1; start <= url.size();) {
        auto end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const auto pair = url.substr(start, end - start);
        keys.push_back(pair.substr(0, pair.find('=')));
        start = end + 1;
    }
    return keys;
}

class VideoAdTagTest : public ::testing::Test {
protected:
    void TearDown() override {
        testing_support::restoreBundleInformation();
    }
};

}  // namespace

TEST_F(VideoAdTagTest, TheTagCarriesTheAudiencesAsOneEncodedValue) {
    struct Case {
        std::string audiences;
        std::string ending;
    };
    const std::vector<Case> cases = {
        {"12,34", "12,34"},
        {"", ""},
        {"1&x=2", "1%26x%3D2"},
        {"7,8&cust_params=evil#frag", "7,8%26cust_params%3Devil%23frag"},
        {"a b,c?d/e", "a%20b,c%3Fd%2Fe"},
        {"jazz.fans_2~x-y", "jazz.fans_2~x-y"},
        {"ø%41", "%C3%B8%2541"},
    };
    vemora::Configuration::setInfoDictionaryForTesting(
        platform::Dictionary{{"VideoAdServer", "https://ads.test/"}, {"VideoAdNetworkCode", "1002003"}});
    const std::string start = std::string("https://ads.test") + kTagStart;
    EXPECT_EQ(vemora::videoAdTagUrl(), start);
    const std::vector<std::string> keys = queryKeys(start);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audiences);
        const auto tag = vemora::videoAdTag(c.audiences);
        EXPECT_EQ(tag, start + c.ending);
        EXPECT_EQ(queryKeys(tag), keys) << "the audiences added or broke a query parameter";
    }
}

TEST_F(VideoAdTagTest, TheServerAndNetworkCodeComeFromTheDeploymentSettings) {
    vemora::Configuration::setInfoDictionaryForTesting(
        platform::Dictionary{{"VideoAdServer", "http://127.0.0.1:8080"}, {"VideoAdNetworkCode", "99"}});
    EXPECT_EQ(vemora::videoAdTag("5"), "http://127.0.0.1:8080/gampad/ads?sz=400x300|640x480&iu=/99/Video&impl=s"
                                       "&gdfp_req=1&env=vp&output=vast&unviewed_position_start=1&url=[referrer_url]"
                                       "&description_url=[description_url]&correlator=[timestamp]&hl=no"
                                       "&cust_params=audiences%3D5");
    // The settings the app ships with (not the test program's own) name the demo's ad server.
    const platform::Bundle shipped(platform::Bundle::defaultResourceFolder());
    ASSERT_NE(shipped.infoDictionary(), nullptr);
    vemora::Configuration::setInfoDictionaryForTesting(*shipped.infoDictionary());
    EXPECT_EQ(vemora::videoAdTagUrl(), std::string("http://127.0.0.1:8080") + kTagStart);
}

namespace {

class NowPlayingLiveVideoAdsTest : public LiveVideoTest {
protected:
    void SetUp() override {
        LiveVideoTest::SetUp();
        setVideoAds(true);
        setAudiences(std::nullopt);
    }

    void TearDown() override {
        setAudiences(std::nullopt);
        LiveVideoTest::TearDown();
    }

    static void setAudiences(const std::optional<std::string>& text) {
        vemora::FirebaseManager::shared().dataUpdated(
            vemora::FIRDataKey::audiences,
            platform::DataSnapshot("audiences", text ? platform::Value(*text) : platform::Value()));
    }

    void serveAd(const std::string& fixture) {
        adServer.serve(live_video_testing::kAdPath, 200, ads_testing::vastFixture(fixture, adServer.url("")),
                       "application/xml");
    }

    // Starts the video and waits until the ad request has had its answer.
    void startVideoAndWaitForTheAd() {
        startVideo();
        ASSERT_TRUE(
            sim.waitUntil([&] { return !adRequests().empty() && (page->liveVideo().adsManager() || adViewGone()); }));
        sim.drain();
    }

    bool adViewGone() const { return page->liveVideo().adView() && !page->liveVideo().adView()->superview(); }
};

}  // namespace

TEST_F(NowPlayingLiveVideoAdsTest, TheAdPlaysBeforeTheContentAndTheViewingCountsFromItsEnd) {
    serveAd("inline-v3.xml");
    setAudiences("12,34");
    viewingRecords();
    videoEvents();

    startVideo();
    ASSERT_TRUE(screen());
    const auto content = video();
    ASSERT_TRUE(content);
    // The content waits under the ad's view while the ad is fetched.
    EXPECT_EQ(content->playCalls, 0);
    EXPECT_EQ(content->rate(), 0);
    ASSERT_TRUE(page->liveVideo().adView());
    EXPECT_EQ(page->liveVideo().adView()->superview(), screen()->view());
    EXPECT_EQ(page->liveVideo().adView()->frame(), (platform::Rect{0, 0, 390, 844}));

    ASSERT_TRUE(sim.waitUntil([&] { return page->liveVideo().adsManager() != nullptr; }));
    sim.drain();
    const auto requests = adRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].query.find("iu=/4455667/Video"), std::string::npos) << requests[0].query;
    EXPECT_TRUE(requests[0].query.ends_with("cust_params=audiences%3D12,34")) << requests[0].query;

    // Loaded, started: the ad plays in the ad view while the content stays paused.
    ASSERT_EQ(page->liveVideo().adsManager()->state(), platform::AdsManager::State::playing);
    EXPECT_EQ(page->liveVideo().adsManager()->renderingSettings().webPagePresenter.lock(), page);
    const auto ad = players.lastMediaPlayer();
    ASSERT_NE(ad, content);
    EXPECT_EQ(page->liveVideo().adsManager()->adView()->superview(), page->liveVideo().adView());
    EXPECT_EQ(content->rate(), 0);
    // One pause as the content waits for the ad, one as the ad starts (the ad's answer may come before or
    // after the first was looked at, so both are looked at together).
    EXPECT_EQ(videoEvents(), (Actions{"pause (live)", "pause (live)"}));

    ad->setTime(2);
    sim.advance(2);
    ad->finish();
    sim.drain();
    // The ad is over: its view is gone and the content plays.
    EXPECT_FALSE(page->liveVideo().adView()->superview());
    EXPECT_EQ(content->playCalls, 1);
    EXPECT_GT(content->rate(), 0);
    EXPECT_EQ(videoEvents(), Actions{"play (live)"});

    sim.advance(7);
    closeVideo();
    EXPECT_EQ(viewingRecords(), Durations{7000});
}

// Over the ad: its label with the time left, and the screen's close button, which ends the ad with the screen.
TEST_F(NowPlayingLiveVideoAdsTest, TheAdShowsItsLabelAndTheScreenCanBeClosedOverIt) {
    serveAd("inline-v3.xml");
    startVideoAndWaitForTheAd();
    ASSERT_TRUE(page->liveVideo().adsManager());
    ASSERT_EQ(page->liveVideo().adsManager()->state(), platform::AdsManager::State::playing);
    const auto ad = players.lastMediaPlayer();
    ad->setDuration(20);
    ad->setTime(5);
    sim.advance(1);
    ASSERT_TRUE(page->liveVideo().adsManager()->adLabel());
    EXPECT_EQ(page->liveVideo().adsManager()->adLabel()->text(), "Annonse · 0:15");

    // The close button lies over the ad's view, where a tap reaches it.
    const auto root = screen()->view();
    EXPECT_EQ(root->subviews().back(), screen()->closeButton());
    const auto close = screen()->closeButton()->convertTo(screen()->closeButton()->bounds().center(), nullptr);
    EXPECT_EQ(window->hitTest(close).get(), screen()->closeButton().get());
    EXPECT_FALSE(page->liveVideo().adsManager()->adLabel()->frame().intersects(screen()->closeButton()->frame()));

    viewingRecords();
    const auto manager = page->liveVideo().adsManager();
    tap(*screen()->closeButton());
    finishTransition();
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_EQ(manager->state(), platform::AdsManager::State::destroyed);
    EXPECT_FALSE(page->liveVideo().adsManager()) << "let go of with the screen";
    EXPECT_EQ(ad->rate(), 0) << "the ad's sound ends with the screen";
    EXPECT_EQ(viewingRecords().size(), 1u);
}

TEST_F(NowPlayingLiveVideoAdsTest, AnAdThatFailsToLoadLetsTheContentPlay) {
    struct Case {
        std::string name;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"the ad server fails", 500, "oops"},
        {"no ad", 200, ads_testing::vastFixture("empty.xml")},
        {"broken document", 200, ads_testing::vastFixture("broken.xml")},
        {"no media file", 200, ads_testing::vastFixture("no-media-file.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adServer.serve(live_video_testing::kAdPath, c.status, c.body, "application/xml");
        viewingRecords();
        videoEvents();
        log.clear();
        startVideoAndWaitForTheAd();
        ASSERT_TRUE(screen());
        EXPECT_TRUE(log.text().find("Error loading ads: ") != std::string::npos) << log.text();
        EXPECT_TRUE(adViewGone());
        EXPECT_EQ(video()->playCalls, 1);
        EXPECT_GT(video()->rate(), 0);
        EXPECT_EQ(videoEvents(), (Actions{"pause (live)", "play (live)"}));
        closeVideo();
        EXPECT_EQ(viewingRecords().size(), 1u);
    }
}

TEST_F(NowPlayingLiveVideoAdsTest, AnAdThatBreaksWhilePlayingLetsTheContentPlay) {
    serveAd("inline-v3.xml");
    startVideoAndWaitForTheAd();
    ASSERT_TRUE(page->liveVideo().adsManager());
    ASSERT_EQ(page->liveVideo().adsManager()->state(), platform::AdsManager::State::playing);
    videoEvents();
    log.clear();

    // The ad's video never moves: the manager gives up with an ad error.
    sim.advance(platform::kAdPlaybackStallTimeout + 1);
    sim.drain();
    EXPECT_TRUE(log.text().find("AdsManager error: ") != std::string::npos) << log.text();
    EXPECT_TRUE(adViewGone());
    EXPECT_EQ(video()->playCalls, 1);
    EXPECT_EQ(videoEvents(), Actions{"play (live)"});
}

TEST_F(NowPlayingLiveVideoAdsTest, AdEventsOtherThanLoadedChangeNothing) {
    serveAd("inline-v3.xml");
    startVideo();
    ASSERT_TRUE(sim.waitUntil([&] { return page->liveVideo().adsManager() != nullptr; }));
    sim.drain();
    // Replace the running ad by one that is loaded and not yet started.
    page->liveVideo().adsManager()->destroy();
    const auto waiting = std::make_shared<platform::AdsManager>(
        platform::VastLinearAd{}, std::make_shared<platform::AdDisplayContainer>(page->liveVideo().adView()),
        page->liveVideo().contentPlayhead());
    page->liveVideo().setAdsManagerForTesting(waiting);
    videoEvents();
    const auto playCalls = video()->playCalls;
    for (const auto type : {platform::AdEventType::allAdsCompleted, platform::AdEventType::complete,
                            platform::AdEventType::started, platform::AdEventType::tapped}) {
        SCOPED_TRACE(static_cast<int>(type));
        page->liveVideo().adEvent(*waiting, platform::AdEvent{type});
        sim.drain();
        EXPECT_EQ(waiting->state(), platform::AdsManager::State::loaded);
        EXPECT_EQ(video()->playCalls, playCalls);
        EXPECT_TRUE(page->liveVideo().adView()->superview());
    }
    EXPECT_TRUE(videoEvents().empty());
}

// The ad fills the turned video screen, whichever way the device is held.
TEST_F(NowPlayingLiveVideoAdsTest, TheAdTurnsWithTheScreen) {
    using platform::DeviceOrientation;
    struct Upright {
        ~Upright() {
            platform::Device::setOrientationForTesting(std::nullopt);
            platform::Device::resetRequestedOrientationForTesting();
            platform::Screen::main().setLandscape(false);
            platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
        }
    } upright;
    serveAd("inline-v3.xml");
    startVideoAndWaitForTheAd();
    const auto manager = page->liveVideo().adsManager();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->state(), platform::AdsManager::State::playing);
    const auto adView = page->liveVideo().adView();

    struct Case {
        DeviceOrientation orientation;
        platform::Size window;
    };
    // Upside down the screen stays as it was (landscape here, as the video screen does not stand on its head).
    const Case cases[] = {
        {DeviceOrientation::LandscapeLeft, {844, 390}},
        {DeviceOrientation::PortraitUpsideDown, {844, 390}},
        {DeviceOrientation::LandscapeRight, {844, 390}},
        {DeviceOrientation::Portrait, {390, 844}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        platform::Device::turn(c.orientation);
        sim.advance(platform::kAdPlaybackCheckInterval);
        ASSERT_EQ(window->bounds().size, c.window);
        EXPECT_EQ(screen()->view()->bounds().size, c.window) << "the video screen turned";
        EXPECT_EQ(adView->frame(), (platform::Rect{{0, 0}, c.window})) << "the ad fills the window";
        EXPECT_EQ(adView->superview(), screen()->view());
        // What plays in it follows: the ad's picture fills it, its label stays inside it.
        adView->layoutIfNeeded();
        EXPECT_EQ(manager->adView()->frame(), adView->bounds());
        ASSERT_TRUE(manager->adLabel());
        const auto label = manager->adLabel()->frame();
        EXPECT_TRUE(label.minX() >= 0 && label.maxX() <= c.window.width && label.minY() >= 0 &&
                    label.maxY() <= c.window.height)
            << "the label on the screen";
    }
}
