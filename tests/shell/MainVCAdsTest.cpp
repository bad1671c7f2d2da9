// The root screen's interstitial ads: the schedule on the settings feed's delays, the gates, the request's
// targeting and location, and the answers to the ad's outcomes, with scriptable ads on the manual clock; then
// one ad of the platform's client against the ad server's stand-in, shown over the window and closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MainVCFixture.h"
#include "cloud/FirebaseManager.h"
#include "location/LocationService.h"
#include "platform/ads/InterstitialViewController.h"
#include "platform/cloud/Database.h"
#include "platform/foundation/JSON.h"
#include "platform/location/LocationManager.h"
#include "shell/InterstitialAd.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "support/standins/InterstitialStandIn.h"

using platform::AuthorizationStatus;
using platform::DispatchQueue;
using platform::Json;
using vemora::AppState;

[[maybe_unused]] static auto* const adsAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

// An ad whose outcomes the test decides. Like the platform's client it tells its delegate on the main queue,
// never from inside the call, and is used up once presented.
class ScriptedAd : public vemora::InterstitialAd, public std::enable_shared_from_this<ScriptedAd> {
public:
    explicit ScriptedAd(std::string adUnitId) : adUnitId(std::move(adUnitId)) {}

    void setDelegate(std::weak_ptr<vemora::InterstitialAdDelegate> delegate) override { delegate_ = delegate; }
    void load(const platform::InterstitialRequest& request) override {
        requests.push_back(request);
        loadedAt = platform::Clock::current().now();
    }
    bool isReady() const override { return ready; }
    bool present(const std::shared_ptr<platform::ViewController>&) override {
        ++presents;
        const bool shown = ready && !refusePresent;
        ready = false;
        if (shown) shownAt = platform::Clock::current().now();
        if (!shown) tell([](auto& delegate, auto& ad) { delegate.interstitialDidFailToPresentScreen(ad); });
        return shown;
    }

    // The outcomes of the load.
    void fill(bool readyToShow = true) {
        ready = readyToShow;
        tell([](auto& delegate, auto& ad) { delegate.interstitialDidReceiveAd(ad); });
    }
    void noFill() {
        tell([](auto& delegate, auto& ad) {
            delegate.interstitialDidFailToReceiveAd(ad, platform::Error{platform::kInterstitialErrorDomain, 1, "no fill"});
        });
    }
    // The listener closes the shown ad.
    void dismiss() {
        tell([](auto& delegate, auto& ad) { delegate.interstitialDidDismissScreen(ad); });
    }

    const std::string adUnitId;
    std::vector<platform::InterstitialRequest> requests;
    bool ready = false;
    bool refusePresent = false;
    int presents = 0;
    // When it was loaded, and when it came on screen.
    std::optional<double> loadedAt;
    std::optional<double> shownAt;

private:
    template <class Call>
    void tell(Call call) {
        DispatchQueue::main().async([weak = weak_from_this(), call] {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto delegate = self->delegate_.lock()) call(*delegate, *self);
        });
    }

    std::weak_ptr<vemora::InterstitialAdDelegate> delegate_;
};

class MainScreenAds : public shell_testing::MainVCFixture {
protected:
    void SetUp() override {
        MainVCFixture::SetUp();
        testing_support::TestServices::current().app().adMaker = [this](const std::string& adUnitId) {
            auto ad = std::make_shared<ScriptedAd>(adUnitId);
            ads.push_back(ad);
            return ad;
        };
        vemora::LocationService::shared().start();
        testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::Denied);
    }

    // Serves and stores the settings feed, the demo's with every change made so far and then `change`.
    void storeSettingsWith(const std::function<void(Json&)>& change) {
        if (!feed) feed = platform::parseJson(demoFeed("settings.json"));
        ASSERT_TRUE(feed);
        change(*feed);
        server.serve(kSettingsPath, 200, feed->dump());
        storeSettings();
        simulation.drain();
    }
    // The feed's ad delays in milliseconds; a missing value leaves the key out.
    void storeDelays(std::optional<double> first, std::optional<double> interval) {
        storeSettingsWith([&](Json& settings) {
            auto& ads = settings["ads"];
            ads.erase("firstRequestDelay");
            ads.erase("requestDelay");
            if (first) ads["firstRequestDelay"] = *first;
            if (interval) ads["requestDelay"] = *interval;
        });
    }

    // The "requestDelay: " lines printed since the capture was cleared.
    std::vector<std::string> delayLines() const {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.starts_with("requestDelay: ")) found.push_back(line);
        }
        return found;
    }
    bool printed(const std::string& line) const {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Advances the clock and runs what came due.
    void advance(double seconds) {
        simulation.advance(seconds);
        simulation.drain();
    }
    void startSchedule() {
        vemora::notificationCenter().post("setupAd");
        simulation.drain();
    }

    testing_support::LogCapture log;
    std::vector<std::shared_ptr<ScriptedAd>> ads;
    std::optional<Json> feed;
};

