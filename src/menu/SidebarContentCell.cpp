/*
 * Draws one sidebar row for either a channel or a podcast: a logo box, a name of up to two lines
 * and a favourite star. A configure overload stores what the row shows and sets its layout
 * constraints; rows with no logo or group rows collapse their constraints. shownItem identifies
 * the current content, and the logo download and the podcast star only apply their result when the
 * row still shows the same item. prepareForReuse resets the constraints to the constants saved in
 * the constructor. A tap on the star informs the delegate, plays selection feedback and adds or
 * removes the item in the favourites.
 */
#include "menu/SidebarContentCell.h"

#include "app/ProcessValues.h"
#include "cloud/FavoriteManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/SelectionFeedbackGenerator.h"
#include "ui/HexColor.h"
#include "ui/ImageLoader.h"

namespace vemora {

using namespace platform;

namespace {

// Gap between the content view's leading edge and the logo.
constexpr double kSideInset = 12;
// Padding around a channel logo inside its box; podcast images get none.
constexpr double kLogoInset = 4.0;
constexpr double kChannelCornerRadius = 4.0;

}  // namespace

SidebarContentCell::SidebarContentCell()
    : TableViewCell(kReuseIdentifier),
      imageButton(std::make_shared<Button>()),
      nameLabel(std::make_shared<Label>()),
      favoriteButton(std::make_shared<Button>()) {
    auto content = contentView();
    for (const auto& view : std::vector<std::shared_ptr<View>>{imageButton, nameLabel, favoriteButton}) {
        content->addSubview(view);
    }
    // The logo only shows an image and takes no taps.
    imageButton->setUserInteractionEnabled(false);
    nameLabel->setFont(Font::system(16));
    nameLabel->setNumberOfLines(2);
    favoriteButton->imageView()->setContentMode(ContentMode::AspectFit);
    // The insets shrink the star image inside a button that spans the row's full height, so the
    // tap area stays larger than the image.
    favoriteButton->setContentEdgeInsets({12, 10, 12, 10});
    favoriteButton->addAction(ControlEvent::TouchUpInside, [this](Control& sender) { favoriteButtonTapped(sender); });
    // Kept so configure and expandLabel can change their constants later.
    imageButtonWidthConstraint = imageButton->widthAnchor().constraintEqualToConstant(kLogoWidth);
    nameLabelLeadingConstraint = nameLabel->leadingAnchor().constraintEqualTo(imageButton->trailingAnchor(), kNameLeading);
    favoriteButtonWidthConstraint = favoriteButton->widthAnchor().constraintEqualToConstant(kStarWidth);
    // The name runs from the logo to 4 points before the star, and the star runs to 4 points
    // before the trailing edge.
    LayoutConstraint::activate({
        imageButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), kSideInset),
        imageButton->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        imageButton->heightAnchor().constraintEqualToConstant(kLogoWidth),
        imageButtonWidthConstraint,
        nameLabelLeadingConstraint,
        nameLabel->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        nameLabel->trailingAnchor().constraintEqualTo(favoriteButton->leadingAnchor(), -4),
        favoriteButton->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -4),
        favoriteButton->topAnchor().constraintEqualTo(content->topAnchor()),
        favoriteButton->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        favoriteButtonWidthConstraint,
    });
    // As laid out.
    imageButtonWidth = imageButtonWidthConstraint->constant();
    // The starting constants, saved so prepareForReuse can undo the collapses made by expandLabel
    // and by group rows.
    nameLabelLeading = nameLabelLeadingConstraint->constant();
    favoriteButtonWidth = favoriteButtonWidthConstraint->constant();
}

void SidebarContentCell::prepareForReuse() {
    MAIN_THREAD_ONLY();
    TableViewCell::prepareForReuse();
    // With both cleared shownItem is empty, so a pending logo or star callback for the old content
    // no longer matches.
    channel.reset();
    podcast.reset();
    nameLabel->setText("");
    favoriteButton->setImage(nullptr);
    imageButton->setImage(nullptr);
    // The saved constants are optional; each one only restores the constraint if it was saved.
    if (imageButtonWidth) imageButtonWidthConstraint->setConstant(*imageButtonWidth);
    if (nameLabelLeading) nameLabelLeadingConstraint->setConstant(*nameLabelLeading);
    if (favoriteButtonWidth) favoriteButtonWidthConstraint->setConstant(*favoriteButtonWidth);
    setAccessoryType(AccessoryType::None);
}

void SidebarContentCell::nameRow(const std::string& title) {
    nameLabel->setText(title);
    setAccessibilityIdentifier(title);
    // The star's automation name is kStarName followed by the row's title.
    favoriteButton->setAccessibilityIdentifier(std::string(kStarName) + title);
}

void SidebarContentCell::setStar(bool favourite) {
    favoriteButton->setImage(Image::named(favourite ? "favoriteSelected" : "favorite"));
}

void SidebarContentCell::configure(const Channel& shown, const std::shared_ptr<ViewController>& list,
                                   ScreenServicesRef services) {
    MAIN_THREAD_ONLY();
    services_ = std::move(services);
    // Stored before any image is loaded, so the shownItem captured by loadImage matches this
    // channel.
    channel = shown;
    contentType = "channel";
    vc = list;
    nameRow(shown.name);
    // Group rows show a disclosure arrow and give the star no width, so no star takes up space.
    if (shown.isGroup) {
        setAccessoryType(AccessoryType::DisclosureIndicator);
        favoriteButtonWidthConstraint->setConstant(0);
    } else {
        setStar(services_->favorites().isFavorite(shown.id, FavoriteGroup::channel));
    }
    // The logo box shows only for a non-empty secondary logo; otherwise the name takes the logo's
    // space.
    if (shown.logo && shown.logo->secondary && !shown.logo->secondary->empty()) {
        setupLogoButton(true);
        loadImage(*shown.logo->secondary);
    } else {
        expandLabel();
    }
}

