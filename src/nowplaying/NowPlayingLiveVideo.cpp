#include "nowplaying/NowPlayingLiveVideo.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "app/DebugLog.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "telemetry/UsageLog.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "ui/VideoAdTag.h"
#include "platform/ui/Application.h"

namespace vemora {

using namespace platform;
using namespace now_playing;

NowPlayingLiveVideo::NowPlayingLiveVideo(ScreenServicesRef services) : services_(std::move(services)) {}

namespace {

constexpr const char* kLiveHex = "#D7263D";
constexpr const char* kLiveOffHex = "#8E8E9A";
constexpr const char* kLiveVideoText = "Se direkte";
constexpr const char* kLiveVideoOffTitle = "TV";
constexpr const char* kLiveVideoCirclesImage = "liveVideoCircles";
// How faint the off button is while there is no broadcast page to open.
constexpr double kLiveOffDisabledAlpha = 0.35;

}  // namespace

// ----- The controls

void NowPlayingLiveVideo::makeViews() {
    MAIN_THREAD_ONLY();
    liveVideoOn_ = std::make_shared<View>();
    liveVideoOff_ = std::make_shared<Button>();
    liveVideoLabel_ = makeLabel(pageLabel(Font::system(11, FontWeight::Semibold), kTextHex));
    liveVideoCircles_ = std::make_shared<ImageView>();
    // The circles fill the fixed-size live control. (Pinned to it by constraints, the control itself would be
    // moved out of its row.)
    liveVideoCircles_->setFrame({{0, 0}, kLiveVideoSize});
    liveVideoOn_->addSubview(liveVideoCircles_);
    liveVideoOn_->setBackgroundColor(colorFromHex(kLiveHex));
    liveVideoOn_->layer().setCornerRadius(kLiveVideoSize.height / 2);
    liveVideoCircles_->setImage(Image::named(kLiveVideoCirclesImage));
    liveVideoCircles_->setContentMode(ContentMode::AspectFit);
    liveVideoLabel_->setText(kLiveVideoText);
    liveVideoLabel_->setUserInteractionEnabled(true);
    liveVideoOff_->setTitle(kLiveVideoOffTitle);
    liveVideoOff_->setTitleColor(colorFromHex(kLiveOffHex));
    liveVideoOff_->setTitleColor(colorFromHex(kLiveOffHex).withAlpha(kLiveOffDisabledAlpha), ControlState::Disabled);
    liveVideoOff_->setEnabled(false);
    liveVideoOff_->layer().setCornerRadius(kLiveVideoSize.height / 2);
    liveVideoOff_->layer().setBorderWidth(1);
    liveVideoOff_->layer().setBorderColor(colorFromHex(kLiveOffHex));
    const std::pair<const char*, std::shared_ptr<View>> named[] = {
        {"liveVideoOff", liveVideoOff_},
        {"liveVideoOn", liveVideoOn_},
        {"liveVideoLabel", liveVideoLabel_},
        {"liveVideoCircles", liveVideoCircles_},
    };
    for (const auto& [name, view] : named) {
        view->setAccessibilityIdentifier(name);
        view->setHidden(true);
    }
}

void NowPlayingLiveVideo::attach(const std::shared_ptr<ViewController>& page) {
    MAIN_THREAD_ONLY();
    page_ = page;
    liveVideoOff_->addTarget(shared_from_this(), &NowPlayingLiveVideo::liveVideoOffButtonTapped,
                            ControlEvent::TouchUpInside);
}

void NowPlayingLiveVideo::pageWillAppear() {
    MAIN_THREAD_ONLY();
    if (!playerViewController_) return;
    stopLiveStreamDurationTimer();
    playerViewController_.reset();
}

// ----- Live TV

std::optional<LiveTV> NowPlayingLiveVideo::currentLiveTV() const {
    const auto entry = services_->liveTV().liveTV();
    const auto channel = services_->channels().currentChannel();
    // An entry stored for the channel current before a switch says nothing about this one.
    if (!entry || !channel || entry->channelId != channel->id) return std::nullopt;
    return entry;
}

void NowPlayingLiveVideo::toggleLiveTVButtonVisibility() {
    MAIN_THREAD_ONLY();
    const auto channel = services_->channels().currentChannel();
    if (!channel) return;
    const bool enabled = channel->liveVideoEnabled;
    if (enabled) {
        liveVideoOff_->setHidden(true);
    } else {
        for (const auto& view : {liveVideoOn_, std::shared_ptr<View>(liveVideoCircles_), std::shared_ptr<View>(liveVideoLabel_)}) {
            view->setHidden(true);
        }
    }
}

void NowPlayingLiveVideo::toggleLiveTVButtonState() {
    MAIN_THREAD_ONLY();
    const auto entry = currentLiveTV();
    const bool live = entry && entry->isLive;
    liveVideoOff_->setHidden(live);
    for (const auto& view : {liveVideoOn_, std::shared_ptr<View>(liveVideoCircles_), std::shared_ptr<View>(liveVideoLabel_)}) {
        view->setHidden(!live);
    }
    if (live) liveVideoCircles_->setAlpha(1.0);
    // The off button opens the broadcast's page; without one it has nothing to do and shows as switched off.
    const bool hasPage = entry && entry->infoUrl && platform::isWebAddress(*entry->infoUrl);
    liveVideoOff_->setEnabled(hasPage);
    liveVideoOff_->layer().setBorderColor(colorFromHex(kLiveOffHex).withAlpha(hasPage ? 1.0 : kLiveOffDisabledAlpha));
}

void NowPlayingLiveVideo::animateLiveButton() { MAIN_THREAD_ONLY(); liveVideoCircles_->setAlpha(1.0); }

void NowPlayingLiveVideo::liveVideoOffButtonTapped(Button&) {
    MAIN_THREAD_ONLY();
    // The browser opens http and https only; any other text opens nothing.
    const auto entry = currentLiveTV();
    const auto page = page_.lock();
    if (entry && entry->infoUrl && page) UIHelper::openUrl(*entry->infoUrl, page, services_);
}

void NowPlayingLiveVideo::pollLiveTVInfo() { MAIN_THREAD_ONLY(); services_->liveTV().startPolling(); }

void NowPlayingLiveVideo::rotateAdView() {
    MAIN_THREAD_ONLY();
    if (adView_) adView_->setFrame({{0, 0}, Screen::main().bounds()});
}

// ----- The live video

void NowPlayingLiveVideo::liveVideoTapHandler() {
    MAIN_THREAD_ONLY();
    const auto entry = currentLiveTV();
    if (!entry || !entry->isLive) return;

    // What plays stops only for a video screen on its way: one that cannot show leaves the listener's audio be.
    if (!setupVideoPlayer()) return;
    const bool radioPlayed = services_->radio().isPlaying();
    services_->coordinator().pauseEveryPlayer();
    // The stopped stream no longer says what is on air: the page shows its channel's item as when nothing plays
    // (also when it was built anew just before, for a message, and so shows nothing of the stream's).
    if (radioPlayed) services_->onair().loadOnairElement();
    setUpAdsLoader();
}

bool NowPlayingLiveVideo::setupVideoPlayer() {
    MAIN_THREAD_ONLY();
    const auto entry = currentLiveTV();
    const auto page = page_.lock();
    if (!entry || !entry->streamUrl || !page) return false;

    std::string address = *entry->streamUrl;
    const std::string from = kStreamPlaylistFrom;
    const std::string to = kStreamPlaylistTo;
    for (auto at = address.find(from); at != std::string::npos; at = address.find(from, at + to.size())) {
        address.replace(at, from.size(), to);
    }
    // The feed's address plays only from the web: a file or another scheme the player would open is refused.
    if (!platform::isWebAddress(address)) return false;
    const auto url = URL::make(address);

    videoPlayer_ = MediaPlayer::make(*url);
    playerViewController_ = std::make_shared<PlayerViewController>();
    playerViewController_->setPlayer(videoPlayer_);
    // The screen names the channel and marks the broadcast as live.
    if (const auto channel = services_->channels().currentChannel()) playerViewController_->setTitle(channel->name);
    playerViewController_->setShowsLiveMark(true);
    std::weak_ptr<NowPlayingLiveVideo> weak = shared_from_this();
    playerViewController_->setClosedHandler([weak](PlayerViewController& screen) {
        if (auto live = weak.lock()) live->videoScreenClosed(screen);
    });
    // The video comes over whatever the listener has in front (the side menu, settings, car mode); from a page
    // that is not among the shown pages there is nothing to come over.
    const bool onItsWay = page->topPresentedViewController()->present(playerViewController_, true, [weak] {
        if (auto live = weak.lock()) live->startLiveVideo();
    });
    if (!onItsWay) {
        // Never shown: no viewing to log, and no player left fetching the stream.
        playerViewController_.reset();
        videoPlayer_.reset();
        return false;
    }
    return true;
}

void NowPlayingLiveVideo::videoScreenClosed(PlayerViewController& screen) {
    MAIN_THREAD_ONLY();
    // Closed over another screen than the page's own (settings, car mode): the page does not show again now,
    // so the viewing is logged here, once.
    if (playerViewController_.get() == &screen) pageWillAppear();
    // A live stream keeps fetching its playlist for as long as its player lives, paused or not.
    const bool current = videoPlayer_ && screen.player() == videoPlayer_;
    screen.setPlayer(nullptr);
    // A video started since (the screen closed and opened again at once) keeps what is its own.
    if (!current) return;
    // Closed during the ad, or before it came: the ad stops, and an answer still on its way is dropped.
    if (adsManager_) adsManager_->destroy();
    adsManager_.reset();
    adsLoader_.reset();
    if (adView_) adView_->removeFromSuperview();
    adView_.reset();
    removeNotifications({Notification::of<notes::MediaPlayerItemDidPlayToEndTime>([](const PostedNotification&) {})},
                        weak_from_this());
    contentPlayhead_.reset();
    videoPlayer_.reset();
}

void NowPlayingLiveVideo::startLiveVideo() {
    MAIN_THREAD_ONLY();
    if (!playerViewController_) return;
    const auto player = playerViewController_->player();
    if (enableVideoAds()) {
        if (player) player->pause();
        sendVideoPlayerEvent("pause (live)");
        contentPlayhead_ = std::make_shared<ContentPlayhead>(videoPlayer_);
        if (videoPlayer_ && videoPlayer_->currentItem()) {
            registerNotifications({Notification::of<notes::MediaPlayerItemDidPlayToEndTime>(
                                      [this](const PostedNotification& n) { contentDidFinishPlaying(n); },
                                      videoPlayer_->currentItem().get())},
                                  weak_from_this());
        }
        adView_ = std::make_shared<View>(Rect{{0, 0}, Screen::main().bounds()});
        adView_->setAccessibilityIdentifier("adView");
        adView_->setBackgroundColor(Color::black());
        playerViewController_->view()->addSubview(adView_);
        requestAds();
    } else {
        if (player) player->play();
        sendVideoPlayerEvent("play (live)");
    }
    startLiveStreamDurationTimer();
}

bool NowPlayingLiveVideo::enableVideoAds() const {
    MAIN_THREAD_ONLY();
    const auto settings = services_->settings().appSettings();
    return settings && settings->featureToggler.enableVideoAds.value_or(false);
}

void NowPlayingLiveVideo::requestAds() {
    MAIN_THREAD_ONLY();
    auto container = std::make_shared<AdDisplayContainer>(adView_);
    const auto audiences = services_->cloudUser().getText(FIRDataKey::audiences).value_or("");
    AdsRequest request(videoAdTag(audiences), container, contentPlayhead_);
    if (!adsLoader_) return;
    if (adsManager_) adsManager_->destroy();
    adsLoader_->contentComplete();
    adsLoader_->requestAds(request);
}

void NowPlayingLiveVideo::setUpAdsLoader() {
    MAIN_THREAD_ONLY();
    adsLoader_ = std::make_shared<AdsLoader>();
    adsLoader_->setDelegate(shared_from_this());
}

void NowPlayingLiveVideo::adsLoaded(AdsLoader&, const AdsLoadedData& data) {
    MAIN_THREAD_ONLY();
    adsManager_ = data.adsManager;
    if (!adsManager_) return;
    adsManager_->setDelegate(shared_from_this());
    AdsRenderingSettings settings;
    settings.webPagePresenter = page_;
    adsManager_->initialize(settings);
}

void NowPlayingLiveVideo::adsFailedToLoad(AdsLoader&, const AdError& error) {
    MAIN_THREAD_ONLY();
    debugLog("Error loading ads: " + error.message);
    endOfAd();
}

void NowPlayingLiveVideo::adEvent(AdsManager&, const AdEvent& event) {
    MAIN_THREAD_ONLY();
    if (event.type == AdEventType::loaded && adsManager_) adsManager_->start();
}

void NowPlayingLiveVideo::adError(AdsManager&, const AdError& error) {
    MAIN_THREAD_ONLY();
    debugLog("AdsManager error: " + error.message);
    endOfAd();
}

void NowPlayingLiveVideo::contentPauseRequested(AdsManager&) {
    MAIN_THREAD_ONLY();
    if (videoPlayer_) videoPlayer_->pause();
    sendVideoPlayerEvent("pause (live)");
}

void NowPlayingLiveVideo::contentResumeRequested(AdsManager&) { MAIN_THREAD_ONLY(); endOfAd(); }

void NowPlayingLiveVideo::removeAdView() {
    MAIN_THREAD_ONLY();
    if (adView_) adView_->removeFromSuperview();
    startLiveStreamDurationTimer();
}

void NowPlayingLiveVideo::endOfAd() {
    removeAdView();
    if (videoPlayer_) videoPlayer_->play();
    sendVideoPlayerEvent("play (live)");
}

void NowPlayingLiveVideo::contentDidFinishPlaying(const PostedNotification& notification) {
    MAIN_THREAD_ONLY();
    if (!videoPlayer_ || !videoPlayer_->currentItem() || notification.object != videoPlayer_->currentItem().get()) return;
    if (!adsLoader_) return;
    adsLoader_->contentComplete();
    startLiveStreamDurationTimer();
}

void NowPlayingLiveVideo::startLiveStreamDurationTimer() {
    MAIN_THREAD_ONLY();
    liveStreamDurationInterval_ = Clock::current().now();
}

void NowPlayingLiveVideo::stopLiveStreamDurationTimer() {
    MAIN_THREAD_ONLY();
    if (!liveStreamDurationInterval_) return;
    const double seconds = Clock::current().now() - *liveStreamDurationInterval_;
    services_->usageLog().events().logLiveVideoDuration(LogMode::main,
                                                        static_cast<std::int64_t>(std::trunc(seconds * 1000)));
}

void NowPlayingLiveVideo::dismissMoviePlayerViewControllerAnimated() {
    MAIN_THREAD_ONLY();
    stopLiveStreamDurationTimer();
}

void NowPlayingLiveVideo::sendVideoPlayerEvent(const std::string& action) const {
    const auto channel = services_->channels().currentChannel();
    if (!channel) return;
    services_->analytics().sendEvent(kVideoPlayerCategory, action, channel->name + kLiveLabelSuffix);
}

}  // namespace vemora