// The first request waits the first-request delay (once), every later one the regular interval; a delay the
// feed gives that is not above 0 does not make the requests follow one another at once.
TEST_F(MainScreenAds, TheRequestsFollowTheFeedsDelays) {
    struct Case {
        const char* name;
        std::optional<double> first;
        std::optional<double> interval;
        double firstDelay;
        double laterDelay;
        bool stillInitial;
        const char* firstLine;
        const char* laterLine;
    };
    const std::vector<Case> cases = {
        {"both", 30000, 120000, 30, 120, false, "requestDelay: 30.0", "requestDelay: 120.0"},
        {"neither", std::nullopt, std::nullopt, 60, 60, true, "requestDelay: 60.0", "requestDelay: 60.0"},
        {"interval zero, first negative", -1, 0, 0, 60, false, "requestDelay: 0.0", "requestDelay: 60.0"},
        {"interval negative", std::nullopt, -5000, 60, 60, true, "requestDelay: 60.0", "requestDelay: 60.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->setIsInitialAdForTesting();
        ads.clear();
        storeDelays(c.first, c.interval);
        log.clear();
        startSchedule();
        EXPECT_EQ(delayLines(), std::vector<std::string>{c.firstLine});
        EXPECT_EQ(main->isInitialAd(), c.stillInitial);
        if (c.firstDelay > 0) {
            advance(c.firstDelay - 0.5);
            EXPECT_TRUE(ads.empty());
        }
        advance(c.firstDelay > 0 ? 0.5 : 0);
        ASSERT_EQ(ads.size(), 1u);
        EXPECT_EQ(ads[0]->adUnitId, "/1002003/vemora/app-interstitial");
        ASSERT_EQ(ads[0]->requests.size(), 1u);
        EXPECT_TRUE(printed("ad.loadRequest"));
        EXPECT_EQ(main->adLoadTime(), platform::Clock::current().now());

        // No fill: the next request after the regular interval.
        log.clear();
        ads[0]->noFill();
        simulation.drain();
        EXPECT_EQ(delayLines(), std::vector<std::string>{c.laterLine});
        advance(c.laterDelay - 0.5);
        EXPECT_EQ(ads.size(), 1u);
        advance(0.5);
        EXPECT_EQ(ads.size(), 2u);
        EXPECT_EQ(main->interstitial(), ads.back());
    }
}

// Each gate in turn holds a request back: ads switched off end the schedule silently; any other gate tries
// again 10 s later, and the request goes out once the gate opens.
TEST_F(MainScreenAds, AClosedGateEndsTheScheduleOrTriesAgainInTenSeconds) {
    struct Gate {
        const char* name;
        std::function<void(bool closed)> set;
        bool ends;
    };
    const std::vector<Gate> gates = {
        {"ads switched off",
         [this](bool closed) { storeSettingsWith([&](Json& settings) { settings["enableAds"] = !closed; }); }, true},
        {"app inactive",
         [](bool closed) {
             vemora::notificationCenter().post("updateAppIsActive", nullptr, {{"isActive", !closed}});
         },
         false},
        {"web page", [](bool closed) { AppState::shared().setIsShowingWebView(closed); }, false},
        {"splash", [](bool closed) { AppState::shared().setIsShowingSplashScreen(closed); }, false},
        {"car mode", [](bool closed) { AppState::shared().setCarmodeIsActive(closed); }, false},
        {"a touch", [this](bool closed) {
             if (closed) vemora::notificationCenter().post("restartActivityTimer");
             else advance(vemora::MainVC::kActivityWindow);
         },
         false},
    };
    storeDelays(5000, 100000);
    for (const auto& gate : gates) {
        SCOPED_TRACE(gate.name);
        ads.clear();
        main->setIsInitialAdForTesting();
        startSchedule();
        log.clear();
        // Closed just before the request is due.
        advance(2);
        gate.set(true);
        advance(3);
        EXPECT_TRUE(ads.empty());
        if (gate.ends) {
            EXPECT_TRUE(delayLines().empty());
            gate.set(false);
            advance(200);
            EXPECT_TRUE(ads.empty()) << "nothing was scheduled";
            continue;
        }
        EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 10.0"}) << log.text();
        // Still closed 10 s later (a touch half a second before): again 10 s.
        advance(9.5);
        gate.set(true);
        advance(0.5);
        EXPECT_TRUE(ads.empty());
        EXPECT_EQ(delayLines().size(), 2u);
        gate.set(false);
        advance(10);
        ASSERT_EQ(ads.size(), 1u);
        ads[0]->noFill();
        simulation.drain();
        // End this schedule before the next gate.
        storeSettingsWith([](Json& settings) { settings["enableAds"] = false; });
        advance(101);
        storeSettingsWith([](Json& settings) { settings["enableAds"] = true; });
    }
}

// Without the feed's switch the current channel decides; with neither, no ads.
TEST_F(MainScreenAds, WithoutTheFeedsSwitchTheChannelDecides) {
    storeSettingsWith([](Json& settings) { settings.erase("enableAds"); });
    auto channels = vemora::ChannelManager::shared().channels().value_or(std::vector<vemora::Channel>{});
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_FALSE(main->enableAds()) << "channel 1 shows no ads";
    for (auto& channel : channels) channel.adsEnabled = channel.id == 5;
    vemora::ChannelManager::shared().setChannels(channels);
    vemora::ChannelManager::shared().setCurrentChannel(5);
    EXPECT_TRUE(main->enableAds());
    vemora::ChannelManager::shared().setChannels({});
    EXPECT_FALSE(main->enableAds());
    storeSettingsWith([](Json& settings) { settings["enableAds"] = true; });
    EXPECT_TRUE(main->enableAds());
}

// The targeting names the app and the channel, and the cloud record's audiences when it has them as text.
TEST_F(MainScreenAds, TheRequestCarriesTheTargeting) {
    storeDelays(1000, 60000);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::map<std::string, std::string> targeting;
    };
    auto& record = vemora::FirebaseManager::shared();
    const std::vector<Case> cases = {
        {"channel, no audiences", [] {}, {{"keys", "Riruruda,En)"}}},
        {"no channel", [] { vemora::ChannelManager::shared().setChannels({}); }, {{"keys", "Riruruda,)"}}},
        {"audiences",
         [&] {
             storeChannels();
             record.dataUpdated(vemora::FIRDataKey::audiences, platform::DataSnapshot("audiences", platform::Value("12,34")));
         },
         {{"keys", "Riruruda,En)"}, {"audiences", "12,34"}}},
        {"audiences no text",
         [&] {
             record.dataUpdated(vemora::FIRDataKey::audiences, platform::DataSnapshot("audiences", platform::Value(12)));
         },
         {{"keys", "Riruruda,En)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        simulation.drain();
        ads.clear();
        main->setIsInitialAdForTesting();
        // With the feed's switch on, also without a channel.
        startSchedule();
        log.clear();
        advance(1);
        ASSERT_EQ(ads.size(), 1u);
        EXPECT_EQ(ads[0]->requests.at(0).customTargeting(), c.targeting);
        EXPECT_FALSE(ads[0]->requests.at(0).location());
        Json printedTargeting = Json::object();
        for (const auto& [key, value] : c.targeting) printedTargeting[key] = value;
        EXPECT_TRUE(printed("custom targeting: " + printedTargeting.dump())) << log.text();
        ads[0]->fill(false);
        simulation.drain();
    }
}

// Authorised while in use but without a fix, a request waits for the first fix, which sends it with the
// location; the step the wait put on the clock is dropped, and the next request follows the ad's outcome.
// Without a fix the wait's step sends the request without a location, and a fix announced after that asks
// for nothing. Without authorisation nothing waits.
TEST_F(MainScreenAds, ARequestWaitsForTheFirstLocationFix) {
    storeDelays(1000, 60000);
    auto& locations = vemora::LocationService::shared();
    locations.setCurrentLocation(std::nullopt);
    locations.locationManager()->stopUpdatingLocation();
    testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    simulation.drain();
    locations.locationManager()->stopUpdatingLocation();
    startSchedule();
    log.clear();
    advance(1);
    EXPECT_TRUE(ads.empty());
    EXPECT_TRUE(AppState::shared().adWaitsForLocation());
    EXPECT_TRUE(locations.locationManager()->isUpdatingLocation());
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 60.0"});

    testing_support::locationProvider().deliver(platform::Location{{59.91, 10.75}});
    simulation.drain();
    EXPECT_FALSE(AppState::shared().adWaitsForLocation());
    ASSERT_EQ(ads.size(), 1u);
    const auto& location = ads[0]->requests.at(0).location();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->latitude, 59.91);
    EXPECT_EQ(location->longitude, 10.75);
    EXPECT_EQ(location->accuracy, 1000.0);

    // The wait's step is void: a minute on, with the ad still loading, nothing more is asked for, and a
    // "setupAd" meanwhile starts no second schedule.
    startSchedule();
    advance(60.5);
    EXPECT_EQ(ads.size(), 1u);
    EXPECT_EQ(main->adStep(), vemora::MainVC::AdStep::requesting);
    log.clear();
    ads[0]->noFill();
    simulation.drain();
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 60.0"});
    advance(59.5);
    EXPECT_EQ(ads.size(), 1u);
    // Two minutes after its updates stopped the service has let go of the fix: the request waits again, and
    // goes with the next fix.
    advance(0.5);
    EXPECT_TRUE(AppState::shared().adWaitsForLocation());
    EXPECT_EQ(ads.size(), 1u);
    testing_support::locationProvider().deliver(platform::Location{{59.92, 10.76}});
    simulation.drain();
    ASSERT_EQ(ads.size(), 2u);
    ASSERT_TRUE(ads[1]->requests.at(0).location());
    EXPECT_EQ(ads[1]->requests.at(0).location()->latitude, 59.92);
    ads[1]->fill(false);
    simulation.drain();

    // No fix comes: the wait's step sends the request without one; the late fix asks for nothing more.
    ads.clear();
    locations.setCurrentLocation(std::nullopt);
    locations.locationManager()->stopUpdatingLocation();
    main->setIsInitialAdForTesting();
    startSchedule();
    advance(1);
    EXPECT_TRUE(AppState::shared().adWaitsForLocation());
    EXPECT_TRUE(ads.empty());
    advance(60);
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_FALSE(ads[0]->requests.at(0).location());
    EXPECT_FALSE(AppState::shared().adWaitsForLocation());
    vemora::notificationCenter().post("prepareInterstitial");
    simulation.drain();
    EXPECT_EQ(ads.size(), 1u);
    ads[0]->fill(false);
    simulation.drain();

    // Not authorised: the request goes at once, without a location.
    ads.clear();
    locations.setCurrentLocation(std::nullopt);
    testing_support::locationProvider().setAuthorizationStatus(AuthorizationStatus::Denied);
    main->setIsInitialAdForTesting();
    startSchedule();
    advance(1);
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_FALSE(ads[0]->requests.at(0).location());
    EXPECT_FALSE(AppState::shared().adWaitsForLocation());
}

// Ads due every minute for ten minutes while the car drives on (a fix a second while updates run) and the place
// goes stale between ads (the service forgets its fix two minutes after its updates stop): a request that waits
// for the next fix is the schedule's step, not a second schedule. The requests stay at least a minute apart,
// none goes out while an ad is on screen, and the schedule keeps going, whether the listener closes each ad
// soon, leaves it on screen for a minute and a half, or another screen over the root screen refuses every ad.
TEST_F(MainScreenAds, WithAStalePlaceTheRequestsStayAMinuteApart) {
    struct Case {
        const char* name;
        // Seconds the listener leaves a shown ad on screen; none: every presentation is refused.
        std::optional<double> closeAfter;
    };
    const std::vector<Case> cases = {
        {"closed after 8 s", 8},
        {"closed after 90 s", 90},
        {"every presentation refused", std::nullopt},
    };
    storeDelays(20000, 60000);
    auto& provider = testing_support::locationProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ads.clear();
        main->setIsInitialAdForTesting();
        AppState::shared().setAdWaitsForLocation(false);
        vemora::LocationService::shared().setCurrentLocation(std::nullopt);
        provider.setAuthorizationStatus(AuthorizationStatus::Denied);
        provider.setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
        const double start = platform::Clock::current().now();
        startSchedule();
        log.clear();

        std::vector<std::shared_ptr<ScriptedAd>> answered;
        struct OnScreen {
            std::shared_ptr<ScriptedAd> ad;
            double from;
            double until;
        };
        std::vector<OnScreen> onScreen;
        std::shared_ptr<ScriptedAd> shown;
        for (int second = 1; second <= 600; ++second) {
            advance(1);
            provider.deliver(platform::Location{{59.90 + second * 1e-5, 10.70}});
            simulation.drain();
            const double now = platform::Clock::current().now();
            // The listener closes the ad on screen.
            if (shown && c.closeAfter && now >= *shown->shownAt + *c.closeAfter) {
                onScreen.push_back({shown, *shown->shownAt, now});
                shown->dismiss();
                shown.reset();
                simulation.drain();
            }
            // The ad server answers each request within its second with an ad; the root screen refuses it while
            // another ad is on screen.
            for (const auto& ad : ads) {
                if (!ad->loadedAt || std::find(answered.begin(), answered.end(), ad) != answered.end()) continue;
                answered.push_back(ad);
                ad->refusePresent = !c.closeAfter || shown != nullptr;
                ad->fill();
                simulation.drain();
                if (ad->shownAt) shown = ad;
            }
        }
        if (shown) onScreen.push_back({shown, *shown->shownAt, platform::Clock::current().now() + 1});

        const auto lines = log.lines();
        EXPECT_GE(std::count(lines.begin(), lines.end(), "adWaitsForLocation: true"), 2)
            << "the place went stale between ads";
        ASSERT_GE(ads.size(), 4u);
        EXPECT_EQ(*ads[0]->loadedAt - start, 20);
        for (std::size_t i = 0; i < ads.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1));
            const double at = *ads[i]->loadedAt;
            EXPECT_TRUE(ads[i]->requests.at(0).location()) << "each request carries the place";
            for (const auto& [ad, from, until] : onScreen) {
                if (ad == ads[i]) continue;
                EXPECT_FALSE(at >= from && at < until) << "asked at " << at - start << " s, an ad on screen from "
                                                       << from - start << " s to " << until - start << " s";
            }
            if (i == 0) continue;
            const double gap = at - *ads[i - 1]->loadedAt;
            EXPECT_GE(gap, 60) << "at " << at - start << " s";
            // One schedule going on: the next request after the ad's outcome, its regular interval and a fix.
            EXPECT_LE(gap, 60 + c.closeAfter.value_or(0) + 3) << "at " << at - start << " s";
        }
    }
}

