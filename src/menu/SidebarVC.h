#pragma once
// The side menu: the screen in the root screen's left sidebarWidth points, at the bottom of a navigation stack
// of its own (the scene kNavigationStoryboardIdentifier, which the root screen embeds). Five menu rows lie over
// the grid of the listener's favourite channels and podcasts, in one wrapper that scrolls as a whole and is as
// high as the two contents together.
//
// The first three rows push a list (SidebarContentVC) by "menuContentSegue": all channels, the local channels,
// all podcasts; "Innstillinger" and "Om appen" post "setSettings" and "setAbout" for the content container.
// No row posts anything that would close the menu. Each choice goes to analytics ("sidebar", no label, no
// value). A favourite posts "ToggleMenuNotification" and then "setChannel" {"channelId", "autostart": true} or
// "setPodcast" {"podcastId"}, and goes to analytics with its name and id; a favourite no longer in the list
// (it shrank before the grid reloaded) does nothing. "reloadFavorites" reloads the grid.
//
// While the menu shows, its title is empty and its navigation bar hidden; once a list is pushed over it the
// bar shows, the list's back button reading "Meny". Main queue only.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Favorite.h"
#include "feeds/FavoritesDataSource.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class SidebarVC : public platform::ViewController,
                  public platform::TableViewDataSource,
                  public platform::TableViewDelegate,
                  public platform::CollectionViewDataSource,
                  public platform::CollectionViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SidebarVC";
    static constexpr const char* kNavigationStoryboardIdentifier = "SidebarNavigationController";
    static constexpr const char* kMenuContentSegue = "menuContentSegue";
    static constexpr const char* kBackgroundHex = "#1B1B1F";
    static constexpr const char* kBackTitle = "Meny";
    static constexpr double kMenuRowHeight = 50;
    static constexpr double kFooterWidth = 265.0;
    static constexpr double kFooterHeight = 40.0;
    static constexpr double kHeaderHeight = 40.0;
    static constexpr std::array<const char*, 5> menuTitles{"Alle radiokanaler", "Lokalradio", "Alle podcaster",
                                                           "Innstillinger", "Om appen"};
    // The menu, its list screen and the segues between them.
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit SidebarVC(ScreenServicesRef services);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepare(platform::StoryboardSegue& segue, const std::any& sender) override;

    // The menu's table and the favourites grid, and the constraints that size them.
    const std::shared_ptr<platform::TableView>& menuTableView() const { return menuTableView_; }
    const std::shared_ptr<platform::CollectionView>& favoritesCollectionView() const { return favoritesCollectionView_; }
    const std::shared_ptr<platform::LayoutConstraint>& favoritesCollectionViewHeightConstraint() const {
        return favoritesCollectionViewHeightConstraint_;
    }
    const std::shared_ptr<platform::LayoutConstraint>& contentWrapperViewHeightConstraint() const {
        return contentWrapperViewHeightConstraint_;
    }
    // The menu row chosen last and the list type it opens.
    const std::optional<std::string>& selectedMenuItem() const { return selectedMenuItem_; }
    const std::optional<std::string>& contentType() const { return contentType_; }

    // The wrapper as high as the grid's content and the table's together.
    void setContentHeight();
    // The grid as high as its content, then setContentHeight.
    void updateCollectionViewHeight();
    // Handler of "reloadFavorites".
    void reloadFavorites();
    // What choosing the grid's item at `indexPath` does.
    void collectionViewCellSelected(platform::IndexPath indexPath);
    // How often the favourites were asked to reload.
    std::size_t favoritesReloads() const { return favoritesReloads_; }

    // The menu rows.
    std::size_t numberOfRows(platform::TableView&, std::size_t section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& tableView,
                                                        platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView& tableView, platform::IndexPath indexPath) override;

    // The favourites grid: section 0 the channels, 1 the podcasts.
    std::size_t numberOfSections(platform::TableView&) override { return 1; }
    std::size_t numberOfSections(platform::CollectionView&) override;
    std::size_t numberOfItems(platform::CollectionView&, std::size_t section) override;
    std::shared_ptr<platform::CollectionViewCell> cellForItem(platform::CollectionView& collectionView,
                                                              platform::IndexPath indexPath) override;
    std::shared_ptr<platform::CollectionReusableView> viewForSupplementaryElement(platform::CollectionView& collectionView,
                                                                                  const std::string& kind,
                                                                                  platform::IndexPath indexPath) override;
    // 265 x 40 under a section without favourites, else none.
    std::optional<platform::Size> referenceSizeForFooterInSection(platform::CollectionView&, std::size_t section) override;
    void didSelectItem(platform::CollectionView&, platform::IndexPath indexPath) override;

    // The favourites of a grid section: channels for 0, podcasts for 1, none for any other.
    std::vector<Favorite> favoritesOf(std::size_t section) const;

private:
    const ScreenServicesRef services_;
    // Over the favourites of the services the screen was made with.
    const FavoritesDataSource favoritesDataSource_;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::View> contentWrapperView_;
    std::shared_ptr<platform::TableView> menuTableView_;
    std::shared_ptr<platform::CollectionView> favoritesCollectionView_;
    std::shared_ptr<platform::LayoutConstraint> favoritesCollectionViewHeightConstraint_;
    std::shared_ptr<platform::LayoutConstraint> contentWrapperViewHeightConstraint_;
    std::optional<std::string> selectedMenuItem_;
    std::optional<std::string> contentType_;
    std::vector<Notification> notifications_;
    std::size_t favoritesReloads_ = 0;
};

}  // namespace vemora