void SidebarContentCell::configure(const Podcast& shown, ScreenServicesRef services) {
    MAIN_THREAD_ONLY();
    services_ = std::move(services);
    podcast = shown;
    contentType = "podcast";
    nameRow(shown.title);
    if (!shown.isGroup) {
        const bool favourite = services_->favorites().isFavorite(shown.id, FavoriteGroup::podcast);
        std::weak_ptr<View> weak = weak_from_this();
        // The favourite state is read now, but the star is set on a later main-queue turn, guarded
        // by the item captured here.
        DispatchQueue::main().async([weak, favourite, item = shownItem()] {
            auto self = std::static_pointer_cast<SidebarContentCell>(weak.lock());
            // A row reused for another podcast meanwhile keeps its own star.
            if (self && self->shownItem() == item) self->setStar(favourite);
        });
    } else {
        setAccessoryType(AccessoryType::DisclosureIndicator);
        favoriteButtonWidthConstraint->setConstant(0);
    }
    if (shown.imageUrl && !shown.imageUrl->empty()) {
        setupLogoButton(false);
        loadImage(*shown.imageUrl);
    } else {
        expandLabel();
    }
}

void SidebarContentCell::setupLogoButton(bool isChannel) {
    MAIN_THREAD_ONLY();
    auto& layer = imageButton->layer();
    layer.setBorderWidth(1.0);
    layer.setMasksToBounds(false);
    layer.setBorderColor(colorFromHex(kFrameHex));
    imageButton->setClipsToBounds(true);
    imageButton->imageView()->setContentMode(ContentMode::AspectFit);
    // Channels get rounded corners and 4 points of padding; podcast images fill a square box.
    layer.setCornerRadius(isChannel ? kChannelCornerRadius : 0);
    const double inset = isChannel ? kLogoInset : 0;
    imageButton->setContentEdgeInsets({inset, inset, inset, inset});
}

void SidebarContentCell::loadImage(const std::string& imageUrl) {
    MAIN_THREAD_ONLY();
    if (!services_) return;
    // A cached image is set at once, with no download and no callback.
    const auto images = screenImageLoader(services_);
    if (auto cached = images.cache().object(imageUrl)) {
        imageButton->setImage(cached);
        return;
    }
    auto loading = std::make_shared<ImageView>();
    std::weak_ptr<View> weak = weak_from_this();
    const auto shown = shownItem();
    // The download fills a separate image view, and its image reaches the button only through the
    // check below.
    imageFromServerURL(images, loading, imageUrl, std::nullopt, logoImagePixelSize(), false, true, [loading, weak, shown] {
        // On the main queue after a download; on the session's queue, with no image, after a failure.
        if (!loading->image()) return;
        auto self = std::static_pointer_cast<SidebarContentCell>(weak.lock());
        // A row reused for another channel or podcast meanwhile keeps its own logo.
        if (self && self->shownItem() == shown) self->imageButton->setImage(loading->image());
    });
}

// The kind keeps equal ids apart: channel 7 and podcast 7 give ("channel", 7) and ("podcast", 7),
// which differ; the channel takes precedence when both are set.
std::optional<std::pair<std::string, std::int64_t>> SidebarContentCell::shownItem() const {
    if (channel) return std::pair<std::string, std::int64_t>{"channel", channel->id};
    if (podcast) return std::pair<std::string, std::int64_t>{"podcast", podcast->id};
    return std::nullopt;
}

void SidebarContentCell::expandLabel() {
    // No box drawn where no logo shows (a reused row may carry the frame of the logo it showed before).
    imageButton->layer().setBorderWidth(0);
    // With no logo width and no leading gap, the name starts at the 12-point side inset.
    imageButtonWidthConstraint->setConstant(0);
    nameLabelLeadingConstraint->setConstant(0);
}

void SidebarContentCell::favoriteButtonTapped(Control& sender) {
    MAIN_THREAD_ONLY();
    // The delegate hears of the tap before the favourites change.
    if (auto listener = delegate.lock()) listener->sidebarContentCellFavoriteTapped(*this, sender);
    SelectionFeedbackGenerator().selectionChanged();
    // Any contentType other than "channel" takes the podcast path.
    if (contentType == "channel") {
        updateFavoriteChannel();
    } else {
        updateFavoritePodcast();
    }
}

void SidebarContentCell::updateFavoriteChannel() {
    MAIN_THREAD_ONLY();
    // A row without a channel or services leaves everything unchanged.
    if (!channel || !services_) return;
    auto& favourites = services_->favorites();
    const bool was = favourites.isFavorite(channel->id, FavoriteGroup::channel);
    setStar(was);
    // Toggles membership: a favourite channel is removed, any other is added.
    if (was) {
        favourites.remove(channel->id, FavoriteGroup::channel);
    } else {
        favourites.add(channel->id, FavoriteGroup::channel);
    }
}

void SidebarContentCell::updateFavoritePodcast() {
    MAIN_THREAD_ONLY();
    if (!podcast || !services_) return;
    auto& favourites = services_->favorites();
    const bool was = favourites.isFavorite(podcast->id, FavoriteGroup::podcast);
    setStar(was);
    // Toggles membership the same way for the podcast's id in the podcast group.
    if (was) {
        favourites.remove(podcast->id, FavoriteGroup::podcast);
    } else {
        favourites.add(podcast->id, FavoriteGroup::podcast);
    }
}

}  // namespace vemora
