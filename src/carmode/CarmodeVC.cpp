/*
 * Builds the car-mode screen's view tree in code and drives it from the app's notifications. Its
 * layers, bottom to top, are the map area, the re-centre button and marker banner over it, and the
 * main area: a now-playing strip, the button row, and the route views. The constructor lists the
 * notification handlers, viewDidLoad registers them once the views and the map child exist, and
 * the destructor removes them. Playback presses go to the player chosen by playbackTarget, and
 * whether the button can act is recomputed whenever the channel or a player's state changes.
 * Rotation, appearance and foregrounding switch the layout, location updates, the idle timer and
 * the app state's car-mode flag.
 */
#include "carmode/CarmodeVC.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "carmode/CarmodeButtonRow.h"
#include "carmode/CarmodeChannelsCV.h"
#include "location/Place.h"
#include "carmode/CarmodeViews.h"
#include "feeds/ChannelManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "ui/FittingFont.h"
#include "ui/HexColor.h"
#include "ui/ImageLoader.h"
#include "platform/net/URLSession.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

// The now-playing area lies 8 points below the main area's top, the button row right under it.
constexpr double kMetadataHeight = 62;
// Default width of the channel logo. viewDidLoad reads it back from the constraint into
// logoWidth_, so a rotation to portrait can restore it after landscape podcast playback has set
// the width to 0.
constexpr double kLogoWidth = 90;

using carmode_views::label;
using carmode_views::named;

// Thin readers of the players' states, used by the target choice, the tap handler and the button's
// state.
bool radioPlays(const ScreenServices& services) { return services.radio().isPlaying(); }
bool podcastPlays(const ScreenServices& services) { return services.podcastPlayer().isPlaying(); }

// What a press of the playback button acts on: a held clip or episode (playing, paused or at its end), a playing
// radio whichever content shows; otherwise the content shown: a channel's radio, a podcast's episode.
PlaybackCoordinator::Player playbackTarget(const ScreenServices& services) {
    using Player = PlaybackCoordinator::Player;
    // Worked cases: a held clip always wins. A held episode gives podcast even while channel
    // content shows or the radio plays. With nothing held, channel content or a playing radio
    // gives radio, and podcast content with a silent radio gives podcast.
    const auto held = services.coordinator().heldPlayer();
    if (held == Player::clip) return Player::clip;
    const bool channel = services.state().contentType() == ContentType::channel;
    if (held != Player::podcast && (channel || radioPlays(services))) return Player::radio;
    return Player::podcast;
}

}  // namespace

// Registers two scenes: the screen on its own, and the screen inside a full-screen navigation
// controller. It then registers the channels scene and a segue from this screen that presents the
// channels navigation scene. Each scene closure copies `services`, so every screen it makes shares
// the same services.
void CarmodeVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<CarmodeVC>(services); });
    storyboard.registerScene(kNavigationStoryboardIdentifier, [services] {
        auto navigation = std::make_shared<NavigationController>(std::make_shared<CarmodeVC>(services));
        navigation->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        return navigation;
    });
    CarmodeChannelsCV::registerScene(storyboard, services);
    storyboard.registerSegue(kStoryboardIdentifier, kChannelsSegue, StoryboardSegue::Kind::Present,
                             CarmodeChannelsCV::kNavigationStoryboardIdentifier);
}

// Only builds the handler list here. Nothing listens until viewDidLoad registers it, because the
// handlers touch views and the marker banner, which loadView creates.
CarmodeVC::CarmodeVC(ScreenServicesRef services) : services_(std::move(services)) {
    // Its segues are found under its scene's name, also when the navigation scene makes it.
    setStoryboardIdentifier(kStoryboardIdentifier);
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // Handlers bound to `this` are paired with weak_from_this() when registered and removed. The
    // marker handlers call markerBanner_ directly, so they rely on loadView having run first.
    notifications = {
        Notification::of<notes::DeviceOrientationDidChange>(this, &CarmodeVC::deviceRotated),
        Notification::of<notes::ApplicationWillEnterForeground>(this, &CarmodeVC::applicationDidEnterForeground),
        Notification::of<notes::UpdateNowPlaying>(this, &CarmodeVC::updateNowPlaying),
        Notification::of<notes::ClearNowPlaying>(this, &CarmodeVC::clearNowPlaying),
        Notification::of<notes::ChannelIsSet>([this] {
            setChannelLogo();
            // Another channel may have a stream the app plays, or none.
            updatePlaybackPlayability();
        }),
        Notification::of<notes::TogglePlaybackButtonEnabled>(this, &CarmodeVC::togglePlaybackButtonEnabled),
        Notification::of<notes::ToggleCarmodePlaybackButton>(this, &CarmodeVC::togglePlaybackButton),
        Notification::of<notes::UpdateEstimatedTravelTime>(this, &CarmodeVC::updateEstimatedTravelTime),
        Notification::of<notes::UpdateEstimatedArrivalTime>(this, &CarmodeVC::updateEstimatedArrivalTime),
        Notification::of<notes::ToggleReCenterMapView>(this, &CarmodeVC::toggleReCenterMapView),
        Notification::of<notes::ShowMarkerInfo>(
            [this](const notes::ShowMarkerInfo& note) { markerBanner_->showMarkerInfo(note); }),
        Notification::of<notes::ShowInfoForVisibleMarkers>([this] { markerBanner_->showInfoForVisibleMarkers(); }),
        Notification::of<notes::SetupMarkerNotificationView>([this] { markerBanner_->setupMarkerNotificationView(); }),
        Notification::of<notes::LocationDidChange>(this, &CarmodeVC::locationDidUpdate),
    };
}

// Removes the same list registered in viewDidLoad, using the screen's weak handle.
CarmodeVC::~CarmodeVC() { removeNotifications(notifications, weak_from_this()); }

// ----- The view tree