// A received ad shows when the gates pass, with the mini player let go of just before and taken back once it
// closed; then the regular interval. Received while the splash shows, it is not shown and a new request
// follows 10 s later. A presentation refused shows nothing and counts for nothing, and the next request
// follows the regular interval; received not ready to show, the schedule ends.
TEST_F(MainScreenAds, AReceivedAdShowsWhenTheGatesPassAndTheScheduleGoesOn) {
    storeDelays(1000, 300000);
    startSchedule();
    advance(1);
    ASSERT_EQ(ads.size(), 1u);
    advance(4);
    clearPosts();
    log.clear();
    ads[0]->fill();
    simulation.drain();
    ASSERT_EQ(ads[0]->presents, 1);
    const auto constrained = [&] {
        std::vector<bool> values;
        for (const auto& post : posts()) {
            if (post.notification.name != "constrainMiniPlayerVisible") continue;
            values.push_back(post.notification.userInfo.at("constrainVisible").asBool().value_or(true));
            EXPECT_TRUE(post.onMainQueue);
        }
        return values;
    };
    EXPECT_EQ(constrained(), std::vector<bool>{false});
    EXPECT_TRUE(printed("time after ad load: 4 seconds")) << log.text();

    ads[0]->dismiss();
    simulation.drain();
    EXPECT_EQ(constrained(), (std::vector<bool>{false, true}));
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 300.0"});
    advance(300);
    ASSERT_EQ(ads.size(), 2u);

    // Received while the splash shows: a new request in 10 s takes its place.
    AppState::shared().setIsShowingSplashScreen(true);
    log.clear();
    ads[1]->fill();
    simulation.drain();
    EXPECT_EQ(ads[1]->presents, 0);
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 10.0"});
    AppState::shared().setIsShowingSplashScreen(false);
    advance(10);
    ASSERT_EQ(ads.size(), 3u);

    // A presentation refused (another screen over the root screen): the ad is used up without showing, the
    // mini player is left alone, and the schedule goes on after the regular interval.
    ads[2]->refusePresent = true;
    clearPosts();
    log.clear();
    ads[2]->fill();
    simulation.drain();
    EXPECT_EQ(ads[2]->presents, 1);
    EXPECT_TRUE(constrained().empty()) << "nothing shown, nothing to make way for";
    EXPECT_FALSE(log.text().find("time after ad load") != std::string::npos) << log.text();
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 300.0"});
    advance(299);
    EXPECT_EQ(ads.size(), 3u);
    advance(1);
    ASSERT_EQ(ads.size(), 4u) << "the next request at the next due time";

    // Received but not ready to show: nothing is presented and the schedule ends.
    log.clear();
    ads[3]->fill(false);
    simulation.drain();
    EXPECT_EQ(ads[3]->presents, 0);
    EXPECT_TRUE(delayLines().empty());
    advance(600);
    EXPECT_EQ(ads.size(), 4u) << "an ad not ready at show time ends the schedule";
}

