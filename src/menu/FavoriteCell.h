#pragma once
// The side menu's favourites grid: an item (a framed logo above the name), the title over each of its two
// sections, and the message under a section without favourites. Main queue only.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "feeds/Favorite.h"
#include "ui/ImageLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

namespace vemora {

class FavoriteCell : public platform::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "FavoriteCell";
    static constexpr const char* kFrameHex = "#D4D4D4";
    // A channel's box: rounded, its logo inset on every side.
    static constexpr double kChannelCornerRadius = 4.0;
    static constexpr double kChannelLogoInset = 4.0;
    // The name under the box: two lines, at 12 points or as much smaller (down to 9) as it takes to show whole.
    static constexpr double kNameHeight = 30;
    static constexpr double kNameFontSize = 12;
    static constexpr double kMinimumNameFontSize = 9;

    FavoriteCell();

    std::shared_ptr<platform::View> logoWrapper;
    // The logo is its image; taps pass through to the grid.
    std::shared_ptr<platform::Button> logoButton;
    std::shared_ptr<platform::Label> favoriteNameLabel;

    // The favourite the item shows; none before it is configured and after reuse.
    const std::optional<Favorite>& favorite() const { return favorite_; }

    // The item of `shown`: its name under a framed box, rounded and inset for a channel; the logo from the image
    // cache under the plain address, else loaded at the logo size (a logo that comes after the item was given
    // to another favourite is left out). Without an address the box stays empty.
    void configure(const Favorite& shown, const ImageLoader& images);
    // No logo, no name, a square box without insets.
    void prepareForReuse() override;

protected:
    // The name's font follows the item's width.
    void boundsDidChange(const platform::Rect& oldBounds) override;

private:
    // The name at the largest size that shows it whole in its two lines.
    void fitName();

    std::optional<Favorite> favorite_;
};

class FavoritesHeaderView : public platform::CollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "HeaderView";
    static constexpr std::array<const char*, 2> sectionTitles{"Mine kanaler", "Mine podcaster"};

    FavoritesHeaderView();

    std::shared_ptr<platform::Label> titleLabel;
    // Nothing uses it.
    std::shared_ptr<platform::Button> headerButton;

    // The title of the index path's section; nothing for a section without one, or without the label.
    void configureHeaderView(platform::IndexPath indexPath);
    void layoutSubviews() override;
};

class FavoritesFooterView : public platform::CollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "FooterView";
    static constexpr const char* kMessage = "Du har ingen favoritter";
    static constexpr const char* kMessageHex = "#B2B2B2";

    FavoritesFooterView();

    std::shared_ptr<platform::Label> messageLabel;

    void configureFooterView(platform::IndexPath indexPath);
    void layoutSubviews() override;
};

}  // namespace vemora
