/*
 * Runs the radio page. loadView builds the whole view tree in code, and viewDidLoad then sizes the
 * controls and registers the notifications the constructor listed. Each on-air update goes through
 * updateNowPlaying: it hides the content, fills the lines and artwork, and hands the element's
 * sponsor address to the sponsors strip. The strip's "shown" callback then sizes the content
 * (adjustView) and fades it in. The overlay, sponsors, route and live-video helpers share the
 * page's services and own their own views. The page lays out the helpers' views and forwards
 * notifications to them.
 */
#include "nowplaying/NowPlayingVC.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "feeds/Element.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioService.h"
#include "playback/CastSender.h"
#include "playback/LiveTVManager.h"
#include "tabs/Fanrull.h"
#include "telemetry/UsageLog.h"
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
// These sizes are applied through setSize, which sets both the frame and the constraints, so
// setupConstraints can read the buttons' widths from their frames before the first layout pass.
constexpr Size kPlaybackButtonSize{72, 72};
constexpr Size kFavoriteButtonSize{30, 30};
constexpr Size kRouteButtonSize{36, 36};
// Height over width of a wide picture, the shape of the artwork area when no artwork was shown.
constexpr double kWideArtworkRatio = 9.0 / 16.0;

// Sets the frame as well as the fixed-size constraints, so code that runs before layout already
// reads the final size from frame().
void setSize(const std::shared_ptr<View>& view, Size size) {
    view->setFrame({view->frame().origin, size});
    LayoutConstraint::activate({
        view->widthAnchor().constraintEqualToConstant(size.width),
        view->heightAnchor().constraintEqualToConstant(size.height),
    });
}

}  // namespace

// The factory captures the services by value, so each page the storyboard creates gets its own
// helpers, built over the same services.
void NowPlayingVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<NowPlayingVC>(services); });
}

// Each helper is built on the same services. They are held as shared pointers because the page
// hands them out as gesture targets and through weak references.
NowPlayingVC::NowPlayingVC(ScreenServicesRef services)
    : services_(std::move(services)),
      overlay_(std::make_shared<NowPlayingOverlay>(services_)),
      sponsors_(std::make_shared<NowPlayingSponsors>(services_)),
      route_(std::make_shared<NowPlayingRoute>(services_)),
      liveVideo_(std::make_shared<NowPlayingLiveVideo>(services_)) {
    // The table is only built here; viewDidLoad registers it after setup, so no handler runs
    // before the views and constraints exist. The route-change entry alone is given the services'
    // audio session as its second argument.
    notifications_ = {
        Notification::of<notes::ResetView>(this, &NowPlayingVC::resetView),
        Notification::of<notes::UpdateView>(this, &NowPlayingVC::updateView),
        Notification::of<notes::SetNowPlayingFavorite>([this] { favoriteButton_->showFavoriteState(); }),
        Notification::of<notes::UpdateNowPlaying>(this, &NowPlayingVC::updateNowPlaying),
        Notification::of<notes::ClearNowPlaying>(this, &NowPlayingVC::clearNowPlaying),
        Notification::of<notes::TogglePlaybackButtonEnabled>(this, &NowPlayingVC::togglePlaybackButtonEnabled),
        Notification::of<notes::TogglePlaybackButton>(this, &NowPlayingVC::togglePlaybackButton),
        Notification::of<notes::ToggleNowPlayingControls>(this, &NowPlayingVC::toggleNowPlayingControls),
        Notification::of<notes::ShowOnairOverlay>([this] { overlay_->showOnairOverlay(); }),
        Notification::of<notes::ClearOnairOverlay>([this] { overlay_->clearOnairOverlay(false); }),
        Notification::of<notes::ShowChannelUnplayable>(this, &NowPlayingVC::showChannelUnplayable),
        Notification::of<notes::ClearOnairOverlayAnimated>([this] { overlay_->clearOnairOverlay(true); }),
        Notification::of<notes::SetOverlayLabelText>(this, &NowPlayingVC::setOverlayLabelText),
        Notification::of<notes::RemotePlaybackDidChange>(this, &NowPlayingVC::remotePlaybackDidChange),
        Notification::of<notes::StopTimers>(this, &NowPlayingVC::stopTimers),
        Notification::of<notes::ToggleActivityIndicator>(this, &NowPlayingVC::toggleActivityIndicator),
        Notification::of<notes::PlayLiveVideo>([this] { liveVideo_->liveVideoTapHandler(); }),
        Notification::of<notes::ToggleLiveTVButtonState>([this] { liveVideo_->toggleLiveTVButtonState(); }),
        Notification::of<notes::DeviceOrientationDidChange>([this] { liveVideo_->rotateAdView(); }),
        Notification::of<notes::ApplicationWillEnterForeground>([this] { liveVideo_->pollLiveTVInfo(); }),
        Notification::of<notes::AudioSessionRouteChange>([this] { route_->routingChanged(); },
                                                          &services_->audioSession()),
    };
}

