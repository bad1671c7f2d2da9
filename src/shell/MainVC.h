#pragma once
// The root screen: the side menu and the content container side by side in one horizontal scroll view, the
// in-app push banner over them, and the routing of push messages.
//
// The scroll view's content is the screen's width plus sidebarWidth wide: the side menu (SidebarVC) fills its
// left sidebarWidth points, the content container (ContentVC) the rest. Offset x 0 shows the menu (open),
// offset x sidebarWidth the content (closed). The scroll view never scrolls by itself: only the drag on the
// touch strips and the menu operations move it, so horizontal swipes stay with the page menu inside the
// content. Two touch strips open and close the menu by tap or drag: `dragView`, along the content's left edge
// (closedDragViewWidth wide between the recorded top and bottom spacings while closed, covering the content
// while open), and `toggleView`, the same strip's continuation above it, from under the status bar down to the
// drag strip (it leaves the page menu's titles, which lie under the status bar, their taps). A dark layer
// (`blurView`) over the content follows the menu: alpha 0 closed, 1 open, in between while dragging.
//
// The screen also keeps two facts for the ad schedule (whether the app is active, and whether an event reached
// the app during the last 10 s: each event queues a block 10 s later that clears the flag unless a later event
// came meanwhile, so the flag falls 10 s after the last of a run of touches), shows or hides a full-screen overlay on request, moves the content down on request, and stands
// in portrait.
//
// Interstitial ads (MainVCAds.cpp): "setupAd" starts the schedule on the settings feed's delays; there is one
// schedule at a time, and a "setupAd" while it runs changes nothing. Each request, and each ad received,
// passes the gates first: ads enabled (the feed's switch, else the current channel's), the app active, no web
// page, splash or car mode showing, and no event in the last 10 s. A gate other than the first sends the
// schedule back 10 s; a disabled ad ends it. An ad shows over the whole window, with the mini player let go
// of meanwhile; after it closes, or after a request brings none, the next request follows the regular
// interval. An ad refused because another screen is presented over the root screen (live TV, the settings)
// has not shown: the mini player stays as it is, and the next request follows the regular interval.
// A request that finds no fix while the app may use the location waits for the location service's next fix
// ("prepareInterstitial"), and goes without one after the regular interval when none comes: whichever comes
// first is the schedule's next step, and the other is dropped. The schedule has at most one step waiting on
// the clock (a block on the main queue; a later step makes an earlier one void), and no request goes out
// while the ad asked for last is loading or on screen: that ad's outcome carries the schedule on.
//
// Push messages (MainVCPush.cpp): every arrival is logged ("notification_received"); in the foreground it shows
// a banner for 10 s under the status bar in the main channel's colour (a tap routes the message at once), and
// when the listener opened the app from it, the message is routed 2.0 s later. Routing follows "px-type".
//
// Everything runs on the main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"
#include "shell/InterstitialAd.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

// The side menu's width, and the content offset x at which the content shows.
inline constexpr double sidebarWidth = 265.0;
// The width of the drag strip while the menu is closed.
inline constexpr double closedDragViewWidth = 10.0;

