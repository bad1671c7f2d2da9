// The car-mode screen's map-marker banner: set-up, showing and hiding, the dismissal timer, and the run over the
// markers that came into view.

#include <map>
#include <string>

#include "carmode/CarmodeMarkerBanner.h"
#include "carmode/CarmodeViews.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Timer.h"
#include "platform/maps/Marker.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"

namespace vemora {

using namespace platform;

namespace {

using carmode_views::label;
using carmode_views::named;

// A marker's user data as the banners read and write it.
using MarkerFlags = std::map<std::string, bool>;

// Points: the banner's margins to the screen's sides, and the icon's side.
constexpr double kBannerMargin = 10;
constexpr double kBannerIconSide = 52;
// Points the banner rises above its height when it slides out.
constexpr double kBannerHideRise = 20.0;

void flagDisplayed(Marker& marker) { marker.userData = MarkerFlags{{CarmodeMarkerBanner::kMarkerDisplayedKey, true}}; }


}  // namespace

CarmodeMarkerBanner::CarmodeMarkerBanner(LocationService& location, std::function<void(bool bannerShown)> makeRoom)
    : location_(location), makeRoom_(std::move(makeRoom)) {}

bool CarmodeMarkerBanner::isMarkerDisplayed(const Marker& marker) {
    const auto* flags = std::any_cast<MarkerFlags>(&marker.userData);
    if (!flags) return false;
    const auto found = flags->find(kMarkerDisplayedKey);
    return found != flags->end() && found->second;
}

void CarmodeMarkerBanner::build(const std::shared_ptr<View>& root) {
    MAIN_THREAD_ONLY();
    root_ = root;
    markerNotificationView = named<View>("markerNotificationView");
    markerNotificationView->setBackgroundColor(Color::white());
    markerNotificationView->layer().setCornerRadius(6);
    markerNotificationView->setHidden(true);
    markerNotificationImage = named<ImageView>("markerNotificationImage");
    markerNotificationImage->setContentMode(ContentMode::AspectFit);
    markerNotificationLabel = label("markerNotificationLabel", "", Font::system(17, FontWeight::Medium));
    markerNotificationLabel->setNumberOfLines(2);
    markerNotificationView->addSubview(markerNotificationImage);
    markerNotificationView->addSubview(markerNotificationLabel);
    root->addSubview(markerNotificationView);

    // Out of sight above the screen until the first banner; only its sides are constrained, so that its
    // vertical place stays the one the banners give it.
    markerNotificationView->setFrame({kBannerMargin, -(kMarkerBannerHeight + kBannerHideRise),
                                      root->frame().width() - 2 * kBannerMargin, kMarkerBannerHeight});
    LayoutConstraint::activate({
        markerNotificationView->leadingAnchor().constraintEqualTo(root->leadingAnchor(), kBannerMargin),
        markerNotificationView->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -kBannerMargin),
        markerNotificationImage->leadingAnchor().constraintEqualTo(markerNotificationView->leadingAnchor(), 12),
        markerNotificationImage->centerYAnchor().constraintEqualTo(markerNotificationView->centerYAnchor()),
        markerNotificationImage->widthAnchor().constraintEqualToConstant(kBannerIconSide),
        markerNotificationImage->heightAnchor().constraintEqualToConstant(kBannerIconSide),
        markerNotificationLabel->leadingAnchor().constraintEqualTo(markerNotificationImage->trailingAnchor(), 12),
        markerNotificationLabel->trailingAnchor().constraintEqualTo(markerNotificationView->trailingAnchor(), -12),
        markerNotificationLabel->centerYAnchor().constraintEqualTo(markerNotificationView->centerYAnchor()),
    });
}

// ----- Notifications from the map

void CarmodeMarkerBanner::setupMarkerNotificationView() {
    MAIN_THREAD_ONLY();
    if (markerNotificationLabel) markerNotificationLabel->setText("");
    if (markerNotificationImage) markerNotificationImage->setImage(nullptr);
    hideMarkerInfoNotification(false);
    if (markerNotificationView) markerNotificationView->setAlpha(1.0);
}

void CarmodeMarkerBanner::showMarkerInfo(const notes::ShowMarkerInfo& notification) {
    MAIN_THREAD_ONLY();
    if (!notification.marker) return;
    showMarkerInfoForCurrentMarker(notification.marker);
    userTappedOnMarker_ = true;
}

void CarmodeMarkerBanner::showMarkerInfoForCurrentMarker(const std::shared_ptr<Marker>& marker) {
    if (!marker) return;
    showMarkerInfoNotification(marker->snippet, marker->icon);
}

void CarmodeMarkerBanner::showInfoForVisibleMarkers() { MAIN_THREAD_ONLY(); runMarkerNotificationSequence(); }

// ----- The run over the visible markers

void CarmodeMarkerBanner::runMarkerNotificationSequence() {
    if (!location_.isAuthorized()) return;
    if (location_.visibleMarkers.empty()) return;
    if (isRunningSequence_ || userTappedOnMarker_) return;
    isRunningSequence_ = true;
    showSequenceBannerFromCurrentMarker(true);
}

