/*
 * Root screen holding a sidebar to the left of the content inside one horizontally offset scroll
 * view. A content offset x of 0 shows the sidebar; an offset of sidebarWidth shows only the
 * content. A blur over the content, a drag strip and a toggle view sit in front; pans and taps on
 * the last two move the offset, and after each move the drag strip's constraints are reshaped to
 * full width when open or a narrow edge strip when closed. The order of calls matters: loadView
 * builds views, viewDidLoad wires delegates, gestures and posted notifications, viewWillAppear
 * records the strip's spacings, and a deferred block from setupGUI then closes the menu.
 */
#include "shell/MainVC.h"

#include <cmath>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/UIHelper.h"

namespace vemora {

using platform::Color;
using platform::DispatchQueue;
using platform::GestureRecognizer;
using platform::PanGestureRecognizer;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TapGestureRecognizer;
using platform::View;

namespace {

// Category used for the menu's analytics events sent by openMenu and panHandler.
constexpr const char* kAnalyticsCategory = "sidebar";

// Puts `child`'s view into `container`, filling it.
void embed(MainVC& parent, const std::shared_ptr<platform::ViewController>& child,
           const std::shared_ptr<View>& container) {
    // addChild comes before the view moves into the container, and didMove comes after, so the
    // child is in the parent's hierarchy for the whole move.
    parent.addChild(child);
    auto view = child->view();
    // Setting the frame gives the right size at once; the four constraints below keep the view
    // pinned when the container resizes.
    view->setFrame(container->bounds());
    container->addSubview(view);
    view->leadingAnchor().constraintEqualTo(container->leadingAnchor())->setActive(true);
    view->trailingAnchor().constraintEqualTo(container->trailingAnchor())->setActive(true);
    view->topAnchor().constraintEqualTo(container->topAnchor())->setActive(true);
    view->bottomAnchor().constraintEqualTo(container->bottomAnchor())->setActive(true);
    child->didMove(&parent);
}

}  // namespace

void MainVC::registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    // Each instantiation of this scene makes a new MainVC that shares the captured services.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<MainVC>(services); });
}

MainVC::MainVC(ScreenServicesRef services) : services_(std::move(services)) {
    // Built here but registered only in viewDidLoad, because registration needs weak_from_this,
    // which is empty while the constructor runs.
    notifications_ = {
        Notification::of<notes::ToggleMenu>(this, &MainVC::toggleMenu),
        Notification::of<notes::CloseMenuViaNotification>(this, &MainVC::closeMenuViaNotification),
        Notification::of<notes::HideMenu>(this, &MainVC::hideMenu),
        Notification::of<notes::ShowMenu>(this, &MainVC::showMenu),
        Notification::of<notes::RestartActivityTimer>(this, &MainVC::restartActivityTimer),
        Notification::of<notes::UpdateAppIsActive>(this, &MainVC::updateAppIsActive),
        Notification::of<notes::SetContentViewTopSpacing>(this, &MainVC::setContentViewTopSpacing),
        Notification::of<notes::ToggleOverlay>(this, &MainVC::toggleOverlay),
        Notification::of<notes::RemoteNotificationReceived>(
            [this](const notes::RemoteNotificationReceived& posted) { remoteNotificationReceived(posted); }),
        Notification::of<notes::SetupAd>(this, &MainVC::setupInitialAd),
        Notification::of<notes::PrepareInterstitial>(this, &MainVC::prepareInterstitialWithLocation),
        Notification::of<notes::ShowLiveVideo>(this, &MainVC::showLiveVideoFor),
    };
}

// Valid only once a shared_ptr owns this screen; it is used as the delegate and as the gesture
// target below.
std::shared_ptr<MainVC> MainVC::self() { return std::static_pointer_cast<MainVC>(shared_from_this()); }

