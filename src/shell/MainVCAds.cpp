// The root screen's interstitial ads: the one schedule of requests, the gates, the request with its targeting
// and location, and the answers to the ad's delegate calls.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/MainThreadChecker.h"
#include "shell/MainVC.h"

namespace vemora {

using platform::DispatchQueue;

namespace {

// The targeting as it is printed: a JSON object of its texts.
std::string describeTargeting(const std::map<std::string, std::string>& targeting) {
    platform::Json object = platform::Json::object();
    for (const auto& [key, value] : targeting) object[key] = value;
    return object.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

}  // namespace

void MainVC::setupInitialAd() {
    MAIN_THREAD_ONLY();
    if (adStep_ != AdStep::ended) return;
    setupAdWithIsReady(true);
}

void MainVC::setIsInitialAdForTesting() {
    isInitialAd_ = true;
    adStep_ = AdStep::ended;
    ++adStepNumber_;
}

void MainVC::setupAdWithIsReady(bool isReady) {
    MAIN_THREAD_ONLY();
    const auto settings = services_->settings().appSettings();
    // An interval of 0 or less would make every request that brings no ad a new request at once.
    double base = kDefaultAdRequestInterval;
    if (settings && settings->ads.requestInterval && *settings->ads.requestInterval > 0) {
        base = *settings->ads.requestInterval;
    }
    if (isInitialAd_ && settings && settings->ads.firstRequestDelay) {
        base = std::max(*settings->ads.firstRequestDelay, 0.0);
        isInitialAd_ = false;
    }
    const double delay = isReady ? base / 1000 : kAdRetryDelay;
    debugLog("requestDelay:", delay);
    adStep_ = AdStep::waiting;
    const std::uint64_t step = ++adStepNumber_;
    DispatchQueue::main().asyncAfter(delay, [weak = std::weak_ptr<MainVC>(self()), step] {
        const auto strong = weak.lock();
        if (strong && strong->adStepNumber_ == step) strong->prepareInterstitial();
    });
}

bool MainVC::enableAds() const {
    MAIN_THREAD_ONLY();
    const auto settings = services_->settings().appSettings();
    if (settings && settings->featureToggler.enableAds) return *settings->featureToggler.enableAds;
    if (const auto channel = services_->channels().currentChannel()) return channel->adsEnabled;
    return false;
}

int MainVC::failedAdGate() const {
    if (!enableAds()) return 1;
    if (!appIsActive_) return 2;
    if (services_->state().isShowingWebView()) return 3;
    if (services_->state().isShowingSplashScreen()) return 4;
    if (services_->state().carmodeIsActive()) return 5;
    if (userIsInteracting_) return 6;
    return 0;
}

bool MainVC::checkShouldLoadAd() {
    MAIN_THREAD_ONLY();
    const int failed = failedAdGate();
    if (failed == 1) {
        adStep_ = AdStep::ended;
        return false;
    }
    if (failed != 0) {
        setupAdWithIsReady(false);
        return false;
    }
    return true;
}

std::map<std::string, std::string> MainVC::adTargeting() const {
    MAIN_THREAD_ONLY();
    std::map<std::string, std::string> targeting;
    const auto channel = services_->channels().currentChannel();
    targeting["keys"] = "Riruruda," + (channel ? channel->name : std::string()) + ")";
    if (const auto audiences = services_->cloudUser().getText(FIRDataKey::audiences)) {
        targeting["audiences"] = *audiences;
    }
    return targeting;
}

void MainVC::prepareInterstitial() {
    MAIN_THREAD_ONLY();
    // The ad asked for last is still loading or on screen: what becomes of it schedules the next request.
    if (adStep_ == AdStep::requesting || adStep_ == AdStep::showing) return;
    // This request is the schedule's step now: a step still waiting on the clock is void.
    ++adStepNumber_;
    auto& locations = services_->location();
    if (!locations.currentLocation() && locations.isAuthorized() && !services_->state().adWaitsForLocation()) {
        // The location service answers with the next fix, and the request goes ahead then; without a fix it goes
        // ahead without a location when the step scheduled here comes due.
        services_->state().setAdWaitsForLocation(true);
        locations.startUpdatingLocation();
        setupAdWithIsReady(true);
        return;
    }
    services_->state().setAdWaitsForLocation(false);
    if (!checkShouldLoadAd()) return;
    const auto settings = services_->settings().appSettings();
    if (!settings || !settings->ads.adUnitId) {
        adStep_ = AdStep::ended;
        return;
    }

    interstitial_ = services_->makeInterstitialAd(*settings->ads.adUnitId);
    interstitial_->setDelegate(std::weak_ptr<MainVC>(self()));
    platform::InterstitialRequest request;
    const auto targeting = adTargeting();
    debugLog("custom targeting:", describeTargeting(targeting));
    request.setCustomTargeting(targeting);
    if (const auto location = locations.currentLocation()) {
        request.setLocation(location->coordinate.latitude, location->coordinate.longitude, kAdLocationAccuracy);
    }
    debugLog("ad.loadRequest");
    adLoadTime_ = platform::Clock::current().now();
    adStep_ = AdStep::requesting;
    interstitial_->load(request);
}

void MainVC::prepareInterstitialWithLocation() {
    MAIN_THREAD_ONLY();
    // A fix taken while a request waited, announced after that request went ahead without it, asks for nothing.
    if (adStep_ != AdStep::waiting || !services_->state().adWaitsForLocation()) return;
    prepareInterstitial();
}

void MainVC::showAd() {
    MAIN_THREAD_ONLY();
    const int failed = failedAdGate();
    if (failed == 1) {
        adStep_ = AdStep::ended;
        return;
    }
    if (failed != 0) {
        setupAdWithIsReady(false);
        return;
    }
    if (!interstitial_ || !interstitial_->isReady()) {
        adStep_ = AdStep::ended;
        return;
    }
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        if (auto strong = weak.lock()) strong->presentInterstitial();
    });
}

