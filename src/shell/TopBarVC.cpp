/*
 * Builds the top bar's view tree and layout in code, registers it and the car-mode screen with the
 * storyboard, and handles its buttons and the switch between channel logo and podcast title.
 * loadView creates the buttons, the logo and the podcast title view and pins them with
 * constraints, keeping the logo-width and car-mode-width constraints so setChannelLogo and setupUI
 * can change them later. viewDidLoad then gives the cast button its presenter, hides car mode on a
 * tablet, sets up casting, observes the sender's cast-state posts and registers the handlers
 * listed in the constructor, so loadView must have run first. Button actions and queued closures
 * hold the screen weakly and do nothing once it is gone.
 */
#include "shell/TopBarVC.h"

#include <cmath>
#include <utility>

#include "app/ProcessValues.h"
#include "carmode/CarmodeVC.h"
#include "location/MapServices.h"
#include "feeds/ChannelManager.h"
#include "location/LocationService.h"
#include "platform/castcontrols/CastControls.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "podcasts/PodcastManager.h"
#include "ui/ImageLoader.h"
#include "platform/net/URLSession.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"

namespace vemora {

using namespace platform;

namespace {

// Points: the side of the menu, car-mode and cast buttons, the same as the bar's height
// kBarHeight, so each button fills the bar vertically.
constexpr double kButtonSide = 44;
constexpr double kLogoHeight = 32;
constexpr double kPodcastIconSide = 24;

// A custom-type button with its identifier for tests and its image for the normal state; the
// caller adds the constraints and the action.
std::shared_ptr<Button> barButton(const char* identifier, const char* image) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setAccessibilityIdentifier(identifier);
    button->setImage(Image::named(image), ControlState::Normal);
    return button;
}

}  // namespace

// openCarmode performs kCarmodeSegue from this scene, so the segue has to be registered under this
// screen's identifier and must lead to the car-mode navigation scene registered just before it.
void TopBarVC::registerScenes(Storyboard& storyboard, const ScreenServicesRef& services) {
    // The factory captures the services, so every bar the storyboard makes gets the same services.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<TopBarVC>(services); });
    CarmodeVC::registerScene(storyboard, services);
    storyboard.registerSegue(kStoryboardIdentifier, kCarmodeSegue, StoryboardSegue::Kind::Present,
                             CarmodeVC::kNavigationStoryboardIdentifier);
}

TopBarVC::TopBarVC(ScreenServicesRef services) : services_(std::move(services)) {
    // The handlers are only listed here; viewDidLoad registers them with a weak reference, so no
    // post reaches a screen whose view has not loaded.
    notifications_ = {
        Notification::of<notes::ChannelIsSet>(this, &TopBarVC::channelIsSet),
        Notification::of<notes::PodcastIsSet>(this, &TopBarVC::podcastIsSet),
        Notification::of<notes::OpenCarmode>(this, &TopBarVC::openCarmode),
        Notification::of<notes::StopCasting>(this, &TopBarVC::stopCasting),
        Notification::of<notes::ShowGoogleCastButton>(this, &TopBarVC::showGoogleCastButton),
    };
}

// The screen as a TopBarVC pointer that shares its ownership; the listener registrations build
// aliasing pointers from it.
std::shared_ptr<TopBarVC> TopBarVC::self() { return std::static_pointer_cast<TopBarVC>(shared_from_this()); }

