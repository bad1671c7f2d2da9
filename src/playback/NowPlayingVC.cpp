/*
 * The radio page builds its view tree in code: artwork, title lines, a sponsor strip, an overlay
 * inviting the listener to start the radio, and a control row with play, favourite, output route
 * and live-TV controls. It is driven by notifications that the publisher and the players post. The
 * constructor maps each name to a handler, and viewDidLoad registers them once setup is done. An
 * updateNowPlaying lays out the current element hidden, and then, with or without fetched
 * sponsors, adjustView sums the content height on the main queue before fadeContentIn shows it.
 * The live-TV control presents a video player, which holds its content while ads are requested
 * when the settings allow them, and the viewing time is logged when the page appears again.
 */
#include "playback/NowPlayingVC.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/DebugLog.h"
#include "feeds/ChannelManager.h"
#include "feeds/Element.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "playback/PlaybackCoordinator.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/FavoriteManager.h"
#include "telemetry/FirebaseManager.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/HexColor.h"
#include "ui/UIHelper.h"
#include "ui/VideoAdTag.h"

namespace vemora {

using namespace platform;

namespace {

// The page's colours and fixed sizes (points).
constexpr const char* kBackgroundHex = "#FFFFFF";
constexpr const char* kTextHex = "#1A1A2E";
constexpr const char* kSecondaryTextHex = "#6B6B80";
constexpr const char* kLiveHex = "#D7263D";
constexpr const char* kLiveOffHex = "#8E8E9A";
constexpr const char* kLiveVideoText = "Se direkte";
constexpr const char* kLiveVideoOffTitle = "TV";
constexpr double kSideInset = 24;
constexpr double kTitleHeight = 28;
constexpr double kSubtitleHeight = 22;
constexpr double kLargeLabelHeight = 64;
constexpr double kSponsorTextHeight = 30;
constexpr double kControlsHeight = 140;
constexpr double kControlsBottomInset = 24;
constexpr Size kPlaybackButtonSize{72, 72};
constexpr Size kFavoriteButtonSize{30, 30};
constexpr Size kRouteButtonSize{36, 36};
constexpr Size kLiveVideoSize{56, 30};
// The scrim under the overlay's invitation.
constexpr double kOverlayScrimAlpha = 0.85;
constexpr double kOverlayScrimCornerRadius = 12;

// A value of a notification's dictionary, read only when every value of the dictionary has the expected kind.
template <class Map>
std::optional<typename Map::mapped_type> valueOf(const std::optional<Map>& all, const std::string& key) {
    // A missing dictionary and a missing key both give nullopt, and every handler then leaves its
    // state as it was.
    if (!all) return std::nullopt;
    const auto it = all->find(key);
    if (it == all->end()) return std::nullopt;
    return it->second;
}

// Reads the flags "enabled", "show", "enable" and "neverStarted".
std::optional<bool> boolOf(const PostedNotification& notification, const std::string& key) {
    return valueOf(asBoolDictionary(notification.userInfo), key);
}

// Reads "tabIndex" for updateView.
std::optional<std::int64_t> intOf(const PostedNotification& notification, const std::string& key) {
    return valueOf(asIntDictionary(notification.userInfo), key);
}

// Reads "newButtonState", whose value togglePlaybackButton also uses as the play button's image
// name.
std::optional<std::string> textOf(const PostedNotification& notification, const std::string& key) {
    return valueOf(asStringDictionary(notification.userInfo), key);
}

// Leading and trailing `inset` inside `to`.
void pinSides(const std::shared_ptr<View>& view, const std::shared_ptr<View>& to, double inset) {
    // The trailing constant is negated because the view's trailing edge lies left of its
    // container's: an inset of 24 puts both edges 24 points inside.
    LayoutConstraint::activate({
        view->leadingAnchor().constraintEqualTo(to->leadingAnchor(), inset),
        view->trailingAnchor().constraintEqualTo(to->trailingAnchor(), -inset),
    });
}

void setSize(const std::shared_ptr<View>& view, Size size) {
    // The frame is set as well as the constraints so that frame().width() is right before any
    // layout pass, which setupConstraints relies on when it reads the buttons' widths.
    view->setFrame({view->frame().origin, size});
    LayoutConstraint::activate({
        view->widthAnchor().constraintEqualToConstant(size.width),
        view->heightAnchor().constraintEqualToConstant(size.height),
    });
}

// Returns the active constraint so that the page can keep it and change its constant later
// (content, artwork, sponsor and band heights).
std::shared_ptr<LayoutConstraint> activated(std::shared_ptr<LayoutConstraint> constraint) {
    constraint->setActive(true);
    return constraint;
}

// Every label is centred. Only the large line and the overlay's invitation are given two lines.
std::shared_ptr<Label> makeLabel(Font font, const char* colourHex, int lines = 1) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(colorFromHex(colourHex));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(lines);
    return label;
}

// The main screen's width sizes the artwork, the sponsor strip and the control row, whatever width
// the page's root has.
double screenWidth() { return Screen::main().bounds().width; }

}  // namespace

void NowPlayingVC::registerScene(Storyboard& storyboard) {
    // The scene factory makes the page with make_shared, which self() and shared_from_this need.
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<NowPlayingVC>(); });
}

// The gradient layer exists from construction, so that addOverlayGradient can remove it and add it
// again on every call.
NowPlayingVC::NowPlayingVC() : gradientLayer(std::make_shared<GradientLayer>()) {
    // `on` adapts a handler that ignores the notification; `with` adapts one that reads its
    // userInfo.
    auto on = [this](void (NowPlayingVC::*handler)()) {
        return [this, handler](const PostedNotification&) { (this->*handler)(); };
    };
    auto with = [this](void (NowPlayingVC::*handler)(const PostedNotification&)) {
        return [this, handler](const PostedNotification& n) { (this->*handler)(n); };
    };
    // Nothing is observed until viewDidLoad registers this table. "clearOnairOverlay" hides
    // without animation. The route change is taken only when the shared audio session posts it,
    // which is the entry's third member.
    notifications = {
        {"resetView", on(&NowPlayingVC::resetView)},
        {"updateView", with(&NowPlayingVC::updateView)},
        {"setNowPlayingFavorite", on(&NowPlayingVC::setNowPlayingFavorite)},
        {"updateNowPlaying", on(&NowPlayingVC::updateNowPlaying)},
        {"clearNowPlaying", on(&NowPlayingVC::clearNowPlaying)},
        {"togglePlaybackButtonEnabled", with(&NowPlayingVC::togglePlaybackButtonEnabled)},
        {"togglePlaybackButton", with(&NowPlayingVC::togglePlaybackButton)},
        {"toggleNowPlayingControls", with(&NowPlayingVC::toggleNowPlayingControls)},
        {"showOnairOverlay", on(&NowPlayingVC::showOnairOverlay)},
        {"clearOnairOverlay", [this](const PostedNotification&) { clearOnairOverlay(false); }},
        {"clearOnairOverlayAnimated", on(&NowPlayingVC::clearOnairOverlayAnimated)},
        {"setOverlayLabelText", with(&NowPlayingVC::setOverlayLabelText)},
        {"stopTimers", on(&NowPlayingVC::stopTimers)},
        {"toggleActivityIndicator", with(&NowPlayingVC::toggleActivityIndicator)},
        {kPlayLiveVideoNotification, on(&NowPlayingVC::liveVideoTapHandler)},
        {LiveTVManager::kToggleLiveTVButtonStateNotification, on(&NowPlayingVC::toggleLiveTVButtonState)},
        {platform::applicationWillEnterForegroundNotification, on(&NowPlayingVC::pollLiveTVInfo)},
        {audioSessionRouteChangeNotification, [this](const PostedNotification& n) { routingChanged(n); },
         &AudioSession::shared()},
    };
}