// Relies on the page being owned by a shared pointer, as the storyboard factory makes it. It is
// used from loadView onward, never from the constructor.
std::shared_ptr<NowPlayingVC> NowPlayingVC::self() {
    return std::static_pointer_cast<NowPlayingVC>(shared_from_this());
}

// ----- The view tree

void NowPlayingVC::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    // Read once, before any subview exists. It is the width given to the first artwork frame and
    // to the sponsors strip.
    const double width = root->bounds().width();

    mainContentWrapper_ = std::make_shared<View>();
    mainContentWrapper_->setClipsToBounds(true);
    auto controls = std::make_shared<View>();
    // In subview order, the overlay wrapper sits after the content and before the controls.
    root->addSubview(mainContentWrapper_);
    overlay_->addWrapper(*root);
    root->addSubview(controls);
    // The content area runs from the top down to the controls. The controls are a fixed 140 points
    // high and end 24 points above the bottom.
    LayoutConstraint::activate({
        mainContentWrapper_->topAnchor().constraintEqualTo(root->topAnchor()),
        mainContentWrapper_->bottomAnchor().constraintEqualTo(controls->topAnchor()),
        controls->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -kControlsBottomInset),
        controls->heightAnchor().constraintEqualToConstant(kControlsHeight),
    });
    pinSides(mainContentWrapper_, root, 0);
    pinSides(controls, root, 0);

    // The on-air content, from the top: artwork, title and subtitle (or the large line), sponsors.
    contentWrapper_ = std::make_shared<View>();
    // The content stays transparent until the sponsors strip reports its final size and
    // fadeContentIn runs. updateNowPlaying and clearNowPlaying set it back to 0.
    contentWrapper_->setAlpha(0);
    mainContentWrapper_->addSubview(contentWrapper_);
    contentWrapper_->topAnchor().constraintEqualTo(mainContentWrapper_->topAnchor())->setActive(true);
    pinSides(contentWrapper_, mainContentWrapper_, 0);
    // Starts at 0; adjustView sets it to the summed height of what is visible.
    contentWrapperHeight_ = activated(contentWrapper_->heightAnchor().constraintEqualToConstant(0));

    imageViewWrapper_ = std::make_shared<View>();
    imageViewWrapper_->setClipsToBounds(true);
    contentWrapper_->addSubview(imageViewWrapper_);
    imageViewWrapper_->topAnchor().constraintEqualTo(contentWrapper_->topAnchor())->setActive(true);
    pinSides(imageViewWrapper_, contentWrapper_, 0);
    // Stays at 0 until an artwork arrives. placeActivityIndicator reads this constant as the
    // height of the last artwork.
    imageViewWrapperHeight_ = activated(imageViewWrapper_->heightAnchor().constraintEqualToConstant(0));

    // The image view is not constrained: updateNowPlaying and adjustView set its frame by hand,
    // and adjustView reads its height back.
    imageView_ = std::make_shared<ImageView>(Rect{0, 0, width, 0});
    imageView_->setContentMode(ContentMode::AspectFill);
    imageView_->setClipsToBounds(true);
    imageViewWrapper_->addSubview(imageView_);

    titleLabel_ = makeLabel(pageLabel(Font::system(22, FontWeight::Semibold), kTextHex));
    subtitleLabel_ = makeLabel(pageLabel(Font::system(17), kSecondaryTextHex));
    largeLabel_ = makeLabel(pageLabel(Font::boldSystem(26), kTextHex, 2));
    // The page starts with title over subtitle; updateNowPlaying switches to the large line when
    // needed.
    largeLabel_->setHidden(true);
    for (const auto& label : {titleLabel_, subtitleLabel_, largeLabel_}) {
        contentWrapper_->addSubview(label);
        pinSides(label, contentWrapper_, kSideInset);
    }
    // These two spacings are kept as members because adjustView adds their constants into the
    // content height: 16 points under the artwork and 4 under the title.
    imageWrapperViewBottomSpacing_ =
        activated(titleLabel_->topAnchor().constraintEqualTo(imageViewWrapper_->bottomAnchor(), 16));
    titleLabelBottomSpacing_ = activated(subtitleLabel_->topAnchor().constraintEqualTo(titleLabel_->bottomAnchor(), 4));
    // The large line takes the title's place by sharing its top. The fixed heights let adjustView
    // add up label frames.
    LayoutConstraint::activate({
        largeLabel_->topAnchor().constraintEqualTo(titleLabel_->topAnchor()),
        titleLabel_->heightAnchor().constraintEqualToConstant(kTitleHeight),
        subtitleLabel_->heightAnchor().constraintEqualToConstant(kSubtitleHeight),
        largeLabel_->heightAnchor().constraintEqualToConstant(kLargeLabelHeight),
    });

    // The artwork's spinner spins while the content is cleared and transparent: it sits over the content, in the
    // artwork's place (placeActivityIndicator), not inside it.
    activityIndicatorView_ = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    mainContentWrapper_->addSubview(activityIndicatorView_);
    activityIndicatorView_->centerXAnchor().constraintEqualTo(mainContentWrapper_->centerXAnchor())->setActive(true);
    // Ties the spinner's centre to the top of the content area; placeActivityIndicator sets the
    // constant to half the artwork height.
    activityIndicatorCentre_ =
        activated(activityIndicatorView_->centerYAnchor().constraintEqualTo(mainContentWrapper_->topAnchor()));
    placeActivityIndicator();

    // Captured weakly so the strip, which keeps the callback, does not keep the page alive. The
    // callback does nothing once the page is gone.
    std::weak_ptr<NowPlayingVC> weak = self();
    // Both the empty-strip path and the sponsor-list path end in this callback, so every update is
    // sized and faded in here.
    sponsors_->build(root, contentWrapper_, width, weak, [weak] {
        if (auto page = weak.lock()) {
            page->adjustView();
            page->fadeContentIn();
        }
    });
    // The overlay gets the artwork height constraint and the spinner so it can size and place
    // itself over the artwork area.
    overlay_->build(root, mainContentWrapper_, imageViewWrapperHeight_, activityIndicatorView_);

    // The controls: favourite and route buttons left of the play button, the live-TV control right of it,
    // the speaker's name below.
    playbackButton_ = std::make_shared<Button>();
    favoriteButton_ = std::make_shared<NowPlayingFavoriteButton>(services_);
    // The route and live-video helpers make their views before they are added to the controls
    // below.
    route_->makeViews();
    liveVideo_->makeViews();
    for (const auto& view : std::vector<std::shared_ptr<View>>{playbackButton_, favoriteButton_, route_->routeButtonWrapper(),
                                                               liveVideo_->liveVideoOn(), liveVideo_->liveVideoOff(), liveVideo_->liveVideoLabel(),
                                                               route_->airPlayDeviceLabel()}) {
        controls->addSubview(view);
    }
    // The play button's frame width is read later by setupConstraints, so its size must be set
    // before that runs.
    setSize(playbackButton_, kPlaybackButtonSize);
    LayoutConstraint::activate({
        playbackButton_->centerXAnchor().constraintEqualTo(controls->centerXAnchor()),
        playbackButton_->topAnchor().constraintEqualTo(controls->topAnchor(), 12),
    });
    setSize(favoriteButton_, kFavoriteButtonSize);
    setSize(route_->routeButtonWrapper(), kRouteButtonSize);
    setSize(liveVideo_->liveVideoOn(), NowPlayingLiveVideo::kLiveVideoSize);
    setSize(liveVideo_->liveVideoOff(), NowPlayingLiveVideo::kLiveVideoSize);
    // Constant set later by setupConstraints, once the button widths are known.
    favoriteButtonLeadingConstraint_ = activated(favoriteButton_->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    routeButtonWrapperLeadingConstraint_ =
        activated(route_->routeButtonWrapper()->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    // The live control's own edge comes first, so the constraint is resolved with its row; its constant is
    // therefore the negative of the inset from the trailing edge.
    liveVideoOnTrailingConstraint_ = activated(liveVideo_->liveVideoOn()->trailingAnchor().constraintEqualTo(controls->trailingAnchor()));
    // The favourite, route and live buttons share the play button's vertical centre.
    for (const auto& view : std::vector<std::shared_ptr<View>>{favoriteButton_, route_->routeButtonWrapper(), liveVideo_->liveVideoOn()}) {
        view->centerYAnchor().constraintEqualTo(playbackButton_->centerYAnchor())->setActive(true);
    }
    // The "off" live control lies exactly over the "on" one, with its label 2 points below, 80 by
    // 16 points.
    LayoutConstraint::activate({
        liveVideo_->liveVideoOff()->centerXAnchor().constraintEqualTo(liveVideo_->liveVideoOn()->centerXAnchor()),
        liveVideo_->liveVideoOff()->centerYAnchor().constraintEqualTo(liveVideo_->liveVideoOn()->centerYAnchor()),
        liveVideo_->liveVideoLabel()->topAnchor().constraintEqualTo(liveVideo_->liveVideoOn()->bottomAnchor(), 2),
        liveVideo_->liveVideoLabel()->centerXAnchor().constraintEqualTo(liveVideo_->liveVideoOn()->centerXAnchor()),
        liveVideo_->liveVideoLabel()->widthAnchor().constraintEqualToConstant(80),
        liveVideo_->liveVideoLabel()->heightAnchor().constraintEqualToConstant(16),
        route_->airPlayDeviceLabel()->topAnchor().constraintEqualTo(playbackButton_->bottomAnchor(), 10),
        route_->airPlayDeviceLabel()->heightAnchor().constraintEqualToConstant(20),
    });
    pinSides(route_->airPlayDeviceLabel(), controls, kSideInset);

    auto page = self();
    playbackButton_->addTarget(page, &NowPlayingVC::playbackButtonTapped, ControlEvent::TouchUpInside);
    // The favourite button is its own target, so the page does not handle favourite taps.
    favoriteButton_->addTarget(favoriteButton_, &NowPlayingFavoriteButton::toggleFavorite, ControlEvent::TouchUpInside);
    favoriteButton_->setImage(Image::named("favorite"), ControlState::Normal);
    liveVideo_->attach(page);
    // Runs last, once every named view and constraint exists.
    nameOutlets();
}

// Sets accessibility identifiers for automation. A view that is still null is skipped; the two
// constraints are always set by loadView before this call.
void NowPlayingVC::nameOutlets() {
    const std::pair<const char*, std::shared_ptr<View>> outlets[] = {
        {"mainContentWrapper", mainContentWrapper_},
        {"contentWrapper", contentWrapper_},
        {"imageViewWrapper", imageViewWrapper_},
        {"imageView", imageView_},
        {"titleLabel", titleLabel_},
        {"subtitleLabel", subtitleLabel_},
        {"largeLabel", largeLabel_},
        {"favoriteButton", favoriteButton_},
        {"playbackButton", playbackButton_},
        {"activityIndicatorView", activityIndicatorView_},
    };
    for (const auto& [name, view] : outlets) {
        if (view) view->setAccessibilityIdentifier(name);
    }
    const std::pair<const char*, std::shared_ptr<LayoutConstraint>> constraints[] = {
        {"contentWrapperHeight", contentWrapperHeight_},
        {"imageViewWrapperHeight", imageViewWrapperHeight_},
    };
    for (const auto& [name, constraint] : constraints) constraint->setIdentifier(name);
}

// ----- Life cycle

void NowPlayingVC::setTab(std::optional<Tab> tab, std::optional<std::int64_t> index) {
    // tabIndex_ is what updateView compares against to decide whether a notification is meant for
    // this page.
    MAIN_THREAD_ONLY();
    tab_ = std::move(tab);
    tabIndex_ = index;
}

// The order matters. setup sizes the controls, and a cast device already in use disables the play
// button. Sponsor taps are connected next, and notifications are registered last, so none arrives
// before the page can handle it.
void NowPlayingVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    setup();
    // A page made while the radio plays on a cast device says so from the start.
    if (const auto sender = services_->castSender()) {
        if (const auto device = sender->remotePlaybackDevice()) showRemotePlayback(device);
    }
    sponsors_->connect();
    registerNotifications(notifications_, weak_from_this());
}