void CarmodeMarkerBanner::restartOrExitMarkerNotificationSequence() {
    if (!isRunningSequence_) return;
    const auto& visible = location_.visibleMarkers;
    // The map emptied or shortened the list while the banner was up: the run ends, flagging nothing.
    if (markerIndex_ < 0 || static_cast<std::size_t>(markerIndex_) >= visible.size()) {
        endMarkerNotificationSequence();
        return;
    }
    if (const auto& marker = visible[static_cast<std::size_t>(markerIndex_)]) flagDisplayed(*marker);
    ++markerIndex_;
    showSequenceBannerFromCurrentMarker(false);
}

void CarmodeMarkerBanner::showSequenceBannerFromCurrentMarker(bool passOverDisplayed) {
    const auto& visible = location_.visibleMarkers;
    while (markerIndex_ >= 0 && static_cast<std::size_t>(markerIndex_) < visible.size()) {
        const auto marker = visible[static_cast<std::size_t>(markerIndex_)];
        if (marker && !marker->snippet.empty() && !(passOverDisplayed && isMarkerDisplayed(*marker))) {
            showMarkerInfoNotification(marker->snippet, marker->icon);
            return;
        }
        // No banner would slide out to move the run on: this marker is passed over.
        if (marker) flagDisplayed(*marker);
        ++markerIndex_;
    }
    endMarkerNotificationSequence();
}

void CarmodeMarkerBanner::endMarkerNotificationSequence() {
    markerIndex_ = 0;
    isRunningSequence_ = false;
}

// ----- Showing and hiding

void CarmodeMarkerBanner::showMarkerInfoNotification(const std::string& text, const std::shared_ptr<const Image>& image) {
    if (text.empty()) return;
    std::weak_ptr<CarmodeMarkerBanner> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (self && self->markerNotificationView && self->markerNotificationView->isHidden()) {
            self->markerNotificationView->setHidden(false);
        }
    });
    resetNotificationTimer();
    isShowingNotification_ = true;
    const double delay = isRunningSequence_ ? kMarkerBannerSequencePause : 0;
    if (markerNotificationLabel) markerNotificationLabel->setText(text);
    if (markerNotificationImage) markerNotificationImage->setImage(image);
    const auto orientation = Device::orientation();
    const bool portrait =
        orientation == DeviceOrientation::Portrait || orientation == DeviceOrientation::PortraitUpsideDown;
    const double top = portrait ? 20.0 : 0.0;
    View::animate(kMarkerBannerSlide, delay, AnimationOptions{.curve = AnimationCurve::EaseOut}, [this, top] {
        if (markerNotificationView) {
            Rect frame = markerNotificationView->frame();
            frame.origin.y = top;
            markerNotificationView->setFrame(frame);
        }
        // The travel time and the now-playing card make room for it.
        makeRoom_(true);
        if (auto root = root_.lock()) root->layoutIfNeeded();
        // Set up with the slide: the banner's 10 s count from this call, not from the end of the slide-in.
        startNotificationDismissTimer();
    });
}

void CarmodeMarkerBanner::hideMarkerInfoNotification(bool animate) {
    MAIN_THREAD_ONLY();
    resetNotificationTimer();
    std::weak_ptr<CarmodeMarkerBanner> weak = weak_from_this();
    if (!animate) {
        isShowingNotification_ = false;
        // Taken away by the screen (set-up, exit, the destination panel): a run would wait for a slide-out that
        // never comes, so it ends here.
        if (isRunningSequence_) endMarkerNotificationSequence();
        DispatchQueue::main().async([weak] {
            auto self = weak.lock();
            if (!self || !self->markerNotificationView) return;
            Rect frame = self->markerNotificationView->frame();
            frame.origin.y -= frame.height() + kBannerHideRise;
            self->markerNotificationView->setFrame(frame);
            if (frame.maxY() <= 0) self->markerNotificationView->setHidden(true);
            self->makeRoom_(false);
        });
        return;
    }
    View::animate(
        kMarkerBannerSlide, 0, AnimationOptions{.curve = AnimationCurve::EaseOut},
        [this] {
            if (!markerNotificationView) return;
            Rect frame = markerNotificationView->frame();
            frame.origin.y -= frame.height() + kBannerHideRise;
            markerNotificationView->setFrame(frame);
            makeRoom_(false);
            if (auto root = root_.lock()) root->layoutIfNeeded();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Out of sight, its shadow too (it would leave a grey line along the screen's top).
            if (self->markerNotificationView && self->markerNotificationView->frame().maxY() <= 0) {
                self->markerNotificationView->setHidden(true);
            }
            self->userTappedOnMarker_ = false;
            self->isShowingNotification_ = false;
            self->restartOrExitMarkerNotificationSequence();
        });
}

void CarmodeMarkerBanner::hideNotificationFromTimer() { hideMarkerInfoNotification(true); }

// ----- The dismissal timer

void CarmodeMarkerBanner::resetNotificationTimer() {
    if (!notificationDismissTimer) return;
    notificationDismissTimer->invalidate();
    notificationDismissTimer.reset();
}

void CarmodeMarkerBanner::startNotificationDismissTimer() {
    std::weak_ptr<CarmodeMarkerBanner> weak = weak_from_this();
    notificationDismissTimer = Timer::scheduledTimer(timeToDismissNotification, std::weak_ptr<void>(weak), false,
                                                     [weak](Timer&) {
                                                         if (auto self = weak.lock()) self->hideNotificationFromTimer();
                                                     });
}

}  // namespace vemora
