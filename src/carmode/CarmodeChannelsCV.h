#pragma once
// Car mode's picker of favourite channels: the listener's channel favourites as a grid of logo tiles with their
// names, two per line (two per column in landscape), sized for a glance from the driver's seat. A tile records
// the choice for analytics, closes the picker and, unless that channel already plays, asks the content to
// switch to it and start it. The close button leaves without a choice. The favourites are read once per
// showing; podcasts are never listed, and a favourite the catalogue lacks is still offered.
//
// Car mode presents it over full screen in a navigation controller ("carmodeChannelsSegue"), so car mode stays
// on screen below. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Favorite.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"
#include "ui/ImageLoader.h"

namespace platform {
class Button;
class Storyboard;
}  // namespace platform

namespace vemora {

// One tile: the channel's logo in a framed box over its name.
class CarmodeChannelCell : public platform::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CarmodeChannelCell";
    // The name's design size, and the smallest it takes to show whole on its line.
    static constexpr double kNameFontSize = 16;
    static constexpr double kMinimumNameFontSize = 12;
    CarmodeChannelCell();

    std::shared_ptr<platform::Label> channelNameLabel;
    std::shared_ptr<platform::View> logoWrapper;
    std::shared_ptr<platform::ImageView> logo;

    // Fills the tile: the name, the logo from `imageUrl` at the pixel width of a tile `width` points wide.
    void configure(const std::string& name, const std::optional<std::string>& imageUrl, double width,
                   const ImageLoader& loader);
    void setSelected(bool) override {}
    void setHighlighted(bool) override {}

protected:
    // The name's font follows the tile's width.
    void boundsDidChange(const platform::Rect& oldBounds) override;

private:
    static constexpr double kNameMargin = 4;
    // The name at the largest size that shows it whole on its line.
    void fitName();
};

class CarmodeChannelsCV : public platform::ViewController,
                          public platform::CollectionViewDataSource,
                          public platform::CollectionViewDelegateFlowLayout {
public:
    static constexpr const char* kStoryboardIdentifier = "CarmodeChannelsCV";
    static constexpr const char* kNavigationStoryboardIdentifier = "CarmodeChannelsNavigation";
    static constexpr const char* kHeading = "Favorittkanaler";

    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit CarmodeChannelsCV(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() const override { return true; }
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
        return platform::InterfaceOrientationMask::AllButUpsideDown;
    }
    void setupGui();
    void deviceRotated();
    void closeButtonTapped();

    // The grid.
    std::size_t numberOfItems(platform::CollectionView&, std::size_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView&, platform::IndexPath indexPath) override;
    void didSelectItem(platform::CollectionView&, platform::IndexPath indexPath) override;
    platform::Size sizeForItem(platform::CollectionView&, platform::CollectionViewFlowLayout&, platform::IndexPath) override;
    double minimumLineSpacing(platform::CollectionView&, platform::CollectionViewFlowLayout&, std::size_t) override { return 0; }
    double minimumInteritemSpacing(platform::CollectionView&, platform::CollectionViewFlowLayout&, std::size_t) override {
        return 0;
    }
    platform::EdgeInsets insetForSection(platform::CollectionView&, platform::CollectionViewFlowLayout&, std::size_t) override {
        return {};
    }

private:
    ScreenServicesRef services_;
    // Outlets (each view carries its name for the automation, the navigation bar's top constraint too).
    std::shared_ptr<platform::CollectionView> channelsList;
    std::shared_ptr<platform::Button> closeButton;
    std::shared_ptr<platform::Label> favoritesLabel;
    std::shared_ptr<platform::View> dropShadow;
    std::shared_ptr<platform::LayoutConstraint> navbarTopConstraint;
    std::shared_ptr<platform::LayoutConstraint> channelsListTopConstraint;
    std::vector<Favorite> favorites;
    std::optional<double> channelsListTop;
    std::vector<Notification> notifications;
};

}  // namespace vemora
