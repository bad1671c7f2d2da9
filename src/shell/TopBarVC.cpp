#include "shell/TopBarVC.h"

#include <cmath>
#include <utility>

#include "app/ProcessValues.h"
#include "carmode/CarmodeVC.h"
#include "feeds/ChannelManager.h"
#include "location/LocationService.h"
#include "platform/cloud/cast/CastControls.h"
#include "platform/foundation/DispatchQueue.h"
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

constexpr double kButtonSide = 44;
constexpr double kLogoHeight = 32;
constexpr double kPodcastIconSide = 24;

std::function<void()>& setupGoogleMapsHook() {
    static auto* hook = new std::function<void()>();
    return *hook;
}

std::shared_ptr<Button> barButton(const char* identifier, const char* image) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setAccessibilityIdentifier(identifier);
    button->setImage(Image::named(image), ControlState::Normal);
    return button;
}

}  // namespace

void TopBarVC::registerScenes(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<TopBarVC>(); });
    CarmodeVC::registerScene(storyboard, services);
    storyboard.registerSegue(kStoryboardIdentifier, kCarmodeSegue, StoryboardSegue::Kind::Present,
                             CarmodeVC::kNavigationStoryboardIdentifier);
}

void TopBarVC::setSetupGoogleMaps(std::function<void()> setup) { setupGoogleMapsHook() = std::move(setup); }

TopBarVC::TopBarVC() {
    notifications_ = {
        Notification::of<notes::ChannelIsSet>(this, &TopBarVC::channelIsSet),
        Notification::of<notes::PodcastIsSet>(this, &TopBarVC::podcastIsSet),
        Notification::of<notes::OpenCarmode>(this, &TopBarVC::openCarmode),
        Notification::of<notes::StopCasting>(this, &TopBarVC::stopCasting),
        Notification::of<notes::ShowGoogleCastButton>(this, &TopBarVC::showGoogleCastButton),
    };
}

std::shared_ptr<TopBarVC> TopBarVC::self() { return std::static_pointer_cast<TopBarVC>(shared_from_this()); }

void TopBarVC::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, Screen::main().bounds().width, kBarHeight));
    root->setAccessibilityIdentifier("topBar");
    root->setBackgroundColor(Color::white());
    setView(root);

    menuButton = barButton("menuButton", "menuButton");
    carModeButton = barButton("carModeButton", "carmodeButton");
    auto cast = std::make_shared<CastButton>();
    cast->setAccessibilityIdentifier("castButton");
    cast->setTitle(std::nullopt);
    cast->setImage(Image::named("castButton"), ControlState::Normal);
    // Without a cast sender (no receiver application in the settings) there is nothing to cast to.
    cast->setHidden(!CastSender::shared());
    castButton = cast;

    logoImageView = std::make_shared<ImageView>();
    logoImageView->setAccessibilityIdentifier("topBarLogo");
    logoImageView->setContentMode(ContentMode::AspectFit);

    titleView = std::make_shared<View>();
    titleView->setHidden(true);
    podcastIconImage = std::make_shared<ImageView>(Image::named("podcastIcon"));
    podcastIconImage->setContentMode(ContentMode::AspectFit);
    podcastTitleLabel = std::make_shared<Label>();
    podcastTitleLabel->setAccessibilityIdentifier("topBarPodcastTitle");
    podcastTitleLabel->setFont(Font::system(17, FontWeight::Semibold));
    titleView->addSubview(podcastIconImage);
    titleView->addSubview(podcastTitleLabel);

    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{menuButton, carModeButton, castButton,
                                                                          logoImageView, titleView}) {
        root->addSubview(view);
    }

    logoImageWidthConstraint = logoImageView->widthAnchor().constraintEqualToConstant(root->bounds().width() * kLogoWidthShare);
    carmodeButtonWidthConstraint = carModeButton->widthAnchor().constraintEqualToConstant(kButtonSide);
    LayoutConstraint::activate({
        menuButton->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 4),
        menuButton->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        menuButton->widthAnchor().constraintEqualToConstant(kButtonSide),
        menuButton->heightAnchor().constraintEqualToConstant(kButtonSide),
        carModeButton->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -4),
        carModeButton->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        carmodeButtonWidthConstraint,
        carModeButton->heightAnchor().constraintEqualToConstant(kButtonSide),
        castButton->trailingAnchor().constraintEqualTo(carModeButton->leadingAnchor()),
        castButton->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        castButton->widthAnchor().constraintEqualToConstant(kButtonSide),
        castButton->heightAnchor().constraintEqualToConstant(kButtonSide),
        logoImageView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        logoImageView->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        logoImageWidthConstraint,
        logoImageView->heightAnchor().constraintEqualToConstant(kLogoHeight),
        titleView->leadingAnchor().constraintEqualTo(menuButton->trailingAnchor(), 4),
        titleView->trailingAnchor().constraintEqualTo(castButton->leadingAnchor(), -4),
        titleView->topAnchor().constraintEqualTo(root->topAnchor()),
        titleView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        podcastIconImage->leadingAnchor().constraintEqualTo(titleView->leadingAnchor()),
        podcastIconImage->centerYAnchor().constraintEqualTo(titleView->centerYAnchor()),
        podcastIconImage->widthAnchor().constraintEqualToConstant(kPodcastIconSide),
        podcastIconImage->heightAnchor().constraintEqualToConstant(kPodcastIconSide),
        podcastTitleLabel->leadingAnchor().constraintEqualTo(podcastIconImage->trailingAnchor(), 8),
        podcastTitleLabel->trailingAnchor().constraintEqualTo(titleView->trailingAnchor()),
        podcastTitleLabel->centerYAnchor().constraintEqualTo(titleView->centerYAnchor()),
        podcastTitleLabel->heightAnchor().constraintEqualToConstant(22),
    });

    std::weak_ptr<ViewController> weak = weak_from_this();
    auto action = [weak](void (TopBarVC::*method)()) {
        return [weak, method](Control&) {
            if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) ((*bar).*method)();
        };
    };
    menuButton->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::menuButtonTapped));
    carModeButton->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::carModeButtonTapped));
    castButton->addAction(ControlEvent::TouchUpInside, action(&TopBarVC::castButtonTapped));
}