void CarmodeVC::loadView() {
    // The order of steps matters. The map area must exist before the main-area constraints are
    // built, because the map's bottom hangs from the main area's top. The shadow is added before
    // mainWrapper so it lies beneath it, matching its frame exactly.
    MAIN_THREAD_ONLY();
    const Size screen = Screen::main().bounds();
    auto root = named<View>("carmode");
    root->setFrame({0, 0, screen.width, screen.height});
    root->setBackgroundColor(Color::white());
    setView(root);

    buildMapArea();

    mainWrapper = named<View>("mainWrapper");
    mainWrapper->setBackgroundColor(Color::white());
    shadow = named<View>("shadow");
    shadow->setBackgroundColor(Color::white());
    root->addSubview(shadow);
    root->addSubview(mainWrapper);
    // Kept so setupGui can reset the height to mainWrapperHeight.
    mainWrapperHeightConstraint = mainWrapper->heightAnchor().constraintEqualToConstant(mainWrapperHeight);
    // The map ends this many points above the main area (room for the landscape driving strip).
    mapPlaceholderBottomConstraint = mainWrapper->topAnchor().constraintEqualTo(mapPlaceholder->bottomAnchor());
    LayoutConstraint::activate({
        mainWrapper->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        mainWrapper->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        mainWrapper->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        mainWrapperHeightConstraint,
        shadow->leadingAnchor().constraintEqualTo(mainWrapper->leadingAnchor()),
        shadow->trailingAnchor().constraintEqualTo(mainWrapper->trailingAnchor()),
        shadow->topAnchor().constraintEqualTo(mainWrapper->topAnchor()),
        shadow->heightAnchor().constraintEqualTo(mainWrapper->heightAnchor()),
        mapPlaceholder->topAnchor().constraintEqualTo(root->topAnchor()),
        mapPlaceholder->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        mapPlaceholder->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        mapPlaceholderBottomConstraint,
        mapReplacer->topAnchor().constraintEqualTo(mapPlaceholder->topAnchor()),
        mapReplacer->leadingAnchor().constraintEqualTo(mapPlaceholder->leadingAnchor()),
        mapReplacer->trailingAnchor().constraintEqualTo(mapPlaceholder->trailingAnchor()),
        mapReplacer->bottomAnchor().constraintEqualTo(mapPlaceholder->bottomAnchor()),
    });

    // The now-playing strip is built before the button row, which is placed 8 + kMetadataHeight =
    // 70 points below the main area's top, right under the strip.
    buildNowPlayingArea();
    buttonRow_.build(mainWrapper, root, 8 + kMetadataHeight);
    buildRouteViews();

    // The constraints the screen changes carry their names, as its views do.
    for (const auto& [constraint, name] : std::initializer_list<std::pair<std::shared_ptr<LayoutConstraint>, const char*>>{
        {mapReplacerLabelWidth, "mapReplacerLabelWidth"},
        {mapPlaceholderBottomConstraint, "mapPlaceholderBottomConstraint"},
        {metadataWrapperTopConstraint, "metadataWrapperTopConstraint"},
        {mainWrapperHeightConstraint, "mainWrapperHeightConstraint"},
        {metadataWrapperHeightConstraint, "metadataWrapperHeightConstraint"},
        {logoWidthConstraint, "logoWidthConstraint"},
        {titleLabelLeadingConstraint, "titleLabelLeadingConstraint"},
        {largeTitleLabelLeadingConstraint, "largeTitleLabelLeadingConstraint"},
        {subtitleLabelLeadingConstraint, "subtitleLabelLeadingConstraint"},
        {metadataImageWrapperHeightConstraint, "metadataImageWrapperHeightConstraint"},
        {metadataImageWrapperBottomConstraint, "metadataImageWrapperBottomConstraint"},
        {metadataLogoLeadingConstraint, "metadataLogoLeadingConstraint"},
        {metadataLogoWidthConstraint, "metadataLogoWidthConstraint"},
        {mapReplacerImageTopConstraint, "mapReplacerImageTopConstraint"},
         }) {
        // Only constraints that exist get a name. They are named after activation, so the name
        // changes nothing in layout.
        if (constraint) constraint->setIdentifier(name);
    }
    // The button row's own changeable constraints are named the same way. Its list is taken as it
    // stands, with no null check.
    for (const auto& [constraint, name] : buttonRow_.namedConstraints()) constraint->setIdentifier(name);
}