void MainVC::loadView() {
    MAIN_THREAD_ONLY();
    const Size screen = platform::Screen::main().bounds();
    auto root = std::make_shared<View>(Rect(Point{0, 0}, screen));
    root->setBackgroundColor(Color::black());
    setView(root);

    mainScrollView_ = std::make_shared<platform::ScrollView>(root->bounds());
    mainScrollView_->setAccessibilityIdentifier("mainScrollView");
    // The content is one sidebar wider than the screen, so the offset ranges from 0 to
    // sidebarWidth. For example, with a 390-wide screen and a 300-wide sidebar, the content is 690
    // wide and an offset of 300 shows only the content.
    mainScrollView_->setContentSize({screen.width + sidebarWidth, screen.height});
    // With user scrolling off, only setContentOffset calls from this class move the view.
    mainScrollView_->setScrollEnabled(false);
    mainScrollView_->setBounces(false);
    mainScrollView_->setShowsHorizontalScrollIndicator(false);
    mainScrollView_->setShowsVerticalScrollIndicator(false);
    mainScrollView_->setScrollsToTop(false);
    root->addSubview(mainScrollView_);

    sidebarContainer_ = std::make_shared<View>(Rect(0, 0, sidebarWidth, screen.height));
    sidebarContainer_->setAccessibilityIdentifier("sidebarContainer");
    mainScrollView_->addSubview(sidebarContainer_);

    contentView_ = std::make_shared<View>(Rect(sidebarWidth, 0, screen.width, screen.height));
    contentView_->setAccessibilityIdentifier("mainContentView");
    contentView_->setClipsToBounds(true);
    mainScrollView_->addSubview(contentView_);
    contentViewTopConstraint_ = contentView_->topAnchor().constraintEqualTo(mainScrollView_->topAnchor());
    contentViewTopConstraint_->setIdentifier("contentViewTopConstraint");
    contentViewTopConstraint_->setActive(true);
    contentView_->leftAnchor().constraintEqualTo(mainScrollView_->leftAnchor(), sidebarWidth)->setActive(true);
    contentView_->widthAnchor().constraintEqualToConstant(screen.width)->setActive(true);
    // The bottom is fixed at screen.height below the scroll view's top, so raising the top
    // constant shortens the content instead of moving it. For example, a top of 44 gives a height
    // of screen.height − 44.
    contentView_->bottomAnchor().constraintEqualTo(mainScrollView_->topAnchor(), screen.height)->setActive(true);

    blurView_ = std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::Dark, contentView_->frame());
    blurView_->setAccessibilityIdentifier("blurView");
    // Touches pass through the blur to the content. Its alpha tracks how far the sidebar is open,
    // from 0 when closed to 1 when open.
    blurView_->setUserInteractionEnabled(false);
    mainScrollView_->addSubview(blurView_);
    blurView_->leftAnchor().constraintEqualTo(contentView_->leftAnchor())->setActive(true);
    blurView_->topAnchor().constraintEqualTo(contentView_->topAnchor())->setActive(true);
    blurView_->widthAnchor().constraintEqualTo(contentView_->widthAnchor())->setActive(true);
    blurView_->heightAnchor().constraintEqualTo(contentView_->heightAnchor())->setActive(true);

    dragView_ = std::make_shared<View>(
        Rect(sidebarWidth, kDragViewTopSpacing, closedDragViewWidth,
             screen.height - kDragViewTopSpacing + kDragViewBottomSpacing));
    dragView_->setAccessibilityIdentifier("dragView");
    mainScrollView_->addSubview(dragView_);
    dragView_->leftAnchor().constraintEqualTo(contentView_->leftAnchor())->setActive(true);
    // Kept so that settleDragView, hideMenu and showMenu can switch between closedDragViewWidth
    // and the full view width.
    dragViewWidthConstraint_ = dragView_->widthAnchor().constraintEqualToConstant(closedDragViewWidth);
    dragViewWidthConstraint_->setActive(true);
    // The top and bottom constants are set to 0 while open and restored from the values recorded
    // in viewWillAppear when closed.
    dragViewTopConstraint_ = dragView_->topAnchor().constraintEqualTo(mainScrollView_->topAnchor(), kDragViewTopSpacing);
    dragViewTopConstraint_->setActive(true);
    dragViewBottomConstraint_ = dragView_->bottomAnchor().constraintEqualTo(mainScrollView_->bottomAnchor(), kDragViewBottomSpacing);
    dragViewBottomConstraint_->setActive(true);

    toggleView_ = std::make_shared<View>(
        Rect(sidebarWidth, kToggleViewTop, closedDragViewWidth, kDragViewTopSpacing - kToggleViewTop));
    toggleView_->setAccessibilityIdentifier("toggleView");
    mainScrollView_->addSubview(toggleView_);

    // Covers the whole root view, above the scroll view. It is hidden by the ToggleOverlay{false}
    // that setupGUI posts.
    overlayView_ = std::make_shared<View>(root->bounds());
    overlayView_->setAccessibilityIdentifier("overlayView");
    overlayView_->setBackgroundColor(platform::Color::black().withAlpha(0.6));
    root->addSubview(overlayView_);

    notificationView_ = std::make_shared<View>(kNotificationFrame);
    notificationView_->setAccessibilityIdentifier("notificationView");
    notificationView_->layer().setCornerRadius(12);
    root->addSubview(notificationView_);
    const double width = kNotificationFrame.size.width;
    // Both labels stop 64 points short of the right edge, which leaves room for the 40-point
    // dismiss button placed at width − 44.
    notificationTitleLabel_ = std::make_shared<platform::Label>(Rect(16, 12, width - 64, 22));
    notificationTitleLabel_->setAccessibilityIdentifier("notificationTitleLabel");
    notificationTitleLabel_->setFont(platform::Font::system(16, platform::FontWeight::Semibold));
    notificationTitleLabel_->setTextColor(Color::white());
    notificationView_->addSubview(notificationTitleLabel_);
    notificationMessageLabel_ = std::make_shared<platform::Label>(Rect(16, 36, width - 64, 40));
    notificationMessageLabel_->setAccessibilityIdentifier("notificationMessageLabel");
    notificationMessageLabel_->setFont(platform::Font::system(14));
    notificationMessageLabel_->setTextColor(Color::white());
    notificationMessageLabel_->setNumberOfLines(2);
    notificationView_->addSubview(notificationMessageLabel_);
    dismissNotificationButton_ =
        std::make_shared<platform::Button>(platform::Button::Type::Custom, Rect(width - 44, 6, 40, 40));
    dismissNotificationButton_->setAccessibilityIdentifier("dismissNotificationButton");
    dismissNotificationButton_->setTitle("✕");
    dismissNotificationButton_->setTitleColor(Color::white());
    notificationView_->addSubview(dismissNotificationButton_);
    notificationView_->setHidden(true);
    // The banner starts hidden and off its shown position.
    notificationView_->setFrame(hiddenNotificationFrame());

    auto& storyboard = platform::Storyboard::main();
    // Either scene may be missing or fail to instantiate, and then its container simply stays
    // empty.
    if (storyboard.hasScene(kSidebarIdentifier)) {
        sidebar_ = storyboard.instantiateViewController(kSidebarIdentifier);
        if (sidebar_) embed(*this, sidebar_, sidebarContainer_);
    }
    if (storyboard.hasScene(kContentIdentifier)) {
        content_ = storyboard.instantiateViewController(kContentIdentifier);
        if (content_) embed(*this, content_, contentView_);
    }
    // The dark layer lies over the content.
    mainScrollView_->bringSubviewToFront(*blurView_);
    // Front-most order afterwards is blur, then drag strip, then toggle view, so the two gesture
    // views are never covered by the blur.
    mainScrollView_->bringSubviewToFront(*dragView_);
    mainScrollView_->bringSubviewToFront(*toggleView_);
}

void MainVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    services_->location().start();
    // Makes this screen the scroll view's delegate, so scrollViewDidEndScrollingAnimation can
    // settle the drag strip after animated offset changes.
    mainScrollView_->setDelegate(self());
    setupGUI();
    addPanGestureRecognizer();
    addTapGestureRecognizer();
    // Notification data already stored in the app state when this screen loads is handled now,
    // with no posted notification.
    if (services_->state().notificationData()) remoteNotificationReceived(std::nullopt);
    // Registered with a weak pointer, so the notifications stop reaching this screen once it is
    // destroyed.
    registerNotifications(notifications_, weak_from_this());
    debugLog("App is running in RELEASE mode");
}

void MainVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    // Records the drag strip's spacings, which closeMenu and settleDragView restore. Until this
    // runs they are empty, and the value_or(0) fallbacks apply.
    dragViewTopSpacing_ = dragViewTopConstraint_->constant();
    dragViewBottomSpacing_ = dragViewBottomConstraint_->constant();
}

void MainVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidAppear(animated);
    platform::Device::setOrientation(platform::DeviceOrientation::Portrait);
}

platform::StatusBarStyle MainVC::preferredStatusBarStyle() const {
    MAIN_THREAD_ONLY();
    return services_->application().statusBarStyle();
}