void TopBarVC::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto cast = std::dynamic_pointer_cast<CastButton>(castButton)) cast->setPresenter(shared_from_this());
    setupUI();
    setupCasting();
    if (sessionManager) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        castStateToken_ = observe<notes::CastStateDidChange>(sessionManager->notificationSender(), nullptr, [weak] {
            if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castDeviceDidChange();
        });
    }
    registerNotifications(notifications_, weak_from_this());
}

void TopBarVC::viewWillAppear(bool animated) {
    if (sessionManager) {
        sessionManager->addSessionListener(std::shared_ptr<CastSessionListener>(self(), static_cast<CastSessionListener*>(this)));
    }
    auto& bar = NavigationBar::appearance();
    bar.translucent = true;
    bar.backgroundColor = Color::clear();
    ViewController::viewWillAppear(animated);
}

void TopBarVC::setupUI() {
    if (Device::userInterfaceIdiom() != UserInterfaceIdiom::Pad) return;
    carModeButton->setHidden(true);
    carmodeButtonWidthConstraint->setConstant(0);
}

// ----- Logo and title

void TopBarVC::setChannelLogo() {
    logoImageView->setHidden(false);
    titleView->setHidden(true);
    logoImageWidthConstraint->setConstant(view()->bounds().width() * kLogoWidthShare);
    logoImageView->setImage(nullptr);
    const auto channel = ChannelManager::shared().currentChannel();
    if (!channel || !channel->logo || !channel->logo->primary) return;
    const std::string& url = *channel->logo->primary;
    if (auto cached = ImageCaches::shared().images.object(url)) {
        logoImageView->setImage(cached);
        return;
    }
    imageFromServerURL(ImageLoader([]() -> ImageCache& { return ImageCaches::shared().images; }, []() -> platform::URLSession& { return platform::URLSession::shared(); }), logoImageView, url, std::nullopt, logoImagePixelSize(), false, true);
}

void TopBarVC::podcastIsSet() {
    if (const auto podcast = PodcastManager::shared().currentPodcast()) updatePodcastTopTitle(podcast->title);
    stopCasting();
    hideGoogleCastButton();
}

void TopBarVC::updatePodcastTopTitle(const std::string& title) {
    podcastTitleLabel->setText(title);
    logoImageView->setHidden(true);
    titleView->setHidden(false);
    podcastIconImage->setHidden(false);
    podcastTitleLabel->setHidden(false);
}

void TopBarVC::setPodcastTitle() {
    if (const auto podcast = PodcastManager::shared().currentPodcast()) updatePodcastTopTitle(podcast->title);
}

// ----- Buttons

void TopBarVC::showGoogleCastButton() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castButton->setHidden(!CastSender::shared());
    });
}

void TopBarVC::hideGoogleCastButton() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        if (auto bar = std::static_pointer_cast<TopBarVC>(weak.lock())) bar->castButton->setHidden(true);
    });
}

void TopBarVC::menuButtonTapped() {
    queuePost<notes::ToggleMenu>();
}

void TopBarVC::carModeButtonTapped() {
    // Starting the service (the root screen has already) asks for the permission while the app is in use.
    auto& locations = LocationService::shared();
    locations.start();
    // Only while-in-use opens car mode at once; any other status, "always" too, gets the alert first, and car
    // mode opens after it whichever button closes it.
    if (locations.isAuthorized()) {
        openCarmode();
        return;
    }
    UIHelper::showLocationServicesAlert(shared_from_this(), platform::Application::shared());
}

void TopBarVC::openCarmode() {
    if (const auto& setup = setupGoogleMapsHook()) setup();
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
    auto& bar = NavigationBar::appearance();
    bar.translucent = false;
    bar.backgroundColor = Color::white();
}

}  // namespace vemora
