#include "nowplaying/NowPlayingVC.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ProcessValues.h"
#include "feeds/Element.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "tabs/Fanrull.h"
#include "telemetry/AmazonLogManager.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "feeds/ChannelManager.h"

namespace vemora {

using namespace platform;
using namespace now_playing;

namespace {

// The page's colours and fixed sizes (points).
constexpr const char* kBackgroundHex = "#FFFFFF";
constexpr double kTitleHeight = 28;
constexpr double kSubtitleHeight = 22;
constexpr double kLargeLabelHeight = 64;
constexpr double kControlsHeight = 140;
constexpr double kControlsBottomInset = 24;
constexpr Size kPlaybackButtonSize{72, 72};
constexpr Size kFavoriteButtonSize{30, 30};
constexpr Size kRouteButtonSize{36, 36};

void setSize(const std::shared_ptr<View>& view, Size size) {
    view->setFrame({view->frame().origin, size});
    LayoutConstraint::activate({
        view->widthAnchor().constraintEqualToConstant(size.width),
        view->heightAnchor().constraintEqualToConstant(size.height),
    });
}

}  // namespace

void NowPlayingVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<NowPlayingVC>(); });
}

NowPlayingVC::NowPlayingVC() {
    notifications = {
        Notification::of<notes::ResetView>(this, &NowPlayingVC::resetView),
        Notification::of<notes::UpdateView>(this, &NowPlayingVC::updateView),
        Notification::of<notes::SetNowPlayingFavorite>(this, &NowPlayingVC::setNowPlayingFavorite),
        Notification::of<notes::UpdateNowPlaying>(this, &NowPlayingVC::updateNowPlaying),
        Notification::of<notes::ClearNowPlaying>(this, &NowPlayingVC::clearNowPlaying),
        Notification::of<notes::TogglePlaybackButtonEnabled>(this, &NowPlayingVC::togglePlaybackButtonEnabled),
        Notification::of<notes::TogglePlaybackButton>(this, &NowPlayingVC::togglePlaybackButton),
        Notification::of<notes::ToggleNowPlayingControls>(this, &NowPlayingVC::toggleNowPlayingControls),
        Notification::of<notes::ShowOnairOverlay>(this, &NowPlayingVC::showOnairOverlay),
        Notification::of<notes::ClearOnairOverlay>([this] { clearOnairOverlay(false); }),
        Notification::of<notes::ClearOnairOverlayAnimated>(this, &NowPlayingVC::clearOnairOverlayAnimated),
        Notification::of<notes::SetOverlayLabelText>(this, &NowPlayingVC::setOverlayLabelText),
        Notification::of<notes::RemotePlaybackDidChange>(this, &NowPlayingVC::remotePlaybackDidChange),
        Notification::of<notes::StopTimers>(this, &NowPlayingVC::stopTimers),
        Notification::of<notes::ToggleActivityIndicator>(this, &NowPlayingVC::toggleActivityIndicator),
        Notification::of<notes::PlayLiveVideo>(this, &NowPlayingVC::liveVideoTapHandler),
        Notification::of<notes::ToggleLiveTVButtonState>(this, &NowPlayingVC::toggleLiveTVButtonState),
        Notification::of<notes::ApplicationWillEnterForeground>(this, &NowPlayingVC::pollLiveTVInfo),
        Notification::of<notes::AudioSessionRouteChange>([this](const PostedNotification& n) { routingChanged(n); },
                                                          &AudioSession::shared()),
    };
}

std::shared_ptr<NowPlayingVC> NowPlayingVC::self() {
    return std::static_pointer_cast<NowPlayingVC>(shared_from_this());
}

// ----- The view tree

