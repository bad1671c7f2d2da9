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
// The page is made of pieces, each in its own file, which it owns, lays out and hands its notifications to: the
// on-air overlay (NowPlayingOverlay), the sponsors strip (NowPlayingSponsors), the favourite button
// (NowPlayingFavoriteButton), the output route (NowPlayingRoute) and the live-TV control with its live video,
// pre-roll ad and viewing time (NowPlayingLiveVideo). The pieces' views and values are the page's outlets and
// fields too (the page's members refer to them), and the page's operations of the same names hand over to them.
//
// Everything runs on the main queue except the route change handler, which may run on the audio session's
// thread and changes views only through work queued on the main queue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "nowplaying/NowPlayingFavoriteButton.h"
#include "nowplaying/NowPlayingLiveVideo.h"
#include "nowplaying/NowPlayingOverlay.h"
#include "nowplaying/NowPlayingRoute.h"
#include "nowplaying/NowPlayingSponsors.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class NowPlayingVC : public platform::ViewController, public platform::GestureRecognizerDelegate {
    // The pieces come first, so that the members referring to their views and values can be bound.
    const std::shared_ptr<NowPlayingOverlay> overlay_ = std::make_shared<NowPlayingOverlay>();
    const std::shared_ptr<NowPlayingSponsors> sponsors_ = std::make_shared<NowPlayingSponsors>();
    const std::shared_ptr<NowPlayingRoute> route_ = std::make_shared<NowPlayingRoute>();
    const std::shared_ptr<NowPlayingLiveVideo> liveVideo_ = std::make_shared<NowPlayingLiveVideo>();

