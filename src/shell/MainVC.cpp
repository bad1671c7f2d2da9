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

constexpr const char* kAnalyticsCategory = "sidebar";

// Puts `child`'s view into `container`, filling it.
void embed(MainVC& parent, const std::shared_ptr<platform::ViewController>& child,
           const std::shared_ptr<View>& container) {
    parent.addChild(child);
    auto view = child->view();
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
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<MainVC>(services); });
}

MainVC::MainVC(ScreenServicesRef services) : services_(std::move(services)) {
    notifications = {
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
        Notification::of<notes::PrepareInterstitial>(this, &MainVC::prepareInterstitial),
        Notification::of<notes::ShowLiveVideo>(this, &MainVC::showLiveVideoFor),
    };
}

std::shared_ptr<MainVC> MainVC::self() { return std::static_pointer_cast<MainVC>(shared_from_this()); }

void MainVC::loadView() {
    MAIN_THREAD_ONLY();
    const Size screen = platform::Screen::main().bounds();
    auto root = std::make_shared<View>(Rect(Point{0, 0}, screen));
    root->setBackgroundColor(Color::black());
    setView(root);

    mainScrollView = std::make_shared<platform::ScrollView>(root->bounds());
    mainScrollView->setAccessibilityIdentifier("mainScrollView");
    mainScrollView->setContentSize({screen.width + sidebarWidth, screen.height});
    mainScrollView->setScrollEnabled(false);
    mainScrollView->setBounces(false);
    mainScrollView->setShowsHorizontalScrollIndicator(false);
    mainScrollView->setShowsVerticalScrollIndicator(false);
    mainScrollView->setScrollsToTop(false);
    root->addSubview(mainScrollView);

    sidebarContainer_ = std::make_shared<View>(Rect(0, 0, sidebarWidth, screen.height));
    sidebarContainer_->setAccessibilityIdentifier("sidebarContainer");
    mainScrollView->addSubview(sidebarContainer_);

    contentView = std::make_shared<View>(Rect(sidebarWidth, 0, screen.width, screen.height));
    contentView->setAccessibilityIdentifier("mainContentView");
    contentView->setClipsToBounds(true);
    mainScrollView->addSubview(contentView);
    contentViewTopConstaint = contentView->topAnchor().constraintEqualTo(mainScrollView->topAnchor());
    contentViewTopConstaint->setActive(true);
    contentView->leftAnchor().constraintEqualTo(mainScrollView->leftAnchor(), sidebarWidth)->setActive(true);
    contentView->widthAnchor().constraintEqualToConstant(screen.width)->setActive(true);
    contentView->bottomAnchor().constraintEqualTo(mainScrollView->topAnchor(), screen.height)->setActive(true);

    blurView = std::make_shared<platform::VisualEffectView>(platform::BlurEffectStyle::Dark, contentView->frame());
    blurView->setAccessibilityIdentifier("blurView");
    blurView->setUserInteractionEnabled(false);
    mainScrollView->addSubview(blurView);
    blurView->leftAnchor().constraintEqualTo(contentView->leftAnchor())->setActive(true);
    blurView->topAnchor().constraintEqualTo(contentView->topAnchor())->setActive(true);
    blurView->widthAnchor().constraintEqualTo(contentView->widthAnchor())->setActive(true);
    blurView->heightAnchor().constraintEqualTo(contentView->heightAnchor())->setActive(true);

    dragView = std::make_shared<View>(
        Rect(sidebarWidth, kDragViewTopSpacing, closedDragViewWidth,
             screen.height - kDragViewTopSpacing + kDragViewBottomSpacing));
    dragView->setAccessibilityIdentifier("dragView");
    mainScrollView->addSubview(dragView);
    dragView->leftAnchor().constraintEqualTo(contentView->leftAnchor())->setActive(true);
    dragViewWidthConstraint = dragView->widthAnchor().constraintEqualToConstant(closedDragViewWidth);
    dragViewWidthConstraint->setActive(true);
    dragViewTopConstraint = dragView->topAnchor().constraintEqualTo(mainScrollView->topAnchor(), kDragViewTopSpacing);
    dragViewTopConstraint->setActive(true);
    dragViewBottomConstraint = dragView->bottomAnchor().constraintEqualTo(mainScrollView->bottomAnchor(), kDragViewBottomSpacing);
    dragViewBottomConstraint->setActive(true);

    toggleView = std::make_shared<View>(
        Rect(sidebarWidth, kToggleViewTop, closedDragViewWidth, kDragViewTopSpacing - kToggleViewTop));
    toggleView->setAccessibilityIdentifier("toggleView");
    mainScrollView->addSubview(toggleView);

    overlayView = std::make_shared<View>(root->bounds());
    overlayView->setAccessibilityIdentifier("overlayView");
    overlayView->setBackgroundColor(platform::Color::black().withAlpha(0.6));
    root->addSubview(overlayView);

    notificationView = std::make_shared<View>(kNotificationFrame);
    notificationView->setAccessibilityIdentifier("notificationView");
    notificationView->layer().setCornerRadius(12);
    root->addSubview(notificationView);
    const double width = kNotificationFrame.size.width;
    notificationTitleLabel = std::make_shared<platform::Label>(Rect(16, 12, width - 64, 22));
    notificationTitleLabel->setAccessibilityIdentifier("notificationTitleLabel");
    notificationTitleLabel->setFont(platform::Font::system(16, platform::FontWeight::Semibold));
    notificationTitleLabel->setTextColor(Color::white());
    notificationView->addSubview(notificationTitleLabel);
    notificationMessageLabel = std::make_shared<platform::Label>(Rect(16, 36, width - 64, 40));
    notificationMessageLabel->setAccessibilityIdentifier("notificationMessageLabel");
    notificationMessageLabel->setFont(platform::Font::system(14));
    notificationMessageLabel->setTextColor(Color::white());
    notificationMessageLabel->setNumberOfLines(2);
    notificationView->addSubview(notificationMessageLabel);
    dismissNotificationButton =
        std::make_shared<platform::Button>(platform::Button::Type::Custom, Rect(width - 44, 6, 40, 40));
    dismissNotificationButton->setAccessibilityIdentifier("dismissNotificationButton");
    dismissNotificationButton->setTitle("✕");
    dismissNotificationButton->setTitleColor(Color::white());
    notificationView->addSubview(dismissNotificationButton);
    notificationView->setHidden(true);
    notificationView->setFrame(hiddenNotificationFrame());

    auto& storyboard = platform::Storyboard::main();
    if (storyboard.hasScene(kSidebarIdentifier)) {
        sidebar = storyboard.instantiateViewController(kSidebarIdentifier);
        if (sidebar) embed(*this, sidebar, sidebarContainer_);
    }
    if (storyboard.hasScene(kContentIdentifier)) {
        content = storyboard.instantiateViewController(kContentIdentifier);
        if (content) embed(*this, content, contentView);
    }
    // The dark layer lies over the content.
    mainScrollView->bringSubviewToFront(*blurView);
    mainScrollView->bringSubviewToFront(*dragView);
    mainScrollView->bringSubviewToFront(*toggleView);
}

void MainVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    services_->location().start();
    mainScrollView->setDelegate(self());
    setupGUI();
    addPanGestureRecognizer();
    addTapGestureRecognizer();
    if (AppState::notificationData()) remoteNotificationReceived(std::nullopt);
    registerNotifications(notifications, weak_from_this());
    debugLog("App is running in RELEASE mode");
}

void MainVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    dragViewTopSpacing = dragViewTopConstraint->constant();
    dragViewBottomSpacing = dragViewBottomConstraint->constant();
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
    UIHelper::addDropShadow(*notificationView, false);
    // After this pass, so that viewWillAppear has recorded the drag strip's spacings.
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->closeMenu(false);
        strong->blurView->setAlpha(0);
        strong->dragViewWidth = closedDragViewWidth;
        post(notes::ToggleOverlay{.showOverlay = false});
    });
}

void MainVC::addPanGestureRecognizer() {
    for (const auto& view : {dragView, toggleView}) {
        auto pan = std::make_shared<PanGestureRecognizer>();
        pan->minimumNumberOfTouches = 1;
        pan->maximumNumberOfTouches = 1;
        pan->addTarget(self(), &MainVC::panHandler);
        pan->setDelegate(self());
        view->addGestureRecognizer(pan);
    }
}

void MainVC::addTapGestureRecognizer() {
    for (const auto& view : {dragView, toggleView}) {
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addTarget(self(), &MainVC::tapHandler);
        tap->setDelegate(self());
        view->addGestureRecognizer(tap);
    }
    auto bannerTap = std::make_shared<TapGestureRecognizer>();
    bannerTap->addTarget(self(), &MainVC::notificationTapHandler);
    bannerTap->setDelegate(self());
    notificationView->addGestureRecognizer(bannerTap);
    dismissNotificationButton->addTarget(self(), &MainVC::dismissNotificationButtonTapped,
                                         platform::ControlEvent::TouchUpInside);
}