void MainVC::setupGUI() {
    MAIN_THREAD_ONLY();
    UIHelper::addDropShadow(*notificationView_, false);
    // After this pass, so that viewWillAppear has recorded the drag strip's spacings.
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        auto strong = weak.lock();
        if (!strong) return;
        // Starts with the content shown (offset sidebarWidth), the blur clear and the strip
        // narrow.
        strong->closeMenu(false);
        strong->blurView_->setAlpha(0);
        strong->dragViewWidth_ = closedDragViewWidth;
        post(notes::ToggleOverlay{.showOverlay = false});
    });
}

void MainVC::addPanGestureRecognizer() {
    // A recognizer belongs to one view, so each of the two views gets its own pan and tap
    // recognizers.
    for (const auto& view : {dragView_, toggleView_}) {
        auto pan = std::make_shared<PanGestureRecognizer>();
        pan->minimumNumberOfTouches = 1;
        pan->maximumNumberOfTouches = 1;
        pan->addTarget(self(), &MainVC::panHandler);
        pan->setDelegate(self());
        view->addGestureRecognizer(pan);
    }
}

void MainVC::addTapGestureRecognizer() {
    for (const auto& view : {dragView_, toggleView_}) {
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget(self(), &MainVC::tapHandler);
        tap->setDelegate(self());
        view->addGestureRecognizer(tap);
    }
    // A tap anywhere on the banner goes to notificationTapHandler; the ✕ button has its own
    // action.
    auto bannerTap = std::make_shared<TapGestureRecognizer>();
    bannerTap->addTarget(self(), &MainVC::notificationTapHandler);
    bannerTap->setDelegate(self());
    notificationView_->addGestureRecognizer(bannerTap);
    dismissNotificationButton_->addTarget(self(), &MainVC::dismissNotificationButtonTapped,
                                         platform::ControlEvent::TouchUpInside);
}

// ----- Menu

void MainVC::openMenu(bool animated) {
    MAIN_THREAD_ONLY();
    // Favorites are asked to reload each time the sidebar opens.
    queuePost<notes::ReloadFavorites>();
    sidebarIsOpen_ = true;
    // An offset of 0 shows the sidebar.
    mainScrollView_->setContentOffset({0, 0}, animated);
    View::animate(kMenuAnimationDuration, 0, {platform::AnimationCurve::Linear},
                  [this] { blurView_->setAlpha(1.0); });
    // The strip spans the full height while open. Its width is changed by settleDragView, not
    // here.
    dragViewTopConstraint_->setConstant(0);
    dragViewBottomConstraint_->setConstant(0);
    redrawDragView();
    services_->analytics().sendEvent(kAnalyticsCategory, "open");
}

void MainVC::closeMenu(bool animated) {
    MAIN_THREAD_ONLY();
    sidebarIsOpen_ = false;
    mainScrollView_->setContentOffset({sidebarWidth, 0}, animated);
    View::animate(kMenuAnimationDuration, 0, {platform::AnimationCurve::Linear}, [this] { blurView_->setAlpha(0); });
    // Restores the recorded spacings, or 0 if viewWillAppear has not run yet.
    dragViewTopConstraint_->setConstant(dragViewTopSpacing_.value_or(0));
    dragViewBottomConstraint_->setConstant(dragViewBottomSpacing_.value_or(0));
    redrawDragView();
}

void MainVC::toggleMenu() {
    MAIN_THREAD_ONLY();
    // Decided by the actual offset, not sidebarIsOpen_. Only an offset of exactly 0 counts as
    // open, so a partly dragged menu opens.
    if (mainScrollView_->contentOffset().x == 0) {
        closeMenu(true);
    } else {
        openMenu(true);
    }
}

void MainVC::tapHandler() { MAIN_THREAD_ONLY(); toggleMenu(); }