void NowPlayingVC::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    const double width = root->bounds().width();

    mainContentWrapper = std::make_shared<View>();
    mainContentWrapper->setClipsToBounds(true);
    auto controls = std::make_shared<View>();
    root->addSubview(mainContentWrapper);
    overlay_->addWrapper(*root);
    root->addSubview(controls);
    LayoutConstraint::activate({
        mainContentWrapper->topAnchor().constraintEqualTo(root->topAnchor()),
        mainContentWrapper->bottomAnchor().constraintEqualTo(controls->topAnchor()),
        controls->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -kControlsBottomInset),
        controls->heightAnchor().constraintEqualToConstant(kControlsHeight),
    });
    pinSides(mainContentWrapper, root, 0);
    pinSides(controls, root, 0);

    // The on-air content, from the top: artwork, title and subtitle (or the large line), sponsors.
    contentWrapper = std::make_shared<View>();
    contentWrapper->setAlpha(0);
    mainContentWrapper->addSubview(contentWrapper);
    contentWrapper->topAnchor().constraintEqualTo(mainContentWrapper->topAnchor())->setActive(true);
    pinSides(contentWrapper, mainContentWrapper, 0);
    contentWrapperHeight = activated(contentWrapper->heightAnchor().constraintEqualToConstant(0));

    imageViewWrapper = std::make_shared<View>();
    imageViewWrapper->setClipsToBounds(true);
    contentWrapper->addSubview(imageViewWrapper);
    imageViewWrapper->topAnchor().constraintEqualTo(contentWrapper->topAnchor())->setActive(true);
    pinSides(imageViewWrapper, contentWrapper, 0);
    imageViewWrapperHeight = activated(imageViewWrapper->heightAnchor().constraintEqualToConstant(0));

    imageView = std::make_shared<ImageView>(Rect{0, 0, width, 0});
    imageView->setContentMode(ContentMode::AspectFill);
    imageView->setClipsToBounds(true);
    imageViewWrapper->addSubview(imageView);

    activityIndicatorView = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    imageViewWrapper->addSubview(activityIndicatorView);
    LayoutConstraint::activate({
        activityIndicatorView->centerXAnchor().constraintEqualTo(imageViewWrapper->centerXAnchor()),
        activityIndicatorView->centerYAnchor().constraintEqualTo(imageViewWrapper->centerYAnchor()),
    });

    titleLabel = makeLabel(Font::system(22, FontWeight::Semibold), kTextHex);
    subtitleLabel = makeLabel(Font::system(17), kSecondaryTextHex);
    largeLabel = makeLabel(Font::boldSystem(26), kTextHex, 2);
    largeLabel->setHidden(true);
    for (const auto& label : {titleLabel, subtitleLabel, largeLabel}) {
        contentWrapper->addSubview(label);
        pinSides(label, contentWrapper, kSideInset);
    }
    imageWrapperViewBottomSpacing =
        activated(titleLabel->topAnchor().constraintEqualTo(imageViewWrapper->bottomAnchor(), 16));
    titleLabelBottomSpacing = activated(subtitleLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 4));
    LayoutConstraint::activate({
        largeLabel->topAnchor().constraintEqualTo(titleLabel->topAnchor()),
        titleLabel->heightAnchor().constraintEqualToConstant(kTitleHeight),
        subtitleLabel->heightAnchor().constraintEqualToConstant(kSubtitleHeight),
        largeLabel->heightAnchor().constraintEqualToConstant(kLargeLabelHeight),
    });

    std::weak_ptr<NowPlayingVC> weak = self();
    sponsors_->build(root, contentWrapper, width, weak, [weak] {
        if (auto page = weak.lock()) {
            page->adjustView();
            page->fadeContentIn();
        }
    });
    overlay_->build(root, mainContentWrapper, imageViewWrapperHeight, activityIndicatorView);

    // The controls: favourite and route buttons left of the play button, the live-TV control right of it,
    // the speaker's name below.
    playbackButton = std::make_shared<Button>();
    favoriteButton = std::make_shared<NowPlayingFavoriteButton>();
    routeButtonWrapper = std::make_shared<View>();
    liveVideo_->makeViews();
    airPlayDeviceLabel = makeLabel(Font::system(13), kSecondaryTextHex);
    for (const auto& view : std::vector<std::shared_ptr<View>>{playbackButton, favoriteButton, routeButtonWrapper,
                                                               liveVideoOn, liveVideoOff, liveVideoLabel,
                                                               airPlayDeviceLabel}) {
        controls->addSubview(view);
    }
    setSize(playbackButton, kPlaybackButtonSize);
    LayoutConstraint::activate({
        playbackButton->centerXAnchor().constraintEqualTo(controls->centerXAnchor()),
        playbackButton->topAnchor().constraintEqualTo(controls->topAnchor(), 12),
    });
    setSize(favoriteButton, kFavoriteButtonSize);
    setSize(routeButtonWrapper, kRouteButtonSize);
    setSize(liveVideoOn, NowPlayingLiveVideo::kLiveVideoSize);
    setSize(liveVideoOff, NowPlayingLiveVideo::kLiveVideoSize);
    favoriteButtonLeadingConstraint = activated(favoriteButton->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    routeButtonWrapperLeadingConstraint =
        activated(routeButtonWrapper->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    // The live control's own edge comes first, so the constraint is resolved with its row; its constant is
    // therefore the negative of the inset from the trailing edge.
    liveVideoOnTrailingConstraint = activated(liveVideoOn->trailingAnchor().constraintEqualTo(controls->trailingAnchor()));
    for (const auto& view : std::vector<std::shared_ptr<View>>{favoriteButton, routeButtonWrapper, liveVideoOn}) {
        view->centerYAnchor().constraintEqualTo(playbackButton->centerYAnchor())->setActive(true);
    }
    LayoutConstraint::activate({
        liveVideoOff->centerXAnchor().constraintEqualTo(liveVideoOn->centerXAnchor()),
        liveVideoOff->centerYAnchor().constraintEqualTo(liveVideoOn->centerYAnchor()),
        liveVideoLabel->topAnchor().constraintEqualTo(liveVideoOn->bottomAnchor(), 2),
        liveVideoLabel->centerXAnchor().constraintEqualTo(liveVideoOn->centerXAnchor()),
        liveVideoLabel->widthAnchor().constraintEqualToConstant(80),
        liveVideoLabel->heightAnchor().constraintEqualToConstant(16),
        airPlayDeviceLabel->topAnchor().constraintEqualTo(playbackButton->bottomAnchor(), 10),
        airPlayDeviceLabel->heightAnchor().constraintEqualToConstant(20),
    });
    pinSides(airPlayDeviceLabel, controls, kSideInset);

    auto page = self();
    playbackButton->addTarget(page, &NowPlayingVC::playbackButtonTapped, ControlEvent::TouchUpInside);
    favoriteButton->addTarget(page, &NowPlayingVC::favoriteButtonTapped, ControlEvent::TouchUpInside);
    favoriteButton->setImage(Image::named("favorite"), ControlState::Normal);
    liveVideo_->attach(page);
    nameOutlets();
}

void NowPlayingVC::nameOutlets() {
    // The field's own name, so the two cannot drift apart.
#define VEMORA_OUTLET(field) std::pair<const char*, std::shared_ptr<View>>(#field, field)
    for (const auto& [name, view] : {
             VEMORA_OUTLET(mainContentWrapper),  VEMORA_OUTLET(contentWrapper),     VEMORA_OUTLET(overlayWrapper),
             VEMORA_OUTLET(overlayGradient),     VEMORA_OUTLET(overlayLabel),       VEMORA_OUTLET(imageViewWrapper),
             VEMORA_OUTLET(imageView),           VEMORA_OUTLET(titleLabel),         VEMORA_OUTLET(subtitleLabel),
             VEMORA_OUTLET(largeLabel),          VEMORA_OUTLET(sponsorWrapperView), VEMORA_OUTLET(sponsorCollectionView),
             VEMORA_OUTLET(sponsorTextLabel),    VEMORA_OUTLET(favoriteButton),     VEMORA_OUTLET(routeButtonWrapper),
             VEMORA_OUTLET(airPlayDeviceLabel),  VEMORA_OUTLET(playbackButton),     VEMORA_OUTLET(liveVideoOff),
             VEMORA_OUTLET(liveVideoOn),         VEMORA_OUTLET(liveVideoLabel),     VEMORA_OUTLET(liveVideoCircles),
             VEMORA_OUTLET(activityIndicatorView),
         }) {
        if (view) view->setAccessibilityIdentifier(name);
    }
#undef VEMORA_OUTLET
}

// ----- Life cycle

void NowPlayingVC::viewDidLoad() {
    ViewController::viewDidLoad();
    setup();
    // A page made while the radio plays on a cast device says so from the start.
    if (remotePlaybackDevice()) showRemotePlayback(remotePlaybackDevice());
    sponsors_->connect();
    registerNotifications(notifications, weak_from_this());
}

void NowPlayingVC::setup() {
    sponsorWrapperView->setHidden(true);
    togglePlaybackButtonByPlayState();
    addTapGestureRecognizer();
    setupSponsorsCollectionView();
    setupConstraints();
    addVolumeView();
    airPlayDeviceLabel->setText("");
}

void NowPlayingVC::setupConstraints() {
    const double side = (screenWidth() - playbackButton->frame().width()) * 0.5;
    favoriteButtonLeadingConstraint->setConstant(side * 0.33 - favoriteButton->frame().width() * 0.5);
    routeButtonWrapperLeadingConstraint->setConstant(side * 0.66 - routeButtonWrapper->frame().width() * 0.5);
    liveVideoOnTrailingConstraint->setConstant(-(side * 0.4 - liveVideoOn->frame().width() * 0.5));
    layoutNow();
}

void NowPlayingVC::addTapGestureRecognizer() {
    auto page = self();
    auto tap = [&page](const std::shared_ptr<View>& view, void (NowPlayingVC::*action)()) {
        auto recognizer = std::make_shared<TapGestureRecognizer>();
        recognizer->addTarget(page, action);
        recognizer->setDelegate(page);
        view->addGestureRecognizer(recognizer);
        return recognizer;
    };
    contentTapRecognizer_ = tap(contentWrapper, &NowPlayingVC::currentElementTapHandler);
    tap(liveVideoOn, &NowPlayingVC::liveVideoTapHandler);
    tap(liveVideoLabel, &NowPlayingVC::liveVideoTapHandler);
    tap(overlayWrapper, &NowPlayingVC::onairOverlayTapHandler);
}

void NowPlayingVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back from the video screen: one record of the viewing.
    liveVideo_->pageWillAppear();
    if (!AudioService::shared().isPlaying()) showOnairOverlay();
}

void NowPlayingVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A neighbour the page menu keeps loaded appears too (when a full-screen screen over the pages closes, say):
    // only the page on screen takes the strip away.
    if (isPageOnScreen()) queuePost<notes::HideMiniPlayer>();
}

bool NowPlayingVC::isPageOnScreen() const {
    const auto menu = std::dynamic_pointer_cast<Fanrull>(parent());
    if (!menu) return true;
    const auto index = menu->currentPageIndex();
    return index >= 0 && static_cast<std::size_t>(index) < menu->controllerArray().size() &&
           menu->controllerArray()[static_cast<std::size_t>(index)].get() == this;
}

void NowPlayingVC::fadeContentIn() {
    View::animate(kContentFadeIn, [content = contentWrapper] { content->setAlpha(1); });
}

void NowPlayingVC::layoutNow() {
    if (auto root = viewIfLoaded()) root->layoutIfNeeded();
}

// ----- The on-air element

void NowPlayingVC::updateNowPlaying() {
    std::weak_ptr<ActivityIndicator> spinner = activityIndicatorView;
    DispatchQueue::main().async([spinner] {
        if (auto view = spinner.lock()) view->stopAnimating();
    });

    const auto element = currentOnairElement();
    if (!element) return;

    // An element already shown with its artwork stays as it is (a missing title matches an empty line).
    const std::string title = element->title.value_or("");
    const bool linesShown = !titleLabel->isHidden() || !largeLabel->isHidden();
    const bool titleShown = title == titleLabel->text() || title == largeLabel->text();
    if (linesShown && titleShown && imageView->image()) return;

    contentWrapper->setAlpha(0);

    // One large line when either text is present and empty; otherwise title over subtitle.
    if (element->title == "" || element->subtitle == "") {
        largeLabel->setHidden(false);
        titleLabel->setHidden(true);
        subtitleLabel->setHidden(true);
        // The one non-empty text is the line: an empty title gives way to the subtitle.
        largeLabel->setText(!title.empty() ? title : element->subtitle.value_or(""));
    } else {
        largeLabel->setHidden(true);
        titleLabel->setHidden(false);
        subtitleLabel->setHidden(false);
        titleLabel->setText(title);
        subtitleLabel->setText(element->subtitle.value_or(""));
    }

    // The artwork fills the screen's width at its own proportions; without one (or with one of no area) the
    // artwork area collapses and the image view lets go of the previous artwork.
    const auto image = element->image();
    const Size imageSize = image ? image->size() : Size{};
    if (imageSize.width <= 0 || imageSize.height <= 0) {
        imageView->setImage(nullptr);
        imageView->setFrame({});
        imageViewWrapper->setFrame({});
        imageViewWrapperHeight->setConstant(0);
    } else {
        const double width = screenWidth();
        const double height = width / (imageSize.width / imageSize.height);
        imageView->setImage(image);
        imageView->setFrame({imageView->frame().origin, {width, height}});
        imageViewWrapper->setFrame({imageViewWrapper->frame().origin, {width, height}});
        imageViewWrapperHeight->setConstant(height);
    }

    if (element->sponsorUrl && !element->sponsorUrl->empty()) {
        addSponsors(*element->sponsorUrl);
    } else {
        sponsors_->showWithoutSponsors();
    }
    layoutNow();
}