// Builds the map placeholder (filled with the map child's view in viewDidLoad) and the view shown
// instead of it when location use isn't allowed. It also builds the re-centre button and the
// marker banner. The banner is added last, so it lies over the map, the replacer and the re-centre
// button.
void CarmodeVC::buildMapArea() {
    auto root = view();
    mapPlaceholder = named<View>("mapPlaceholder");
    mapPlaceholder->setBackgroundColor(colorFromHex("#E8ECEF"));
    root->addSubview(mapPlaceholder);

    mapReplacer = named<View>("mapReplacer");
    mapReplacer->setBackgroundColor(colorFromHex("#F4F4F4"));
    // Starts hidden. setupMap shows it whenever location use isn't authorised.
    mapReplacer->setHidden(true);
    root->addSubview(mapReplacer);
    mapReplacerImageView = named<ImageView>("mapReplacerImageView");
    mapReplacerImageView->setImage(Image::named("cmNavigate"));
    mapReplacerImageView->setContentMode(ContentMode::AspectFit);
    mapReplacerControlsWrapper = named<View>("mapReplacerControlsWrapper");
    mapReplacerLabel = label("mapReplacerLabel", Captions::mapReplacer, Font::system(20, FontWeight::Medium));
    mapReplacerLabel->setNumberOfLines(0);
    mapReplacerLabel->setTextAlignment(TextAlignment::Center);
    mapReplacerButtonView = named<View>("mapReplacerButtonView");
    mapReplacerButtonView->setBackgroundColor(Color::white());
    mapReplacerButtonLabel =
        label("mapReplacerButtonLabel", Captions::mapReplacerButton, Font::system(20, FontWeight::Semibold));
    mapReplacerButtonLabel->setTextAlignment(TextAlignment::Center);
    mapReplacer->addSubview(mapReplacerImageView);
    mapReplacer->addSubview(mapReplacerControlsWrapper);
    mapReplacerControlsWrapper->addSubview(mapReplacerLabel);
    mapReplacerControlsWrapper->addSubview(mapReplacerButtonView);
    mapReplacerButtonView->addSubview(mapReplacerButtonLabel);
    // 280 is only a starting width. setupGui resets it to 80% of the controls wrapper's laid-out
    // width.
    mapReplacerLabelWidth = mapReplacerLabel->widthAnchor().constraintEqualToConstant(280);
    mapReplacerImageTopConstraint =
        mapReplacerImageView->topAnchor().constraintEqualTo(mapReplacer->topAnchor(), kMapReplacerTop);
    LayoutConstraint::activate({
        mapReplacerImageView->centerXAnchor().constraintEqualTo(mapReplacer->centerXAnchor()),
        // Compact enough for the map area in landscape (390 points less the main area).
        mapReplacerImageTopConstraint,
        mapReplacerImageView->widthAnchor().constraintEqualToConstant(48),
        mapReplacerImageView->heightAnchor().constraintEqualToConstant(48),
        mapReplacerControlsWrapper->leadingAnchor().constraintEqualTo(mapReplacer->leadingAnchor(), 24),
        mapReplacerControlsWrapper->trailingAnchor().constraintEqualTo(mapReplacer->trailingAnchor(), -24),
        mapReplacerControlsWrapper->topAnchor().constraintEqualTo(mapReplacerImageView->bottomAnchor(), 16),
        mapReplacerLabel->topAnchor().constraintEqualTo(mapReplacerControlsWrapper->topAnchor()),
        mapReplacerLabel->centerXAnchor().constraintEqualTo(mapReplacerControlsWrapper->centerXAnchor()),
        mapReplacerLabelWidth,
        mapReplacerButtonView->topAnchor().constraintEqualTo(mapReplacerLabel->bottomAnchor(), 10),
        mapReplacerButtonView->centerXAnchor().constraintEqualTo(mapReplacerControlsWrapper->centerXAnchor()),
        mapReplacerButtonView->widthAnchor().constraintEqualToConstant(180),
        mapReplacerButtonView->heightAnchor().constraintEqualToConstant(50),
        mapReplacerButtonLabel->leadingAnchor().constraintEqualTo(mapReplacerButtonView->leadingAnchor()),
        mapReplacerButtonLabel->trailingAnchor().constraintEqualTo(mapReplacerButtonView->trailingAnchor()),
        mapReplacerButtonLabel->centerYAnchor().constraintEqualTo(mapReplacerButtonView->centerYAnchor()),
    });

    // The re-centre button is shown and hidden by its alpha only (transparent: it takes no touch).
    reCenterMapView = named<View>("reCenterMapView");
    reCenterMapView->setBackgroundColor(Color::white());
    reCenterMapView->setAlpha(0);
    reCenterMapView->layer().setCornerRadius(20);
    reCenterMapViewLabel = label("reCenterMapViewLabel", Captions::reCenter, Font::system(17, FontWeight::Semibold));
    reCenterMapView->addSubview(reCenterMapViewLabel);
    root->addSubview(reCenterMapView);
    LayoutConstraint::activate({
        reCenterMapView->trailingAnchor().constraintEqualTo(mapPlaceholder->trailingAnchor(), -16),
        // Above the map's attribution line.
        reCenterMapView->bottomAnchor().constraintEqualTo(mapPlaceholder->bottomAnchor(), -32),
        reCenterMapView->widthAnchor().constraintEqualToConstant(110),
        reCenterMapView->heightAnchor().constraintEqualToConstant(40),
        reCenterMapViewLabel->centerXAnchor().constraintEqualTo(reCenterMapView->centerXAnchor()),
        reCenterMapViewLabel->centerYAnchor().constraintEqualTo(reCenterMapView->centerYAnchor()),
    });

    // The banner's callback holds the screen weakly. The screen owns the banner through
    // markerBanner_, so a strong capture would keep both alive. A call that comes after the screen
    // is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    markerBanner_ = std::make_shared<CarmodeMarkerBanner>(services_->location(), [weak](bool bannerShown) {
        if (auto self = std::static_pointer_cast<CarmodeVC>(weak.lock())) self->keepDrivingViewClearOfBanner(bannerShown);
    });
    // build adds the banner's views to the root, above the map views added before it.
    markerBanner_->build(root);
}

