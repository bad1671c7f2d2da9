/*
 * Builds car mode's picker of favourite channels: a full-screen grid of tiles, each a channel logo
 * over its name, under a heading and a close button. The controller reads the channel favourites
 * once in viewDidLoad and serves as the grid's data source and flow-layout delegate. sizeForItem
 * sizes each tile from the list's frame and the orientation, and on every call it also shows or
 * hides the bottom shadow. A tap logs an analytics event, dismisses the picker and posts
 * SetChannel unless that channel is current and playing. Orientation notifications move the
 * heading and reload the grid, while each tile fits its name's font to its width and takes its
 * logo from the loader's cache or the server.
 */
#include "carmode/CarmodeChannelsCV.h"

#include <cmath>

#include "cloud/FavoriteManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/FavoritesDataSource.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "playback/AudioService.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/FittingFont.h"
#include "ui/HexColor.h"
#include "ui/ImageLoader.h"
#include "platform/net/URLSession.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

// The dark colour shared by the tile names, the heading and the close button; setupGui and
// configure apply it again once the views exist.
const char* const kInk = "#181818";

// Only the two landscape values count; any other value, portrait upside down included, reads as
// not landscape, so sizeForItem takes its portrait branch for it while deviceRotated ignores it.
bool isLandscape(DeviceOrientation orientation) {
    return orientation == DeviceOrientation::LandscapeLeft || orientation == DeviceOrientation::LandscapeRight;
}

}  // namespace

// ----- The tile

CarmodeChannelCell::CarmodeChannelCell() : CollectionViewCell(kReuseIdentifier) {
    // The logo box sits 12 points in from the tile's sides and top and stops 40 short of its
    // bottom, leaving a strip for the name, which starts 8 points below the box; the logo sits 10
    // points inside the box. A 160 by 160 tile gives a 136 by 108 box and a 116 by 88 logo.
    logoWrapper = std::make_shared<View>();
    logoWrapper->setBackgroundColor(Color::white());
    logo = std::make_shared<ImageView>();
    logo->setContentMode(ContentMode::AspectFit);
    channelNameLabel = std::make_shared<Label>();
    // Design size only: fitName may swap in a smaller font once the text and the tile's width are
    // known.
    channelNameLabel->setFont(Font::system(kNameFontSize, FontWeight::Semibold));
    channelNameLabel->setTextColor(colorFromHex(kInk));
    channelNameLabel->setTextAlignment(TextAlignment::Center);
    auto content = contentView();
    content->addSubview(logoWrapper);
    logoWrapper->addSubview(logo);
    content->addSubview(channelNameLabel);
    LayoutConstraint::activate({
        logoWrapper->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 12),
        logoWrapper->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -12),
        logoWrapper->topAnchor().constraintEqualTo(content->topAnchor(), 12),
        logoWrapper->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -40),
        logo->leadingAnchor().constraintEqualTo(logoWrapper->leadingAnchor(), 10),
        logo->trailingAnchor().constraintEqualTo(logoWrapper->trailingAnchor(), -10),
        logo->topAnchor().constraintEqualTo(logoWrapper->topAnchor(), 10),
        logo->bottomAnchor().constraintEqualTo(logoWrapper->bottomAnchor(), -10),
        channelNameLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kNameMargin),
        channelNameLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -kNameMargin),
        channelNameLabel->topAnchor().constraintEqualTo(logoWrapper->bottomAnchor(), 8),
    });
}

// A new width changes how much room the name has, so its font is fitted again after every bounds
// change.
void CarmodeChannelCell::boundsDidChange(const Rect& oldBounds) {
    CollectionViewCell::boundsDidChange(oldBounds);
    fitName();
}

void CarmodeChannelCell::fitName() {
    // The name spans the tile less its margins.
    const double width = bounds().width() - 2 * kNameMargin;
    // A 160-point tile leaves 152 points for the name; a tile 8 points wide or less, as before its
    // first layout, leaves none and keeps its current font.
    if (width <= 0) return;
    // Starts from the semibold design size and goes no smaller than kMinimumNameFontSize.
    const Font font = fittingFont(channelNameLabel->text(), Font::system(kNameFontSize, FontWeight::Semibold),
                                  kMinimumNameFontSize, width, 1);
    // The label is touched only when the fitted font differs from the one it already has.
    if (!(font == channelNameLabel->font())) channelNameLabel->setFont(font);
}