// In the program each ad is the platform's client: against the ad server's stand-in the ad comes over the
// window after the first delay, and its close button brings the mini player back and the schedule on.
TEST_F(MainScreenAds, ThePlatformsAdShowsOverTheWindowAndCloses) {
    testing_support::InterstitialStandIn standIn;
    testing_support::TestServices::current().app().adMaker = [&](const std::string& adUnitId) {
        return vemora::InterstitialAd::makePlatform(adUnitId, {platform::URL::make(standIn.server())});
    };
    storeDelays(2000, 120000);
    startSchedule();
    advance(2);
    ASSERT_TRUE(simulation.waitUntil([&] { return main->presentedViewController() != nullptr; }, 20));
    advance(platform::ViewController::kTransitionDuration);
    EXPECT_EQ(main->presentedViewController()->view()->frame(), window->bounds());
    const auto screen = std::dynamic_pointer_cast<platform::InterstitialViewController>(main->presentedViewController());
    ASSERT_TRUE(screen);
    ASSERT_EQ(standIn.requests().size(), 1u);
    EXPECT_EQ(standIn.requests()[0].customTargeting.at("keys"), "Riruruda,En)");
    EXPECT_EQ(standIn.requests()[0].adUnit, "/1002003/vemora/app-interstitial");
    EXPECT_FALSE(main->interstitial()->isReady()) << "shown once";
    clearPosts();
    log.clear();
    screen->close();
    simulation.drain();
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 0u) << "not before the screen has gone";
    advance(platform::ViewController::kTransitionDuration);
    EXPECT_EQ(postCount("constrainMiniPlayerVisible"), 1u);
    EXPECT_EQ(delayLines(), std::vector<std::string>{"requestDelay: 120.0"});
    EXPECT_EQ(main->presentedViewController(), nullptr);
}

}  // namespace
