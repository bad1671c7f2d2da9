/*
 * Builds the favourites grid's item, header and footer views. An item lays out a bordered logo box
 * above a fixed-height name strip with constraints. configure fills it from a Favorite and an
 * image loader, and prepareForReuse undoes the per-favourite styling. The name's font is refitted
 * on every configure and every bounds change. A logo comes from the loader's cache at once,
 * otherwise from a download whose completion first checks that the item still shows the same
 * favourite. The header and footer each lay out one label with 16-point side insets.
 */
#include "menu/FavoriteCell.h"

#include "app/ProcessValues.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "ui/FittingFont.h"
#include "ui/HexColor.h"
#include "ui/ImageLoader.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kLabelInset = 16;

}  // namespace

FavoriteCell::FavoriteCell()
    : CollectionViewCell(kReuseIdentifier),
      logoWrapper(std::make_shared<View>()),
      logoButton(std::make_shared<Button>()),
      favoriteNameLabel(std::make_shared<Label>()) {
    auto content = contentView();
    content->addSubview(logoWrapper);
    logoWrapper->addSubview(logoButton);
    content->addSubview(favoriteNameLabel);
    logoButton->setUserInteractionEnabled(false);
    favoriteNameLabel->setTextColor(Color::white());
    favoriteNameLabel->setFont(Font::system(kNameFontSize));
    favoriteNameLabel->setTextAlignment(TextAlignment::Center);
    favoriteNameLabel->setNumberOfLines(2);
    // The box fills the content except the bottom kNameHeight, which belongs to the name label,
    // and the button fills the box. For example, an item 100 points tall gets a 70-point box and a
    // 30-point name strip.
    LayoutConstraint::activate({
        logoWrapper->topAnchor().constraintEqualTo(content->topAnchor()),
        logoWrapper->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        logoWrapper->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        logoWrapper->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kNameHeight),
        logoButton->topAnchor().constraintEqualTo(logoWrapper->topAnchor()),
        logoButton->leadingAnchor().constraintEqualTo(logoWrapper->leadingAnchor()),
        logoButton->trailingAnchor().constraintEqualTo(logoWrapper->trailingAnchor()),
        logoButton->bottomAnchor().constraintEqualTo(logoWrapper->bottomAnchor()),
        favoriteNameLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        favoriteNameLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        favoriteNameLabel->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
        favoriteNameLabel->heightAnchor().constraintEqualToConstant(kNameHeight),
    });
}

void FavoriteCell::configure(const Favorite& shown, const ImageLoader& images) {
    MAIN_THREAD_ONLY();
    favorite_ = shown;
    const auto& name = shown.name;
    const auto& imageUrl = shown.imageUrl;
    auto& layer = logoWrapper->layer();
    // The border is set on every configure; prepareForReuse resets only the corner radius and the
    // insets.
    layer.setBorderWidth(1.0);
    layer.setMasksToBounds(false);
    layer.setBorderColor(colorFromHex(kFrameHex));
    logoWrapper->setClipsToBounds(true);
    logoButton->imageView()->setContentMode(ContentMode::AspectFit);
    // Only channels set a radius and insets. Other favourites depend on prepareForReuse having
    // reset both to zero, so an item reused from a channel comes back square.
    if (shown.group == FavoriteGroup::channel) {
        layer.setCornerRadius(kChannelCornerRadius);
        logoButton->setContentEdgeInsets(
            {kChannelLogoInset, kChannelLogoInset, kChannelLogoInset, kChannelLogoInset});
    }
    favoriteNameLabel->setText(name);
    setAccessibilityIdentifier(name);
    // Before the first layout the width is zero and fitName returns early; boundsDidChange refits
    // the name once the item has a size.
    fitName();
    // With no address there is nothing to load, and the box stays empty because prepareForReuse
    // cleared the image.
    if (!imageUrl) return;
    if (auto cached = images.cache().object(*imageUrl)) {
        logoButton->setImage(cached);
        return;
    }
    // The download fills this image view. The completion captures it, which keeps it alive until
    // the callback reads the image.
    auto loading = std::make_shared<ImageView>();
    // A weak reference, so a pending download does not keep a reused or discarded item alive.
    std::weak_ptr<View> weak = weak_from_this();
    imageFromServerURL(images, loading, *imageUrl, std::nullopt, logoImagePixelSize(), false, true, [loading, weak, shown] {
        // On the main queue after a download; on the session's queue, with no image, after a failure.
        if (!loading->image()) return;
        auto self = std::static_pointer_cast<FavoriteCell>(weak.lock());
        // An item reused for another favourite meanwhile keeps its own logo.
        if (self && self->favorite_ && self->favorite_->isSameEntry(shown)) self->logoButton->setImage(loading->image());
    });
}

void FavoriteCell::boundsDidChange(const Rect& oldBounds) {
    CollectionViewCell::boundsDidChange(oldBounds);
    fitName();
}

void FavoriteCell::fitName() {
    // The name spans the item's width.
    const double width = bounds().width();
    // A zero or negative width would give the fitting nothing to work with, so the current font is
    // kept.
    if (width <= 0) return;
    const Font font =
        fittingFont(favoriteNameLabel->text(), Font::system(kNameFontSize), kMinimumNameFontSize, width, 2);
    // The font is set only when the fitted font differs, which spares a label update on every
    // bounds change.
    if (!(font == favoriteNameLabel->font())) favoriteNameLabel->setFont(font);
}

void FavoriteCell::prepareForReuse() {
    MAIN_THREAD_ONLY();
    CollectionViewCell::prepareForReuse();
    // Clearing the favourite also makes a late download completion fail its identity check and
    // drop its image.
    favorite_.reset();
    logoButton->setImage(nullptr);
    favoriteNameLabel->setText("");
    logoWrapper->layer().setCornerRadius(0);
    logoButton->setContentEdgeInsets({0, 0, 0, 0});
}

FavoritesHeaderView::FavoritesHeaderView()
    : CollectionReusableView(kReuseIdentifier),
      titleLabel(std::make_shared<Label>()),
      headerButton(std::make_shared<Button>()) {
    titleLabel->setTextColor(Color::white());
    titleLabel->setFont(Font::boldSystem(15));
    addSubview(titleLabel);
    headerButton->setHidden(true);
    addSubview(headerButton);
}

void FavoritesHeaderView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    // On a 320-point-wide header, the label sits at x 16 and is 288 points wide.
    titleLabel->setFrame(bounds().inset(EdgeInsets{0, kLabelInset, 0, kLabelInset}));
}

void FavoritesHeaderView::configureHeaderView(IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // sectionTitles has two entries; for section 2 or higher the label keeps whatever text it had.
    if (!titleLabel || indexPath.section >= sectionTitles.size()) return;
    titleLabel->setText(sectionTitles[indexPath.section]);
}

FavoritesFooterView::FavoritesFooterView()
    : CollectionReusableView(kReuseIdentifier), messageLabel(std::make_shared<Label>()) {
    messageLabel->setFont(Font::system(13));
    addSubview(messageLabel);
}

void FavoritesFooterView::layoutSubviews() {
    CollectionReusableView::layoutSubviews();
    messageLabel->setFrame(bounds().inset(EdgeInsets{0, kLabelInset, 0, kLabelInset}));
}

void FavoritesFooterView::configureFooterView(IndexPath) {
    MAIN_THREAD_ONLY();
    // Every section gets the same message; the index path is not used.
    messageLabel->setText(kMessage);
    messageLabel->setTextColor(colorFromHex(kMessageHex));
}

}  // namespace vemora