void NowPlayingVC::adjustView() {
    double height = imageView->frame().height() + imageWrapperViewBottomSpacing->constant();
    if (!subtitleLabel->isHidden()) height += titleLabelBottomSpacing->constant();
    if (!titleLabel->isHidden()) height += titleLabel->frame().height();
    if (!subtitleLabel->isHidden()) height += subtitleLabel->frame().height();
    if (!largeLabel->isHidden()) height += largeLabel->frame().height();
    if (!sponsorWrapperView->isHidden()) height += sponsorWrapperHeight->constant();

    // Content taller than its area: the artwork gives way, never below nothing.
    const double overflow = height - mainContentWrapper->frame().height();
    const double shrink = std::min(std::max(overflow, 0.0), imageView->frame().height());
    if (shrink > 0) {
        Rect frame = imageView->frame();
        frame.size.height -= shrink;
        imageView->setFrame(frame);
        height -= shrink;
        imageViewWrapperHeight->setConstant(imageViewWrapperHeight->constant() - shrink);
    }

    contentWrapperHeight->setConstant(height);
    addOverlayGradient(height);
    layoutNow();
}

void NowPlayingVC::clearNowPlaying() {
    contentWrapper->setAlpha(0);
    titleLabel->setText("");
    subtitleLabel->setText("");
    largeLabel->setText("");
    imageView->setImage(nullptr);
    clearSponsors();
}

