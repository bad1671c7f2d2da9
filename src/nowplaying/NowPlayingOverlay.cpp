#include "nowplaying/NowPlayingOverlay.h"

#include <algorithm>
#include <utility>

#include "app/Notifications.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewMaking.h"
#include "playback/AudioService.h"

namespace vemora {

using namespace platform;
using namespace now_playing;

namespace {

// The scrim under the invitation.
constexpr double kOverlayScrimAlpha = 0.85;
constexpr double kOverlayScrimCornerRadius = 12;
constexpr double kOverlayLabelHeight = 56;
// The space kept between the invitation and the artwork's edges or the texts above it.
constexpr double kOverlayLabelMargin = 12;

}  // namespace

NowPlayingOverlay::NowPlayingOverlay(ScreenServicesRef services) : services_(std::move(services)) {}

void NowPlayingOverlay::addWrapper(View& root) {
    MAIN_THREAD_ONLY();
    overlayWrapper_ = addView(root, "overlayWrapper");
}

void NowPlayingOverlay::build(const std::shared_ptr<View>& root, const std::shared_ptr<View>& content,
                              std::shared_ptr<LayoutConstraint> artworkHeight, std::weak_ptr<ActivityIndicator> spinner) {
    MAIN_THREAD_ONLY();
    root_ = root;
    artworkHeight_ = std::move(artworkHeight);
    spinner_ = std::move(spinner);

    // Over the content: a white gradient band as high as the content, and the invitation.
    overlayWrapper_->setHidden(true);
    overlayWrapper_->setAlpha(0);
    LayoutConstraint::activate({
        overlayWrapper_->topAnchor().constraintEqualTo(content->topAnchor()),
        overlayWrapper_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });
    pinSides(overlayWrapper_, root, 0);
    overlayGradient_ = addView(*overlayWrapper_, "overlayGradient");
    overlayGradient_->topAnchor().constraintEqualTo(overlayWrapper_->topAnchor())->setActive(true);
    pinSides(overlayGradient_, overlayWrapper_, 0);
    overlayGradientHeight_ = activated(overlayGradient_->heightAnchor().constraintEqualToConstant(0));
    overlayGradientHeight_->setIdentifier("overlayGradientHeight");
    overlayLabel_ = makeLabel(pageLabel(Font::system(19, FontWeight::Semibold), kTextHex, 2));
    overlayLabel_->setText(kOverlayTextResume);
    // A light scrim under the invitation keeps its dark text readable on any artwork.
    overlayLabel_->setBackgroundColor(Color::white().withAlpha(kOverlayScrimAlpha));
    overlayLabel_->layer().setCornerRadius(kOverlayScrimCornerRadius);
    overlayLabel_->setClipsToBounds(true);
    overlayLabel_->setAccessibilityIdentifier("overlayLabel");
    overlayWrapper_->addSubview(overlayLabel_);
    pinSides(overlayLabel_, overlayWrapper_, kSideInset);
    overlayLabel_->heightAnchor().constraintEqualToConstant(kOverlayLabelHeight)->setActive(true);
    // Placed by placeLabel; until the page has content, in the middle of the page.
    labelCentre_ = activated(overlayLabel_->centerYAnchor().constraintEqualTo(overlayWrapper_->topAnchor()));
    labelInMiddle_ = overlayLabel_->centerYAnchor().constraintEqualTo(overlayWrapper_->centerYAnchor());
    placeLabel(0);
}

void NowPlayingOverlay::placeLabel(double contentHeight) {
    // Over the artwork when it holds the invitation with room around it; else under the texts; with no content
    // at all, in the middle of the page. Never over the title, the subtitle or the sponsors.
    const double artwork = artworkHeight_ ? artworkHeight_->constant() : 0;
    const bool middle = contentHeight <= 0 && artwork <= 0;
    if (artwork >= kOverlayLabelHeight + 2 * kOverlayLabelMargin) {
        labelCentre_->setConstant(artwork / 2);
    } else {
        labelCentre_->setConstant(contentHeight + kOverlayLabelMargin + kOverlayLabelHeight / 2);
    }
    labelCentre_->setActive(!middle);
    labelInMiddle_->setActive(middle);
}

void NowPlayingOverlay::layoutNow() {
    if (auto root = root_.lock()) root->layoutIfNeeded();
}

void NowPlayingOverlay::addOverlayGradient(double height) {
    MAIN_THREAD_ONLY();
    placeLabel(height);
    // The band veils the artwork only: over the title and subtitle its white would wash them out.
    if (artworkHeight_) height = std::min(height, artworkHeight_->constant());
    gradientLayer_->removeFromSuperlayer();
    gradientLayer_->setColors({Color::white().withAlpha(1.0), Color::white().withAlpha(0.5), Color::white().withAlpha(1.0)});
    gradientLayer_->setFrame({0, 0, overlayGradient_->frame().width(), height});
    gradientLayer_->setLocations({0.0, 0.5, 1.0});
    overlayGradientHeight_->setConstant(height);
    overlayGradient_->setBackgroundColor(Color::clear());
    overlayGradient_->layer().addSublayer(gradientLayer_);
    layoutNow();
}

void NowPlayingOverlay::setOverlayLabelText(bool neverStarted) {
    MAIN_THREAD_ONLY();
    if (remoteDevice_ || unplayable_) return;
    overlayLabel_->setText(neverStarted ? kOverlayTextNeverStarted : kOverlayTextResume);
}

void NowPlayingOverlay::showRemotePlayback(const std::optional<std::string>& device) {
    MAIN_THREAD_ONLY();
    remoteDevice_ = device;
    if (!device) {
        overlayLabel_->setText(unplayable_ ? kOverlayTextUnplayable : kOverlayTextResume);
        return;
    }
    overlayLabel_->setText(kOverlayTextRemotePrefix + *device);
    showAtOnce();
}

void NowPlayingOverlay::showUnplayable() {
    MAIN_THREAD_ONLY();
    unplayable_ = true;
    // Where the radio plays stays said while it plays there.
    if (remoteDevice_) return;
    overlayLabel_->setText(kOverlayTextUnplayable);
    showAtOnce();
}

void NowPlayingOverlay::clearUnplayable() {
    MAIN_THREAD_ONLY();
    if (!unplayable_) return;
    unplayable_ = false;
    if (!remoteDevice_) overlayLabel_->setText(kOverlayTextResume);
}

void NowPlayingOverlay::showAtOnce() {
    endPendingReveal();
    overlayWrapper_->setHidden(false);
    overlayWrapper_->setAlpha(1);
}

void NowPlayingOverlay::showOnairOverlay() {
    MAIN_THREAD_ONLY();
    if (!overlayWrapper_->isHidden() || onairOverlayTimer_) return;
    std::weak_ptr<NowPlayingOverlay> weak = shared_from_this();
    onairOverlayTimer_ = Timer::scheduledTimer(kOverlayRevealDelay, std::weak_ptr<void>(weak), false, [weak](Timer&) {
        if (auto overlay = weak.lock()) overlay->revealOnairOverlay();
    });
}

void NowPlayingOverlay::revealOnairOverlay() {
    MAIN_THREAD_ONLY();
    DispatchQueue::main().async([spinner = spinner_] {
        if (auto view = spinner.lock()) view->stopAnimating();
    });
    endPendingReveal();
    if (services_->radio().isPlaying()) return;
    overlayWrapper_->setAlpha(0);
    overlayWrapper_->setHidden(false);
    View::animate(kOverlayFadeIn, [overlay = overlayWrapper_] { overlay->setAlpha(1); });
}

void NowPlayingOverlay::clearOnairOverlay(bool animated) {
    MAIN_THREAD_ONLY();
    endPendingReveal();
    // Where the radio plays stays said while it plays there, and a channel that cannot be played says so.
    if (remoteDevice_ || unplayable_) return;
    auto hide = [overlay = overlayWrapper_] {
        overlay->setAlpha(0);
        overlay->setHidden(true);
    };
    if (animated) {
        View::animate(kOverlayClearDuration, hide);
    } else {
        hide();
    }
}

void NowPlayingOverlay::hideForPlayback() {
    MAIN_THREAD_ONLY();
    endPendingReveal();
    overlayWrapper_->setAlpha(0);
    overlayWrapper_->setHidden(true);
}

void NowPlayingOverlay::endPendingReveal() {
    MAIN_THREAD_ONLY();
    platform::stopTimer(onairOverlayTimer_);
}

void NowPlayingOverlay::onairOverlayTapHandler() {
    MAIN_THREAD_ONLY();
    if (remoteDevice_ || unplayable_) return;
    post(notes::UpdateAutostartRadioFlag{.autostart = true});
    post<notes::PlayRadio>();
}

}  // namespace vemora