// The strip's size is fixed at 62 points high. Its texts use three labels: a title with a subtitle
// under it, or one large line centred, and updateNowPlaying shows one set or the other.
void CarmodeVC::buildNowPlayingArea() {
    metadataWrapper = named<View>("metadataWrapper");
    metadataWrapper->setBackgroundColor(Color::white());
    mainWrapper->addSubview(metadataWrapper);
    // Its top hangs from a guide that lies at the main area's top (and at the screen's top while driving in
    // landscape, when the area is a card over the map).
    metadataTopGuide = named<View>("metadataTopGuide");
    // A hidden, zero-sized view: it only carries an anchor for the strip's top.
    metadataTopGuide->setHidden(true);
    view()->addSubview(metadataTopGuide);
    metadataWrapperTopConstraint = metadataWrapper->topAnchor().constraintEqualTo(metadataTopGuide->topAnchor(), 8);
    metadataWrapperHeightConstraint = metadataWrapper->heightAnchor().constraintEqualToConstant(kMetadataHeight);
    // Kept in a member rather than activated here.
    metadataInPanel = {
        metadataWrapper->leadingAnchor().constraintEqualTo(mainWrapper->leadingAnchor()),
        metadataWrapper->trailingAnchor().constraintEqualTo(mainWrapper->trailingAnchor()),
    };

    logo = named<ImageView>("logo");
    logo->setContentMode(ContentMode::AspectFit);
    logoWidthConstraint = logo->widthAnchor().constraintEqualToConstant(kLogoWidth);
    // Hidden, with width and height constants of 0, so it takes no room beside the logo.
    metadataLogo = named<ImageView>("metadataLogo");
    metadataLogo->setHidden(true);
    metadataLogoLeadingConstraint = metadataLogo->leadingAnchor().constraintEqualTo(metadataWrapper->leadingAnchor(), 16);
    metadataLogoWidthConstraint = metadataLogo->widthAnchor().constraintEqualToConstant(0);

    // The sizes given here are the design sizes. fitNowPlayingFonts shrinks each label's font
    // toward its minimum once the label's width is known.
    titleLabel = label("titleLabel", "", Font::system(kTitleFontSize, FontWeight::Bold));
    subtitleLabel = label("subtitleLabel", "", Font::system(kSubtitleFontSize), colorFromHex("#505050"));
    largeTitleLabel = label("largeTitleLabel", "", Font::system(kLargeTitleFontSize, FontWeight::Bold));
    titleLabel->setNumberOfLines(1);
    subtitleLabel->setNumberOfLines(1);
    // The one large line may wrap once: an episode's title is often longer than the space beside the logo.
    largeTitleLabel->setNumberOfLines(2);

    metadataImageWrapper = named<View>("metadataImageWrapper");
    metadataImageView = named<ImageView>("metadataImageView");
    metadataImageView->setContentMode(ContentMode::AspectFill);
    metadataImageView->setClipsToBounds(true);
    metadataImageWrapper->addSubview(metadataImageView);

    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{logo, metadataLogo, titleLabel, subtitleLabel,
                                                                          largeTitleLabel, metadataImageWrapper}) {
        metadataWrapper->addSubview(view);
    }
    // All three text lines start 12 points after the logo. When the landscape podcast layout sets
    // the logo width to 0, they start at 16 + 0 + 12 = 28 points from the strip's edge.
    titleLabelLeadingConstraint = titleLabel->leadingAnchor().constraintEqualTo(logo->trailingAnchor(), 12);
    subtitleLabelLeadingConstraint = subtitleLabel->leadingAnchor().constraintEqualTo(logo->trailingAnchor(), 12);
    largeTitleLabelLeadingConstraint = largeTitleLabel->leadingAnchor().constraintEqualTo(logo->trailingAnchor(), 12);
    // The 54-point image with its bottom 8 points above the strip's bottom: 62 − 8 − 54 = 0, so
    // the image reaches the strip's top exactly.
    metadataImageWrapperHeightConstraint = metadataImageWrapper->heightAnchor().constraintEqualToConstant(54);
    metadataImageWrapperBottomConstraint =
        metadataImageWrapper->bottomAnchor().constraintEqualTo(metadataWrapper->bottomAnchor(), -8);
    LayoutConstraint::activate({
        metadataTopGuide->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
        metadataTopGuide->widthAnchor().constraintEqualToConstant(0),
        metadataTopGuide->heightAnchor().constraintEqualToConstant(0),
        metadataWrapperTopConstraint,
        metadataWrapperHeightConstraint,
        logo->leadingAnchor().constraintEqualTo(metadataWrapper->leadingAnchor(), 16),
        logo->centerYAnchor().constraintEqualTo(metadataWrapper->centerYAnchor()),
        logoWidthConstraint,
        logo->heightAnchor().constraintEqualToConstant(50),
        metadataLogoLeadingConstraint,
        metadataLogoWidthConstraint,
        metadataLogo->heightAnchor().constraintEqualToConstant(0),
        metadataImageWrapper->trailingAnchor().constraintEqualTo(metadataWrapper->trailingAnchor(), -16),
        metadataImageWrapper->widthAnchor().constraintEqualToConstant(54),
        metadataImageWrapperHeightConstraint,
        metadataImageWrapperBottomConstraint,
        metadataImageView->leadingAnchor().constraintEqualTo(metadataImageWrapper->leadingAnchor()),
        metadataImageView->trailingAnchor().constraintEqualTo(metadataImageWrapper->trailingAnchor()),
        metadataImageView->topAnchor().constraintEqualTo(metadataImageWrapper->topAnchor()),
        metadataImageView->bottomAnchor().constraintEqualTo(metadataImageWrapper->bottomAnchor()),
        titleLabelLeadingConstraint,
        titleLabel->trailingAnchor().constraintEqualTo(metadataImageWrapper->leadingAnchor(), -12),
        titleLabel->topAnchor().constraintEqualTo(metadataWrapper->topAnchor(), 10),
        subtitleLabelLeadingConstraint,
        subtitleLabel->trailingAnchor().constraintEqualTo(metadataImageWrapper->leadingAnchor(), -12),
        subtitleLabel->topAnchor().constraintEqualTo(titleLabel->bottomAnchor(), 2),
        largeTitleLabelLeadingConstraint,
        largeTitleLabel->trailingAnchor().constraintEqualTo(metadataImageWrapper->leadingAnchor(), -12),
        largeTitleLabel->centerYAnchor().constraintEqualTo(metadataWrapper->centerYAnchor()),
    });
}

// ----- Life cycle

