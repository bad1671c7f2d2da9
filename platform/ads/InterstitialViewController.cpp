/*
 * Shows a full-screen interstitial ad: the picture, an ad label and a close button, laid out as a
 * strip above the picture. The tap and close actions reach back through a weak pointer to the
 * controller. Three flags keep each one-off step to a single run: closing_ stops repeated
 * dismissals, impressionSent_ sends one impression, and dismissed_ runs the dismissal handler
 * once. The handler is posted to the main queue from viewDidDisappear, so it runs only after the
 * screen has gone.
 */
#include "platform/ads/InterstitialViewController.h"

#include <algorithm>
#include <utility>

#include "platform/ads/VideoAds.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

namespace {

// Space added between the bottom of the label and button strip and the top of the picture.
constexpr double kGap = 8;
const Color kBlack{0, 0, 0, 1};
const Color kGrey{0.75, 0.75, 0.75, 1};

}  // namespace

InterstitialViewController::InterstitialViewController(std::shared_ptr<const Image> image, std::string clickUrl,
                                                       std::string impressionUrl)
    : image_(std::move(image)), clickUrl_(std::move(clickUrl)), impressionUrl_(std::move(impressionUrl)) {
    // Set at construction, so the style is already in place whenever the controller is presented.
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

InterstitialViewController::~InterstitialViewController() = default;

void InterstitialViewController::close() {
    // A second tap during the animated dismissal, or a tap on a screen that was never presented,
    // does nothing. closing_ is cleared again in viewDidDisappear.
    if (closing_ || !presentingViewController() || isBeingDismissed()) return;
    closing_ = true;
    dismiss(true);
}

void InterstitialViewController::openClickAddress() {
    // The tap does nothing unless the click address is an http or https address.
    if (!isWebAddress(clickUrl_)) return;
    Application::shared().openURL(clickUrl_);
}

void InterstitialViewController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(kBlack);
    // The closures are stored in views that this controller owns. Capturing a strong pointer here
    // would make a cycle that keeps the controller alive.
    std::weak_ptr<ViewController> weak = weak_from_this();

    imageView_ = std::make_shared<ImageView>(image_);
    imageView_->setContentMode(ContentMode::AspectFit);
    imageView_->setBackgroundColor(kBlack);
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAccessibilityIdentifier("interstitialImage");
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction([weak](GestureRecognizer&) {
        // The cast is sound because weak was taken from this very object.
        if (auto strong = std::static_pointer_cast<InterstitialViewController>(weak.lock())) strong->openClickAddress();
    });
    imageView_->addGestureRecognizer(tap);
    root->addSubview(imageView_);

    adLabel_ = std::make_shared<Label>();
    adLabel_->setText("Annonse");
    adLabel_->setTextColor(kGrey);
    adLabel_->setFont(Font::system(15, FontWeight::Semibold));
    adLabel_->setAccessibilityIdentifier("interstitialLabel");
    root->addSubview(adLabel_);

    closeButton_ = makeCloseButton("Lukk", Color{1, 1, 1, 0.2}, [weak] {
        if (auto strong = std::static_pointer_cast<InterstitialViewController>(weak.lock())) strong->close();
    });
    root->addSubview(closeButton_);
}

void InterstitialViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || !imageView_) return;
    const Rect bounds = root->bounds();
    const Rect button = closeButtonFrame(*closeButton_, bounds, true);
    closeButton_->setFrame(button);
    // The label runs from the left margin up to the button and shares its row. Its width is the
    // bounds minus three margins minus the button. For example, 390 − 3×16 − 80 = 262. It is
    // clamped at 0 on very narrow views.
    adLabel_->setFrame({bounds.minX() + kCloseButtonMargin, button.minY(),
                        std::max(0.0, bounds.width() - 3 * kCloseButtonMargin - button.width()), kCloseButtonHeight});
    // The picture starts below the strip: the strip's top, plus its height, plus kGap. Its height
    // is clamped at 0 so a short view never gets a negative frame.
    const double top = kCloseButtonTop + kCloseButtonHeight + kGap;
    imageView_->setFrame({bounds.minX(), bounds.minY() + top, bounds.width(), std::max(0.0, bounds.height() - top)});
}

void InterstitialViewController::viewDidAppear(bool) {
    // viewDidAppear runs again when a covering screen goes away. The flag keeps the impression
    // request to a single send.
    if (impressionSent_) return;
    impressionSent_ = true;
    sendTrackingRequests({impressionUrl_});
}

void InterstitialViewController::viewDidDisappear(bool) {
    // Covered by another screen is no dismissal.
    if (!isBeingDismissed() || dismissed_) return;
    // dismissed_ makes the handler run only once, even if viewDidDisappear is called again.
    dismissed_ = true;
    closing_ = false;
    if (auto handler = std::move(dismissalHandler_)) {
        // A moved-from std::function is left in an unspecified state. Assigning {} makes sure it
        // is empty, so a later call finds nothing to run.
        dismissalHandler_ = {};
        // Posting the handler defers it until this disappearance callback has returned.
        DispatchQueue::main().async(std::move(handler));
    }
}

}  // namespace platform