std::shared_ptr<NowPlayingVC> NowPlayingVC::self() {
    // Throws unless the page is already owned by a shared_ptr, so it is only called from the
    // life-cycle methods and from handlers, never in the constructor.
    return std::static_pointer_cast<NowPlayingVC>(shared_from_this());
}

// ----- The view tree

void NowPlayingVC::loadView() {
    // The base creates the root view; every view below hangs off it.
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    // The root's width at load gives the first frames of the artwork and the sponsor strip. Later
    // sizes come from screenWidth().
    const double width = root->bounds().width();

    mainContentWrapper = std::make_shared<View>();
    // Clips so that artwork taller than the content area is cut off at the controls.
    mainContentWrapper->setClipsToBounds(true);
    auto controls = std::make_shared<View>();
    overlayWrapper = std::make_shared<View>();
    // The overlay is added after the content so that it draws over the content.
    root->addSubview(mainContentWrapper);
    root->addSubview(overlayWrapper);
    root->addSubview(controls);
    // The content area runs from the top down to the controls, which are 140 high and sit 24 above
    // the bottom.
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
    // The content stays invisible until fadeContentIn runs, after adjustView has set its height,
    // so a half laid-out element is not seen.
    contentWrapper->setAlpha(0);
    mainContentWrapper->addSubview(contentWrapper);
    contentWrapper->topAnchor().constraintEqualTo(mainContentWrapper->topAnchor())->setActive(true);
    pinSides(contentWrapper, mainContentWrapper, 0);
    // Height 0 until adjustView sums the visible parts.
    contentWrapperHeight = activated(contentWrapper->heightAnchor().constraintEqualToConstant(0));

    imageViewWrapper = std::make_shared<View>();
    imageViewWrapper->setClipsToBounds(true);
    contentWrapper->addSubview(imageViewWrapper);
    imageViewWrapper->topAnchor().constraintEqualTo(contentWrapper->topAnchor())->setActive(true);
    pinSides(imageViewWrapper, contentWrapper, 0);
    // updateNowPlaying sets the artwork height from the image's proportions, and adjustView
    // reduces it when the content overflows.
    imageViewWrapperHeight = activated(imageViewWrapper->heightAnchor().constraintEqualToConstant(0));

    // Sized by frame rather than constraints: updateNowPlaying and adjustView set this frame, and
    // adjustView reads its height back.
    imageView = std::make_shared<ImageView>(Rect{0, 0, width, 0});
    imageView->setContentMode(ContentMode::AspectFill);
    imageView->setClipsToBounds(true);
    imageViewWrapper->addSubview(imageView);

    // Centred on the artwork and driven by the "toggleActivityIndicator" notification.
    // updateNowPlaying and revealOnairOverlay stop it.
    activityIndicatorView = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    imageViewWrapper->addSubview(activityIndicatorView);
    LayoutConstraint::activate({
        activityIndicatorView->centerXAnchor().constraintEqualTo(imageViewWrapper->centerXAnchor()),
        activityIndicatorView->centerYAnchor().constraintEqualTo(imageViewWrapper->centerYAnchor()),
    });

    titleLabel = makeLabel(Font::system(22, FontWeight::Semibold), kTextHex);
    subtitleLabel = makeLabel(Font::system(17), kSecondaryTextHex);
    largeLabel = makeLabel(Font::boldSystem(26), kTextHex, 2);
    // updateNowPlaying chooses between this line and the title over the subtitle.
    largeLabel->setHidden(true);
    for (const auto& label : {titleLabel, subtitleLabel, largeLabel}) {
        contentWrapper->addSubview(label);
        pinSides(label, contentWrapper, kSideInset);
    }
    // Kept so that adjustView can add these spacings (16 and 4) to the content height.
    imageWrapperViewBottomSpacing =
        activated(titleLabel->topAnchor().constraintEqualTo(imageViewWrapper->bottomAnchor(), 16));
    titleLabelBottomSpacing = activated(subtitleLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 4));
    // The large line takes the title's place, so its top is pinned to the title's top even while
    // the title is hidden.
    LayoutConstraint::activate({
        largeLabel->topAnchor().constraintEqualTo(titleLabel->topAnchor()),
        titleLabel->heightAnchor().constraintEqualToConstant(kTitleHeight),
        subtitleLabel->heightAnchor().constraintEqualToConstant(kSubtitleHeight),
        largeLabel->heightAnchor().constraintEqualToConstant(kLargeLabelHeight),
    });

    sponsorWrapperView = std::make_shared<View>();
    contentWrapper->addSubview(sponsorWrapperView);
    // The sponsor strip sits at the bottom of the content, centred, and is kSponsorStripWidthShare
    // of the width wide.
    LayoutConstraint::activate({
        sponsorWrapperView->bottomAnchor().constraintEqualTo(contentWrapper->bottomAnchor()),
        sponsorWrapperView->centerXAnchor().constraintEqualTo(contentWrapper->centerXAnchor()),
    });
    sponsorWrapperWidth =
        activated(sponsorWrapperView->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    // Height 0 until setupSponsorsCollectionView sets it from the estimated number of logo rows.
    sponsorWrapperHeight = activated(sponsorWrapperView->heightAnchor().constraintEqualToConstant(0));

    sponsorTextLabel = makeLabel(Font::system(13), kSecondaryTextHex);
    sponsorTextLabel->setFrame({0, 0, width * kSponsorStripWidthShare, kSponsorTextHeight});
    sponsorWrapperView->addSubview(sponsorTextLabel);
    sponsorTextLabel->topAnchor().constraintEqualTo(sponsorWrapperView->topAnchor())->setActive(true);
    sponsorTextLabel->heightAnchor().constraintEqualToConstant(kSponsorTextHeight)->setActive(true);
    pinSides(sponsorTextLabel, sponsorWrapperView, 0);

    // The logos start below the 30-point caption. Their height is set later from the row estimate.
    sponsorCollectionView = std::make_shared<CollectionView>(Rect{0, kSponsorTextHeight, width * kSponsorStripWidthShare, 0});
    // Cells are made under SponsorCell::kReuseIdentifier and dequeued in cellForItem.
    sponsorCollectionView->registerCell(SponsorCell::kReuseIdentifier, [] { return std::make_shared<SponsorCell>(); });
    sponsorWrapperView->addSubview(sponsorCollectionView);
    LayoutConstraint::activate({
        sponsorCollectionView->topAnchor().constraintEqualTo(sponsorTextLabel->bottomAnchor()),
        sponsorCollectionView->centerXAnchor().constraintEqualTo(sponsorWrapperView->centerXAnchor()),
    });
    sponsorCollectionViewWidth = activated(
        sponsorCollectionView->widthAnchor().constraintEqualToConstant(width * kSponsorStripWidthShare));
    sponsorCollectionViewHeight = activated(sponsorCollectionView->heightAnchor().constraintEqualToConstant(0));

    // The overlay over the content: a white gradient band as high as the content, and the invitation.
    overlayWrapper->setHidden(true);
    // Hidden and transparent until revealOnairOverlay fades it in.
    overlayWrapper->setAlpha(0);
    // The overlay covers the same vertical span as the content area.
    LayoutConstraint::activate({
        overlayWrapper->topAnchor().constraintEqualTo(mainContentWrapper->topAnchor()),
        overlayWrapper->bottomAnchor().constraintEqualTo(mainContentWrapper->bottomAnchor()),
    });
    pinSides(overlayWrapper, root, 0);
    overlayGradient = std::make_shared<View>();
    overlayWrapper->addSubview(overlayGradient);
    overlayGradient->topAnchor().constraintEqualTo(overlayWrapper->topAnchor())->setActive(true);
    pinSides(overlayGradient, overlayWrapper, 0);
    // addOverlayGradient sets the band's height, which never exceeds the artwork's.
    overlayGradientHeight = activated(overlayGradient->heightAnchor().constraintEqualToConstant(0));
    overlayLabel = makeLabel(Font::system(19, FontWeight::Semibold), kTextHex, 2);
    // The resume text is shown until setOverlayLabelText receives "neverStarted".
    overlayLabel->setText(kOverlayTextResume);
    // A light scrim under the invitation keeps its dark text readable on any artwork.
    overlayLabel->setBackgroundColor(Color::white().withAlpha(kOverlayScrimAlpha));
    overlayLabel->layer().setCornerRadius(kOverlayScrimCornerRadius);
    overlayLabel->setClipsToBounds(true);
    overlayWrapper->addSubview(overlayLabel);
    pinSides(overlayLabel, overlayWrapper, kSideInset);
    LayoutConstraint::activate({
        overlayLabel->centerYAnchor().constraintEqualTo(overlayWrapper->centerYAnchor()),
        overlayLabel->heightAnchor().constraintEqualToConstant(56),
    });

    // The controls: favourite and route buttons left of the play button, the live-TV control right of it,
    // the speaker's name below.
    playbackButton = std::make_shared<Button>();
    favoriteButton = std::make_shared<NowPlayingFavoriteButton>();
    routeButtonWrapper = std::make_shared<View>();
    liveVideoOn = std::make_shared<View>();
    liveVideoOff = std::make_shared<Button>();
    liveVideoLabel = makeLabel(Font::system(11, FontWeight::Semibold), kTextHex);
    liveVideoCircles = std::make_shared<ImageView>();
    airPlayDeviceLabel = makeLabel(Font::system(13), kSecondaryTextHex);
    for (const auto& view : std::vector<std::shared_ptr<View>>{playbackButton, favoriteButton, routeButtonWrapper,
                                                               liveVideoOn, liveVideoOff, liveVideoLabel,
                                                               airPlayDeviceLabel}) {
        controls->addSubview(view);
    }
    // The circles fill the fixed-size live control. (Pinned to it by constraints, the control itself would be
    // moved out of its row.)
    liveVideoCircles->setFrame({{0, 0}, kLiveVideoSize});
    liveVideoOn->addSubview(liveVideoCircles);
    liveVideoOn->setBackgroundColor(colorFromHex(kLiveHex));
    liveVideoOn->layer().setCornerRadius(kLiveVideoSize.height / 2);
    liveVideoCircles->layer().setCornerRadius(kLiveVideoSize.height / 2);
    liveVideoCircles->layer().setBorderWidth(2);
    liveVideoCircles->layer().setBorderColor(Color::white().withAlpha(0.6));
    liveVideoLabel->setText(kLiveVideoText);
    liveVideoLabel->setUserInteractionEnabled(true);
    liveVideoOff->setTitle(kLiveVideoOffTitle);
    liveVideoOff->setTitleColor(colorFromHex(kLiveOffHex));
    liveVideoOff->layer().setCornerRadius(kLiveVideoSize.height / 2);
    liveVideoOff->layer().setBorderWidth(1);
    liveVideoOff->layer().setBorderColor(colorFromHex(kLiveOffHex));

    // The play button is centred 12 points below the row's top, and the other buttons centre on it
    // vertically.
    setSize(playbackButton, kPlaybackButtonSize);
    LayoutConstraint::activate({
        playbackButton->centerXAnchor().constraintEqualTo(controls->centerXAnchor()),
        playbackButton->topAnchor().constraintEqualTo(controls->topAnchor(), 12),
    });
    setSize(favoriteButton, kFavoriteButtonSize);
    setSize(routeButtonWrapper, kRouteButtonSize);
    setSize(liveVideoOn, kLiveVideoSize);
    setSize(liveVideoOff, kLiveVideoSize);
    // These leading and trailing constants start at 0; setupConstraints spreads the controls once
    // the sizes are known.
    favoriteButtonLeadingConstraint = activated(favoriteButton->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    routeButtonWrapperLeadingConstraint =
        activated(routeButtonWrapper->leadingAnchor().constraintEqualTo(controls->leadingAnchor()));
    // The live control's own edge comes first, so the constraint is resolved with its row; its constant is
    // therefore the negative of the inset from the trailing edge.
    liveVideoOnTrailingConstraint = activated(liveVideoOn->trailingAnchor().constraintEqualTo(controls->trailingAnchor()));
    // The favourite, route and live controls sit at the play button's vertical centre.
    for (const auto& view : std::vector<std::shared_ptr<View>>{favoriteButton, routeButtonWrapper, liveVideoOn}) {
        view->centerYAnchor().constraintEqualTo(playbackButton->centerYAnchor())->setActive(true);
    }
    // The "off" button lies exactly over the live control, and only one of them is shown. The
    // label hangs 2 points below both.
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
    // All live controls start hidden until toggleLiveTVButtonState finds the current channel's
    // entry live.
    for (const auto& view : std::vector<std::shared_ptr<View>>{liveVideoOn, liveVideoOff, liveVideoLabel,
                                                               liveVideoCircles}) {
        view->setHidden(true);
    }

    auto page = self();
    // The targets receive the page itself, so self() needs the page to be owned already.
    playbackButton->addTarget(page, &NowPlayingVC::playbackButtonTapped, ControlEvent::TouchUpInside);
    favoriteButton->addTarget(page, &NowPlayingVC::favoriteButtonTapped, ControlEvent::TouchUpInside);
    favoriteButton->setImage(Image::named("favorite"), ControlState::Normal);
    liveVideoOff->addTarget(page, &NowPlayingVC::liveVideoOffButtonTapped, ControlEvent::TouchUpInside);
    // The outlets can only be named once every field has been created.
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
        // A field that is still null gets no identifier and is skipped.
        if (view) view->setAccessibilityIdentifier(name);
    }
#undef VEMORA_OUTLET
}