void CarmodeVC::viewDidLoad() {
    // The map child is embedded in the usual containment order: addChild, then add its view, then
    // didMove. The child is built here rather than in loadView.
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    mapScreen_ = std::make_shared<CarmodeMapVC>(services_);
    addChild(mapScreen_);
    auto mapView = mapScreen_->view();
    mapView->setAccessibilityIdentifier("mapView");
    mapPlaceholder->addSubview(mapView);
    LayoutConstraint::activate({
        mapView->leadingAnchor().constraintEqualTo(mapPlaceholder->leadingAnchor()),
        mapView->trailingAnchor().constraintEqualTo(mapPlaceholder->trailingAnchor()),
        mapView->topAnchor().constraintEqualTo(mapPlaceholder->topAnchor()),
        mapView->bottomAnchor().constraintEqualTo(mapPlaceholder->bottomAnchor()),
    });
    mapScreen_->didMove(this);

    // The logo width set in buildNowPlayingArea (kLogoWidth), saved before any rotation can change
    // it.
    logoWidth_ = logoWidthConstraint->constant();
    // Uses shared_from_this(), so the screen must already be owned by a shared pointer, as the
    // scene closures make it.
    addTapGestureRecognizers();
    setupGui();
    destinationPanel_->connectHistoryTable();
    // The screen doesn't lock while car mode is up. viewDidDisappear puts back the user's setting.
    services_->application().setIdleTimerDisabled(true);
    // Registered last, once every view and the banner exist, so a notification that arrives at
    // once finds them all.
    registerNotifications(notifications, weak_from_this());
}

void CarmodeVC::viewWillAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewWillAppear(animated);
    services_->state().setCarmodeIsActive(true);
    setupMap();
    // Updates start only with authorisation. Without it, setupMap has just shown the replacer
    // instead of the map.
    if (services_->location().isAuthorized()) services_->location().locationManager()->startUpdatingLocation();
    const Size screen = Screen::main().bounds();
    // Width over height at most 1 counts as portrait. For example, 390 × 844 gives 0.46, portrait,
    // and a square screen also counts as portrait.
    isPortrait_ = screen.width / screen.height <= 1.0;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Deferred to a later turn of the main queue, so the rotation layout runs after this
    // appearance pass has finished.
    DispatchQueue::main().async([weak] {
        if (auto self = std::static_pointer_cast<CarmodeVC>(weak.lock())) self->deviceRotated();
    });
}

void CarmodeVC::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLayoutSubviews();
    // Runs after every layout pass, because the fitted font depends on each label's laid-out
    // width.
    fitNowPlayingFonts();
}

void CarmodeVC::fitNowPlayingFonts() {
    const auto fit = [](const std::shared_ptr<Label>& line, Font design, double minimum, int lines) {
        const double width = line->bounds().width();
        // Before the first layout the width is 0 and nothing can be fitted, so the label keeps its
        // font until a later pass.
        if (width <= 0) return;
        const Font font = fittingFont(line->text(), design, minimum, width, lines);
        // Set only when it changes: a new font asks for another layout pass.
        if (!(font == line->font())) line->setFont(font);
    };
    fit(titleLabel, Font::system(kTitleFontSize, FontWeight::Bold), kMinimumTitleFontSize, 1);
    fit(subtitleLabel, Font::system(kSubtitleFontSize), kMinimumSubtitleFontSize, 1);
    fit(largeTitleLabel, Font::system(kLargeTitleFontSize, FontWeight::Bold), kMinimumLargeTitleFontSize, 2);
}

void CarmodeVC::viewDidDisappear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidDisappear(animated);
    // Ends what viewWillAppear started: the car-mode flag and location updates.
    services_->state().setCarmodeIsActive(false);
    services_->location().stopUpdatingLocation();
    // The idle timer is restored only when the user setting exists and holds a bool. Otherwise it
    // stays disabled, as viewDidLoad left it.
    if (auto setting = services_->settings().userSetting(UserSettingIdentifier::PreventScreenLock)) {
        const auto value = setting->value();
        if (const bool* on = std::get_if<bool>(&value)) services_->application().setIdleTimerDisabled(*on);
    }
}

void CarmodeVC::applicationDidEnterForeground() {
    MAIN_THREAD_ONLY();
    // Coming back from the background switches the car-mode flag and location updates on again,
    // with the same authorisation check as viewWillAppear.
    services_->state().setCarmodeIsActive(true);
    if (services_->location().isAuthorized()) services_->location().locationManager()->startUpdatingLocation();
}

void CarmodeVC::addTapGestureRecognizers() {
    MAIN_THREAD_ONLY();
    auto self = std::static_pointer_cast<CarmodeVC>(shared_from_this());
    // Every tapped view gets its own recognizer with the screen as both target and delegate. The
    // lambdas capture `self` and `tap` by reference, which holds only because each is called
    // before this method returns.
    auto tap = [&self](const std::shared_ptr<View>& target, void (CarmodeVC::*handler)()) {
        auto recognizer = std::make_shared<TapGestureRecognizer>();
        recognizer->addTarget(self, handler);
        recognizer->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(self));
        target->addGestureRecognizer(recognizer);
    };
    buttonRow_.wireTaps([&tap](const std::shared_ptr<View>& button, CarmodeButtonRow::Action action) {
        switch (action) {
            case CarmodeButtonRow::Action::Channels: return tap(button, &CarmodeVC::channelsTapHandler);
            case CarmodeButtonRow::Action::Navigate: return tap(button, &CarmodeVC::navigationTapHandler);
            case CarmodeButtonRow::Action::Playback: return tap(button, &CarmodeVC::playbackTapHandler);
            case CarmodeButtonRow::Action::Exit: return tap(button, &CarmodeVC::exitTapHandler);
        }
    });
    using Panel = CarmodeDestinationPanel::Action;
    // The panel hands over tappable views and real buttons separately. Views get a tap recognizer,
    // buttons a touch-up-inside target, and other actions are ignored in both cases.
    destinationPanel_->wireTaps(
        [&tap](const std::shared_ptr<View>& view, Panel action) {
            switch (action) {
                case Panel::Go: return tap(view, &CarmodeVC::goTapHandler);
                case Panel::SelectDestination: return tap(view, &CarmodeVC::selectDestinationTapHandler);
                case Panel::ChosenAddress: return tap(view, &CarmodeVC::exitNavigationTapHandler);
                default: return;
            }
        },
        [&self](const std::shared_ptr<Button>& button, Panel action) {
            switch (action) {
                case Panel::ChangeDestination:
                    return button->addTarget(self, &CarmodeVC::exitButtonTapped, ControlEvent::TouchUpInside);
                case Panel::Close:
                    return button->addTarget(self, &CarmodeVC::exitNavigationSelectionButtonTapped,
                                             ControlEvent::TouchUpInside);
                default: return;
            }
        });
    tap(reCenterMapView, &CarmodeVC::reCenterMapTapHandler);
    tap(mapReplacerButtonView, &CarmodeVC::mapReplacerTapHandler);
    // Every stop button of the driving panel ends driving mode the same way.
    drivingPanel_.wireStopButtons([&self](const std::shared_ptr<Button>& button) {
        button->addTarget(self, &CarmodeVC::exitDrivingModeButtonTapped, ControlEvent::TouchUpInside);
    });
}