void NowPlayingVC::resetView() {
    clearNowPlaying();
    clearOnairOverlay(false);
    overlay_->endPendingReveal();
}

void NowPlayingVC::stopTimers() { overlay_->endPendingReveal(); }

void NowPlayingVC::updateView(const notes::UpdateView& notification) {
    // Another page's index leaves this page alone; so does any index while the page has none.
    if (const auto index = notification.tabIndex; index && index != tabIndex) return;
    setNowPlayingFavorite();
    toggleLiveTVButtonVisibility();
    toggleLiveTVButtonState();
}

void NowPlayingVC::currentElementTapHandler() {
    const auto element = currentOnairElement();
    if (!element) return;
    if (element->metadataUrl) UIHelper::openUrl(*element->metadataUrl, self(), platform::Application::shared(), ChannelManager::shared());
    if (element->title && element->subtitle) {
        Element seen;
        seen.title = *element->title;
        seen.subtitle = element->subtitle;
        seen.aspectRatio = "";
        AmazonLogManager::logSeenMetadata(LogMode::main, seen);
    }
}

// ----- Playback controls

void NowPlayingVC::togglePlaybackButton(const notes::TogglePlaybackButton& notification) {
    const auto state = notification.newButtonState;
    if (!state) return;
    std::weak_ptr<Button> button = playbackButton;
    DispatchQueue::main().async([button, state] {
        if (auto view = button.lock()) view->setImage(Image::named(*state), ControlState::Normal);
    });
    if (*state == "stop") {
        overlay_->hideForPlayback();
    } else {
        showOnairOverlay();
    }
}

