#pragma once
// The disclaimer splash: the app's splash image and logo with a loader while the content loads and, for a
// listener who has not approved the terms yet, the disclaimer text and the approve button "GODKJENN". A tap
// on the text opens the terms page in the in-app browser, over the splash.
//
// The content container presents it through the segue "splashScreenSegue" and drives it with two posts:
// "forceLoader" {"forceLoader": Bool} switches between the loader (true) and the disclaimer (false), and
// "dismissSplashScreen" closes it. Closing, by that post or by the button, stores "disclaimerApproved" = true.
// The app state's isShowingSplashScreen is true from the splash's first appearance until its closing completes.
//
// The splash counts as shown and listens from the moment it starts to appear until it closes, also while it
// slides in and while the in-app browser covers it, so a post that arrives meanwhile is not lost: a
// "dismissSplashScreen" then closes it (and the browser with it). Its view starts in the loader state, and as
// it first appears it shows the state its presenter handed over in `forceLoader`.
// It stands upright: portrait only, no rotation. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace vemora {

class SplashScreenVC : public platform::ViewController, public platform::GestureRecognizerDelegate {
public:
    // The disclaimer, and the part of it that reads as a link.
    static constexpr const char* kDisclaimerText =
        "Ved å bruke denne appen aksepterer du våre brukervilkår og personvernerklæring.";
    static constexpr const char* kDisclaimerLinkText = "våre brukervilkår og personvernerklæring";
    static constexpr const char* kApproveTitle = "GODKJENN";
    // The user-defaults key of the approval.
    static constexpr const char* kDisclaimerApprovedKey = "disclaimerApproved";

    explicit SplashScreenVC(ScreenServicesRef services);

    // True: the loader, with the logo, text and button hidden. Handed over by the presenter before it appears.
    void setForceLoader(bool force) { forceLoader = force; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::InterfaceOrientationMask::Portrait;
    }

    // The images of the app's channel and, once the main channel is known, the disclaimer and the button in
    // its colour. Nothing without a channel id in the bundle information.
    void setupSplashScreen();
    // "forceLoader": takes the value when the user information reads as text keys with Bool values and
    // holds the key; otherwise nothing.
    void updateForceLoaderState(const notes::ForceLoader& notification);
    // Shows the loader or the disclaimer, as `forceLoader` says.
    void toggleActiviIndicator();
    // The disclaimer's tap recogniser, added once.
    void setupTapRecognizer();
    // Opens the settings feed's terms page, when it names one.
    void disclaimerTapHandler();
    // Closes the splash (handler of "dismissSplashScreen"), as the approve button does.
    using platform::ViewController::dismiss;
    void dismiss();
    void approveButtonTapped();

    // The disclaimer with its link part underlined in the link colour.
    static platform::AttributedText produceAttributedText();
    static void saveDisclaimedApprovedState();

    // The colour of the link part: red 0, green 122/255, blue 1.
    static platform::Color linkColor() { return platform::Color::fromRGBA(0.0, 122.0 / 255.0, 1.0, 1.0); }

private:

    // Outlets, named as the view tree's identifiers.
    std::shared_ptr<platform::ImageView> backgroundImage;
    std::shared_ptr<platform::ImageView> logoImage;
    std::shared_ptr<platform::Label> disclaimerLabel;
    std::shared_ptr<platform::Button> approveButton;
    std::shared_ptr<platform::ActivityIndicator> activityIndicator;

    // True: the loader, with the logo, text and button hidden. Handed over by the presenter.
    bool forceLoader = false;

    ScreenServicesRef services_;
    std::vector<Notification> notifications_;
    bool listening_ = false;
    bool appeared_ = false;
    bool closing_ = false;
    std::shared_ptr<platform::TapGestureRecognizer> tapRecognizer_;
};

}  // namespace vemora