// ----- Appearance

void CarmodeVC::setupMap() {
    MAIN_THREAD_ONLY();
    // Worked cases: authorised with the replacer hidden returns at once. Authorised with the
    // replacer showing hides it. Not authorised shows it. The change waits for the main queue and
    // is dropped if the view has gone.
    const bool authorized = services_->location().isAuthorized();
    // Authorised with the replacer already hidden: it stays hidden.
    if (authorized && mapReplacer->isHidden()) return;
    std::weak_ptr<View> replacer = mapReplacer;
    DispatchQueue::main().async([replacer, authorized] {
        if (auto view = replacer.lock()) view->setHidden(authorized);
    });
}

void CarmodeVC::setupGui() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Two blocks queued in order on the main queue. The first sets the playback button's state,
    // which itself waits one more turn. The second does the one-time styling and layout.
    DispatchQueue::main().async([weak] {
        if (auto self = std::static_pointer_cast<CarmodeVC>(weak.lock())) self->togglePlaybackButtonByPlayState();
    });
    DispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<CarmodeVC>(weak.lock());
        if (!self) return;
        // Only when inside the navigation scene: the toolbar is hidden and the bar is swapped for
        // a zero-high one as wide as the screen.
        if (auto navigation = self->navigationController()) {
            navigation->setToolbarHidden(true);
            auto bar = std::make_shared<HiddenNavbar>();
            bar->setFrame({0, 0, self->view()->frame().width(), 0});
            navigation->setNavigationBar(bar);
        }
        self->buttonRow_.colourExit();
        self->destinationPanel_->colourCaptions();
        self->drivingPanel_.colourAreas();
        self->reCenterMapViewLabel->setTextColor(colorFromHex("#4A90E2"));
        // The driving panel starts with no bar, and the main area gets its full height again.
        self->drivingPanel_.setBarHeight(0);
        self->mainWrapperHeightConstraint->setConstant(self->mainWrapperHeight);

        // The clear comes first: it empties the labels, so updateNowPlaying cannot take the
        // current element as already shown and skip it.
        self->clearNowPlaying();
        self->updateNowPlaying();
        self->setChannelLogo();
        self->setupGoButton();
        self->setupEstimatedLabels();
        self->setuDrivingEstimatedLabels();
        self->setupSelectDestinationButton();
        self->positionEstimateLabels();
        self->setupGradientLayer();

        self->mapReplacerButtonView->layer().setCornerRadius(2);
        const auto main = self->services_->channels().mainChannel();
        // The replacer button's text takes the main channel's colour, or the app's tint when there
        // is no main channel.
        self->mapReplacerButtonLabel->setTextColor(colorFromHex(main ? main->mainColor : globalTintColorHex));
        // Two layout passes are needed. The first gives the controls wrapper a width, and the
        // label becomes 80% of it (for example, 342 points gives 273.6). The second gives the
        // label its wrapped height for the wrapper's height.
        self->view()->layoutIfNeeded();
        self->mapReplacerLabelWidth->setConstant(0.8 * self->mapReplacerControlsWrapper->frame().width());
        self->mapReplacerImageView->setNeedsDisplay();
        self->view()->layoutIfNeeded();
        Rect wrapper = self->mapReplacerControlsWrapper->frame();
        // The wrapper is as high as the label, the 10-point gap and the 50-point button, so it
        // holds exactly what it shows.
        wrapper.size.height = self->mapReplacerLabel->frame().height() + 10 + self->mapReplacerButtonView->frame().height();
        self->mapReplacerControlsWrapper->setFrame(wrapper);

        // Shadows are added only after the views have their sizes from the layouts above.
        for (const auto& v : {self->shadow, self->reCenterMapView, self->markerBanner_->view(),
                              self->mapReplacerButtonView}) {
            UIHelper::addDropShadow(*v, false);
        }
        self->drivingPanel_.addDropShadows();
    });
}

void CarmodeVC::setupEstimatedLabels() { MAIN_THREAD_ONLY(); destinationPanel_->setupEstimatedLabels(); }

void CarmodeVC::setupGoButton() { MAIN_THREAD_ONLY(); destinationPanel_->setupGoButton(); }

void CarmodeVC::setupSelectDestinationButton() {
    MAIN_THREAD_ONLY();
    destinationPanel_->setupSelectDestinationButton();
}

void CarmodeVC::setupGradientLayer() { MAIN_THREAD_ONLY(); destinationPanel_->setupGradientLayer(); }

// `orientation` arrives as "portrait" or "landscape" from deviceRotated. The button row lays
// itself out for it.
void CarmodeVC::configureButtonPositions(const std::optional<std::string>& orientation) {
    MAIN_THREAD_ONLY();
    buttonRow_.layOut(orientation);
}