void NowPlayingVC::togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification) {
    if (const auto enabled = notification.enabled) playbackButton->setUserInteractionEnabled(*enabled);
}

void NowPlayingVC::togglePlaybackButtonByPlayState() {
    std::weak_ptr<Button> button = playbackButton;
    DispatchQueue::main().async([button] {
        const char* name = AudioService::shared().isPlaying() ? "stop" : "play";
        if (auto view = button.lock()) view->setImage(Image::named(name), ControlState::Normal);
    });
}

void NowPlayingVC::playbackButtonTapped(Button&) {
    if (!AudioService::shared().isPlaying()) {
        post(notes::UpdateAutostartRadioFlag{.autostart = true});
        post<notes::PlayRadio>();
    } else {
        AudioService::shared().stop();
    }
    post(notes::ConstrainMiniPlayerVisible{.constrainVisible = false});
}

void NowPlayingVC::toggleNowPlayingControls(const notes::ToggleNowPlayingControls& notification) {
    const auto show = notification.show;
    if (!show) return;
    const double alpha = *show ? 1 : 0;
    auto change = [this, alpha] {
        favoriteButton->setAlpha(alpha);
        playbackButton->setAlpha(alpha);
    };
    if (*show) {
        View::animate(0.4, 0.3, change);
    } else {
        View::animate(0.3, 0.0, change);
    }
}

void NowPlayingVC::toggleActivityIndicator(const notes::ToggleActivityIndicator& notification) {
    const auto enable = notification.enable;
    if (!enable) return;
    if (*enable) {
        activityIndicatorView->startAnimating();
    } else {
        activityIndicatorView->stopAnimating();
    }
}

void NowPlayingVC::setOverlayLabelText(const notes::SetOverlayLabelText& notification) {
    overlay_->setOverlayLabelText(notification.neverStarted.value_or(false));
}

void NowPlayingVC::remotePlaybackDidChange(const notes::RemotePlaybackDidChange& notification) {
    showRemotePlayback(notification.device);
}

void NowPlayingVC::showRemotePlayback(const std::optional<std::string>& device) {
    overlay_->showRemotePlayback(device);
    playbackButton->setEnabled(!device);
}

bool NowPlayingVC::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    if (&recognizer != contentTapRecognizer_.get()) return true;
    return !sponsors_->isLogoTouch(touch.view.lock());
}

}  // namespace vemora