// ----- Life cycle

void NowPlayingVC::viewDidLoad() {
    ViewController::viewDidLoad();
    // setup runs before the notifications are registered, so that handlers only run on a page
    // whose recognizers, strip and control constraints are in place.
    setup();
    auto page = self();
    sponsorCollectionView->setDataSource(page);
    sponsorCollectionView->setCollectionDelegate(page);
    // Registered with a weak reference, so the notification table does not keep the page alive.
    registerNotifications(notifications, weak_from_this());
}

void NowPlayingVC::setup() {
    // The strip stays hidden until showSponsors has a non-empty list.
    sponsorWrapperView->setHidden(true);
    togglePlaybackButtonByPlayState();
    addTapGestureRecognizer();
    setupSponsorsCollectionView();
    setupConstraints();
    addVolumeView();
    // The device label starts empty; routingChanged fills it.
    airPlayDeviceLabel->setText("");
}

void NowPlayingVC::setupConstraints() {
    // Each side of the play button is split in proportion. On a 390-point screen with the 72-point
    // button, side = 159, the favourite's leading = 159 × 0.33 − 15 ≈ 37.5, the route's = 159 ×
    // 0.66 − 18 ≈ 86.9, and the live control's trailing = −(159 × 0.4 − 28) = −35.6.
    const double side = (screenWidth() - playbackButton->frame().width()) * 0.5;
    favoriteButtonLeadingConstraint->setConstant(side * 0.33 - favoriteButton->frame().width() * 0.5);
    routeButtonWrapperLeadingConstraint->setConstant(side * 0.66 - routeButtonWrapper->frame().width() * 0.5);
    liveVideoOnTrailingConstraint->setConstant(-(side * 0.4 - liveVideoOn->frame().width() * 0.5));
    // Laid out at once so that the controls stand in place before the first appearance.
    layoutNow();
}