// ----- Menu

void MainVC::openMenu(bool animated) {
    MAIN_THREAD_ONLY();
    queuePost<notes::ReloadFavorites>();
    sidebarIsOpen = true;
    mainScrollView->setContentOffset({0, 0}, animated);
    View::animate(kMenuAnimationDuration, 0, {platform::AnimationCurve::Linear},
                  [this] { blurView->setAlpha(1.0); });
    dragViewTopConstraint->setConstant(0);
    dragViewBottomConstraint->setConstant(0);
    redrawDragView();
    services_->analytics().sendEvent(kAnalyticsCategory, "open");
}

void MainVC::closeMenu(bool animated) {
    MAIN_THREAD_ONLY();
    sidebarIsOpen = false;
    mainScrollView->setContentOffset({sidebarWidth, 0}, animated);
    View::animate(kMenuAnimationDuration, 0, {platform::AnimationCurve::Linear}, [this] { blurView->setAlpha(0); });
    dragViewTopConstraint->setConstant(dragViewTopSpacing.value_or(0));
    dragViewBottomConstraint->setConstant(dragViewBottomSpacing.value_or(0));
    redrawDragView();
}

void MainVC::toggleMenu() {
    MAIN_THREAD_ONLY();
    if (mainScrollView->contentOffset().x == 0) {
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
        strong->dragViewWidthConstraint->setConstant(closedDragViewWidth);
        strong->redrawDragView();
        strong->closeMenu(false);
    });
}

void MainVC::showMenu() {
    MAIN_THREAD_ONLY();
    DispatchQueue::main().async([weak = std::weak_ptr<MainVC>(self())] {
        auto strong = weak.lock();
        if (!strong) return;
        strong->dragViewWidthConstraint->setConstant(strong->view()->bounds().size.width);
        strong->redrawDragView();
        strong->openMenu(false);
    });
}

void MainVC::settleDragView(bool open) {
    if (open) {
        dragViewWidthConstraint->setConstant(view()->bounds().size.width);
        dragViewTopConstraint->setConstant(0);
        dragViewBottomConstraint->setConstant(0);
    } else {
        dragViewWidthConstraint->setConstant(dragViewWidth.value_or(closedDragViewWidth));
        dragViewTopConstraint->setConstant(dragViewTopSpacing.value_or(0));
        dragViewBottomConstraint->setConstant(dragViewBottomSpacing.value_or(0));
    }
    redrawDragView();
}

void MainVC::redrawDragView() {
    mainScrollView->setNeedsLayout();
    mainScrollView->layoutIfNeeded();
    dragView->setNeedsDisplay();
}

void MainVC::scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) {
    MAIN_THREAD_ONLY();
    settleDragView(scrollView.contentOffset().x == 0);
}

double MainVC::dragSettleDuration(double x, double speed) {
    MAIN_THREAD_ONLY();
    const double duration = std::min(x / speed, kMaximumDragSettleDuration);
    if (std::isnan(duration)) return kMaximumDragSettleDuration;
    return std::max(duration, 0.0);
}