class MainVC : public platform::ViewController,
               public platform::ScrollViewDelegate,
               public platform::GestureRecognizerDelegate,
               public InterstitialAdDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "MainVC";
    // The screens it holds, from the same storyboard; a scene that is not registered leaves its side empty.
    static constexpr const char* kSidebarIdentifier = "SidebarNavigationController";
    static constexpr const char* kContentIdentifier = "ContentVC";

    // The layout's spacings of the drag strip while the menu is closed: below the status bar and the page
    // menu's titles, above the mini player.
    static constexpr double kDragViewTopSpacing = 100;
    static constexpr double kDragViewBottomSpacing = -50;
    static constexpr double kToggleViewTop = 44;
    // The banner's resting place, under the status bar.
    // At rest the banner lies over the top bar and the tab strip below it, covering both whole (never a strip
    // of tab titles showing above its edge); hidden it sits one banner height above.
    static constexpr platform::Rect kNotificationFrame{{8, 8}, {374, 84}};
    // Seconds: the menu's dimming, the banner's slides, the longest settling of a released drag, the background
    // route's delay and the activity window.
    static constexpr double kMenuAnimationDuration = 0.3;
    static constexpr double kNotificationAnimationDuration = 0.3;
    static constexpr double kMaximumDragSettleDuration = 0.1;
    static constexpr double kBackgroundRouteDelay = 2.0;
    // How long the radio that plays another channel waits for the live-TV feed's answer to a "livevideo" message
    // before it follows the pages the message moved.
    static constexpr double kLiveVideoAnswerWait = 5.0;
    static constexpr double kActivityWindow = 10.0;
    // A drag that begins this close to the left edge reloads the favourites.
    static constexpr double kFavoritesEdge = 50.0;
    // The ads: the regular interval in milliseconds when the feed gives none (or none above 0), the delay in
    // seconds of a request a gate held back, and the accuracy in metres sent with a location.
    static constexpr double kDefaultAdRequestInterval = 60000;
    static constexpr double kAdRetryDelay = 10.0;
    static constexpr double kAdLocationAccuracy = 1000.0;

    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit MainVC(ScreenServicesRef services);

    // ----- What it shows and keeps (its views are found by their names: "mainScrollView", "mainContentView",
    // "blurView", "dragView", "toggleView", "overlayView", "notificationView", "notificationTitleLabel",
    // "notificationMessageLabel", "dismissNotificationButton"; the constraint "contentViewTopConstraint")
    bool sidebarIsOpen() const { return sidebarIsOpen_; }
    // An event reached the app during the last kActivityWindow seconds.
    bool userIsInteracting() const { return userIsInteracting_; }
    bool appIsActive() const { return appIsActive_; }
    // The next schedule's first request waits the first-request delay.
    bool isInitialAd() const { return isInitialAd_; }
    // Where the ad schedule stands: ended (or not started), waiting for its next request (on the clock, or for a
    // fix), the ad asked for last loading or about to show, or on screen.
    enum class AdStep { ended, waiting, requesting, showing };
    AdStep adStep() const { return adStep_; }
    // The drag strip's width while closed and its recorded spacings (none until the first appearance).
    std::optional<double> dragViewWidth() const { return dragViewWidth_; }
    std::optional<double> dragViewTopSpacing() const { return dragViewTopSpacing_; }
    std::optional<double> dragViewBottomSpacing() const { return dragViewBottomSpacing_; }
    // The way the last drag went: "left", "right", or empty before the first.
    const std::string& dragDirection() const { return dragDirection_; }
    // When the last ad was asked for, and the ad asked for last.
    std::optional<double> adLoadTime() const { return adLoadTime_; }
    const std::shared_ptr<InterstitialAd>& interstitial() const { return interstitial_; }
    // The timer that hides the banner; none while no banner waits for it.
    const std::shared_ptr<platform::Timer>& notificationDismissTimer() const { return notificationDismissTimer_; }
    // The held screens (none when their scene is not registered).
    const std::shared_ptr<platform::ViewController>& sidebar() const { return sidebar_; }
    const std::shared_ptr<platform::ViewController>& content() const { return content_; }
    // Tests that start from a state no touch sequence of theirs leaves: the menu's flag, a fresh ad schedule (the
    // running one ended, its waiting step dropped, the first-request delay not used yet).
    void setSidebarIsOpenForTesting(bool open) { sidebarIsOpen_ = open; }
    void setIsInitialAdForTesting();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::InterfaceOrientationMask::Portrait;
    }
    platform::StatusBarStyle preferredStatusBarStyle() const override;

    void setupGUI();

    // ----- Menu
    void openMenu(bool animated);
    void closeMenu(bool animated);
    // Handlers of "ToggleMenuNotification", "closeMenuViaNotification", "hideMenu" and "showMenu".
    void toggleMenu();
    void closeMenuViaNotification();
    void hideMenu();
    void showMenu();
    // A tap on the drag strip or the toggle square.
    void tapHandler();
    void panHandler(platform::PanGestureRecognizer& recognizer);
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
    // The settling time of a released drag: the time the finger would take to the left edge at its speed,
    // at most kMaximumDragSettleDuration; a time that is no number settles in that longest time, a negative
    // one at once.
    static double dragSettleDuration(double x, double speed);

    // ----- Flags and requests
    // Handlers of "restartActivityTimer", "updateAppIsActive" {"isActive"}, "toggleOverlay" {"showOverlay"}
    // and "setContentViewTopSpacing" {"height"}.
    void restartActivityTimer();
    void updateAppIsActive(const notes::UpdateAppIsActive& notification);
    void toggleOverlay(const notes::ToggleOverlay& notification);
    void setContentViewTopSpacing(const notes::SetContentViewTopSpacing& notification);

    // ----- Interstitial ads (MainVCAds.cpp)
    // Handler of "setupAd": starts the schedule, its first request after the first-request delay, unless it runs.
    void setupInitialAd();
    // The schedule's next step: prepareInterstitial() after the next delay, the feed's (ready) or kAdRetryDelay
    // (not ready), in place of any step waiting so far.
    void setupAdWithIsReady(bool isReady);
    // Every scheduled request: waits for a first location fix when the app may use the location and has none,
    // else asks for an ad when the gates pass. Nothing while the ad asked for last is loading or on screen.
    void prepareInterstitial();
    // Handler of "prepareInterstitial" (a fix has come): the request that waits for it goes ahead now, in place
    // of the step the wait scheduled; nothing when no request waits.
    void prepareInterstitialWithLocation();
    // The gates before a request: false when one fails (scheduling a new attempt unless ads are disabled).
    bool checkShouldLoadAd();
    // The gates before showing the loaded ad; presents it on the next pass when they pass and it is ready.
    void showAd();
    // Presents the ad; only once its screen is coming does the mini player make way.
    void presentInterstitial();
    // The feed's ads switch when the feed has one, else the current channel's; false with neither.
    bool enableAds() const;
    // The request's custom targeting: "keys" for the app and channel, "audiences" from the cloud record.
    std::map<std::string, std::string> adTargeting() const;

    void interstitialDidReceiveAd(InterstitialAd& ad) override;
    void interstitialDidFailToReceiveAd(InterstitialAd& ad, const platform::Error& error) override;
    void interstitialDidFailToPresentScreen(InterstitialAd& ad) override;
    void interstitialDidDismissScreen(InterstitialAd& ad) override;

    // ----- Push banner (MainVCPush.cpp)
    // Handler of "remoteNotificationReceived" {"appIsInBackground"}; none: a message handled as a foreground one.
    void remoteNotificationReceived(const std::optional<notes::RemoteNotificationReceived>& notification);
    void handleNotificationWithAppIsInBackground(bool appIsInBackground);
    void setupNotificationView();
    void showNotification(const platform::Dictionary& payload);
    void startNotificationDismissTimer();
    void hideNotificationWithAnimate(bool animate);
    void hideNotificationFromTimer();
    void dismissNotificationButtonTapped();
    void notificationTapHandler();
    // The banner's place while hidden: one banner height above its resting place.
    static platform::Rect hiddenNotificationFrame();

    // ----- Routing (MainVCPush.cpp)
    void routeTappedNotification(const std::string& type, const platform::Dictionary& payload);
    // Routes `payload` by `type`; an unknown type does nothing.
    void route(const std::string& type, const platform::Dictionary& payload);
    void showPodcast(const platform::Dictionary& payload);
    void showChannel(const platform::Dictionary& payload);
    void showTab(const platform::Dictionary& payload);
    void prepareForLiveVideo(const platform::Dictionary& payload);
    void showWebView(const platform::Dictionary& payload);
    void showNewsbreak(const platform::Dictionary& payload);
    void showMessage(const platform::Dictionary& payload);
    void showNewAppVersionAlert();
    // Handler of "ShowLiveVideoNotification" {"id"}: the live video, or, when none comes, the radio that plays
    // another channel follows the pages.
    void showLiveVideoFor();
    // The pages a "livevideo" message moved to another channel while the radio played, and no live video came:
    // the radio follows them (it starts the pages' channel, a switch). Nothing when the radio does not play, plays
    // the pages' channel, podcast pages show, or (with `channelId`) another channel than that is shown by now.
    void radioFollowsPages(std::optional<std::int64_t> channelId);
    // The app's page in the store: https, the deployment's store host, "/no/app/id" and the app's id; none
    // without either.
    static std::optional<std::string> storePageAddress();