void MainVC::closeMenuViaNotification() { MAIN_THREAD_ONLY(); closeMenu(true); }

void MainVC::hideMenu() {
    MAIN_THREAD_ONLY();
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->dragViewWidthConstraint_->setConstant(closedDragViewWidth);
        strong->redrawDragView();
        strong->closeMenu(false);
    });
}

void MainVC::showMenu() {
    MAIN_THREAD_ONLY();
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        auto strong = weak.lock();
        if (!strong) return;
        // The strip becomes as wide as the root view.
        strong->dragViewWidthConstraint_->setConstant(strong->view()->bounds().size.width);
        strong->redrawDragView();
        strong->openMenu(false);
    });
}

// When open, the strip covers the whole width with no top or bottom spacing. When closed, it
// returns to dragViewWidth_ (set in setupGUI) and the recorded spacings.
void MainVC::settleDragView(bool open) {
    if (open) {
        dragViewWidthConstraint_->setConstant(view()->bounds().size.width);
        dragViewTopConstraint_->setConstant(0);
        dragViewBottomConstraint_->setConstant(0);
    } else {
        dragViewWidthConstraint_->setConstant(dragViewWidth_.value_or(closedDragViewWidth));
        dragViewTopConstraint_->setConstant(dragViewTopSpacing_.value_or(0));
        dragViewBottomConstraint_->setConstant(dragViewBottomSpacing_.value_or(0));
    }
    redrawDragView();
}

void MainVC::redrawDragView() {
    // Lays out at once so the new constants take effect in this pass; the strip is then asked to
    // redraw.
    mainScrollView_->setNeedsLayout();
    mainScrollView_->layoutIfNeeded();
    dragView_->setNeedsDisplay();
}

void MainVC::scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    // Only an offset ending at exactly 0 settles the strip as open.
    settleDragView(scrollView.contentOffset().x == 0);
}

double MainVC::dragSettleDuration(double x, double speed) {
    MAIN_THREAD_ONLY();
    // Finger x over horizontal speed, capped at kMaximumDragSettleDuration. For example, x 150 at
    // 500 points per second gives 0.3 (if under the cap). A speed of 0 with x > 0 gives infinity,
    // which is capped. x 0 at speed 0 gives NaN, which std::min passes through and the next line
    // turns into the cap. A negative x is raised to 0.
    const double duration = std::min(x / speed, kMaximumDragSettleDuration);
    if (std::isnan(duration)) return kMaximumDragSettleDuration;
    return std::max(duration, 0.0);
}

