/*
 * Builds the splash view in code and switches it between the loader and the disclaimer with its
 * approve button. The constructor prepares two post handlers, which viewWillAppear registers once.
 * The first appearance applies forceLoader; later appearances only refresh images and colours. A
 * "forceLoader" post updates the flag and toggles again. "dismissSplashScreen", like the button,
 * runs dismiss: it unregisters the handlers, forces portrait and has the presenter close the
 * splash, with the approval stored in the completion.
 */
#include "shell/SplashScreenVC.h"

#include <algorithm>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "feeds/ChannelManager.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "platform/ui/Application.h"

namespace vemora {

using namespace platform;

namespace {

// The splash's own colours where the channel's images are missing.
constexpr const char* kBackgroundHex = "#1A1A2E";
constexpr const char* kDisclaimerTextHex = "#FFFFFF";

}  // namespace

SplashScreenVC::SplashScreenVC(ScreenServicesRef services) : services_(std::move(services)) {
    notifications_ = {
        Notification::of<notes::ForceLoader>([this](const notes::ForceLoader& n) { updateForceLoaderState(n); }),
        Notification::of<notes::DismissSplashScreen>([this] { dismiss(); }),
    };
}

void SplashScreenVC::loadView() {
    MAIN_THREAD_ONLY();
    // The root spans the main screen's bounds, and every frame below is derived from its size.
    auto root = std::make_shared<View>(Rect(Point{0, 0}, Screen::main().bounds()));
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    setView(root);
    const Size size = root->bounds().size;

    backgroundImage = std::make_shared<ImageView>(Rect(0, 0, size.width, size.height));
    backgroundImage->setContentMode(ContentMode::AspectFill);
    backgroundImage->setClipsToBounds(true);
    backgroundImage->setAccessibilityIdentifier("backgroundImage");
    root->addSubview(backgroundImage);

    // The logo is 200 by 120, centred across the width at 22% of the height. For example, a 390 by
    // 844 screen gives x 95 and y about 185.7.
    logoImage = std::make_shared<ImageView>(Rect((size.width - 200) / 2, size.height * 0.22, 200, 120));
    logoImage->setContentMode(ContentMode::AspectFit);
    logoImage->setAccessibilityIdentifier("logoImage");
    root->addSubview(logoImage);

    activityIndicator = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    activityIndicator->setColor(Color::white());
    activityIndicator->setFrame(Rect((size.width - 40) / 2, (size.height - 40) / 2, 40, 40));
    activityIndicator->setAccessibilityIdentifier("activityIndicator");
    root->addSubview(activityIndicator);

    // The label sits 190 points above the bottom and the button 116 points above it, both with
    // 32-point side margins.
    disclaimerLabel = std::make_shared<Label>(Rect(32, size.height - 190, size.width - 64, 60));
    disclaimerLabel->setText(kDisclaimerText);
    disclaimerLabel->setFont(Font::system(15));
    disclaimerLabel->setTextColor(colorFromHex(kDisclaimerTextHex));
    disclaimerLabel->setTextAlignment(TextAlignment::Center);
    disclaimerLabel->setNumberOfLines(0);
    // Interaction is enabled so the tap recogniser added to the label receives taps.
    disclaimerLabel->setUserInteractionEnabled(true);
    disclaimerLabel->setAccessibilityIdentifier("disclaimerLabel");
    root->addSubview(disclaimerLabel);

    approveButton = std::make_shared<Button>(Button::Type::Custom, Rect(32, size.height - 116, size.width - 64, 48));
    approveButton->setTitle(kApproveTitle);
    approveButton->setTitleColor(Color::white());
    approveButton->setAccessibilityIdentifier("approveButton");
    // The button targets the controller through shared_from_this, so the controller must already
    // be owned by a shared pointer when its view loads.
    approveButton->addTarget(std::static_pointer_cast<SplashScreenVC>(shared_from_this()),
                             &SplashScreenVC::approveButtonTapped, ControlEvent::TouchUpInside);
    root->addSubview(approveButton);

    // The first picture is the loader, whatever comes later.
    activityIndicator->startAnimating();
    logoImage->setHidden(true);
    disclaimerLabel->setHidden(true);
    approveButton->setHidden(true);
}

void SplashScreenVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    // This is set on every appearance, including a return from the in-app browser, and cleared
    // only in dismiss's completion.
    services_->state().setIsShowingSplashScreen(true);
    if (!appeared_) {
        appeared_ = true;
        // The state the presenter asked for, once; the posts of the content container decide from here on.
        toggleActiviIndicator();
    } else {
        // Later appearances leave the loader state as the posts set it and only restyle.
        setupSplashScreen();
    }
    setupTapRecognizer();
    // The closing_ check stops an appearance during closing from registering the handlers again
    // after dismiss removed them.
    if (!listening_ && !closing_) {
        // Kept until the splash closes, also while another screen covers it.
        listening_ = true;
        registerNotifications(notifications_, weak_from_this());
    }
}

