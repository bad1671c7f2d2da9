#pragma once
// The live-TV control of the radio page and its live video. While the current channel broadcasts live video, a
// live control (with its label and pulsing circles) opens the video full screen; otherwise an "off" button
// opens the broadcast's info page, and shows as switched off (faint, taking no taps) while there is none. The
// video screen names the channel and carries the live mark; an ad before it shows its label and time left,
// and the screen's close button stays within reach over it (closing the screen stops the ad). Only the current channel's live-TV entry counts: an entry stored for another
// channel counts as not live.
//
// Before the video a pre-roll video ad can play (the settings' "enableVideoAds"), requested with the ad tag of
// VideoAdTag.h and the listener's audiences. The time spent watching is written to the usage log as one
// "live_video_duration" record when the page shows again. Once the video screen has gone, the viewing leaves
// nothing behind that uses the network: the video player is released (its stream taken down), and so are the
// ad's loader, manager and view.
//
// Main queue only. The page owns the control, lays out its views and presents the video screen (the
// `page` given to attach).

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Notifications.h"
#include "feeds/LiveTV.h"
#include "platform/ads/VideoAds.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class NowPlayingLiveVideo : public platform::AdsLoaderDelegate,
                            public platform::AdsManagerDelegate,
                            public std::enable_shared_from_this<NowPlayingLiveVideo> {
public:
    // The part of a stream address replaced by the HLS playlist (notes::PlayLiveVideo opens the video), the
    // analytics category and the suffix of its label.
    static constexpr const char* kStreamPlaylistFrom = "jwplayer.smil";
    static constexpr const char* kStreamPlaylistTo = "playlist.m3u8";
    static constexpr const char* kVideoPlayerCategory = "video-player";
    static constexpr const char* kLiveLabelSuffix = " (Live)";
    // The size of the live control and of the off button (points).
    static constexpr platform::Size kLiveVideoSize{56, 30};

    explicit NowPlayingLiveVideo(ScreenServicesRef services);

    // The controls (made by makeViews; the page places them). They stay hidden until the live-TV state drives them.
    const std::shared_ptr<platform::View>& liveVideoOn() const { return liveVideoOn_; }
    const std::shared_ptr<platform::Button>& liveVideoOff() const { return liveVideoOff_; }
    const std::shared_ptr<platform::Label>& liveVideoLabel() const { return liveVideoLabel_; }

    // The video screen, present from the start of a video until the page shows again, and its player (until the
    // screen has gone).
    const std::shared_ptr<platform::PlayerViewController>& playerViewController() const {
        return playerViewController_;
    }
    const std::shared_ptr<platform::MediaPlayer>& videoPlayer() const { return videoPlayer_; }
    // The pre-roll ad: the full-screen container it plays in (over the video screen, present while an ad may
    // play), the loader of the current video, the ad's manager and the video's playhead the ad reports to.
    const std::shared_ptr<platform::View>& adView() const { return adView_; }
    const std::shared_ptr<platform::AdsLoader>& adsLoader() const { return adsLoader_; }
    const std::shared_ptr<platform::AdsManager>& adsManager() const { return adsManager_; }
    const std::shared_ptr<platform::ContentPlayhead>& contentPlayhead() const { return contentPlayhead_; }
    // Puts `manager` in the place of the ad's manager, as if it had loaded.
    void setAdsManagerForTesting(std::shared_ptr<platform::AdsManager> manager) { adsManager_ = std::move(manager); }

    // Makes the controls with their looks, all hidden, each named for the automation by its name above (the
    // circles inside the live control as "liveVideoCircles").
    void makeViews();
    // The page that presents the video screen and the ad's web pages; the off button's tap comes here.
    void attach(const std::shared_ptr<platform::ViewController>& page);
    // The page shows again: back from the video screen, one record of the viewing.
    void pageWillAppear();

    // Shows the live control or the off button by whether the current channel has live video at all, then
    // (toggleLiveTVButtonState) by whether it is live now.
    void toggleLiveTVButtonVisibility();
    void toggleLiveTVButtonState();
    // Nothing in the app calls this today; kept as the page's operation.
    void animateLiveButton();
    // Opens the broadcast's info page (http or https only) in the in-app browser.
    void liveVideoOffButtonTapped(platform::Button& button);
    // Back in the foreground: the live-TV poll starts again.
    void pollLiveTVInfo();
    // The ad's container takes the screen's bounds (after a rotation).
    void rotateAdView();
    // Starts the live video of the current channel when it is live: presents the video screen, and once it is
    // on its way stops the radio, pauses a podcast and a news clip and makes a new ad loader. A radio it stopped
    // leaves the page to the on-air request, as when nothing plays.
    void liveVideoTapHandler();
    // Presents the video screen for the current channel's stream over the screen on top; its presentation ends
    // in startLiveVideo. False when no screen is on its way (no stream, a page not shown, a screen in transition).
    bool setupVideoPlayer();
    // After the presentation: the ad first when the settings ask for one, else the video at once.
    void startLiveVideo();
    void requestAds();
    void setUpAdsLoader();
    // The settings are loaded and "enableVideoAds" is true.
    bool enableVideoAds() const;
    void removeAdView();
    void contentDidFinishPlaying(const PostedNotification& notification);
    void startLiveStreamDurationTimer();
    // Logs the viewing time since the start of the viewing period as one "live_video_duration" record.
    void stopLiveStreamDurationTimer();
    // Nothing in the app calls this today; kept as the page's operation.
    void dismissMoviePlayerViewControllerAnimated();

    void adsLoaded(platform::AdsLoader& loader, const platform::AdsLoadedData& data) override;
    void adsFailedToLoad(platform::AdsLoader& loader, const platform::AdError& error) override;
    void adEvent(platform::AdsManager& manager, const platform::AdEvent& event) override;
    void adError(platform::AdsManager& manager, const platform::AdError& error) override;
    void contentPauseRequested(platform::AdsManager& manager) override;
    void contentResumeRequested(platform::AdsManager& manager) override;

private:
    // liveTV of the live-TV manager when it is the current channel's entry.
    std::optional<LiveTV> currentLiveTV() const;
    // The ad is over (played, failed or broken): its view goes, the viewing time counts from now, the video
    // plays.
    void endOfAd();
    // The video screen has gone: it lets go of its player, and when it showed the current video, that video's
    // player, ad and playhead go too.
    void videoScreenClosed(platform::PlayerViewController& screen);
    // A "video-player" event labelled with the current channel's name and " (Live)"; none without a channel.
    void sendVideoPlayerEvent(const std::string& action) const;

    const ScreenServicesRef services_;
    std::weak_ptr<platform::ViewController> page_;

    std::shared_ptr<platform::View> liveVideoOn_;
    std::shared_ptr<platform::Button> liveVideoOff_;
    std::shared_ptr<platform::Label> liveVideoLabel_;
    std::shared_ptr<platform::ImageView> liveVideoCircles_;

    // Start of the current viewing period (seconds since the reference date); kept after the period is logged.
    std::optional<double> liveStreamDurationInterval_;
    std::shared_ptr<platform::View> adView_;
    std::shared_ptr<platform::MediaPlayer> videoPlayer_;
    std::shared_ptr<platform::PlayerViewController> playerViewController_;
    std::shared_ptr<platform::ContentPlayhead> contentPlayhead_;
    std::shared_ptr<platform::AdsLoader> adsLoader_;
    std::shared_ptr<platform::AdsManager> adsManager_;
};

}  // namespace vemora