// The play-button image is queued to the main queue, while the constraints are set at once from
// the frames that setSize gave.
void NowPlayingVC::setup() {
    togglePlaybackButtonByPlayState();
    addTapGestureRecognizer();
    sponsors_->setupSponsorsCollectionView();
    setupConstraints();
    route_->addVolumeView();
}

// Example: on a screen 390 wide with the 72-point play button, side = 159. The favourite leading
// becomes 159 × 0.33 − 15 = 37.47, so its centre sits a third of the way across the left part. The
// route leading becomes 159 × 0.66 − 18 = 86.94, two thirds across. The live control's centre sits
// 63.6 points in from the trailing edge.
void NowPlayingVC::setupConstraints() {
    const double side = (screenWidth() - playbackButton_->frame().width()) * 0.5;
    favoriteButtonLeadingConstraint_->setConstant(side * 0.33 - favoriteButton_->frame().width() * 0.5);
    routeButtonWrapperLeadingConstraint_->setConstant(side * 0.66 - route_->routeButtonWrapper()->frame().width() * 0.5);
    liveVideoOnTrailingConstraint_->setConstant(-(side * 0.4 - liveVideo_->liveVideoOn()->frame().width() * 0.5));
    layoutNow();
}

// page is captured by reference; this is safe because the lambda only runs within this call. Every
// recognizer gets the page as its delegate, so gestureRecognizerShouldReceiveTouch sees them all,
// but only the content recognizer is kept for comparison there.
void NowPlayingVC::addTapGestureRecognizer() {
    auto page = self();
    auto tap = [&page]<class Target>(const std::shared_ptr<View>& view, const std::shared_ptr<Target>& target,
                                     void (Target::*action)()) {
        auto recognizer = std::make_shared<TapGestureRecognizer>();
        recognizer->addTarget(target, action);
        recognizer->setDelegate(page);
        view->addGestureRecognizer(recognizer);
        return recognizer;
    };
    contentTapRecognizer_ = tap(contentWrapper_, page, &NowPlayingVC::currentElementTapHandler);
    tap(liveVideo_->liveVideoOn(), liveVideo_, &NowPlayingLiveVideo::liveVideoTapHandler);
    tap(liveVideo_->liveVideoLabel(), liveVideo_, &NowPlayingLiveVideo::liveVideoTapHandler);
    tap(overlay_->overlayWrapper(), overlay_, &NowPlayingOverlay::onairOverlayTapHandler);
}

void NowPlayingVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    // Back from the video screen: one record of the viewing.
    liveVideo_->pageWillAppear();
    // The reveal is armed from the main queue, after the work queued before it: a page that appears as the content
    // container builds its pages is reset ("resetView", which ends a pending reveal) only once the build has
    // run, and a page built while the radio does not play invites the listener 5 s after it appeared all the same.
    std::weak_ptr<NowPlayingOverlay> overlay = overlay_;
    // The overlay is held weakly and the services by copy, so a page released before the block
    // runs shows nothing. The radio's state is read when the block runs, not when it is queued.
    DispatchQueue::main().async([overlay, services = services_] {
        const auto shown = overlay.lock();
        if (shown && !services->radio().isPlaying()) shown->showOnairOverlay();
    });
}

void NowPlayingVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidAppear(animated);
    // A neighbour the page menu keeps loaded appears too (when a full-screen screen over the pages closes, say):
    // only the page on screen takes the strip away.
    if (isPageOnScreen()) queuePost<notes::HideMiniPlayer>();
}

// A page with no Fanrull parent counts as on screen. A current index of −1, or one past the
// controller list, counts as not on screen.
bool NowPlayingVC::isPageOnScreen() const {
    MAIN_THREAD_ONLY();
    const auto menu = std::dynamic_pointer_cast<Fanrull>(parent());
    if (!menu) return true;
    const auto index = menu->currentPageIndex();
    return index >= 0 && static_cast<std::size_t>(index) < menu->controllerArray().size() &&
           menu->controllerArray()[static_cast<std::size_t>(index)].get() == this;
}