void MainVC::panHandler(PanGestureRecognizer& recognizer) {
    MAIN_THREAD_ONLY();
    // Touch positions are read in root-view coordinates.
    const View* container = view().get();
    switch (recognizer.state()) {
        case GestureRecognizer::State::Began: {
            firstLocation_ = recognizer.locationOfTouch(0, container).x;
            // A pan starting near the left edge asks favorites to reload before the sidebar
            // appears.
            if (firstLocation_ < kFavoritesEdge) {
                queuePost<notes::ReloadFavorites>();
            }
            break;
        }
        case GestureRecognizer::State::Changed: {
            if (recognizer.numberOfTouches() > 1) return;
            const double x = recognizer.locationOfTouch(0, container).x;
            // A positive delta means the finger moved left from where it began.
            const double delta = firstLocation_ - x;
            const Point offset = mainScrollView_->contentOffset();
            if (delta >= 0) {
                dragDirection_ = "left";
                const double screenWidth = platform::Screen::main().bounds().width;
                // Only an open sidebar follows a left drag. For example, dragging 120 left sets
                // the offset to 120 and, with a 300-wide sidebar, the blur alpha to (300−120)/300
                // = 0.6.
                if (sidebarIsOpen_ &&
                    offset.x + mainScrollView_->frame().size.width <= screenWidth + sidebarWidth) {
                    mainScrollView_->setContentOffset({delta, offset.y}, false);
                    blurView_->setAlpha((sidebarWidth - delta) / sidebarWidth);
                }
            } else {
                dragDirection_ = "right";
                // Only a closed sidebar follows a right drag, and only for less than one sidebar
                // width. For example, a delta of −120 sets the offset to 300−120 = 180 and the
                // alpha to 0.4.
                if (!sidebarIsOpen_ && delta > -sidebarWidth) {
                    mainScrollView_->setContentOffset({sidebarWidth + delta, offset.y}, false);
                    blurView_->setAlpha(-delta / sidebarWidth);
                }
            }
            break;
        }
        case GestureRecognizer::State::Ended: {
            const double x = recognizer.location(container).x;
            const double speed = std::fabs(recognizer.velocity(container).x);
            const double duration = dragSettleDuration(x, speed);
            // Moving 30% of the sidebar width in the last drag direction commits the move. With a
            // 300-wide sidebar, a right drag opens once the offset is below 210 (90 revealed), and
            // a left drag closes once the offset reaches 90. dragDirection_ keeps its earlier
            // value if no Changed event came.
            const double fraction = dragDirection_ == "right" ? 0.7 : 0.3;
            const double y = mainScrollView_->contentOffset().y;
            std::weak_ptr<MainVC> weak = self();
            if (mainScrollView_->contentOffset().x >= fraction * sidebarWidth) {
                View::animate(
                    duration, 0, {platform::AnimationCurve::Linear},
                    [this, y] {
                        mainScrollView_->setContentOffset({sidebarWidth, y}, false);
                        blurView_->setAlpha(0);
                    },
                    [weak](bool) {
                        auto strong = weak.lock();
                        if (!strong) return;
                        // sidebarIsOpen_ changes only when the animation completes, so during the
                        // animation it still holds the old state.
                        strong->sidebarIsOpen_ = false;
                        strong->settleDragView(false);
                    });
            } else {
                View::animate(
                    duration, 0, {platform::AnimationCurve::Linear},
                    [this, y] {
                        mainScrollView_->setContentOffset({0, y}, false);
                        blurView_->setAlpha(1.0);
                    },
                    [weak](bool) {
                        auto strong = weak.lock();
                        if (!strong) return;
                        strong->sidebarIsOpen_ = true;
                        strong->settleDragView(true);
                    });
                // Sent whenever a pan ends on the open side, including one that began and ended
                // open.
                services_->analytics().sendEvent(kAnalyticsCategory, "dragged-open");
            }
            break;
        }
        default:
            break;
    }
}

// ----- Flags and requests

void MainVC::restartActivityTimer() {
    MAIN_THREAD_ONLY();
    userIsInteracting_ = true;
    // Only the latest event's block lets the flag fall: a finger that keeps touching holds the ads back until
    // kActivityWindow after its last touch.
    const std::uint64_t event = ++activityEventNumber_;
    // Each event's block checks whether it is still the latest. For example, after events 1 and 2
    // within the window, block 1 sees 2 and leaves the flag set, and block 2 clears it.
    DispatchQueue::main().asyncAfter(kActivityWindow, [weak = std::weak_ptr<MainVC>(self()), event] {
        const auto strong = weak.lock();
        if (strong && strong->activityEventNumber_ == event) strong->userIsInteracting_ = false;
    });
}

void MainVC::updateAppIsActive(const notes::UpdateAppIsActive& notification) {
    MAIN_THREAD_ONLY();
    // An absent value leaves appIsActive_ unchanged; the same holds for showOverlay below.
    if (const auto active = notification.isActive) appIsActive_ = *active;
}

void MainVC::toggleOverlay(const notes::ToggleOverlay& notification) {
    MAIN_THREAD_ONLY();
    if (const auto show = notification.showOverlay) overlayView_->setHidden(!*show);
}

void MainVC::setContentViewTopSpacing(const notes::SetContentViewTopSpacing& notification) {
    MAIN_THREAD_ONLY();
    const auto height = notification.height;
    // A notification without a height changes nothing, not even the drag views' visibility.
    if (!height) return;
    contentViewTopConstraint_->setConstant(*height);
    mainScrollView_->setNeedsLayout();
    mainScrollView_->layoutIfNeeded();
    contentView_->setNeedsDisplay();
    // The splash state is read only when this notification arrives. While it shows, the strip and
    // toggle view are hidden, so neither can pan or tap the menu.
    const bool splash = services_->state().isShowingSplashScreen();
    dragView_->setHidden(splash);
    toggleView_->setHidden(splash);
}

}  // namespace vemora