void CarmodeChannelCell::configure(const std::string& name, const std::optional<std::string>& imageUrl, double width,
                                   const ImageLoader& loader) {
    MAIN_THREAD_ONLY();
    // Text first, then fitName, so the font is fitted to this name rather than to the one a reused
    // tile showed before.
    channelNameLabel->setText(name);
    fitName();
    channelNameLabel->setTintColor(colorFromHex(kInk));
    setAccessibilityIdentifier(name);
    logoWrapper->layer().setBorderColor(colorFromHex("#909090"));
    logoWrapper->layer().setCornerRadius(8);
    logoWrapper->layer().setBorderWidth(0.5);
    // A reused tile still holds the previous channel's logo, so a favourite without an image URL
    // clears it.
    if (!imageUrl) {
        logo->setImage(nullptr);
        return;
    }
    // A logo already in the loader's cache is shown at once, without a request.
    if (auto cached = loader.cache().object(*imageUrl)) {
        logo->setImage(cached);
        return;
    }
    // The pixel width is the screen scale times the tile's points: a 160-point tile on a 3x screen
    // asks for 480 pixels.
    const int pixels = static_cast<int>(Screen::main().scale() * width);
    imageFromServerURL(loader, logo, *imageUrl, pixels, std::nullopt, false, true);
}

// ----- The picker

void CarmodeChannelsCV::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    // Each factory captures the services by value and builds a fresh controller per instantiation;
    // the second wraps it in a navigation controller.
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<CarmodeChannelsCV>(services); });
    storyboard.registerScene(kNavigationStoryboardIdentifier, [services] {
        auto navigation = std::make_shared<NavigationController>(std::make_shared<CarmodeChannelsCV>(services));
        // Over full screen: car mode stays on screen (and active) below.
        navigation->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
        return navigation;
    });
}

CarmodeChannelsCV::CarmodeChannelsCV(ScreenServicesRef services) : services_(std::move(services)) {
    // Only the list is built here; viewDidLoad registers it, with a weak reference, so rotations
    // reach deviceRotated.
    notifications = {Notification::of<notes::DeviceOrientationDidChange>(this, &CarmodeChannelsCV::deviceRotated)};
}

void CarmodeChannelsCV::loadView() {
    MAIN_THREAD_ONLY();
    const Size screen = Screen::main().bounds();
    auto root = std::make_shared<View>(Rect{0, 0, screen.width, screen.height});
    root->setAccessibilityIdentifier("carmodeChannels");
    root->setBackgroundColor(Color::white());
    setView(root);

    favoritesLabel = std::make_shared<Label>();
    favoritesLabel->setAccessibilityIdentifier("favoritesLabel");
    favoritesLabel->setText(kHeading);
    favoritesLabel->setFont(Font::system(26, FontWeight::Bold));
    closeButton = std::make_shared<Button>();
    closeButton->setAccessibilityIdentifier("closeButton");
    closeButton->setTitle(std::nullopt);
    closeButton->setImage(Image::named("cmClose"));
    closeButton->addAction(ControlEvent::TouchUpInside, [this](Control&) { closeButtonTapped(); });
    // Centred lines: tiles narrowed to show that the list goes on leave even margins, not a strip at the right.
    auto layout = std::make_shared<CenteredFlowLayout>();
    channelsList = std::make_shared<CollectionView>(Rect{}, layout);
    channelsList->setAccessibilityIdentifier("channelsList");
    channelsList->registerCell(CarmodeChannelCell::kReuseIdentifier, [] { return std::make_shared<CarmodeChannelCell>(); });
    dropShadow = std::make_shared<View>();
    dropShadow->setAccessibilityIdentifier("dropShadow");
    dropShadow->setBackgroundColor(Color::white());
    // Added in this order so the heading and close button draw above the list, and the list above
    // the shadow strip.
    for (const auto& v : std::initializer_list<std::shared_ptr<View>>{dropShadow, channelsList, favoritesLabel, closeButton}) {
        root->addSubview(v);
    }
    // Kept so setupGui and deviceRotated can move the heading, 25 points from the top upright and
    // 10 in landscape; the list follows 16 points below the heading.
    navbarTopConstraint = favoritesLabel->topAnchor().constraintEqualTo(root->topAnchor(), 25);
    navbarTopConstraint->setIdentifier("navbarTopConstraint");
    channelsListTopConstraint = channelsList->topAnchor().constraintEqualTo(favoritesLabel->bottomAnchor(), 16);
    LayoutConstraint::activate({
        navbarTopConstraint,
        favoritesLabel->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        favoritesLabel->heightAnchor().constraintEqualToConstant(44),
        closeButton->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -12),
        closeButton->centerYAnchor().constraintEqualTo(favoritesLabel->centerYAnchor()),
        closeButton->widthAnchor().constraintEqualToConstant(44),
        closeButton->heightAnchor().constraintEqualToConstant(44),
        channelsListTopConstraint,
        channelsList->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        channelsList->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        channelsList->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        dropShadow->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        dropShadow->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        dropShadow->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        dropShadow->heightAnchor().constraintEqualToConstant(4),
    });
}