void NowPlayingVC::addTapGestureRecognizer() {
    // Each recognizer takes the page as its target and its delegate. Only the content recognizer
    // is filtered in gestureRecognizerShouldReceiveTouch.
    auto page = self();
    auto tap = [&page](const std::shared_ptr<View>& view, void (NowPlayingVC::*action)()) {
        auto recognizer = std::make_shared<TapGestureRecognizer>();
        recognizer->addTarget(page, action);
        recognizer->setDelegate(page);
        view->addGestureRecognizer(recognizer);
        return recognizer;
    };
    // Kept so that the delegate can tell the content tap apart from the others.
    contentTapRecognizer_ = tap(contentWrapper, &NowPlayingVC::currentElementTapHandler);
    // Both the circle control and its label start the live video.
    tap(liveVideoOn, &NowPlayingVC::liveVideoTapHandler);
    tap(liveVideoLabel, &NowPlayingVC::liveVideoTapHandler);
    tap(overlayWrapper, &NowPlayingVC::onairOverlayTapHandler);
}

void NowPlayingVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back from the video screen: one record of the viewing.
    if (playerViewController) {
        // After this reset, a later appearance without video logs nothing again.
        stopLiveStreamDurationTimer();
        playerViewController.reset();
    }
    // When the radio is not playing, the invitation is scheduled to appear after
    // kOverlayRevealDelay.
    if (!AudioService::shared().isPlaying()) showOnairOverlay();
}

void NowPlayingVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The mini player is hidden while this page shows. The post is made on a later turn of the
    // main queue.
    DispatchQueue::main().async([] { notificationCenter().post("hideMiniPlayer"); });
}

void NowPlayingVC::layoutNow() {
    // Does nothing before the view is loaded.
    if (auto root = viewIfLoaded()) root->layoutIfNeeded();
}

// ----- The on-air element

void NowPlayingVC::updateNowPlaying() {
    // The spinner stops on a later main turn for every post, even when the element is already
    // shown. The weak reference skips a spinner that is gone.
    std::weak_ptr<ActivityIndicator> spinner = activityIndicatorView;
    DispatchQueue::main().async([spinner] {
        if (auto view = spinner.lock()) view->stopAnimating();
    });

    // Without a current element, the page keeps whatever it shows.
    const auto element = currentOnairElement();
    if (!element) return;

    // An element already shown with its artwork stays as it is (a missing title matches an empty line).
    const std::string title = element->title.value_or("");
    // The early return needs the title to be on a visible label and an image to be present. An
    // element without artwork is therefore laid out again at every post, and so is any element
    // after clearNowPlaying removes the image.
    const bool linesShown = !titleLabel->isHidden() || !largeLabel->isHidden();
    const bool titleShown = title == titleLabel->text() || title == largeLabel->text();
    if (linesShown && titleShown && imageView->image()) return;

    // The content is hidden while it is laid out; adjustView and fadeContentIn, reached through
    // the sponsor paths below, show it again.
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
        // An absent title or subtitle with the other present lands here: an absent title with
        // subtitle "Live" shows an empty title over "Live".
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
        // The height follows the artwork's proportions: an image of 600 × 400 on a 390-point
        // screen has a ratio of 1.5, giving a height of 260.
        const double height = width / (imageSize.width / imageSize.height);
        imageView->setImage(image);
        imageView->setFrame({imageView->frame().origin, {width, height}});
        imageViewWrapper->setFrame({imageViewWrapper->frame().origin, {width, height}});
        imageViewWrapperHeight->setConstant(height);
    }

    // Whether or not sponsors are fetched, both paths end in adjustView and then fadeContentIn on
    // the main queue.
    if (element->sponsorUrl && !element->sponsorUrl->empty()) {
        addSponsors(*element->sponsorUrl);
    } else {
        showWithoutSponsors();
    }
    layoutNow();
}

void NowPlayingVC::adjustView() {
    // The content height is the sum of the visible parts. For artwork 260 with title and subtitle:
    // 260 + 16 + 4 + 28 + 22 = 330, plus the strip's height when it shows. The label heights are
    // read from frames laid out by their constraints.
    double height = imageView->frame().height() + imageWrapperViewBottomSpacing->constant();
    if (!subtitleLabel->isHidden()) height += titleLabelBottomSpacing->constant();
    if (!titleLabel->isHidden()) height += titleLabel->frame().height();
    if (!subtitleLabel->isHidden()) height += subtitleLabel->frame().height();
    if (!largeLabel->isHidden()) height += largeLabel->frame().height();
    if (!sponsorWrapperView->isHidden()) height += sponsorWrapperHeight->constant();

    // Content taller than its area: the artwork gives way, never below nothing.
    const double overflow = height - mainContentWrapper->frame().height();
    // Only the artwork gives way, by at most its own height. With 330 of content in a 300-high
    // area it shrinks by 30 to 230, and the content becomes 300.
    const double shrink = std::min(std::max(overflow, 0.0), imageView->frame().height());
    if (shrink > 0) {
        Rect frame = imageView->frame();
        frame.size.height -= shrink;
        imageView->setFrame(frame);
        height -= shrink;
        imageViewWrapperHeight->setConstant(imageViewWrapperHeight->constant() - shrink);
    }

    contentWrapperHeight->setConstant(height);
    // The overlay band is resized to the new height, capped at the artwork's height inside
    // addOverlayGradient.
    addOverlayGradient(height);
    layoutNow();
}

