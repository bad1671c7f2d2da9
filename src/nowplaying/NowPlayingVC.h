#pragma once
// The radio page of a channel: what is on air now (title and subtitle, or one large line, the artwork and the
// sponsors strip), the play/stop button, the favourite button of the current channel, the output route button
// with the name of the wireless speaker the sound goes to, and the on-air overlay that invites the listener
// to start the radio while it does not play.
//
// The page asks no service for data by itself (but for the live video, which leaves the radio it stops to the
// on-air request): it follows notifications. "updateNowPlaying" shows currentOnairElement() as it is at that
// moment (or, while an episode, a clip or another channel's stream plays, the item on air on the channel shown,
// OnairElements::forRadioPage), unless that same item (title, subtitle and picture, and no sponsor feed other
// than the one shown) is shown already; "clearNowPlaying" empties the content, the play button shows the radio's
// state as "togglePlaybackButton" tells it (an episode's "pause" as play) and follows
// "togglePlaybackButtonEnabled", and the content container resets the page, shows and hides its controls and
// tells it which tab is shown; for a channel without a stream the app can play it says so
// ("showChannelUnplayable") with its play button off until its pages are built again. Taps go back as
// notifications ("updateAutostartRadioFlag" then "playRadio", "constrainMiniPlayerVisible") or to the services.
//
// A notification's value counts only when its whole dictionary holds values of the expected kind (all
// Bool, all whole numbers or all text); otherwise the handler acts as if the notification carried nothing.
//
// The page is made of pieces, each in its own file, which it owns, lays out and hands its notifications to: the
// on-air overlay (NowPlayingOverlay), the sponsors strip (NowPlayingSponsors), the favourite button
// (NowPlayingFavoriteButton), the output route (NowPlayingRoute) and the live-TV control with its live video,
// pre-roll ad and viewing time (NowPlayingLiveVideo). The page keeps its views to itself; each named view (the
// pieces' too) carries its name as its accessibility identifier, and callers reach the pieces through the page.
//
// Main thread only, except the output route's change handler (NowPlayingRoute), which may run on the audio
// session's thread and changes views only through work queued on the main queue.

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
public:
    static constexpr const char* kStoryboardIdentifier = "NowPlayingVC";
    // Registers the page in `storyboard` under kStoryboardIdentifier.
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // Seconds: the content's fade-in.
    static constexpr double kContentFadeIn = 0.3;

    // The page and its pieces reach the app's services through `services`.
    explicit NowPlayingVC(ScreenServicesRef services);

    // The channel tab the page was built for and its place in the page menu (set by the content container).
    void setTab(std::optional<Tab> tab, std::optional<std::int64_t> index);
    std::optional<std::int64_t> tabIndex() const { return tabIndex_; }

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

    // ----- The on-air element

    // Shows the radio page's element (OnairElements::forRadioPage): the one- or two-line layout, the artwork,
    // the sponsors, then the fade-in.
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

    void setOverlayLabelText(const notes::SetOverlayLabelText& notification);
    // Handler of "remotePlaybackDidChange" {"device": name} (the radio plays on that cast device) or {} (here
    // again): the overlay says where it plays, and the play button is off meanwhile.
    void remotePlaybackDidChange(const notes::RemotePlaybackDidChange& notification);
    void showRemotePlayback(const std::optional<std::string>& device);
    // Handler of "showChannelUnplayable": the overlay says at once that the channel cannot be played, and the
    // play button is off, until the pages are built again ("resetView").
    void showChannelUnplayable();

    // Keeps a tap on a sponsor logo from also counting as a tap on the content below it.
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;

private:
    std::shared_ptr<NowPlayingVC> self();
    void setup();
    void setupConstraints();
    void addTapGestureRecognizer();
    void fadeContentIn();
    // Puts the spinner in the artwork's place.
    void placeActivityIndicator();
    void layoutNow();
    // Every named view of the page carries its field name as its accessibility identifier, and every named
    // constraint of the page its field name as its identifier (the pieces name their own alike).
    void nameOutlets();
    // The play button is off while the radio plays on a cast device and while the channel cannot be played.
    void updatePlaybackButtonEnabled();

    const ScreenServicesRef services_;
    const std::shared_ptr<NowPlayingOverlay> overlay_;
    const std::shared_ptr<NowPlayingSponsors> sponsors_;
    const std::shared_ptr<NowPlayingRoute> route_;
    const std::shared_ptr<NowPlayingLiveVideo> liveVideo_;
    // The cast device the radio plays on, if any.
    std::optional<std::string> remoteDevice_;

    // ----- The view tree (built in loadView)

    std::shared_ptr<platform::View> mainContentWrapper_;
    std::shared_ptr<platform::View> contentWrapper_;
    std::shared_ptr<platform::LayoutConstraint> contentWrapperHeight_;
    std::shared_ptr<platform::View> imageViewWrapper_;
    std::shared_ptr<platform::LayoutConstraint> imageViewWrapperHeight_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> subtitleLabel_;
    std::shared_ptr<platform::Label> largeLabel_;
    std::shared_ptr<platform::LayoutConstraint> imageWrapperViewBottomSpacing_;
    std::shared_ptr<platform::LayoutConstraint> titleLabelBottomSpacing_;
    std::shared_ptr<NowPlayingFavoriteButton> favoriteButton_;
    std::shared_ptr<platform::Button> playbackButton_;
    std::shared_ptr<platform::LayoutConstraint> routeButtonWrapperLeadingConstraint_;
    std::shared_ptr<platform::LayoutConstraint> favoriteButtonLeadingConstraint_;
    std::shared_ptr<platform::LayoutConstraint> liveVideoOnTrailingConstraint_;
    std::shared_ptr<platform::ActivityIndicator> activityIndicatorView_;
    // The spinner's centre below the top of mainContentWrapper.
    std::shared_ptr<platform::LayoutConstraint> activityIndicatorCentre_;
    std::shared_ptr<platform::TapGestureRecognizer> contentTapRecognizer_;

    // ----- Stored values

    std::optional<Tab> tab_;
    std::optional<std::int64_t> tabIndex_;
    // The page's observer registrations, registered in viewDidLoad.
    std::vector<Notification> notifications_;
};

}  // namespace vemora