void CarmodeChannelsCV::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    // Read once, keeping only the channel group; the grid shows this copy for as long as the
    // controller lives.
    favorites = FavoritesDataSource([this] { return services_->favorites().favorites(); }).favorites(FavoriteGroup::channel);
    setupGui();
    channelsListTop = channelsListTopConstraint->constant();
    // shared_from_this needs the controller owned by a shared_ptr, as the scene factories provide;
    // the list gets it as both delegate and data source.
    auto self = std::static_pointer_cast<CarmodeChannelsCV>(shared_from_this());
    channelsList->setCollectionDelegate(self);
    channelsList->setDataSource(self);
    channelsList->reloadData();
    registerNotifications(notifications, weak_from_this());
}

void CarmodeChannelsCV::setupGui() {
    MAIN_THREAD_ONLY();
    if (auto navigation = navigationController()) {
        navigation->setToolbarHidden(true);
        // Swaps in a HiddenNavbar framed at the view's width and zero height, with the toolbar
        // hidden as well.
        auto bar = std::make_shared<HiddenNavbar>();
        bar->setFrame({0, 0, view()->frame().width(), 0});
        navigation->setNavigationBar(bar);
    }
    favoritesLabel->setTextColor(colorFromHex(kInk));
    closeButton->setTintColor(colorFromHex(kInk));
    navbarTopConstraint->setConstant(25);
    // The shadow starts hidden; sizeForItem shows it only when the tiles overflow the list.
    dropShadow->setHidden(true);
    UIHelper::addDropShadow(*dropShadow, true);
    // Applies the current orientation's heading offset and reloads the grid.
    deviceRotated();
}

void CarmodeChannelsCV::deviceRotated() {
    MAIN_THREAD_ONLY();
    const auto orientation = Device::orientation();
    if (isLandscape(orientation)) {
        navbarTopConstraint->setConstant(10);
    } else if (orientation == DeviceOrientation::Portrait) {
        navbarTopConstraint->setConstant(25);
    } else {
        // Upside-down and any other orientation return here without a reload, keeping the last
        // offset and tile sizes.
        return;
    }
    // Reloading makes the layout ask sizeForItem again under the new orientation.
    channelsList->reloadData();
}

void CarmodeChannelsCV::closeButtonTapped() { MAIN_THREAD_ONLY(); dismiss(true); }

std::size_t CarmodeChannelsCV::numberOfItems(CollectionView&, std::size_t) {
    MAIN_THREAD_ONLY();
    // One section, so the count ignores the section index.
    return favorites.size();
}

std::shared_ptr<CollectionViewCell> CarmodeChannelsCV::cellForItem(CollectionView& collection, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<CarmodeChannelCell>(
        collection.dequeueReusableCell(CarmodeChannelCell::kReuseIdentifier, indexPath));
    // A cell of another type, or an index past the favourites read at load, yields an empty plain
    // cell.
    if (!cell || indexPath.item >= favorites.size()) return std::make_shared<CollectionViewCell>();
    const auto& favorite = favorites[indexPath.item];
    // The dequeued cell's current frame width sets the pixel size the logo is requested at.
    cell->configure(favorite.name, favorite.imageUrl, cell->frame().width(), screenImageLoader(services_));
    return cell;
}

void CarmodeChannelsCV::didSelectItem(CollectionView&, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    if (indexPath.item >= favorites.size()) return;
    // A copy, taken before the picker is dismissed.
    const auto favorite = favorites[indexPath.item];
    services_->analytics().sendEvent("carmode", "favorite-channel-tapped", favorite.name, favorite.id);
    // The picker closes on every valid tap, whether or not the channel changes.
    dismiss(true);
    const auto current = services_->channels().currentChannel();
    // Only a tap on the channel that is current and playing stops here; a current but stopped
    // channel is still posted with autostart, so it starts again.
    if (current && current->id == favorite.id && services_->radio().isPlaying()) return;
    post(notes::SetChannel{.channelId = favorite.id, .autostart = true});
}

// Tiles are half the list's height tall in landscape, or half the screen's width in portrait, and
// narrow to 90% of that width once ratio passes 2. Portrait, a 390-point screen gives half 195;
// with 8 favourites and a 700-point list, ratio = 195 × 8 / 700 ≈ 2.23, so tiles are 175.5 by 195
// and the shadow shows; with 7, ratio ≈ 1.95 and tiles stay 195 square. A list of zero size gives
// ratio 0.
Size CarmodeChannelsCV::sizeForItem(CollectionView&, CollectionViewFlowLayout&, IndexPath) {
    MAIN_THREAD_ONLY();
    const double n = static_cast<double>(favorites.size());
    const Rect list = channelsList->frame();
    double half = 0;
    double ratio = 0;
    if (isLandscape(Device::orientation())) {
        half = 0.5 * list.height();
        ratio = list.width() > 0 ? half * n / list.width() : 0;
    } else {
        half = 0.5 * Screen::main().bounds().width;
        ratio = list.height() > 0 ? half * n / list.height() : 0;
    }
    const bool overflows = ratio > 2.0;
    // Every call sets the shadow again, so it follows the latest size request.
    dropShadow->setHidden(!overflows);
    return {overflows ? 0.9 * half : half, half};
}

}  // namespace vemora