void NowPlayingVC::clearNowPlaying() {
    // Label visibility and artwork frames stay as they are. Because the image is removed, the next
    // updateNowPlaying always lays the element out again.
    contentWrapper->setAlpha(0);
    titleLabel->setText("");
    subtitleLabel->setText("");
    largeLabel->setText("");
    imageView->setImage(nullptr);
    clearSponsors();
}

void NowPlayingVC::resetView() {
    // Also hides the overlay at once and cancels any pending reveal.
    clearNowPlaying();
    clearOnairOverlay(false);
    endPendingReveal();
}

// The reveal timer is the only timer this page holds.
void NowPlayingVC::stopTimers() { endPendingReveal(); }

void NowPlayingVC::endPendingReveal() {
    // The timer is invalidated and dropped, which lets showOnairOverlay schedule a new one; it
    // refuses while one is held.
    if (onairOverlayTimer) onairOverlayTimer->invalidate();
    onairOverlayTimer.reset();
}

void NowPlayingVC::updateView(const PostedNotification& notification) {
    // Another page's index leaves this page alone; so does any index while the page has none.
    if (const auto index = intOf(notification, "tabIndex"); index && index != tabIndex) return;
    // Refreshes the favourite image, then which live control the channel allows, then whether its
    // entry is live.
    setNowPlayingFavorite();
    toggleLiveTVButtonVisibility();
    toggleLiveTVButtonState();
}

void NowPlayingVC::currentElementTapHandler() {
    const auto element = currentOnairElement();
    if (!element) return;
    // The element's metadata address is opened, when it has one.
    if (element->metadataUrl) UIHelper::openUrl(*element->metadataUrl, self());
    // "Seen" is logged only when both a title and a subtitle are present, empty ones included, and
    // with an empty aspect ratio.
    if (element->title && element->subtitle) {
        Element seen;
        seen.title = *element->title;
        seen.subtitle = element->subtitle;
        seen.aspectRatio = "";
        AmazonLogManager::logSeenMetadata(LogMode::main, seen);
    }
}

// ----- Playback controls

void NowPlayingVC::togglePlaybackButton(const PostedNotification& notification) {
    const auto state = textOf(notification, "newButtonState");
    // Without a state, both the image and the overlay are left as they are.
    if (!state) return;
    std::weak_ptr<Button> button = playbackButton;
    DispatchQueue::main().async([button, state] {
        // The state names the image ("stop" while the radio plays, "play" otherwise), and it is
        // set on a later main turn.
        if (auto view = button.lock()) view->setImage(Image::named(*state), ControlState::Normal);
    });
    // "stop" means the radio plays, so the overlay and any pending reveal go at once. Any other
    // state schedules the overlay.
    if (*state == "stop") {
        endPendingReveal();
        overlayWrapper->setAlpha(0);
        overlayWrapper->setHidden(true);
    } else {
        showOnairOverlay();
    }
}

void NowPlayingVC::togglePlaybackButtonEnabled(const PostedNotification& notification) {
    // Without the flag, interaction is left as it is.
    if (const auto enabled = boolOf(notification, "enabled")) playbackButton->setUserInteractionEnabled(*enabled);
}

void NowPlayingVC::togglePlaybackButtonByPlayState() {
    std::weak_ptr<Button> button = playbackButton;
    DispatchQueue::main().async([button] {
        // The image is chosen from the play state at the time the block runs, not at the time of
        // the call.
        const char* name = AudioService::shared().isPlaying() ? "stop" : "play";
        if (auto view = button.lock()) view->setImage(Image::named(name), ControlState::Normal);
    });
}

void NowPlayingVC::playbackButtonTapped(Button&) {
    // When not playing, autostart is set before "playRadio" is posted; when playing, the shared
    // player is stopped.
    if (!AudioService::shared().isPlaying()) {
        notificationCenter().post("updateAutostartRadioFlag", nullptr, {{"autostart", true}});
        notificationCenter().post("playRadio");
    } else {
        AudioService::shared().stop();
    }
    // Posted after either tap.
    notificationCenter().post("constrainMiniPlayerVisible", nullptr, {{"constrainVisible", false}});
}