// Only reached through the sponsors' shown callback, after adjustView has sized the content.
void NowPlayingVC::fadeContentIn() {
    View::animate(kContentFadeIn, [content = contentWrapper_] { content->setAlpha(1); });
}

void NowPlayingVC::layoutNow() {
    // Does nothing before the view is loaded.
    if (auto root = viewIfLoaded()) root->layoutIfNeeded();
}

// ----- The on-air element

void NowPlayingVC::updateNowPlaying() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ActivityIndicator> spinner = activityIndicatorView_;
    // Queued on the main queue, so the spinner stops even when this update returns early below.
    DispatchQueue::main().async([spinner] {
        if (auto view = spinner.lock()) view->stopAnimating();
    });

    const auto element = services_->elementsOnAir().forRadioPage();
    if (!element) return;
    // The page is its channel's: an item another channel's stream carried is not shown under its name.
    const auto channel = services_->channels().currentChannel();
    // An element with no channel id is shown on any channel. One with a channel id is dropped when
    // no channel is current, or when it names a different channel.
    if (element->channelId && (!channel || *element->channelId != channel->id)) return;

    // One large line when either text is present and empty; otherwise title over subtitle. A missing text
    // shows as an empty line; in the large line an empty title gives way to the subtitle.
    const std::string title = element->title.value_or("");
    const std::string subtitle = element->subtitle.value_or("");
    // Comparing an optional with "" is true only when the text is present and empty. Example:
    // title "" and subtitle "News" gives one large line, "News". A missing title with subtitle
    // "News" gives an empty title over "News".
    const bool oneLine = element->title == "" || element->subtitle == "";
    const std::string line = !title.empty() ? title : subtitle;

    // The same item already shown, its lines and its picture alike, stays as it is (no fade). The same title
    // with another subtitle or picture is another item, and so is one that brings a sponsor address the one
    // shown lacks (the stream's copy of the item the on-air request named, which carries none).
    const auto image = element->image();
    const bool linesShown = oneLine ? !largeLabel_->isHidden() && largeLabel_->text() == line
                                    : !titleLabel_->isHidden() && titleLabel_->text() == title &&
                                          subtitleLabel_->text() == subtitle;
    // The shortcut needs an artwork already shown. An item without a picture, or any update after
    // clearNowPlaying empties the image, is therefore always laid out and faded again.
    if (linesShown && imageView_->image() && imageView_->image() == image &&
        !sponsors_->bringsOtherSponsors(element->sponsorUrl)) {
        return;
    }

    // Hidden until the sponsors' shown callback sizes the content and fades it back in.
    contentWrapper_->setAlpha(0);

    if (oneLine) {
        largeLabel_->setHidden(false);
        titleLabel_->setHidden(true);
        subtitleLabel_->setHidden(true);
        largeLabel_->setText(line);
    } else {
        largeLabel_->setHidden(true);
        titleLabel_->setHidden(false);
        subtitleLabel_->setHidden(false);
        titleLabel_->setText(title);
        subtitleLabel_->setText(subtitle);
    }

    // The artwork fills the page's width at its own proportions; without one (or with one of no area) the
    // artwork area collapses and the image view lets go of the previous artwork.
    const Size imageSize = image ? image->size() : Size{};
    // A zero or negative side counts as no artwork. Dropping the image also makes the next
    // update's same-item check fail.
    if (imageSize.width <= 0 || imageSize.height <= 0) {
        imageView_->setImage(nullptr);
        imageView_->setFrame({});
        imageViewWrapper_->setFrame({});
        imageViewWrapperHeight_->setConstant(0);
    } else {
        const double width = pageWidth(viewIfLoaded().get());
        // Example: a page 390 wide and a 1600 × 900 picture give a ratio of about 1.778 and a
        // height of 219.375.
        const double height = width / (imageSize.width / imageSize.height);
        imageView_->setImage(image);
        imageView_->setFrame({imageView_->frame().origin, {width, height}});
        imageViewWrapper_->setFrame({imageViewWrapper_->frame().origin, {width, height}});
        imageViewWrapperHeight_->setConstant(height);
    }

    // Both branches end in the strip's shown callback. An address that is present but empty takes
    // the no-sponsors path.
    if (element->sponsorUrl && !element->sponsorUrl->empty()) {
        sponsors_->addSponsors(*element->sponsorUrl);
    } else {
        sponsors_->showWithoutSponsors();
    }
    layoutNow();
}

