#pragma once
// The car mode: one full-screen screen with large controls for a glance from the driver's seat. The map area
// (the map screen as a child, or the panel that stands in for it while location use is not allowed) lies over
// the main area: the logo of the channel or podcast, what is on air with its image, and the four buttons
// "Kanaler", "Naviger", playback and "Avslutt". The top bar presents it full screen inside a navigation
// controller ("CarmodeSegue"); its channels button presents the favourite-channel picker.
//
// While it is on screen the app-wide car-mode flag is on and location updates run; the screen lock is kept off
// from its load until it disappears, when the listener's setting decides again. It allows all four
// orientations and lays its buttons out again on every turn of the device; its exit turns the device back
// upright, so that the root screens below come back upright.
//
// The playback button acts on what the now-playing area names: a held clip or episode
// (PlaybackCoordinator::heldPlayer), also a paused episode while a channel's pages show, or the radio that plays,
// also while a podcast's pages show; otherwise the content shown decides (a channel's radio, a podcast's episode).
// A button whose press cannot act (a channel without a stream the app plays, while its radio is what the button
// acts on; a podcast without an episode player) takes no taps and is drawn faded until a player or the channel
// changes (updatePlaybackPlayability).
//
// The screen follows notifications: the playback button follows "toggleCarmodePlaybackButton" and
// "togglePlaybackButtonEnabled", the now-playing area "updateNowPlaying" and "clearNowPlaying", the logo
// "ChannelIsSetNotification". A notification's value counts only when its whole dictionary holds values of the
// expected kind. The map-marker banner (CarmodeMarkerBanner), the button rows (CarmodeButtonRow), the
// destination panel with the history and the place search (CarmodeDestinationPanel) and the driving view with its
// estimates (CarmodeDrivingPanel) are pieces of their own, which the screen builds, wires and tells what to show; the destinations and driving are described with their members
// below (CarmodeVCNavigation.cpp).
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "carmode/CarmodeButtonRow.h"
#include "carmode/CarmodeDestinationPanel.h"
#include "carmode/CarmodeDrivingPanel.h"
#include "carmode/CarmodeMapVC.h"
#include "carmode/CarmodeViews.h"
#include "carmode/CarmodeMarkerBanner.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/location/Location.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Button;
class Image;
struct Marker;
class Storyboard;
class Timer;
}  // namespace platform

namespace vemora {

class Place;

class CarmodeVC : public platform::ViewController, public platform::GestureRecognizerDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "CarmodeVC";
    // The navigation controller the top bar presents, holding the screen.
    static constexpr const char* kNavigationStoryboardIdentifier = "CarmodeNavigation";
    static constexpr const char* kChannelsSegue = "carmodeChannelsSegue";

    // The captions of the design, in one place (CarmodeViews.h).
    using Captions = carmode_views::Captions;
    // Seconds: the re-centre button's fade-in after the map was moved by hand, its delay, and its fade-out.
    static constexpr double kReCenterFade = 0.4;
    static constexpr double kReCenterShowDelay = 1.0;
    static constexpr double kReCenterShownAlpha = 0.87;

    // Points from the map area's top to the map replacer's picture.
    static constexpr double kMapReplacerTop = 24;
    // Seconds: the now-playing area's fade-in.
    static constexpr double kNowPlayingFadeIn = 0.3;
    // The now-playing lines' design sizes and the smallest each may take to show whole.
    static constexpr double kTitleFontSize = 20;
    static constexpr double kMinimumTitleFontSize = 15;
    static constexpr double kSubtitleFontSize = 18;
    static constexpr double kMinimumSubtitleFontSize = 13;
    static constexpr double kLargeTitleFontSize = 22;
    static constexpr double kMinimumLargeTitleFontSize = 16;

    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit CarmodeVC(ScreenServicesRef services);
    ~CarmodeVC() override;

    // ----- What the screen shows, for the tests and the automation (its views are reached by name)

    bool isPortrait() const { return isPortrait_; }
    bool isDriving() const { return isDriving_; }
    bool isShowingSelectView() const { return isShowingSelectView_; }
    bool isShowingSelectedView() const { return isShowingSelectedView_; }
    // The chosen destination (for a history row, that very record) and the last fix received while the screen
    // lives; none until the first.
    const std::shared_ptr<Place>& currentPlace() const { return currentPlace_; }
    const std::optional<platform::Location>& currentLocation() const { return currentLocation_; }
    // The design width of the logo beside the now-playing titles, recorded when the view loads.
    std::optional<double> logoWidth() const { return logoWidth_; }
    // The map screen in the map area; none before the view loads.
    const std::shared_ptr<CarmodeMapVC>& mapScreen() const { return mapScreen_; }
    // How many notifications the screen observes.
    std::size_t observedNotificationCount() const { return notifications.size(); }
    // The map-marker banner over the map; made with the view.
    CarmodeMarkerBanner& markerBanner() const { return *markerBanner_; }
    // The destination panel: the history table and the place search; made with the view.
    CarmodeDestinationPanel& destinationPanel() const { return *destinationPanel_; }