// Only records the orientation from the new size: 844 × 390 gives 2.16, landscape. deviceRotated
// reads this value rather than the device's own orientation.
void CarmodeVC::viewWillTransition(Size size) { MAIN_THREAD_ONLY(); isPortrait_ = size.width / size.height <= 1.0; }

void CarmodeVC::deviceRotated() {
    MAIN_THREAD_ONLY();
    // The destination panel's gradient and estimate labels are redone for the new shape first.
    setupGradientLayer();
    positionEstimateLabels();
    setupEstimatedLabels();

    std::weak_ptr<ViewController> weak = weak_from_this();
    // The driving and destination-selection views update on a later turn of the main queue, after
    // this method's layout changes.
    DispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<CarmodeVC>(weak.lock());
        if (!self) return;
        if (self->isDriving_) self->updateDrivingView();
        if (self->isShowingSelectView_) self->updateSelectView();
    });

    if (isPortrait_) {
        if (isShowingSelectView_ || isShowingSelectedView_) shadow->setHidden(true);
        destinationPanel_->roundSelectDestinationButton(true);
        configureButtonPositions("portrait");
        logo->setHidden(false);
        // A logo collapsed to width 0 by the landscape podcast layout gets its saved width back.
        // Nothing happens if viewDidLoad never saved one.
        if (logo->frame().width() == 0 && logoWidth_) {
            logoWidthConstraint->setConstant(*logoWidth_);
            logo->setNeedsLayout();
        }
    } else {
        shadow->setHidden(false);
        destinationPanel_->roundSelectDestinationButton(false);
        configureButtonPositions("landscape");
        // In landscape, podcast content with a player collapses and hides the logo, giving the
        // text lines its room.
        if (services_->state().contentType() == ContentType::podcast) {
            // Podcast content with no player ends the method here: the logo and the banner view
            // are left as they were.
            if (!services_->podcastPlayer().player()) return;
            logoWidthConstraint->setConstant(0);
            logo->setNeedsLayout();
            logo->setHidden(true);
        }
    }
    // A banner that isn't showing is hidden, so the rotation's layout cannot bring its
    // out-of-sight frame into view.
    if (!markerBanner_->isShowingNotification()) markerBanner_->view()->setHidden(true);
}

// ----- Logos

void CarmodeVC::loadChannelLogo(const std::optional<std::string>& imageUrl,
                                const std::shared_ptr<ImageView>& logoContainer) {
    MAIN_THREAD_ONLY();
    logoContainer->setHidden(false);
    if (!imageUrl) {
        logoContainer->setImage(nullptr);
        return;
    }
    if (auto cached = services_->imageCaches().images.object(*imageUrl)) {
        logoContainer->setImage(cached);
        return;
    }
    imageFromServerURL(screenImageLoader(services_), logoContainer, *imageUrl, std::nullopt, logoImagePixelSize(), false, true);
}

void CarmodeVC::setMetadataLogo() {
    MAIN_THREAD_ONLY();
    const auto channel = services_->channels().currentChannel();
    std::optional<std::string> url;
    // The current channel's secondary logo URL. A channel without a logo gives no URL, and the
    // logo view is cleared.
    if (channel && channel->logo) url = channel->logo->secondary;
    loadChannelLogo(url, logo);
}

void CarmodeVC::setPodcastImage() {
    MAIN_THREAD_ONLY();
    const auto podcast = services_->podcasts().currentPodcast();
    loadChannelLogo(podcast ? podcast->imageUrl : std::nullopt, logo);
}

void CarmodeVC::setChannelLogo() {
    MAIN_THREAD_ONLY();
    // Podcast content counts only with a player. Podcast content without one falls back to the
    // channel's logo.
    if (services_->state().contentType() == ContentType::podcast && services_->podcastPlayer().player()) {
        setPodcastImage();
    } else {
        setMetadataLogo();
    }
}

void CarmodeVC::setNavPodcastImage() { MAIN_THREAD_ONLY(); buttonRow_.showPodcastLogo(); }

// ----- The playback button

void CarmodeVC::togglePlaybackButton(const notes::ToggleCarmodePlaybackButton& notification) {
    MAIN_THREAD_ONLY();
    // A notification without a state word changes nothing. The word is applied on a later turn of
    // the main queue.
    const auto word = notification.newButtonState;
    if (!word) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, word = *word] {
        auto self = std::static_pointer_cast<CarmodeVC>(weak.lock());
        if (!self) return;
        self->buttonRow_.setPlaybackState(word);
        // While an episode plays, the logo becomes the podcast's image.
        if (podcastPlays(*self->services_)) self->setPodcastImage();
        // A player that starts or stops may change what a press acts on, and whether it can.
        self->updatePlaybackPlayability();
    });
}

void CarmodeVC::togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification) {
    MAIN_THREAD_ONLY();
    // A notification without a value leaves the button as it is.
    if (const auto enabled = notification.enabled) buttonRow_.setPlaybackEnabled(*enabled);
}

void CarmodeVC::updatePlaybackPlayability() {
    MAIN_THREAD_ONLY();
    // Whether a press can act is judged for the same target the press would go to, so the button
    // and playbackTapHandler always agree.
    buttonRow_.setPlaybackActs(services_->coordinator().canPlay(playbackTarget(*services_)));
}

void CarmodeVC::togglePlaybackButtonByPlayState() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<CarmodeVC>(weak.lock());
        if (!self) return;
        // A playing radio is checked first, so it shows stop even when an episode or clip plays
        // too. Otherwise a playing episode or clip shows pause, and nothing playing shows play.
        const bool pausable = podcastPlays(*self->services_) || self->services_->clipPlayer().isPlaying();
        const auto state = radioPlays(*self->services_) ? ButtonState::stop
                           : pausable                   ? ButtonState::pause
                                                        : ButtonState::play;
        self->buttonRow_.setPlaybackState(wordOf(state));
        self->updatePlaybackPlayability();
    });
}