private:
    // Queues radioFollowsPages (without a channel) behind the live video's post.
    void queueRadioFollowsPages();
    void addPanGestureRecognizer();
    void addTapGestureRecognizer();
    // The drag strip's width and spacings for a settled menu, laid out at once.
    void settleDragView(bool open);
    void redrawDragView();
    std::shared_ptr<MainVC> self();
    // The first of the shared gates that fails (1 to 6), or 0 when all pass.
    int failedAdGate() const;
    bool isCurrentAd(const InterstitialAd& ad) const;

    ScreenServicesRef services_;
    std::shared_ptr<platform::View> sidebarContainer_;

    // ----- Views
    std::shared_ptr<platform::View> contentView_;
    std::shared_ptr<platform::ScrollView> mainScrollView_;
    std::shared_ptr<platform::View> dragView_;
    std::shared_ptr<platform::View> toggleView_;
    std::shared_ptr<platform::VisualEffectView> blurView_;
    std::shared_ptr<platform::View> overlayView_;
    std::shared_ptr<platform::View> notificationView_;
    std::shared_ptr<platform::Label> notificationTitleLabel_;
    std::shared_ptr<platform::Label> notificationMessageLabel_;
    std::shared_ptr<platform::Button> dismissNotificationButton_;
    std::shared_ptr<platform::LayoutConstraint> contentViewTopConstraint_;
    std::shared_ptr<platform::LayoutConstraint> dragViewWidthConstraint_;
    std::shared_ptr<platform::LayoutConstraint> dragViewTopConstraint_;
    std::shared_ptr<platform::LayoutConstraint> dragViewBottomConstraint_;

    // ----- State
    std::optional<double> dragViewWidth_;
    bool userIsInteracting_ = false;
    // The number of the latest event; a queued block that finds another number leaves the flag alone.
    std::uint64_t activityEventNumber_ = 0;
    bool appIsActive_ = true;
    double firstLocation_ = 0;
    std::string dragDirection_;
    bool sidebarIsOpen_ = false;
    std::optional<double> dragViewTopSpacing_;
    std::optional<double> dragViewBottomSpacing_;
    bool isInitialAd_ = true;
    std::shared_ptr<platform::Timer> notificationDismissTimer_;
    double timeToDismissNotification_ = 10.0;
    std::optional<double> adLoadTime_;
    std::shared_ptr<InterstitialAd> interstitial_;
    AdStep adStep_ = AdStep::ended;
    // The number of the step last put on the clock; a queued step that finds another number is void.
    std::uint64_t adStepNumber_ = 0;
    std::vector<Notification> notifications_;
    std::shared_ptr<platform::ViewController> sidebar_;
    std::shared_ptr<platform::ViewController> content_;
};

}  // namespace vemora