public:
    static constexpr const char* kStoryboardIdentifier = "NowPlayingVC";
    // Registers the page in `storyboard` under kStoryboardIdentifier.
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // Seconds: the content's fade-in.
    static constexpr double kContentFadeIn = 0.3;

    NowPlayingVC();

    // ----- The view tree (built in loadView)

    std::shared_ptr<platform::View> mainContentWrapper;
    std::shared_ptr<platform::View> contentWrapper;
    std::shared_ptr<platform::LayoutConstraint> contentWrapperHeight;
    std::shared_ptr<platform::View>& overlayWrapper = overlay_->overlayWrapper;
    std::shared_ptr<platform::View>& overlayGradient = overlay_->overlayGradient;
    std::shared_ptr<platform::LayoutConstraint>& overlayGradientHeight = overlay_->overlayGradientHeight;
    std::shared_ptr<platform::Label>& overlayLabel = overlay_->overlayLabel;
    std::shared_ptr<platform::View> imageViewWrapper;
    std::shared_ptr<platform::LayoutConstraint> imageViewWrapperHeight;
    std::shared_ptr<platform::ImageView> imageView;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::Label> largeLabel;
    std::shared_ptr<platform::View>& sponsorWrapperView = sponsors_->sponsorWrapperView;
    std::shared_ptr<platform::CollectionView>& sponsorCollectionView = sponsors_->sponsorCollectionView;
    std::shared_ptr<platform::Label>& sponsorTextLabel = sponsors_->sponsorTextLabel;
    std::shared_ptr<platform::LayoutConstraint> imageWrapperViewBottomSpacing;
    std::shared_ptr<platform::LayoutConstraint> titleLabelBottomSpacing;
    std::shared_ptr<platform::LayoutConstraint>& sponsorWrapperHeight = sponsors_->sponsorWrapperHeight;
    std::shared_ptr<platform::LayoutConstraint>& sponsorWrapperWidth = sponsors_->sponsorWrapperWidth;
    std::shared_ptr<platform::LayoutConstraint>& sponsorCollectionViewWidth = sponsors_->sponsorCollectionViewWidth;
    std::shared_ptr<platform::LayoutConstraint>& sponsorCollectionViewHeight = sponsors_->sponsorCollectionViewHeight;
    std::shared_ptr<NowPlayingFavoriteButton> favoriteButton;
    std::shared_ptr<platform::View>& routeButtonWrapper = route_->routeButtonWrapper;
    std::shared_ptr<platform::Label>& airPlayDeviceLabel = route_->airPlayDeviceLabel;
    std::shared_ptr<platform::Button> playbackButton;
    std::shared_ptr<platform::Button>& liveVideoOff = liveVideo_->liveVideoOff;
    std::shared_ptr<platform::View>& liveVideoOn = liveVideo_->liveVideoOn;
    std::shared_ptr<platform::Label>& liveVideoLabel = liveVideo_->liveVideoLabel;
    std::shared_ptr<platform::ImageView>& liveVideoCircles = liveVideo_->liveVideoCircles;
    std::shared_ptr<platform::LayoutConstraint> routeButtonWrapperLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> favoriteButtonLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> liveVideoOnTrailingConstraint;
    std::shared_ptr<platform::ActivityIndicator> activityIndicatorView;

    // ----- Stored values

    // The channel tab the page was built for and its place in the page menu (set by the content container).
    std::optional<Tab> tab;
    std::optional<std::int64_t> tabIndex;
    // Present only while a reveal of the overlay is pending.
    std::shared_ptr<platform::Timer>& onairOverlayTimer = overlay_->onairOverlayTimer;
    // The live video (see NowPlayingLiveVideo).
    std::optional<double>& liveStreamDurationInterval = liveVideo_->liveStreamDurationInterval;
    // The sponsors shown in the strip.
    std::vector<Sponsor>& sponsors = sponsors_->sponsors;
    // The overlay's white gradient, drawn in overlayGradient.
    std::shared_ptr<platform::GradientLayer>& gradientLayer = overlay_->gradientLayer;
    std::shared_ptr<platform::View>& adView = liveVideo_->adView;
    std::shared_ptr<platform::MediaPlayer>& videoPlayer = liveVideo_->videoPlayer;
    std::shared_ptr<platform::PlayerViewController>& playerViewController = liveVideo_->playerViewController;
    std::shared_ptr<platform::ContentPlayhead>& contentPlayhead = liveVideo_->contentPlayhead;
    std::shared_ptr<platform::AdsLoader>& adsLoader = liveVideo_->adsLoader;
    std::shared_ptr<platform::AdsManager>& adsManager = liveVideo_->adsManager;
    // The route button, made by addVolumeView.
    std::shared_ptr<platform::VolumeView>& volumeView = route_->volumeView;
    // The page's observer registrations, registered in viewDidLoad.
    std::vector<Notification> notifications;

    // The name of the connected wireless speaker, empty without one (see NowPlayingRoute). Any thread.
    std::string deviceName() const { return route_->deviceName(); }
    void setDeviceName(std::string name) { route_->setDeviceName(std::move(name)); }

    // The pieces.
    NowPlayingOverlay& overlay() { return *overlay_; }
    NowPlayingSponsors& sponsorsStrip() { return *sponsors_; }
    NowPlayingRoute& route() { return *route_; }
    NowPlayingLiveVideo& liveVideo() { return *liveVideo_; }

    // ----- Life cycle

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // Whether this is the page the page menu shows (or a page outside a page menu).
    bool isPageOnScreen() const;
    void setup();
    void setupConstraints();
    void addVolumeView() { route_->addVolumeView(); }
    void addTapGestureRecognizer();

    // ----- The on-air element

    // Shows currentOnairElement(): the one- or two-line layout, the artwork, the sponsors, then the fade-in.
    void updateNowPlaying();
    // Fits the content into mainContentWrapper (the artwork gives way) and redraws the overlay gradient.
    void adjustView();
    void clearNowPlaying();
    void resetView();
    void stopTimers();
    void updateView(const notes::UpdateView& notification);
    void currentElementTapHandler();

    // ----- Playback controls

    void togglePlaybackButton(const notes::TogglePlaybackButton& notification);
    void togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification);
    void togglePlaybackButtonByPlayState();
    void playbackButtonTapped(platform::Button& button);
    void toggleNowPlayingControls(const notes::ToggleNowPlayingControls& notification);
    void toggleActivityIndicator(const notes::ToggleActivityIndicator& notification);

    // ----- The on-air overlay (NowPlayingOverlay)

    void addOverlayGradient(double height) { overlay_->addOverlayGradient(height); }
    void setOverlayLabelText(const notes::SetOverlayLabelText& notification);
    // Handler of "remotePlaybackDidChange" {"device": name} (the radio plays on that cast device) or {} (here
    // again): the overlay says where it plays, and the play button is off meanwhile.
    void remotePlaybackDidChange(const notes::RemotePlaybackDidChange& notification);
    void showRemotePlayback(const std::optional<std::string>& device);
    void showOnairOverlay() { overlay_->showOnairOverlay(); }
    void revealOnairOverlay() { overlay_->revealOnairOverlay(); }
    void clearOnairOverlay(bool animated) { overlay_->clearOnairOverlay(animated); }
    void clearOnairOverlayAnimated() { overlay_->clearOnairOverlay(true); }
    void onairOverlayTapHandler() { overlay_->onairOverlayTapHandler(); }

    // ----- Sponsors (NowPlayingSponsors) and the favourite button (NowPlayingFavoriteButton)

    void setupSponsorsCollectionView() { sponsors_->setupSponsorsCollectionView(); }
    void clearSponsors() { sponsors_->clearSponsors(); }
    void addSponsors(const std::string& url) { sponsors_->addSponsors(url); }
    void setNowPlayingFavorite() { favoriteButton->showFavoriteState(); }
    void favoriteButtonTapped(platform::Button&) { favoriteButton->toggleFavorite(); }

    // ----- The output route (NowPlayingRoute)

    bool routingChanged(const PostedNotification&) { return route_->routingChanged(); }

    // ----- Live TV and the live video (NowPlayingLiveVideo)

    void toggleLiveTVButtonVisibility() { liveVideo_->toggleLiveTVButtonVisibility(); }
    void toggleLiveTVButtonState() { liveVideo_->toggleLiveTVButtonState(); }
    void animateLiveButton() { liveVideo_->animateLiveButton(); }
    void liveVideoOffButtonTapped(platform::Button& button) { liveVideo_->liveVideoOffButtonTapped(button); }
    void pollLiveTVInfo() { liveVideo_->pollLiveTVInfo(); }
    void rotateAdView() { liveVideo_->rotateAdView(); }
    void liveVideoTapHandler() { liveVideo_->liveVideoTapHandler(); }
    void setupVideoPlayer() { liveVideo_->setupVideoPlayer(); }
    void requestAds() { liveVideo_->requestAds(); }
    void setUpAdsLoader() { liveVideo_->setUpAdsLoader(); }
    bool enableVideoAds() const { return liveVideo_->enableVideoAds(); }
    void removeAdView() { liveVideo_->removeAdView(); }
    void contentDidFinishPlaying(const PostedNotification& n) { liveVideo_->contentDidFinishPlaying(n); }
    void startLiveStreamDurationTimer() { liveVideo_->startLiveStreamDurationTimer(); }
    void stopLiveStreamDurationTimer() { liveVideo_->stopLiveStreamDurationTimer(); }
    void dismissMoviePlayerViewControllerAnimated() { liveVideo_->dismissMoviePlayerViewControllerAnimated(); }

    // Keeps a tap on a sponsor logo from also counting as a tap on the content below it.
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;

private:
    std::shared_ptr<NowPlayingVC> self();
    void fadeContentIn();
    void layoutNow();
    // Every named view of the page carries its field name as its accessibility identifier.
    void nameOutlets();

    std::shared_ptr<platform::TapGestureRecognizer> contentTapRecognizer_;
};

}  // namespace vemora