// Only sets the button's word to stop. No player is started or stopped.
void CarmodeVC::forcePlayback() { MAIN_THREAD_ONLY(); buttonRow_.setPlaybackState(wordOf(ButtonState::stop)); }

void CarmodeVC::playbackTapHandler() {
    MAIN_THREAD_ONLY();
    // A held clip is paused or played on, a held episode likewise; the radio is stopped when it plays and started
    // otherwise (playbackTarget). A press that cannot act does nothing, as the faded button says.
    using Player = PlaybackCoordinator::Player;
    const auto target = playbackTarget(*services_);
    // The button is refreshed instead, in case its faded state was out of date.
    if (!services_->coordinator().canPlay(target)) {
        updatePlaybackPlayability();
        return;
    }
    if (target == Player::clip) {
        if (services_->clipPlayer().isPlaying()) {
            // The clip player's own pause is paired with posting the paused state, so listeners
            // learn of it.
            services_->clipPlayer().audioClipPlayer()->pause();
            services_->clipPlayer().postPausedState();
        } else {
            services_->clipPlayer().play();
        }
        return;
    }
    if (target == Player::radio) {
        if (radioPlays(*services_)) {
            services_->radio().stop();
        } else {
            // The autostart flag is posted before the play request.
            post(notes::UpdateAutostartRadioFlag{.autostart = true});
            post<notes::PlayRadio>();
        }
        // Sent after either radio action, stop or start.
        post(notes::ConstrainMiniPlayerVisible{.constrainVisible = false});
        return;
    }
    auto& podcasts = services_->podcastPlayer();
    // An episode target with no player loaded does nothing.
    if (!podcasts.player()) return;
    if (!podcasts.isPlaying()) {
        podcasts.play();
    } else {
        podcasts.pause();
    }
}

// ----- Now playing

void CarmodeVC::updateNowPlaying() {
    MAIN_THREAD_ONLY();
    const auto element = services_->elementsOnAir().current();
    if (!element) {
        clearNowPlaying();
        return;
    }
    // Worked cases: ("News", "Live") gives the two-line layout. ("News", no subtitle) gives the
    // large line "News". (no title, "Live") also gives two lines, an empty title over "Live",
    // because an absent title differs from the empty string.
    const bool twoLines = element->subtitle && !element->subtitle->empty() && element->title != std::string();
    // The one line carries the title, or the subtitle of an element without one.
    const std::string line =
        twoLines ? element->title.value_or("") : element->title ? *element->title : element->subtitle.value_or("");
    // The element is already shown when the line on screen carries its text (the hidden line keeps old text);
    // a cleared area shows nothing, so an element comes back after it.
    const auto& shownLine = largeTitleLabel->isHidden() ? titleLabel : largeTitleLabel;
    // The same element posted again causes no fade. An element whose line matches the one shown is
    // also skipped, even when its subtitle or image differs.
    if (!shownLine->text().empty() && shownLine->text() == line) return;

    // All four views go transparent before their content changes, then fade in together.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{titleLabel, largeTitleLabel, subtitleLabel,
                                                                       metadataImageView}) {
        v->setAlpha(0);
    }
    if (twoLines) {
        largeTitleLabel->setHidden(true);
        titleLabel->setHidden(false);
        subtitleLabel->setHidden(false);
        titleLabel->setText(element->title.value_or(""));
        subtitleLabel->setText(*element->subtitle);
    } else {
        largeTitleLabel->setHidden(false);
        titleLabel->setHidden(true);
        subtitleLabel->setHidden(true);
        largeTitleLabel->setText(line);
    }
    metadataImageView->setImage(element->image());
    // Fitted now, so the new text gets a font that fits without waiting for a layout pass.
    fitNowPlayingFonts();

    std::weak_ptr<ViewController> weak = weak_from_this();
    // The fade-in waits for the next turn of the main queue, after this turn's hidden and text
    // changes.
    DispatchQueue::main().async([weak] {
        auto self = std::static_pointer_cast<CarmodeVC>(weak.lock());
        if (!self) return;
        View::animate(kNowPlayingFadeIn, [self] {
            for (const auto& v : std::initializer_list<std::shared_ptr<View>>{self->titleLabel, self->largeTitleLabel,
                                                                               self->subtitleLabel,
                                                                               self->metadataImageView}) {
                v->setAlpha(1);
            }
        });
    });
}

void CarmodeVC::clearNowPlaying() {
    MAIN_THREAD_ONLY();
    // Only empties the strip and leaves which lines are hidden unchanged. The empty text makes
    // updateNowPlaying's repeat check fail, so the next element is shown.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{titleLabel, largeTitleLabel, subtitleLabel,
                                                                       metadataImageView}) {
        v->setAlpha(0);
    }
    metadataImageView->setNeedsDisplay();
    metadataImageWrapper->setNeedsDisplay();
    titleLabel->setText("");
    subtitleLabel->setText("");
    largeTitleLabel->setText("");
    // The element's image goes; the logo stays for the channel still chosen.
    metadataImageView->setImage(nullptr);
}

// ----- Buttons

void CarmodeVC::channelsTapHandler() { MAIN_THREAD_ONLY(); performSegue(kChannelsSegue); }

void CarmodeVC::exitTapHandler() {
    MAIN_THREAD_ONLY();
    // The visible markers are emptied first, so nothing is left for a banner run to go on with.
    services_->location().visibleMarkers.clear();
    // Hidden at once rather than slid out, which also ends any run before the screen goes.
    markerBanner_->hideMarkerInfoNotification(false);
    // Portrait is requested before the animated dismissal.
    Device::setOrientation(DeviceOrientation::Portrait);
    dismiss(true);
}

}  // namespace vemora