    // ----- Operations

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void viewWillAppear(bool animated) override;
    // Sizes the now-playing lines' fonts to their widths.
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::InterfaceOrientationMask::All;
    }
    void applicationDidEnterForeground();
    void setupMap();
    void setupGui();
    void setupEstimatedLabels();
    void setuDrivingEstimatedLabels();
    void setupGoButton();
    void setupGradientLayer();
    void setupSelectDestinationButton();
    // Spreads the shown buttons of the main row evenly: over the screen's width for "portrait" or no text, over
    // the row's own width and 2 points further right for "landscape".
    void configureButtonPositions(const std::optional<std::string>& orientation);
    void positionEstimateLabels();
    void setChannelLogo();
    void setMetadataLogo();
    void setPodcastImage();
    // Nothing in the app calls this today; kept as the screen's operation.
    void setNavPodcastImage();
    void loadChannelLogo(const std::optional<std::string>& imageUrl, const std::shared_ptr<platform::ImageView>& logoContainer);
    void togglePlaybackButtonByPlayState();
    void togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification);
    void togglePlaybackButton(const notes::ToggleCarmodePlaybackButton& notification);
    // Whether the playback buttons can act on the player a press acts on: the row enables or fades them.
    void updatePlaybackPlayability();
    // Nothing in the app calls this today; kept as the screen's operation.
    void forcePlayback();
    void exitNavigationTapHandler();
    void goTapHandler();
    void selectDestinationTapHandler();
    void channelsTapHandler();
    void navigationTapHandler();
    void reCenterMapTapHandler();
    void mapReplacerTapHandler();
    void playbackTapHandler();
    void exitTapHandler();
    void exitNavigation();
    void toggleDestinationHistoryWrapperVisible();
    void showSelectView();
    void hideSelectView();
    void updateSelectView();
    void toggleSelectedDestinationVisible();
    void prepareForNavigation();
    void startDriving();
    void stopDriving();
    void showDrivingView();
    void updateDrivingView();
    void hideDrivingView();
    void updateEstimatedTravelTime(const notes::UpdateEstimatedTravelTime& notification);
    void updateEstimatedArrivalTime(const notes::UpdateEstimatedArrivalTime& notification);
    void toggleReCenterMapView(const notes::ToggleReCenterMapView& notification);
    void updateNowPlaying();
    void clearNowPlaying();

    void deviceRotated();
    void viewWillTransition(platform::Size size) override;
    void locationDidUpdate(const notes::LocationDidChange& notification);
    void exitNavigationSelectionButtonTapped();
    void exitButtonTapped();
    void exitDrivingModeButtonTapped();

    // The eleven tap recognisers of the buttons, the chosen address, the re-centre button and the replacer's
    // button, and the targets of the panels' buttons.
    void addTapGestureRecognizers();

    // ----- Destinations and driving (CarmodeVCNavigation.cpp)
    //
    // The lower panel is in one of four states: the main menu (now playing and the large buttons, 145 points
    // high), searching (the panel fills the screen: the destination button "Velg destinasjon" and, when not
    // empty, the history "Tidligere brukt"), a destination chosen (its address, the travel and arrival times
    // with "-" until the route's values come, "Kjør" and "Endre") and driving (portrait: the travel time in a
    // bar at the top and the arrival time above the small buttons; landscape: both in a strip under the map,
    // the now-playing card over the map's upper right). Flags change at once, views on a later turn of the main
    // queue. A route is asked for only with a fix received since the screen was made. A row of the history
    // (that very record) or a place chosen in the search (a new record) becomes the destination.