void TopBarVC::loadView() {
    MAIN_THREAD_ONLY();
    // The root frame is the screen width by kBarHeight, for example 375 × 44 on a screen 375
    // points wide.
    auto root = std::make_shared<View>(Rect(0, 0, Screen::main().bounds().width, kBarHeight));
    root->setAccessibilityIdentifier("topBar");
    root->setBackgroundColor(Color::white());
    setView(root);

    menuButton_ = barButton("menuButton", "menuButton");
    carModeButton_ = barButton("carModeButton", "carmodeButton");
    auto cast = std::make_shared<CastButton>();
    cast->setAccessibilityIdentifier("castButton");
    cast->setTitle(std::nullopt);
    cast->setImage(Image::named("castButton"), ControlState::Normal);
    // Without a cast sender (no receiver application in the settings) there is nothing to cast to.
    cast->setHidden(!services_->castSender());
    castButton_ = cast;

    logoImageView_ = std::make_shared<ImageView>();
    logoImageView_->setAccessibilityIdentifier("topBarLogo");
    logoImageView_->setContentMode(ContentMode::AspectFit);

    // Hidden at first: the logo shows until a podcast is set.
    titleView_ = std::make_shared<View>();
    titleView_->setHidden(true);
    podcastIconImage_ = std::make_shared<ImageView>(Image::named("podcastIcon"));
    podcastIconImage_->setContentMode(ContentMode::AspectFit);
    podcastTitleLabel_ = std::make_shared<Label>();
    podcastTitleLabel_->setAccessibilityIdentifier("topBarPodcastTitle");
    podcastTitleLabel_->setFont(Font::system(17, FontWeight::Semibold));
    titleView_->addSubview(podcastIconImage_);
    titleView_->addSubview(podcastTitleLabel_);

    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{menuButton_, carModeButton_, castButton_,
                                                                          logoImageView_, titleView_}) {
        root->addSubview(view);
    }

    // The logo takes 40% of the bar, for example 375 × 0.4 = 150 points; this constraint and the
    // car-mode width are kept in fields so their constants can change later.
    logoImageWidthConstraint_ = logoImageView_->widthAnchor().constraintEqualToConstant(root->bounds().width() * kLogoWidthShare);
    carmodeButtonWidthConstraint_ = carModeButton_->widthAnchor().constraintEqualToConstant(kButtonSide);
    // The cast button sits left of the car-mode button, so when setupUI zeroes the car-mode width
    // the cast button moves to the trailing edge; the title view spans from the menu button to the
    // cast button.
    LayoutConstraint::activate({
        menuButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 4),
        menuButton_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        menuButton_->widthAnchor().constraintEqualToConstant(kButtonSide),
        menuButton_->heightAnchor().constraintEqualToConstant(kButtonSide),
        carModeButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -4),
        carModeButton_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        carmodeButtonWidthConstraint_,
        carModeButton_->heightAnchor().constraintEqualToConstant(kButtonSide),
        castButton_->trailingAnchor().constraintEqualTo(carModeButton_->leadingAnchor()),
        castButton_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        castButton_->widthAnchor().constraintEqualToConstant(kButtonSide),
        castButton_->heightAnchor().constraintEqualToConstant(kButtonSide),
        logoImageView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logoImageView_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        logoImageWidthConstraint_,
        logoImageView_->heightAnchor().constraintEqualToConstant(kLogoHeight),
        titleView_->leadingAnchor().constraintEqualTo(menuButton_->trailingAnchor(), 4),
        titleView_->trailingAnchor().constraintEqualTo(castButton_->leadingAnchor(), -4),
        titleView_->topAnchor().constraintEqualTo(root->topAnchor()),
        titleView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        podcastIconImage_->leadingAnchor().constraintEqualTo(titleView_->leadingAnchor()),
        podcastIconImage_->centerYAnchor().constraintEqualTo(titleView_->centerYAnchor()),
        podcastIconImage_->widthAnchor().constraintEqualToConstant(kPodcastIconSide),
        podcastIconImage_->heightAnchor().constraintEqualToConstant(kPodcastIconSide),
        podcastTitleLabel_->leadingAnchor().constraintEqualTo(podcastIconImage_->trailingAnchor(), 8),
        podcastTitleLabel_->trailingAnchor().constraintEqualTo(titleView_->trailingAnchor()),
        podcastTitleLabel_->centerYAnchor().constraintEqualTo(titleView_->centerYAnchor()),
        podcastTitleLabel_->heightAnchor().constraintEqualToConstant(22),
    });

    // The actions capture the screen weakly: the screen owns the view, the view owns the buttons
    // and the buttons own the actions, so a strong capture would keep the screen alive through its
    // own view.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Turns a member pointer into a button action that calls it only while the screen still
    // exists.
    auto action = [weak](void (TopBarVC::*method)()) {
        return [weak, method](Control&) {
            if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) ((*bar).*method)();
        };
    };
    menuButton_->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::menuButtonTapped));
    carModeButton_->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::carModeButtonTapped));
    castButton_->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::castButtonTapped));
}

void TopBarVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    // castButton_ is stored as a plain Button; only a CastButton takes the presenter it shows the
    // device chooser from.
    if (auto cast = std::dynamic_pointer_cast<CastButton>(castButton_)) cast->setPresenter(shared_from_this());
    setupUI();
    // setupCasting fills sessionManager_, so it must come before the check below, which adds the
    // cast-state observer only when a cast sender exists.
    setupCasting();
    if (sessionManager_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The token is kept in castStateToken_; each cast-state post reaches castDeviceDidChange
        // while the screen exists.
        castStateToken_ = observe<notes::CastStateDidChange>(sessionManager_->notificationSender(), nullptr, [weak] {
            if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castDeviceDidChange();
        });
    }
    registerNotifications(notifications_, weak_from_this());
}

void TopBarVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    if (sessionManager_) {
        // The aliasing pointer shares the screen's ownership while it points at the listener base
        // of this object.
        sessionManager_->addSessionListener(std::shared_ptr<CastSessionListener>(self(), static_cast<CastSessionListener*>(this)));
    }
    // Sets the global navigation-bar appearance to translucent and clear while the bar appears;
    // castButtonTapped switches it to opaque white.
    auto& bar = NavigationBar::appearance();
    bar.translucent = true;
    bar.backgroundColor = Color::clear();
    ViewController::viewWillAppear(animated);
}