void MainVC::panHandler(PanGestureRecognizer& recognizer) {
    MAIN_THREAD_ONLY();
    const View* container = view().get();
    switch (recognizer.state()) {
        case GestureRecognizer::State::Began: {
            firstLocation = recognizer.locationOfTouch(0, container).x;
            if (firstLocation < kFavoritesEdge) {
                queuePost<notes::ReloadFavorites>();
            }
            break;
        }
        case GestureRecognizer::State::Changed: {
            if (recognizer.numberOfTouches() > 1) return;
            const double x = recognizer.locationOfTouch(0, container).x;
            const double delta = firstLocation - x;
            const Point offset = mainScrollView->contentOffset();
            if (delta >= 0) {
                dragDirection = "left";
                const double screenWidth = platform::Screen::main().bounds().width;
                if (sidebarIsOpen &&
                    offset.x + mainScrollView->frame().size.width <= screenWidth + sidebarWidth) {
                    mainScrollView->setContentOffset({delta, offset.y}, false);
                    blurView->setAlpha((sidebarWidth - delta) / sidebarWidth);
                }
            } else {
                dragDirection = "right";
                if (!sidebarIsOpen && delta > -sidebarWidth) {
                    mainScrollView->setContentOffset({sidebarWidth + delta, offset.y}, false);
                    blurView->setAlpha(-delta / sidebarWidth);
                }
            }
            break;
        }
        case GestureRecognizer::State::Ended: {
            const double x = recognizer.location(container).x;
            const double speed = std::fabs(recognizer.velocity(container).x);
            const double duration = dragSettleDuration(x, speed);
            const double fraction = dragDirection == "right" ? 0.7 : 0.3;
            const double y = mainScrollView->contentOffset().y;
            std::weak_ptr<MainVC> weak = self();
            if (mainScrollView->contentOffset().x >= fraction * sidebarWidth) {
                View::animate(
                    duration, 0, {platform::AnimationCurve::Linear},
                    [this, y] {
                        mainScrollView->setContentOffset({sidebarWidth, y}, false);
                        blurView->setAlpha(0);
                    },
                    [weak](bool) {
                        auto strong = weak.lock();
                        if (!strong) return;
                        strong->sidebarIsOpen = false;
                        strong->settleDragView(false);
                    });
            } else {
                View::animate(
                    duration, 0, {platform::AnimationCurve::Linear},
                    [this, y] {
                        mainScrollView->setContentOffset({0, y}, false);
                        blurView->setAlpha(1.0);
                    },
                    [weak](bool) {
                        auto strong = weak.lock();
                        if (!strong) return;
                        strong->sidebarIsOpen = true;
                        strong->settleDragView(true);
                    });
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
    userIsInteracting = true;
    DispatchQueue::main().asyncAfter(kActivityWindow, [weak = std::weak_ptr<MainVC>(self())] {
        if (auto strong = weak.lock()) strong->userIsInteracting = false;
    });
}

void MainVC::updateAppIsActive(const notes::UpdateAppIsActive& notification) {
    MAIN_THREAD_ONLY();
    if (const auto active = notification.isActive) appIsActive = *active;
}

void MainVC::toggleOverlay(const notes::ToggleOverlay& notification) {
    MAIN_THREAD_ONLY();
    if (const auto show = notification.showOverlay) overlayView->setHidden(!*show);
}

void MainVC::setContentViewTopSpacing(const notes::SetContentViewTopSpacing& notification) {
    MAIN_THREAD_ONLY();
    const auto height = notification.height;
    if (!height) return;
    contentViewTopConstaint->setConstant(*height);
    mainScrollView->setNeedsLayout();
    mainScrollView->layoutIfNeeded();
    contentView->setNeedsDisplay();
    const bool splash = AppState::isShowingSplashScreen();
    dragView->setHidden(splash);
    toggleView->setHidden(splash);
}

}  // namespace vemora