void NowPlayingVC::toggleNowPlayingControls(const PostedNotification& notification) {
    const auto show = boolOf(notification, "show");
    if (!show) return;
    // Only the favourite and play buttons fade; the route and live controls keep their alpha.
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

void NowPlayingVC::toggleActivityIndicator(const PostedNotification& notification) {
    const auto enable = boolOf(notification, "enable");
    // Without the flag, the spinner is left as it is.
    if (!enable) return;
    if (*enable) {
        activityIndicatorView->startAnimating();
    } else {
        activityIndicatorView->stopAnimating();
    }
}

// ----- The on-air overlay

void NowPlayingVC::addOverlayGradient(double height) {
    // The band veils the artwork only: over the title and subtitle its white would wash them out.
    height = std::min(height, imageViewWrapperHeight->constant());
    // Removing the layer before adding it again keeps one copy on the band however often this
    // runs.
    gradientLayer->removeFromSuperlayer();
    // Opaque white at the top and bottom and half white in the middle. With 330 of content and
    // artwork 260, the band is 260 high.
    gradientLayer->setColors({Color::white().withAlpha(1.0), Color::white().withAlpha(0.5), Color::white().withAlpha(1.0)});
    gradientLayer->setFrame({0, 0, overlayGradient->frame().width(), height});
    gradientLayer->setLocations({0.0, 0.5, 1.0});
    overlayGradientHeight->setConstant(height);
    overlayGradient->setBackgroundColor(Color::clear());
    overlayGradient->layer().addSublayer(gradientLayer);
    layoutNow();
}

void NowPlayingVC::setOverlayLabelText(const PostedNotification& notification) {
    // A missing or false "neverStarted" gives the resume text.
    overlayLabel->setText(boolOf(notification, "neverStarted").value_or(false) ? kOverlayTextNeverStarted
                                                                              : kOverlayTextResume);
}

void NowPlayingVC::showOnairOverlay() {
    // Nothing is scheduled while the overlay shows or a reveal is pending, so repeated calls never
    // stack timers.
    if (!overlayWrapper->isHidden() || onairOverlayTimer) return;
    std::weak_ptr<NowPlayingVC> weak = self();
    // The timer holds the page weakly, and a page that is gone reveals nothing.
    onairOverlayTimer = Timer::scheduledTimer(kOverlayRevealDelay, std::weak_ptr<void>(weak), false, [weak](Timer&) {
        if (auto page = weak.lock()) page->revealOnairOverlay();
    });
}

void NowPlayingVC::revealOnairOverlay() {
    std::weak_ptr<ActivityIndicator> spinner = activityIndicatorView;
    // The spinner stops whether or not the overlay is then shown.
    DispatchQueue::main().async([spinner] {
        if (auto view = spinner.lock()) view->stopAnimating();
    });
    endPendingReveal();
    // If the radio started during the delay, no overlay is shown.
    if (AudioService::shared().isPlaying()) return;
    // Starting from alpha 0 makes the overlay fade in rather than jump in.
    overlayWrapper->setAlpha(0);
    overlayWrapper->setHidden(false);
    View::animate(kOverlayFadeIn, [overlay = overlayWrapper] { overlay->setAlpha(1); });
}

void NowPlayingVC::clearOnairOverlay(bool animated) {
    // Cancelling the pending reveal keeps an overlay scheduled before the radio started from
    // appearing later.
    endPendingReveal();
    auto hide = [overlay = overlayWrapper] {
        overlay->setAlpha(0);
        overlay->setHidden(true);
    };
    if (animated) {
        View::animate(kOverlayClearDuration, hide);
    } else {
        hide();
    }
}

void NowPlayingVC::clearOnairOverlayAnimated() { clearOnairOverlay(true); }

void NowPlayingVC::onairOverlayTapHandler() {
    // A tap on the invitation acts like the play button when the radio is stopped.
    notificationCenter().post("updateAutostartRadioFlag", nullptr, {{"autostart", true}});
    notificationCenter().post("playRadio");
}

// ----- Sponsors

void NowPlayingVC::setupSponsorsCollectionView() {
    // The heights are zeroed first, so a strip without sponsors takes no space.
    sponsorCollectionViewHeight->setConstant(0);
    sponsorWrapperHeight->setConstant(0);
    sponsorCollectionView->setNeedsLayout();
    sponsorWrapperView->setNeedsLayout();

    // Rows by the estimate of one logo per 45 points; a strip not yet laid out (no width) counts as one row.
    const double stripWidth = sponsorCollectionView->frame().width();
    // Worked example: 10 logos at one per 45 points in a 300-wide strip gives 10 × 45 / 300 + 1 =
    // 2.5, truncated to 2 rows. An empty list gives 1 row.
    const double rows =
        stripWidth > 0 ? std::trunc(static_cast<double>(sponsors.size()) * kSponsorRowEstimateWidth / stripWidth + 1) : 1;
    const double width = screenWidth();
    sponsorWrapperWidth->setConstant(width * kSponsorStripWidthShare);

    // n rows take n cell heights with spacings between them by this estimate: 2 rows give one
    // spacing plus one cell height. The wrapper adds the caption's height.
    const double collectionHeight = kSponsorSpacing * rows - kSponsorSpacing + kSponsorCellHeight;
    sponsorWrapperHeight->setConstant(collectionHeight + sponsorTextLabel->frame().height());
    sponsorWrapperView->setNeedsLayout();

    // A centred flow layout with fixed cells and equal spacing in both directions.
    auto layout = std::make_shared<CenteredFlowLayout>();
    layout->minimumInteritemSpacing = kSponsorSpacing;
    layout->minimumLineSpacing = kSponsorSpacing;
    layout->itemSize = {kSponsorCellWidth, kSponsorCellHeight};

    sponsorCollectionViewWidth->setConstant(width * kSponsorStripWidthShare);
    sponsorCollectionViewHeight->setConstant(collectionHeight);
    sponsorCollectionView->setCollectionViewLayout(layout);
    sponsorCollectionView->reloadData();
    sponsorCollectionView->setNeedsLayout();
}

void NowPlayingVC::clearSponsors() {
    // Hiding the strip keeps adjustView from counting it.
    sponsors.clear();
    sponsorWrapperView->setHidden(true);
    sponsorWrapperHeight->setConstant(0);
    layoutNow();
}

void NowPlayingVC::showWithoutSponsors() {
    clearSponsors();
    std::weak_ptr<NowPlayingVC> weak = self();
    // adjustView runs on a later main turn, after clearSponsors' layout pass. A page that is gone
    // by then is skipped.
    DispatchQueue::main().async([weak] {
        if (auto page = weak.lock()) {
            page->adjustView();
            page->fadeContentIn();
        }
    });
}

void NowPlayingVC::fadeContentIn() {
    // The only place that makes the content visible.
    View::animate(kContentFadeIn, [content = contentWrapper] { content->setAlpha(1); });
}

void NowPlayingVC::addSponsors(const std::string& url) {
    // The fetcher never answers for text that forms no URL, which would leave the content invisible.
    if (!URL::make(url)) {
        showWithoutSponsors();
        return;
    }
    std::weak_ptr<NowPlayingVC> weak = self();
    // The answer is handled on the main queue, and only while the page still exists.
    Sponsor::fetch(url, [weak](std::optional<std::vector<Sponsor>> list) {
        DispatchQueue::main().async([weak, list = std::move(list)] {
            auto page = weak.lock();
            if (!page) return;
            // No list, or an empty one (no first sponsor to caption the strip): shown without sponsors.
            if (list && !list->empty()) {
                page->showSponsors(*list);
            } else {
                page->showWithoutSponsors();
            }
        });
    });
}

void NowPlayingVC::showSponsors(std::vector<Sponsor> list) {
    // The first sponsor's text captions the strip, and it is empty when that sponsor has none.
    sponsorTextLabel->setText(list.front().text.value_or(""));
    sponsors = std::move(list);
    // The strip is shown and its height is set before adjustView, so that the sum counts it.
    sponsorWrapperView->setHidden(false);
    sponsorCollectionView->reloadData();
    setupSponsorsCollectionView();
    adjustView();
    fadeContentIn();
}

std::size_t NowPlayingVC::numberOfItems(CollectionView&, std::size_t) { return sponsors.size(); }

std::shared_ptr<CollectionViewCell> NowPlayingVC::cellForItem(CollectionView& collectionView, IndexPath indexPath) {
    auto cell = collectionView.dequeueReusableCell(SponsorCell::kReuseIdentifier, indexPath);
    auto sponsorCell = std::dynamic_pointer_cast<SponsorCell>(cell);
    // A cell of another type or an index past the list gives a plain cell.
    if (!sponsorCell || indexPath.item >= sponsors.size()) return std::make_shared<CollectionViewCell>();
    sponsorCell->configureCell(sponsors[indexPath.item]);
    // Taps on the cell come back to SponsorCellTapped.
    sponsorCell->delegate = self();
    return sponsorCell;
}

void NowPlayingVC::SponsorCellTapped(SponsorCell&, const std::string& url) { UIHelper::openUrl(url, self()); }

bool NowPlayingVC::gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
    // Touches on the sponsor strip go to the logos and not to the content tap, which would open
    // the element's metadata address. Every other recognizer receives every touch.
    if (&recognizer != contentTapRecognizer_.get()) return true;
    const auto touched = touch.view.lock();
    return !(touched && (touched == sponsorCollectionView || touched->isDescendantOf(*sponsorCollectionView)));
}