void MainVC::presentInterstitial() {
    MAIN_THREAD_ONLY();
    if (!interstitial_) return;
    // Refused (another screen is presented over this one), the ad has not shown and nothing may count it as
    // shown: the failure to present that follows carries the schedule on. Accepted, its screen slides in over
    // the coming turns, and the mini player makes way before it is there.
    if (!interstitial_->present(self())) return;
    adStep_ = AdStep::showing;
    post(notes::ConstrainMiniPlayerVisible{.constrainVisible = false});
    const double elapsed = platform::Clock::current().now() - adLoadTime_.value_or(platform::Clock::current().now());
    debugLog("time after ad load:", static_cast<std::int64_t>(std::trunc(elapsed)), "seconds");
}

// Only the ad asked for last carries the schedule on; one it replaced has no say in it.
bool MainVC::isCurrentAd(const InterstitialAd& ad) const { return interstitial_.get() == &ad; }

void MainVC::interstitialDidReceiveAd(InterstitialAd& ad) {
    MAIN_THREAD_ONLY();
    if (!isCurrentAd(ad)) return;
    showAd();
}

void MainVC::interstitialDidFailToReceiveAd(InterstitialAd& ad, const platform::Error&) {
    MAIN_THREAD_ONLY();
    if (!isCurrentAd(ad)) return;
    setupAdWithIsReady(true);
}

void MainVC::interstitialDidFailToPresentScreen(InterstitialAd& ad) {
    MAIN_THREAD_ONLY();
    if (!isCurrentAd(ad)) return;
    // Used up without showing (the root screen presented another screen): the next request comes after the
    // regular interval, as after a request that brought no ad, rather than the schedule ending here.
    if (!ad.isReady() && failedAdGate() == 0) {
        setupAdWithIsReady(true);
        return;
    }
    showAd();
}

void MainVC::interstitialDidDismissScreen(InterstitialAd& ad) {
    MAIN_THREAD_ONLY();
    if (!isCurrentAd(ad)) return;
    queuePost(notes::ConstrainMiniPlayerVisible{.constrainVisible = true});
    setupAdWithIsReady(true);
}

}  // namespace vemora