void TopBarVC::setupUI() {
    MAIN_THREAD_ONLY();
    // Only a tablet changes anything: the car-mode button hides and its width drops to 0, so the
    // cast button moves up to the trailing edge.
    if (Device::userInterfaceIdiom() != UserInterfaceIdiom::Pad) return;
    carModeButton_->setHidden(true);
    carmodeButtonWidthConstraint_->setConstant(0);
}

// ----- Logo and title

void TopBarVC::setChannelLogo() {
    MAIN_THREAD_ONLY();
    // Returns to logo mode and measures the logo width again from the current bar width, since
    // that can differ from the width at loadView.
    logoImageView_->setHidden(false);
    titleView_->setHidden(true);
    logoImageWidthConstraint_->setConstant(view()->bounds().width() * kLogoWidthShare);
    // Cleared first, so a channel without a usable logo, or one whose logo is still downloading,
    // does not show the previous channel's logo.
    logoImageView_->setImage(nullptr);
    const auto channel = services_->channels().currentChannel();
    if (!channel || !channel->logo || !channel->logo->primary) return;
    const std::string& url = *channel->logo->primary;
    // A cache hit by URL sets the image at once; on a miss the download goes through the screen's
    // image loader.
    if (auto cached = services_->imageCaches().images.object(url)) {
        logoImageView_->setImage(cached);
        return;
    }
    imageFromServerURL(screenImageLoader(services_), logoImageView_, url, std::nullopt, logoImagePixelSize(), false, true);
}

void TopBarVC::podcastIsSet() {
    MAIN_THREAD_ONLY();
    // With no current podcast the title stays as it was; either way any cast session ends and the
    // cast button hides, since casting covers only live radio.
    if (const auto podcast = services_->podcasts().currentPodcast()) updatePodcastTopTitle(podcast->title);
    stopCasting();
    hideGoogleCastButton();
}

void TopBarVC::updatePodcastTopTitle(const std::string& title) {
    MAIN_THREAD_ONLY();
    // Switches to podcast mode; setChannelLogo switches back.
    podcastTitleLabel_->setText(title);
    logoImageView_->setHidden(true);
    titleView_->setHidden(false);
    podcastIconImage_->setHidden(false);
    podcastTitleLabel_->setHidden(false);
}

void TopBarVC::setPodcastTitle() {
    MAIN_THREAD_ONLY();
    if (const auto podcast = services_->podcasts().currentPodcast()) updatePodcastTopTitle(podcast->title);
}

// ----- Buttons

void TopBarVC::showGoogleCastButton() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Queued even though it already runs on the main queue, so the change lands on a later pass;
    // without a cast sender the button stays hidden.
    DispatchQueue::main().async([weak] {
        if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castButton_->setHidden(!bar->services_->castSender());
    });
}

void TopBarVC::hideGoogleCastButton() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castButton_->setHidden(true);
    });
}

void TopBarVC::menuButtonTapped() {
    MAIN_THREAD_ONLY();
    // Posted on the queue, so the side menu toggles on the next pass of the main queue.
    queuePost<notes::ToggleMenu>();
}

void TopBarVC::carModeButtonTapped() {
    MAIN_THREAD_ONLY();
    // Starting the service (the root screen has already) asks for the permission while the app is in use.
    auto& locations = services_->location();
    locations.start();
    // Only while-in-use opens car mode at once; any other status, "always" too, gets the alert first, and car
    // mode opens after it whichever button closes it.
    if (locations.isAuthorized()) {
        openCarmode();
        return;
    }
    UIHelper::showLocationServicesAlert(shared_from_this(), services_->application());
}

void TopBarVC::openCarmode() {
    MAIN_THREAD_ONLY();
    // The maps key is handed over before the check, so it also happens when car mode already
    // shows.
    services_->maps().handOverKey();
    // Car mode shows already (the location alert over it leads here too): nothing is presented twice. One that
    // is leaving does not count: car mode opens again once it has gone.
    for (auto shown = topPresentedViewController(); shown; shown = shown->presentingViewController()) {
        auto navigation = std::dynamic_pointer_cast<NavigationController>(shown);
        auto screen = navigation ? navigation->topViewController() : shown;
        if (std::dynamic_pointer_cast<CarmodeVC>(screen) && !shown->isBeingDismissed()) return;
    }
    performSegue(kCarmodeSegue);
}

void TopBarVC::castButtonTapped() {
    MAIN_THREAD_ONLY();
    // Makes navigation bars opaque white from the tap onward; viewWillAppear makes them clear
    // again.
    auto& bar = NavigationBar::appearance();
    bar.translucent = false;
    bar.backgroundColor = Color::white();
}

}  // namespace vemora