// Adds up what is visible: the artwork's frame height plus its bottom spacing, then each shown
// label. The 4-point title spacing is counted only while the subtitle shows. Example: 219.375 + 16
// + 28 + 4 + 22 = 289.375, plus the strip's height.
void NowPlayingVC::adjustView() {
    MAIN_THREAD_ONLY();
    double height = imageView_->frame().height() + imageWrapperViewBottomSpacing_->constant();
    if (!subtitleLabel_->isHidden()) height += titleLabelBottomSpacing_->constant();
    if (!titleLabel_->isHidden()) height += titleLabel_->frame().height();
    if (!subtitleLabel_->isHidden()) height += subtitleLabel_->frame().height();
    if (!largeLabel_->isHidden()) height += largeLabel_->frame().height();
    if (sponsors_->isShown()) height += sponsors_->height();

    // Content taller than its area: the artwork gives way, never below nothing.
    const double overflow = height - mainContentWrapper_->frame().height();
    // Only the artwork shrinks, and by no more than its own height. Example: a total of 289.375 in
    // an area of 250 shrinks the artwork by 39.375 to 180. An overflow of 300 over a 200-point
    // artwork removes all 200, and the content stays taller than its area.
    const double shrink = std::min(std::max(overflow, 0.0), imageView_->frame().height());
    if (shrink > 0) {
        Rect frame = imageView_->frame();
        frame.size.height -= shrink;
        imageView_->setFrame(frame);
        height -= shrink;
        // The wrapper constraint drops by the same amount as the frame, so placeActivityIndicator
        // later centres on the reduced artwork.
        imageViewWrapperHeight_->setConstant(imageViewWrapperHeight_->constant() - shrink);
    }

    contentWrapperHeight_->setConstant(height);
    // The overlay's gradient is given the final content height.
    overlay_->addOverlayGradient(height);
    layoutNow();
}