void SplashScreenVC::setupSplashScreen() {
    MAIN_THREAD_ONLY();
    const auto channelId = Configuration::channelId();
    // Without a channel id nothing is styled at all.
    if (!channelId) return;
    const std::string id = std::to_string(*channelId);
    if (backgroundImage) backgroundImage->setImage(Image::named("splashScreen_" + id));
    if (logoImage) logoImage->setImage(Image::named("splashLogo_" + id));

    const auto mainChannel = services_->channels().mainChannel();
    // The images are already set at this point, so they show even before the main channel is
    // known.
    if (!mainChannel) return;
    if (disclaimerLabel) disclaimerLabel->setAttributedText(produceAttributedText());
    if (approveButton) {
        approveButton->setBackgroundColor(colorFromHex(mainChannel->mainColor));
        approveButton->layer().setCornerRadius(2.0);
        approveButton->setTitle(kApproveTitle, ControlState::Normal);
    }
}

void SplashScreenVC::updateForceLoaderState(const notes::ForceLoader& notification) {
    MAIN_THREAD_ONLY();
    const auto found = notification.forceLoader;
    // A post without a value leaves the current state unchanged.
    if (!found) return;
    forceLoader = *found;
    toggleActiviIndicator();
}

void SplashScreenVC::toggleActiviIndicator() {
    MAIN_THREAD_ONLY();
    // Restyling first means the disclaimer and button carry the channel colour before they become
    // visible.
    setupSplashScreen();
    if (activityIndicator) {
        if (forceLoader) {
            activityIndicator->startAnimating();
        } else {
            activityIndicator->stopAnimating();
        }
    }
    // The logo, text and button are hidden exactly while the loader animates.
    if (logoImage) logoImage->setHidden(forceLoader);
    if (disclaimerLabel) disclaimerLabel->setHidden(forceLoader);
    if (approveButton) approveButton->setHidden(forceLoader);
}

void SplashScreenVC::setupTapRecognizer() {
    MAIN_THREAD_ONLY();
    // The recogniser is added only once, and only after the label exists.
    if (tapRecognizer_ || !disclaimerLabel) return;
    tapRecognizer_ = std::make_shared<TapGestureRecognizer>();
    auto self = std::static_pointer_cast<SplashScreenVC>(shared_from_this());
    tapRecognizer_->addTarget(self, &SplashScreenVC::disclaimerTapHandler);
    tapRecognizer_->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(self));
    disclaimerLabel->addGestureRecognizer(tapRecognizer_);
}

void SplashScreenVC::disclaimerTapHandler() {
    MAIN_THREAD_ONLY();
    const auto settings = services_->settings().appSettings();
    // Without settings or a disclaimer address, a tap does nothing.
    if (!settings || !settings->disclaimer.url) return;
    UIHelper::openUrl(*settings->disclaimer.url, shared_from_this(), services_);
}

void SplashScreenVC::approveButtonTapped() { MAIN_THREAD_ONLY(); dismiss(); }

void SplashScreenVC::dismiss() {
    MAIN_THREAD_ONLY();
    // A second call returns here, whether it comes from the button or a post.
    if (closing_) return;
    closing_ = true;
    // From here on the splash is going: a second close would dismiss whatever shows below it.
    if (listening_) {
        removeNotifications(notifications_, weak_from_this());
        listening_ = false;
    }
    // The splash stands only upright; what comes after it starts upright too.
    platform::Device::setOrientation(platform::DeviceOrientation::Portrait);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto completion = [weak, services = services_] {
        services->state().setIsShowingSplashScreen(false);
        // The splash flag clears in any case, but the approval is stored only while the controller
        // still exists.
        if (weak.lock()) saveDisclaimedApprovedState();
    };
    // The presenter closes the splash together with anything it presents (the in-app browser).
    if (auto presenter = presentingViewController()) {
        presenter->dismiss(false, std::move(completion));
    } else {
        ViewController::dismiss(false, std::move(completion));
    }
}

AttributedText SplashScreenVC::produceAttributedText() {
    const std::string text = kDisclaimerText;
    const std::string link = kDisclaimerLinkText;
    AttributedText attributed(text);
    TextAttributes attributes;
    attributes.underlineStyle = UnderlineStyle::Single;
    attributes.foregroundColor = linkColor();
    // The underline covers link.size() bytes from the link's first occurrence in the text, counted
    // as std::string offsets.
    attributed.addAttributes(attributes, text.find(link), link.size());
    return attributed;
}

// Stores true under kDisclaimerApprovedKey in the standard user defaults.
void SplashScreenVC::saveDisclaimedApprovedState() { UserDefaults::standard().set(kDisclaimerApprovedKey, true); }

}  // namespace vemora