// ----- The favourite button

void NowPlayingVC::setNowPlayingFavorite() {
    const auto channel = ChannelManager::shared().currentChannel();
    // Without a current channel, the plain image is shown.
    const bool favorite = channel && FavoriteManager::shared().isFavorite(channel->id, FavoriteGroup::channel);
    favoriteButton->setImage(Image::named(favorite ? "favoriteSelected" : "favorite"), ControlState::Normal);
}

void NowPlayingVC::favoriteButtonTapped(Button&) {
    // The image follows when the favourites post "setNowPlayingFavorite" after the change.
    if (const auto channel = ChannelManager::shared().currentChannel()) {
        auto& favorites = FavoriteManager::shared();
        // Toggles the channel's favourite state.
        if (favorites.isFavorite(channel->id, FavoriteGroup::channel)) {
            favorites.remove(channel->id, FavoriteGroup::channel);
        } else {
            favorites.add(channel->id, FavoriteGroup::channel);
        }
    } else {
        // Without a current channel, the plain image is shown again.
        favoriteButton->setImage(Image::named("favorite"), ControlState::Normal);
    }
    // Haptic feedback is given in both cases.
    UIHelper::addHapticFeedback();
}

// ----- The output route

void NowPlayingVC::addVolumeView() {
    // The volume view fills the route wrapper and shows its route button.
    volumeView = std::make_shared<VolumeView>(routeButtonWrapper->bounds());
    routeButtonWrapper->addSubview(volumeView);
    volumeView->setShowsRouteButton(true);
    // The platform's glyph as a template, so that it takes the tint.
    for (const auto& subview : volumeView->subviews()) {
        // Only the first button found is used, and it is taken only when it has an image.
        if (auto button = std::dynamic_pointer_cast<Button>(subview)) {
            if (auto glyph = button->currentImage()) {
                volumeView->setRouteButtonImage(glyph->withRenderingMode(Image::RenderingMode::AlwaysTemplate),
                                                ControlState::Normal);
            }
            break;
        }
    }
    // Black is the unconnected tint; routingChanged sets the connected tint.
    volumeView->setTintColor(Color::black());
}

std::string NowPlayingVC::deviceName() const {
    // routingChanged writes the name on whatever thread posts the route change, and the main queue
    // reads it. The mutex guards the string.
    std::lock_guard lock(deviceNameMutex_);
    return deviceName_;
}

void NowPlayingVC::setDeviceName(std::string name) {
    {
        std::lock_guard lock(deviceNameMutex_);
        deviceName_ = std::move(name);
    }
    std::weak_ptr<NowPlayingVC> weak = self();
    // The label shows the name current when the block runs, so after quick successive writes it
    // shows the latest one.
    DispatchQueue::main().async([weak] {
        if (auto page = weak.lock(); page && page->airPlayDeviceLabel) page->airPlayDeviceLabel->setText(page->deviceName());
    });
}

bool NowPlayingVC::routingChanged(const PostedNotification&) {
    // The name is emptied first, so a route without a matching output clears the label. When
    // several outputs match, the last one names the device.
    setDeviceName("");
    bool connected = false;
    for (const auto& output : AudioSession::shared().currentRouteOutputs()) {
        if (output.portType == audioSessionPortAirPlay) {
            setDeviceName(output.portName);
            connected = true;
        }
    }
    std::weak_ptr<NowPlayingVC> weak = self();
    // The tint changes on the main queue. The volume view is checked because it exists only after
    // setup.
    DispatchQueue::main().async([weak, connected] {
        auto page = weak.lock();
        if (page && page->volumeView) {
            page->volumeView->setTintColor(connected ? colorFromHex(kRouteConnectedTintHex) : Color::black());
        }
    });
    if (connected) {
        debugLog("Airplay Device connected with name: " + deviceName());
    } else {
        debugLog("Airplay Device disconnected");
    }
    return connected;
}

}  // namespace vemora