// Leaves the artwork height constraint as it was, so the spinner still centres on the last
// artwork's area. Emptying the image forces the next updateNowPlaying to redraw in full.
void NowPlayingVC::clearNowPlaying() {
    MAIN_THREAD_ONLY();
    contentWrapper_->setAlpha(0);
    titleLabel_->setText("");
    subtitleLabel_->setText("");
    largeLabel_->setText("");
    imageView_->setImage(nullptr);
    sponsors_->clearSponsors();
}

void NowPlayingVC::resetView() {
    MAIN_THREAD_ONLY();
    clearNowPlaying();
    // The pages are built again, maybe for another channel: whether it can be played is said anew.
    overlay_->clearUnplayable();
    // The play button's enabled state is computed again after the unplayable state is cleared, so
    // only a remote device can still keep it disabled.
    updatePlaybackButtonEnabled();
    overlay_->clearOnairOverlay(false);
    overlay_->endPendingReveal();
}

void NowPlayingVC::stopTimers() { MAIN_THREAD_ONLY(); overlay_->endPendingReveal(); }

void NowPlayingVC::updateView(const notes::UpdateView& notification) {
    MAIN_THREAD_ONLY();
    // Another page's index leaves this page alone; so does any index while the page has none.
    if (const auto index = notification.tabIndex; index && index != tabIndex_) return;
    favoriteButton_->showFavoriteState();
    liveVideo_->toggleLiveTVButtonVisibility();
    liveVideo_->toggleLiveTVButtonState();
}

void NowPlayingVC::currentElementTapHandler() {
    MAIN_THREAD_ONLY();
    const auto element = services_->elementsOnAir().forRadioPage();
    if (!element) return;
    // Opens the element's link when there is one. Logging is separate and happens only when both
    // title and subtitle are present.
    if (element->metadataUrl) UIHelper::openUrl(*element->metadataUrl, self(), services_);
    if (element->title && element->subtitle) {
        Element seen;
        seen.title = *element->title;
        seen.subtitle = element->subtitle;
        seen.aspectRatio = "";
        services_->usageLog().events().logSeenMetadata(LogMode::main, seen);
    }
}

// ----- Playback controls

void NowPlayingVC::togglePlaybackButton(const notes::TogglePlaybackButton& notification) {
    MAIN_THREAD_ONLY();
    const auto state = notification.newButtonState;
    if (!state) return;
    // The button plays or stops the radio: an episode's "pause" (the radio does not play meanwhile) shows as play.
    const std::string image = buttonStateOf(*state) == ButtonState::pause ? wordOf(ButtonState::play) : *state;
    std::weak_ptr<Button> button = playbackButton_;
    DispatchQueue::main().async([button, image] {
        if (auto view = button.lock()) view->setImage(Image::named(image), ControlState::Normal);
    });
    // A stop state means the radio plays, so the overlay is hidden for playback. Every other state
    // brings the on-air overlay back.
    if (buttonStateOf(*state) == ButtonState::stop) {
        overlay_->hideForPlayback();
    } else {
        overlay_->showOnairOverlay();
    }
}

void NowPlayingVC::togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification) {
    MAIN_THREAD_ONLY();
    // A notification without a value changes nothing.
    if (const auto enabled = notification.enabled) playbackButton_->setUserInteractionEnabled(*enabled);
}

