#pragma once
// The radio page of a channel: what is on air now (title and subtitle, or one large line, the artwork and the
// sponsors strip), the play/stop button, the favourite button of the current channel, the output route button
// with the name of the wireless speaker the sound goes to, and the on-air overlay that invites the listener
// to start the radio while it does not play.
//
// The page asks no service for data by itself: it follows notifications. "updateNowPlaying" shows
// currentOnairElement() as it is at that moment, "clearNowPlaying" empties the content, the play button
// follows "togglePlaybackButton" and "togglePlaybackButtonEnabled", and the content container resets the
// page, shows and hides its controls and tells it which tab is shown. Taps go back as notifications
// ("updateAutostartRadioFlag" then "playRadio", "constrainMiniPlayerVisible") or to the services.
//
// A notification's value counts only when its whole dictionary holds values of the expected kind (all
// Bool, all whole numbers or all text); otherwise the handler acts as if the notification carried nothing.
//
// The overlay: hidden while the radio plays; once the radio stops (or the page shows without it playing) a
// reveal is armed, and 5 s later, when the radio still does not play, the overlay fades in over 0.5 s. A
// pending reveal is never postponed, and playing, "stopTimers", "resetView" and "clearOnairOverlay" end it.
//
// The live-TV controls: while the current channel broadcasts live video, a live control (with its label and
// pulsing circles) opens the video full screen; otherwise an "off" button opens the broadcast's info page.
// Before the video a pre-roll video ad can play (the settings' "enableVideoAds"), requested with the ad tag of
// VideoAdTag.h and the listener's audiences. The time spent watching is written to the usage log as one
// "live_video_duration" record when the page shows again. Only the current channel's live-TV entry counts: an
// entry stored for another channel counts as not live.
//
// Everything runs on the main queue except the route change handler, which may run on the audio session's
// thread and changes views only through work queued on the main queue.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "feeds/LiveTV.h"
#include "feeds/Sponsor.h"
#include "platform/ads/VideoAds.h"
#include "platform/foundation/Timer.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VolumeView.h"
#include "playback/NowPlayingFavoriteButton.h"
#include "ui/SponsorCell.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class NowPlayingVC : public platform::ViewController,
                     public platform::GestureRecognizerDelegate,
                     public platform::CollectionViewDataSource,
                     public platform::CollectionViewDelegate,
                     public SponsorCellTappedDelegate,
                     public platform::AdsLoaderDelegate,
                     public platform::AdsManagerDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "NowPlayingVC";
    // Registers the page in `storyboard` under kStoryboardIdentifier.
    static void registerScene(platform::Storyboard& storyboard);

    // The overlay's invitations.
    static constexpr const char* kOverlayTextNeverStarted = "Trykk for å starte radiolytting";
    static constexpr const char* kOverlayTextResume = "Trykk for å gjenoppta radiolytting";
    // Seconds: the reveal delay, the reveal fade, the animated clear, the content fade.
    static constexpr double kOverlayRevealDelay = 5.0;
    static constexpr double kOverlayFadeIn = 0.5;
    static constexpr double kOverlayClearDuration = 0.3;
    static constexpr double kContentFadeIn = 0.3;
    // The sponsors strip (points): logo cell, spacing, width counted per logo when counting rows.
    static constexpr double kSponsorCellWidth = 35;
    static constexpr double kSponsorCellHeight = 17;
    static constexpr double kSponsorSpacing = 10;
    static constexpr double kSponsorRowEstimateWidth = 45;
    static constexpr double kSponsorStripWidthShare = 0.8;
    // The route button's tint while a wireless speaker is connected.
    static constexpr const char* kRouteConnectedTintHex = "#007AFF";
    // The live video: the posts that open it and that refresh the live-TV controls, the part of a stream
    // address replaced by the HLS playlist, the analytics category and the suffix of its label.
    static constexpr const char* kPlayLiveVideoNotification = "playliveVideo";
    static constexpr const char* kStreamPlaylistFrom = "jwplayer.smil";
    static constexpr const char* kStreamPlaylistTo = "playlist.m3u8";
    static constexpr const char* kVideoPlayerCategory = "video-player";
    static constexpr const char* kLiveLabelSuffix = " (Live)";

    NowPlayingVC();

    // ----- The view tree (built in loadView)

    std::shared_ptr<platform::View> mainContentWrapper;
    std::shared_ptr<platform::View> contentWrapper;
    std::shared_ptr<platform::LayoutConstraint> contentWrapperHeight;
    std::shared_ptr<platform::View> overlayWrapper;
    std::shared_ptr<platform::View> overlayGradient;
    std::shared_ptr<platform::LayoutConstraint> overlayGradientHeight;
    std::shared_ptr<platform::Label> overlayLabel;
    std::shared_ptr<platform::View> imageViewWrapper;
    std::shared_ptr<platform::LayoutConstraint> imageViewWrapperHeight;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::Label> largeLabel;
    std::shared_ptr<platform::View> sponsorWrapperView;
    std::shared_ptr<platform::CollectionView> sponsorCollectionView;
    std::shared_ptr<platform::Label> sponsorTextLabel;
    std::shared_ptr<platform::LayoutConstraint> imageWrapperViewBottomSpacing;
    std::shared_ptr<platform::LayoutConstraint> titleLabelBottomSpacing;
    std::shared_ptr<platform::LayoutConstraint> sponsorWrapperHeight;
    std::shared_ptr<platform::LayoutConstraint> sponsorWrapperWidth;
    std::shared_ptr<platform::LayoutConstraint> sponsorCollectionViewWidth;
    std::shared_ptr<platform::LayoutConstraint> sponsorCollectionViewHeight;
    std::shared_ptr<NowPlayingFavoriteButton> favoriteButton;
    std::shared_ptr<platform::View> routeButtonWrapper;
    std::shared_ptr<platform::Label> airPlayDeviceLabel;
    std::shared_ptr<platform::Button> playbackButton;
    // The live-TV controls; their behaviour belongs to the live video. They stay hidden until it drives them.
    std::shared_ptr<platform::Button> liveVideoOff;
    std::shared_ptr<platform::View> liveVideoOn;
    std::shared_ptr<platform::Label> liveVideoLabel;
    std::shared_ptr<platform::ImageView> liveVideoCircles;
    std::shared_ptr<platform::LayoutConstraint> routeButtonWrapperLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> favoriteButtonLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> liveVideoOnTrailingConstraint;
    std::shared_ptr<platform::ActivityIndicator> activityIndicatorView;

    // ----- Stored values

    // The channel tab the page was built for and its place in the page menu (set by the content container).
    std::optional<Tab> tab;
    std::optional<std::int64_t> tabIndex;
    // Present only while a reveal of the overlay is pending.
    std::shared_ptr<platform::Timer> onairOverlayTimer;
    // The sponsors shown in the strip.
    std::vector<Sponsor> sponsors;
    // The overlay's white gradient, drawn in overlayGradient.
    std::shared_ptr<platform::GradientLayer> gradientLayer;
    // The route button, made by addVolumeView.
    std::shared_ptr<platform::VolumeView> volumeView;
    // The page's observer registrations, registered in viewDidLoad.
    std::vector<Notification> notifications;

    // The live video. Start of the current viewing period (seconds since the reference date); kept after the
    // period is logged.
    std::optional<double> liveStreamDurationInterval;
    // The full-screen container the ad plays in, over the video screen; present while an ad may play.
    std::shared_ptr<platform::View> adView;
    std::shared_ptr<platform::MediaPlayer> videoPlayer;
    // The video screen; present from the start of a video until the page shows again.
    std::shared_ptr<platform::PlayerViewController> playerViewController;
    std::shared_ptr<platform::ContentPlayhead> contentPlayhead;
    std::shared_ptr<platform::AdsLoader> adsLoader;
    std::shared_ptr<platform::AdsManager> adsManager;

    // The name of the connected wireless speaker, empty without one. Every store queues an update of
    // airPlayDeviceLabel on the main queue, which shows the name current when it runs. Any thread.
    std::string deviceName() const;
    void setDeviceName(std::string name);

    // ----- Life cycle

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void setup();
    void setupConstraints();
    void addVolumeView();
    void addTapGestureRecognizer();

    // ----- The on-air element

    // Shows currentOnairElement(): the one- or two-line layout, the artwork, the sponsors, then the fade-in.
    void updateNowPlaying();
    // Fits the content into mainContentWrapper (the artwork gives way) and redraws the overlay gradient.
    void adjustView();
    void clearNowPlaying();
    void resetView();
    void stopTimers();
    void updateView(const PostedNotification& notification);
    void currentElementTapHandler();

    // ----- Playback controls

    void togglePlaybackButton(const PostedNotification& notification);
    void togglePlaybackButtonEnabled(const PostedNotification& notification);
    void togglePlaybackButtonByPlayState();
    void playbackButtonTapped(platform::Button& button);
    void toggleNowPlayingControls(const PostedNotification& notification);
    void toggleActivityIndicator(const PostedNotification& notification);

    // ----- The on-air overlay

    void addOverlayGradient(double height);
    void setOverlayLabelText(const PostedNotification& notification);
    void showOnairOverlay();
    void revealOnairOverlay();
    void clearOnairOverlay(bool animated);
    void clearOnairOverlayAnimated();
    void onairOverlayTapHandler();

    // ----- Sponsors and the favourite button

    void setupSponsorsCollectionView();
    void clearSponsors();
    // Fetches the sponsor feed at `url` and shows it; an address that forms no URL, a failed fetch or an empty
    // list shows the element without sponsors. The fetch does not keep the page alive.
    void addSponsors(const std::string& url);
    std::size_t numberOfItems(platform::CollectionView& collectionView, std::size_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    void SponsorCellTapped(SponsorCell& cell, const std::string& url) override;
    void setNowPlayingFavorite();
    void favoriteButtonTapped(platform::Button& button);

    // ----- The output route

    // Looks at the current route: stores the wireless speaker's name (the last one when there are several)
    // or empty text, tints the route button, prints a line; true when a wireless speaker is connected.
    bool routingChanged(const PostedNotification& notification);

    // ----- Live TV and the live video

    // Shows the live control or the off button by whether the current channel has live video at all, then
    // (toggleLiveTVButtonState) by whether it is live now.
    void toggleLiveTVButtonVisibility();
    void toggleLiveTVButtonState();
    void animateLiveButton();
    // Opens the broadcast's info page (http or https only) in the in-app browser.
    void liveVideoOffButtonTapped(platform::Button& button);
    // Back in the foreground: the live-TV poll starts again.
    void pollLiveTVInfo();
    // The ad's container takes the screen's bounds (after a rotation).
    void rotateAdView();
    // Starts the live video of the current channel when it is live: stops the radio, pauses a podcast and a
    // news clip, presents the video screen and makes a new ad loader.
    void liveVideoTapHandler();
    // Presents the video screen for the current channel's stream; its presentation ends in startLiveVideo.
    void setupVideoPlayer();
    // After the presentation: the ad first when the settings ask for one, else the video at once.
    void startLiveVideo();
    void requestAds();
    void setUpAdsLoader();
    // The settings are loaded and "enableVideoAds" is true.
    bool enableVideoAds() const;
    void removeAdView();
    void contentDidFinishPlaying(const PostedNotification& notification);
    void startLiveStreamDurationTimer();
    // Logs the viewing time since liveStreamDurationInterval as one "live_video_duration" record.
    void stopLiveStreamDurationTimer();
    void dismissMoviePlayerViewControllerAnimated();

    void adsLoaded(platform::AdsLoader& loader, const platform::AdsLoadedData& data) override;
    void adsFailedToLoad(platform::AdsLoader& loader, const platform::AdError& error) override;
    void adEvent(platform::AdsManager& manager, const platform::AdEvent& event) override;
    void adError(platform::AdsManager& manager, const platform::AdError& error) override;
    void contentPauseRequested(platform::AdsManager& manager) override;
    void contentResumeRequested(platform::AdsManager& manager) override;

    // Keeps a tap on a sponsor logo from also counting as a tap on the content below it.
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;

private:
    std::shared_ptr<NowPlayingVC> self();
    // Ends a pending reveal of the overlay.
    void endPendingReveal();
    // Shows the element without sponsors: an empty, hidden strip, then (queued) adjustView and the fade-in.
    void showWithoutSponsors();
    // Shows a received sponsor list (main queue).
    void showSponsors(std::vector<Sponsor> list);
    void fadeContentIn();
    void layoutNow();
    // Every named view of the page carries its field name as its accessibility identifier.
    void nameOutlets();
    // liveTV of the live-TV manager when it is the current channel's entry.
    static std::optional<LiveTV> currentLiveTV();
    // The ad is over (played, failed or broken): its view goes, the viewing time counts from now, the video
    // plays.
    void endOfAd();
    // A "video-player" event labelled with the current channel's name and " (Live)"; none without a channel.
    static void sendVideoPlayerEvent(const std::string& action);

    std::shared_ptr<platform::TapGestureRecognizer> contentTapRecognizer_;
    mutable std::mutex deviceNameMutex_;
    std::string deviceName_;
};

}  // namespace vemora