namespace vemora {

// ----- Live TV

std::optional<LiveTV> NowPlayingVC::currentLiveTV() {
    // The stored entry counts only when it belongs to the channel that is current now.
    const auto entry = liveTVManager().liveTV();
    const auto channel = ChannelManager::shared().currentChannel();
    // An entry stored for the channel current before a switch says nothing about this one.
    if (!entry || !channel || entry->channelId != channel->id) return std::nullopt;
    return entry;
}

void NowPlayingVC::toggleLiveTVButtonVisibility() {
    const auto channel = ChannelManager::shared().currentChannel();
    // Without a current channel, the controls are left as they are.
    if (!channel) return;
    const bool enabled = channel->liveVideoEnabled;
    // Only hides: an enabled channel hides the "off" button and a disabled one hides the live
    // controls. toggleLiveTVButtonState, which updateView calls right after, decides what then
    // shows.
    if (enabled) {
        liveVideoOff->setHidden(true);
    } else {
        for (const auto& view : {liveVideoOn, std::shared_ptr<View>(liveVideoCircles), std::shared_ptr<View>(liveVideoLabel)}) {
            view->setHidden(true);
        }
    }
}

void NowPlayingVC::toggleLiveTVButtonState() {
    const auto entry = currentLiveTV();
    // A missing entry counts as not live, so the "off" button is shown.
    const bool live = entry && entry->isLive;
    liveVideoOff->setHidden(live);
    for (const auto& view : {liveVideoOn, std::shared_ptr<View>(liveVideoCircles), std::shared_ptr<View>(liveVideoLabel)}) {
        view->setHidden(!live);
    }
    // The circles are set back to full opacity each time they are shown.
    if (live) liveVideoCircles->setAlpha(1.0);
}

void NowPlayingVC::animateLiveButton() { liveVideoCircles->setAlpha(1.0); }

void NowPlayingVC::liveVideoOffButtonTapped(Button&) {
    // The browser opens http and https only; any other text opens nothing.
    if (const auto entry = currentLiveTV(); entry && entry->infoUrl) UIHelper::openUrl(*entry->infoUrl, self());
}

// Called when the app enters the foreground.
void NowPlayingVC::pollLiveTVInfo() { liveTVManager().startPolling(); }

void NowPlayingVC::rotateAdView() {
    // The ad cover is resized to the screen's current bounds.
    if (adView) adView->setFrame({{0, 0}, Screen::main().bounds()});
}

// ----- The live video

void NowPlayingVC::liveVideoTapHandler() {
    const auto entry = currentLiveTV();
    // Video starts only while the current channel's entry is live.
    if (!entry || !entry->isLive) return;

    // Every other player is paused before the video screen is presented.
    PlaybackCoordinator::pauseEveryPlayer();
    setupVideoPlayer();
    setUpAdsLoader();
}

void NowPlayingVC::setupVideoPlayer() {
    const auto entry = currentLiveTV();
    if (!entry || !entry->streamUrl) return;

    std::string address = *entry->streamUrl;
    const std::string from = kStreamPlaylistFrom;
    const std::string to = kStreamPlaylistTo;
    // Every occurrence is replaced, and the search resumes after the inserted text, so a
    // replacement that contains the searched text is not replaced again.
    for (auto at = address.find(from); at != std::string::npos; at = address.find(from, at + to.size())) {
        address.replace(at, from.size(), to);
    }
    // The feed's address plays only from the web: a file or another scheme the player would open is refused.
    if (!platform::isWebAddress(address)) return;
    const auto url = URL::make(address);

    // startLiveVideo runs when the presentation completes.
    videoPlayer = MediaPlayer::make(*url);
    playerViewController = std::make_shared<PlayerViewController>();
    playerViewController->setPlayer(videoPlayer);
    std::weak_ptr<NowPlayingVC> weak = self();
    present(playerViewController, true, [weak] {
        if (auto page = weak.lock()) page->startLiveVideo();
    });
    // A screen the page could not present (it already presents one) never shows, so no viewing is logged.
    if (!playerViewController->presentingViewController()) playerViewController.reset();
}

void NowPlayingVC::startLiveVideo() {
    if (!playerViewController) return;
    const auto player = playerViewController->player();
    // With ads on, the content is held paused under a black cover while ads are requested;
    // otherwise it plays at once.
    if (enableVideoAds()) {
        if (player) player->pause();
        sendVideoPlayerEvent("pause (live)");
        // The playhead lets the ads loader follow the content player.
        contentPlayhead = std::make_shared<ContentPlayhead>(videoPlayer);
        if (videoPlayer && videoPlayer->currentItem()) {
            // The end of play is observed only for this item.
            registerNotifications({{mediaPlayerItemDidPlayToEndTime,
                                    [this](const PostedNotification& n) { contentDidFinishPlaying(n); },
                                    videoPlayer->currentItem().get()}},
                                  weak_from_this());
        }
        adView = std::make_shared<View>(Rect{{0, 0}, Screen::main().bounds()});
        adView->setAccessibilityIdentifier("adView");
        adView->setBackgroundColor(Color::black());
        playerViewController->view()->addSubview(adView);
        requestAds();
    } else {
        if (player) player->play();
        sendVideoPlayerEvent("play (live)");
    }
    // The viewing clock starts in both cases. removeAdView and the end of content restart it.
    startLiveStreamDurationTimer();
}

bool NowPlayingVC::enableVideoAds() const {
    const auto settings = SettingsManager::shared().appSettings();
    // Ads are off without settings or without the toggle.
    return settings && settings->featureToggler.enableVideoAds.value_or(false);
}

void NowPlayingVC::requestAds() {
    auto container = std::make_shared<AdDisplayContainer>(adView);
    // The ad tag is built from the audiences text, which is empty when there is none.
    const auto audiences = FirebaseManager::shared().getText(FIRDataKey::audiences).value_or("");
    AdsRequest request(videoAdTag(audiences), container, contentPlayhead);
    if (!adsLoader) return;
    // Any previous manager is destroyed before a new request.
    if (adsManager) adsManager->destroy();
    adsLoader->contentComplete();
    adsLoader->requestAds(request);
}

void NowPlayingVC::setUpAdsLoader() {
    adsLoader = std::make_shared<AdsLoader>();
    adsLoader->setDelegate(std::static_pointer_cast<AdsLoaderDelegate>(self()));
}

void NowPlayingVC::adsLoaded(AdsLoader&, const AdsLoadedData& data) {
    adsManager = data.adsManager;
    // The manager is started later, by its "loaded" event.
    if (!adsManager) return;
    adsManager->setDelegate(std::static_pointer_cast<AdsManagerDelegate>(self()));
    AdsRenderingSettings settings;
    settings.webPagePresenter = self();
    adsManager->initialize(settings);
}

void NowPlayingVC::adsFailedToLoad(AdsLoader&, const AdError& error) {
    // A failed load removes the cover and plays the content.
    debugLog("Error loading ads: " + error.message);
    endOfAd();
}

void NowPlayingVC::adEvent(AdsManager&, const AdEvent& event) {
    // Only the "loaded" event is acted on.
    if (event.type == AdEventType::loaded && adsManager) adsManager->start();
}

void NowPlayingVC::adError(AdsManager&, const AdError& error) {
    debugLog("AdsManager error: " + error.message);
    // An ad error removes the cover and plays the content.
    endOfAd();
}

void NowPlayingVC::contentPauseRequested(AdsManager&) {
    // Content is paused while an ad plays.
    if (videoPlayer) videoPlayer->pause();
    sendVideoPlayerEvent("pause (live)");
}

void NowPlayingVC::contentResumeRequested(AdsManager&) { endOfAd(); }

void NowPlayingVC::removeAdView() {
    if (adView) adView->removeFromSuperview();
    // Restarting the clock counts viewing time from the end of the ad.
    startLiveStreamDurationTimer();
}

void NowPlayingVC::endOfAd() {
    removeAdView();
    if (videoPlayer) videoPlayer->play();
    sendVideoPlayerEvent("play (live)");
}

void NowPlayingVC::contentDidFinishPlaying(const PostedNotification& notification) {
    // Only the end of the current video item counts.
    if (!videoPlayer || !videoPlayer->currentItem() || notification.object != videoPlayer->currentItem().get()) return;
    if (!adsLoader) return;
    adsLoader->contentComplete();
    startLiveStreamDurationTimer();
}

// Records the start of the viewing; each call moves it to now.
void NowPlayingVC::startLiveStreamDurationTimer() { liveStreamDurationInterval = Clock::current().now(); }

void NowPlayingVC::stopLiveStreamDurationTimer() {
    if (!liveStreamDurationInterval) return;
    // The elapsed seconds are truncated to milliseconds: a start at 100.0 read at 112.3456 logs
    // 12345.
    const double seconds = Clock::current().now() - *liveStreamDurationInterval;
    AmazonLogManager::logLiveVideoDuration(LogMode::main, static_cast<std::int64_t>(std::trunc(seconds * 1000)));
}

// Ends the viewing record when the movie screen is dismissed.
void NowPlayingVC::dismissMoviePlayerViewControllerAnimated() { stopLiveStreamDurationTimer(); }

void NowPlayingVC::sendVideoPlayerEvent(const std::string& action) {
    const auto channel = ChannelManager::shared().currentChannel();
    // Without a current channel, no event is sent. The event's label is the channel's name
    // followed by kLiveLabelSuffix.
    if (!channel) return;
    GoogleAnalyticsManager::shared().sendEvent(kVideoPlayerCategory, action, channel->name + kLiveLabelSuffix);
}

}  // namespace vemora