void NowPlayingVC::togglePlaybackButtonByPlayState() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<Button> button = playbackButton_;
    DispatchQueue::main().async([button, services = services_] {
        // The image is chosen from the radio's state when the block runs, not when it is queued.
        const char* name = wordOf(services->radio().isPlaying() ? ButtonState::stop : ButtonState::play);
        if (auto view = button.lock()) view->setImage(Image::named(name), ControlState::Normal);
    });
}

void NowPlayingVC::playbackButtonTapped(Button&) {
    MAIN_THREAD_ONLY();
    if (!services_->radio().isPlaying()) {
        // The autostart flag is posted before the play request. The mini-player notification
        // follows in both branches.
        post(notes::UpdateAutostartRadioFlag{.autostart = true});
        post<notes::PlayRadio>();
    } else {
        services_->radio().stop();
    }
    post(notes::ConstrainMiniPlayerVisible{.constrainVisible = false});
}

void NowPlayingVC::toggleNowPlayingControls(const notes::ToggleNowPlayingControls& notification) {
    MAIN_THREAD_ONLY();
    const auto show = notification.show;
    // A notification without a value changes nothing. Only the favourite and play buttons fade;
    // the route and live controls keep their alpha.
    if (!show) return;
    const double alpha = *show ? 1 : 0;
    auto change = [this, alpha] {
        favoriteButton_->setAlpha(alpha);
        playbackButton_->setAlpha(alpha);
    };
    if (*show) {
        View::animate(0.4, 0.3, change);
    } else {
        View::animate(0.3, 0.0, change);
    }
}

void NowPlayingVC::toggleActivityIndicator(const notes::ToggleActivityIndicator& notification) {
    MAIN_THREAD_ONLY();
    const auto enable = notification.enable;
    if (!enable) return;
    if (*enable) {
        // Placed before the spinner starts, so it appears centred on the current artwork area.
        placeActivityIndicator();
        activityIndicatorView_->startAnimating();
    } else {
        activityIndicatorView_->stopAnimating();
    }
}

void NowPlayingVC::placeActivityIndicator() {
    // In the middle of the artwork area as the last artwork left it, or of a wide picture (16:9 across the
    // screen) where none was shown; always within the content area.
    const double artwork = imageViewWrapperHeight_->constant();
    // Example: with no artwork on a page 390 wide, the height is 390 × 9/16 = 219.375 and the
    // centre is 109.6875. A content area of 150 caps the height at 150, putting the centre at 75.
    // An area not yet laid out (0) does not cap it.
    double height = artwork > 0 ? artwork : pageWidth(viewIfLoaded().get()) * kWideArtworkRatio;
    if (const double area = mainContentWrapper_->frame().height(); area > 0) height = std::min(height, area);
    activityIndicatorCentre_->setConstant(height / 2);
    layoutNow();
}

void NowPlayingVC::setOverlayLabelText(const notes::SetOverlayLabelText& notification) {
    MAIN_THREAD_ONLY();
    // A notification without the flag counts as false.
    overlay_->setOverlayLabelText(notification.neverStarted.value_or(false));
}

void NowPlayingVC::remotePlaybackDidChange(const notes::RemotePlaybackDidChange& notification) {
    MAIN_THREAD_ONLY();
    showRemotePlayback(notification.device);
}

void NowPlayingVC::showRemotePlayback(const std::optional<std::string>& device) {
    MAIN_THREAD_ONLY();
    overlay_->showRemotePlayback(device);
    // The device is stored before updatePlaybackButtonEnabled reads it; a missing device enables
    // the button again unless the channel is unplayable.
    remoteDevice_ = device;
    updatePlaybackButtonEnabled();
}

void NowPlayingVC::showChannelUnplayable() {
    MAIN_THREAD_ONLY();
    overlay_->showUnplayable();
    updatePlaybackButtonEnabled();
}

void NowPlayingVC::updatePlaybackButtonEnabled() {
    // The button is enabled only with no remote device and no unplayable notice shown.
    playbackButton_->setEnabled(!remoteDevice_ && !overlay_->showsUnplayable());
}

bool NowPlayingVC::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    MAIN_THREAD_ONLY();
    // Every recognizer but the content tap takes all touches. The content tap skips touches on
    // sponsor logos, so a logo tap reaches the strip and does not open the element's link.
    if (&recognizer != contentTapRecognizer_.get()) return true;
    return !sponsors_->isLogoTouch(touch.view.lock());
}

}  // namespace vemora