private:
    ScreenServicesRef services_;
    std::shared_ptr<CarmodeMarkerBanner> markerBanner_;
    CarmodeButtonRow buttonRow_;
    std::shared_ptr<CarmodeDestinationPanel> destinationPanel_;
    CarmodeDrivingPanel drivingPanel_;

    // ----- Outlets (each view carries its name for the automation)

    std::shared_ptr<platform::View> mapPlaceholder;
    std::shared_ptr<platform::View> mapReplacer;
    std::shared_ptr<platform::ImageView> mapReplacerImageView;
    std::shared_ptr<platform::View> mapReplacerControlsWrapper;
    std::shared_ptr<platform::Label> mapReplacerLabel;
    std::shared_ptr<platform::LayoutConstraint> mapReplacerLabelWidth;
    std::shared_ptr<platform::View> mapReplacerButtonView;
    std::shared_ptr<platform::Label> mapReplacerButtonLabel;

    std::shared_ptr<platform::View> mainWrapper;
    std::shared_ptr<platform::View> shadow;
    std::shared_ptr<platform::LayoutConstraint> mapPlaceholderBottomConstraint;
    std::shared_ptr<platform::View> reCenterMapView;
    std::shared_ptr<platform::Label> reCenterMapViewLabel;
    std::shared_ptr<platform::View> metadataWrapper;
    std::shared_ptr<platform::LayoutConstraint> metadataWrapperTopConstraint;

    std::shared_ptr<platform::LayoutConstraint> mainWrapperHeightConstraint;
    std::shared_ptr<platform::LayoutConstraint> metadataWrapperHeightConstraint;

    std::shared_ptr<platform::ImageView> metadataLogo;
    std::shared_ptr<platform::View> metadataImageWrapper;
    std::shared_ptr<platform::ImageView> metadataImageView;
    std::shared_ptr<platform::ImageView> logo;
    std::shared_ptr<platform::LayoutConstraint> logoWidthConstraint;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> largeTitleLabel;
    std::shared_ptr<platform::Label> subtitleLabel;
    std::shared_ptr<platform::LayoutConstraint> titleLabelLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> largeTitleLabelLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> subtitleLabelLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> metadataImageWrapperHeightConstraint;
    std::shared_ptr<platform::LayoutConstraint> metadataImageWrapperBottomConstraint;
    std::shared_ptr<platform::LayoutConstraint> metadataLogoLeadingConstraint;
    std::shared_ptr<platform::LayoutConstraint> metadataLogoWidthConstraint;


    // ----- State

    double mainWrapperHeight = 145.0;
    double drivingTopViewPortraitHeight = 38.0;
    double metadataLogoWidth = 40.0;
    // The design width of `logo`, recorded when the view loads.
    std::optional<double> logoWidth_;
    bool isShowingSelectView_ = false;
    bool isShowingSelectedView_ = false;
    bool isDriving_ = false;
    bool isPortrait_ = true;
    // The chosen destination (for a history row, that very record) and the last fix received while the screen
    // lives; none until the first.
    std::shared_ptr<Place> currentPlace_;
    std::optional<platform::Location> currentLocation_;
    // The screen's fourteen observer registrations, registered in viewDidLoad and removed by the destructor.
    std::vector<Notification> notifications;

    // The map screen in the map area.
    std::shared_ptr<CarmodeMapVC> mapScreen_;



    void buildNowPlayingArea();
    void buildMapArea();
    void buildRouteViews();
    void buildDrivingViews();
    // The now-playing area as a card over the map (landscape driving) or in the lower panel.
    void placeNowPlayingOverMap(bool overMap);
    // Runs `step` for this screen on a later turn of the main queue, unless the screen is gone by then.
    void queue(std::function<void(CarmodeVC&)> step);
    // The now-playing lines at the largest sizes at which they show whole in their widths.
    void fitNowPlayingFonts();
    // The layout of the driving view for the orientation.
    void layoutDrivingViewForOrientation();
    // The logo beside the now-playing titles back at its design width, where it shows.
    void restoreLogo();
    // Moves what the map-marker banner would cover out from under it while it shows (`bannerShown`), and back
    // once it goes: upright the driving view's bar at the top, on its side the now-playing card over the map.
    void keepDrivingViewClearOfBanner(bool bannerShown);
    // The layout step of hideSelectView.
    void layoutMainMenu();
    // What the destination panel tells: a history row or a place from the search chosen.
    void choseHistoryRow(const std::shared_ptr<Place>& place);
    void choseSearchedPlace(const std::shared_ptr<Place>& place);

    // The map replacer's picture below the map area's top (below the driving view's bar while it shows).
    std::shared_ptr<platform::LayoutConstraint> mapReplacerImageTopConstraint;
    // The now-playing area's place in the lower panel and over the map.
    std::shared_ptr<platform::View> metadataTopGuide;
    std::vector<std::shared_ptr<platform::LayoutConstraint>> metadataInPanel;
    std::vector<std::shared_ptr<platform::LayoutConstraint>> metadataOverMap;
};

}  // namespace vemora
