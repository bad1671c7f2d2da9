/*
 * Runs the side menu's root screen. A vertically bouncing scroll view holds a non-scrolling menu
 * table of fixed height, with a non-scrolling favourites grid below it: section 0 holds the
 * channel favourites and section 1 the podcast favourites. Menu rows either push a
 * SidebarContentVC, whose content type and title prepare sets, or post the settings or about
 * notification, and every choice sends an analytics event. Each cell, header or footer the grid
 * hands out calls updateCollectionViewHeight. That method sets the grid's height to its content
 * size and the wrapper's height to table plus grid, so the scroll view spans both.
 */
#include "menu/SidebarVC.h"

#include <cmath>

#include "cloud/FavoriteManager.h"
#include "menu/FavoriteCell.h"
#include "menu/SidebarContentVC.h"
#include "menu/SidebarMainCell.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/HexColor.h"

namespace vemora {

using namespace platform;

namespace {

// The category used for every analytics event this screen sends.
constexpr const char* kAnalyticsCategory = "sidebar";
// Room for the status bar above the menu.
constexpr double kTopInset = 20;
// The grid: three items in a line, a framed logo box above the name.
constexpr double kGridSideInset = 16;
constexpr double kGridSpacing = 10;

}  // namespace

// Registers the menu scene, a navigation scene rooted at it, the push segue and the list's own
// scenes. The list registers itself here, so one call wires the whole menu.
void SidebarVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    storyboard.registerScene(kStoryboardIdentifier, [services] { return std::make_shared<SidebarVC>(services); });
    // Storyboards live as long as the process.
    storyboard.registerScene(kNavigationStoryboardIdentifier, [scenes = &storyboard, services] {
        // Each instantiation creates a fresh menu as the root of a new navigation stack.
        auto navigation = std::make_shared<NavigationController>(scenes->instantiateViewController(kStoryboardIdentifier));
        // The lists' bar in the menu's colours: white title and back button on the menu's dark ground.
        const auto& bar = navigation->navigationBar();
        bar->setBarTintColor(colorFromHex(kBackgroundHex));
        bar->setTintColor(Color::white());
        bar->backButton()->setTintColor(Color::white());
        TextAttributes title;
        title.foregroundColor = Color::white();
        bar->setTitleTextAttributes(title);
        return navigation;
    });
    storyboard.registerSegue(kStoryboardIdentifier, kMenuContentSegue, StoryboardSegue::Kind::Show,
                             SidebarContentVC::kStoryboardIdentifier);
    SidebarContentVC::registerScene(storyboard, services);
}

SidebarVC::SidebarVC(ScreenServicesRef services)
    : services_(std::move(services)),
      favoritesDataSource_([services = services_] { return services->favorites().favorites(); }) {
    // Registered in viewDidLoad; until then a reload notification cannot reach this screen.
    notifications_ = {
        Notification::of<notes::ReloadFavorites>(this, &SidebarVC::reloadFavorites),
    };
}

void SidebarVC::loadView() {
    MAIN_THREAD_ONLY();
    // The root takes the main screen's size at the moment the view loads.
    const Rect bounds(Point{0, 0}, Screen::main().bounds());
    auto root = std::make_shared<View>(bounds);
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    root->setAccessibilityIdentifier("sidebarView");
    setView(root);

    scrollView_ = std::make_shared<ScrollView>();
    scrollView_->setAccessibilityIdentifier("sidebarScrollView");
    // The menu bounces even when its content is shorter than the screen.
    scrollView_->setAlwaysBounceVertical(true);
    root->addSubview(scrollView_);
    contentWrapperView_ = std::make_shared<View>();
    scrollView_->addSubview(contentWrapperView_);

    menuTableView_ = std::make_shared<TableView>();
    menuTableView_->setAccessibilityIdentifier("menuTableView");
    menuTableView_->setBackgroundColor(colorFromHex(kBackgroundHex));
    // The table never scrolls itself: its height is fixed at rows × row height below, so the outer
    // scroll view does all the scrolling.
    menuTableView_->setScrollEnabled(false);
    menuTableView_->setRowHeight(kMenuRowHeight);
    contentWrapperView_->addSubview(menuTableView_);

    auto layout = std::make_shared<CollectionViewFlowLayout>();
    // Three items and two gaps share the width left after the side insets, floored to whole
    // points. For example, a width of 300 gives floor((300 − 32 − 20) / 3) = 82, so each item is
    // 82 wide and 82 plus the name strip high.
    const double itemWidth = std::floor((kFooterWidth - 2 * kGridSideInset - 2 * kGridSpacing) / 3);
    layout->itemSize = {itemWidth, itemWidth + FavoriteCell::kNameHeight};
    layout->minimumInteritemSpacing = kGridSpacing;
    layout->minimumLineSpacing = kGridSpacing;
    // Each section has 4 points above its items, 12 below and 16 on each side.
    layout->sectionInset = {4, kGridSideInset, 12, kGridSideInset};
    layout->headerReferenceSize = {kFooterWidth, kHeaderHeight};
    favoritesCollectionView_ = std::make_shared<CollectionView>(Rect{}, layout);
    favoritesCollectionView_->setAccessibilityIdentifier("favoritesCollectionView");
    favoritesCollectionView_->setBackgroundColor(colorFromHex(kBackgroundHex));
    // The grid never scrolls either; its height constraint follows its content instead.
    favoritesCollectionView_->setScrollEnabled(false);
    contentWrapperView_->addSubview(favoritesCollectionView_);

    // The grid starts as high as the screen, so that it asks for what it shows; each view it asks for then
    // makes it as high as its content.
    favoritesCollectionViewHeightConstraint_ = favoritesCollectionView_->heightAnchor().constraintEqualToConstant(bounds.height());
    // The wrapper also starts at screen height; setContentHeight replaces this with table plus
    // grid.
    contentWrapperViewHeightConstraint_ = contentWrapperView_->heightAnchor().constraintEqualToConstant(bounds.height());
    LayoutConstraint::activate({
        scrollView_->topAnchor().constraintEqualTo(root->topAnchor(), kTopInset),
        scrollView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scrollView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scrollView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        contentWrapperView_->topAnchor().constraintEqualTo(scrollView_->topAnchor()),
        contentWrapperView_->leadingAnchor().constraintEqualTo(scrollView_->leadingAnchor()),
        contentWrapperView_->widthAnchor().constraintEqualTo(scrollView_->widthAnchor()),
        contentWrapperViewHeightConstraint_,
        menuTableView_->topAnchor().constraintEqualTo(contentWrapperView_->topAnchor()),
        menuTableView_->leadingAnchor().constraintEqualTo(contentWrapperView_->leadingAnchor()),
        menuTableView_->trailingAnchor().constraintEqualTo(contentWrapperView_->trailingAnchor()),
        menuTableView_->heightAnchor().constraintEqualToConstant(kMenuRowHeight * menuTitles.size()),
        favoritesCollectionView_->topAnchor().constraintEqualTo(menuTableView_->bottomAnchor()),
        favoritesCollectionView_->leadingAnchor().constraintEqualTo(contentWrapperView_->leadingAnchor()),
        favoritesCollectionView_->trailingAnchor().constraintEqualTo(contentWrapperView_->trailingAnchor()),
        favoritesCollectionViewHeightConstraint_,
    });
}

void SidebarVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SidebarVC>(shared_from_this());
    favoritesCollectionView_->setDataSource(self);
    favoritesCollectionView_->setCollectionDelegate(self);
    favoritesCollectionView_->registerCell(FavoriteCell::kReuseIdentifier, [] { return std::make_shared<FavoriteCell>(); });
    favoritesCollectionView_->registerSupplementaryView(CollectionView::kSectionHeader, FavoritesHeaderView::kReuseIdentifier,
                                                       [] { return std::make_shared<FavoritesHeaderView>(); });
    favoritesCollectionView_->registerSupplementaryView(CollectionView::kSectionFooter, FavoritesFooterView::kReuseIdentifier,
                                                       [] { return std::make_shared<FavoritesFooterView>(); });
    menuTableView_->setDataSource(self);
    menuTableView_->setTableDelegate(self);
    menuTableView_->registerCell(SidebarMainCell::kReuseIdentifier, [] { return std::make_shared<SidebarMainCell>(); });
    menuTableView_->setTableFooterView(std::make_shared<View>());
    // This sets a first height from the current content sizes; the grid's callbacks correct it as
    // the grid fills.
    setContentHeight();
    registerNotifications(notifications_, weak_from_this());
}

void SidebarVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The menu itself shows no title while it is on screen.
    navigationItem().title = "";
}

void SidebarVC::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The bar is hidden once the menu has appeared, without animation, and shown again in
    // viewWillDisappear so pushed lists have their bar and back button.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

void SidebarVC::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // While a list is pushed over it, the menu's item carries kBackTitle.
    navigationItem().title = kBackTitle;
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
}

void SidebarVC::setContentHeight() {
    MAIN_THREAD_ONLY();
    // The total is taken from content sizes, not the constraints, so it holds while the grid
    // constraint is still catching up.
    const double height =
        favoritesCollectionView_->contentSize().height + menuTableView_->contentSize().height;
    contentWrapperViewHeightConstraint_->setConstant(height);
    // The scroll content keeps the scroll view's current width and only changes its height.
    scrollView_->setContentSize({scrollView_->bounds().width(), height});
}

void SidebarVC::updateCollectionViewHeight() {
    MAIN_THREAD_ONLY();
    // The grid must get its new height before the wrapper's total is recomputed from it.
    favoritesCollectionViewHeightConstraint_->setConstant(favoritesCollectionView_->contentSize().height);
    setContentHeight();
}

void SidebarVC::reloadFavorites() {
    MAIN_THREAD_ONLY();
    // The counter advances even when the notification arrives before the grid exists.
    ++favoritesReloads_;
    if (!favoritesCollectionView_) return;
    favoritesCollectionView_->reloadData();
    // The content size is known once reloaded, also when the grid shows nothing that would ask for a view.
    updateCollectionViewHeight();
}

void SidebarVC::prepare(StoryboardSegue& segue, const std::any&) {
    MAIN_THREAD_ONLY();
    if (segue.identifier() != kMenuContentSegue) return;
    auto destination = std::dynamic_pointer_cast<SidebarContentVC>(segue.destination());
    if (!destination) return;
    // With no menu choice recorded, the type is empty, which the list treats as podcasts.
    destination->setContentType(contentType_.value_or(""));
    destination->setTitle(selectedMenuItem_);
}

std::size_t SidebarVC::numberOfRows(TableView&, std::size_t) { return menuTitles.size(); }

std::shared_ptr<TableViewCell> SidebarVC::cellForRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<SidebarMainCell>(
        tableView.dequeueReusableCell(SidebarMainCell::kReuseIdentifier, indexPath));
    // An out-of-range index, or a dequeued cell of another type, gets a blank plain cell.
    if (!cell || indexPath.item >= menuTitles.size()) return std::make_shared<TableViewCell>();
    cell->configureCellWithTitle(menuTitles[indexPath.item]);
    return cell;
}

void SidebarVC::didSelectRow(TableView& tableView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    // The branches below index titles 0 through 4, so the menu must hold at least five titles.
    // Each branch is a separate if, so a title repeated in the list would run every branch it
    // matches.
    if (indexPath.item >= menuTitles.size()) return;
    selectedMenuItem_ = menuTitles[indexPath.item];
    auto& analytics = services_->analytics();
    bool segue = false;
    if (selectedMenuItem_ == menuTitles[0]) {
        contentType_ = "channel";
        analytics.sendEvent(kAnalyticsCategory, "channels-open");
        segue = true;
    }
    if (selectedMenuItem_ == menuTitles[1]) {
        contentType_ = "local-channel";
        analytics.sendEvent(kAnalyticsCategory, "local-channels-open");
        segue = true;
    }
    if (selectedMenuItem_ == menuTitles[2]) {
        contentType_ = "podcast";
        analytics.sendEvent(kAnalyticsCategory, "podcasts-open");
        segue = true;
    }
    // Settings and about open nothing here: they only post, and segue stays false.
    if (selectedMenuItem_ == menuTitles[3]) {
        post<notes::SetSettings>();
        analytics.sendEvent(kAnalyticsCategory, "settings-open");
    }
    if (selectedMenuItem_ == menuTitles[4]) {
        post<notes::SetAbout>();
        analytics.sendEvent(kAnalyticsCategory, "about-open");
    }
    if (segue) performSegue(kMenuContentSegue, shared_from_this());
    tableView.deselectRow(indexPath, false);
}

std::vector<Favorite> SidebarVC::favoritesOf(std::size_t section) const {
    std::optional<FavoriteGroup> group;
    // Sections past 1 pass no group to the data source.
    if (section == 0) group = FavoriteGroup::channel;
    if (section == 1) group = FavoriteGroup::podcast;
    return favoritesDataSource_.favorites(group);
}

std::size_t SidebarVC::numberOfSections(CollectionView&) { return FavoritesHeaderView::sectionTitles.size(); }

std::size_t SidebarVC::numberOfItems(CollectionView&, std::size_t section) { return favoritesOf(section).size(); }

std::shared_ptr<CollectionViewCell> SidebarVC::cellForItem(CollectionView& collectionView, IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    auto cell = std::dynamic_pointer_cast<FavoriteCell>(
        collectionView.dequeueReusableCell(FavoriteCell::kReuseIdentifier, indexPath));
    // The favourites are read again for each cell, so a cell always matches the source's current
    // list.
    const auto favourites = favoritesOf(indexPath.section);
    if (!cell || indexPath.item >= favourites.size()) return std::make_shared<CollectionViewCell>();
    const auto& favourite = favourites[indexPath.item];
    cell->configure(favourite, screenImageLoader(services_));
    // Every cell resizes the grid, so the grid grows as it asks for what it shows.
    updateCollectionViewHeight();
    return cell;
}

std::shared_ptr<CollectionReusableView> SidebarVC::viewForSupplementaryElement(CollectionView& collectionView,
                                                                               const std::string& kind,
                                                                               IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    if (kind == CollectionView::kSectionHeader) {
        auto header = std::dynamic_pointer_cast<FavoritesHeaderView>(
            collectionView.dequeueReusableSupplementaryView(kind, FavoritesHeaderView::kReuseIdentifier, indexPath));
        if (!header) return std::make_shared<CollectionReusableView>();
        header->configureHeaderView(indexPath);
        updateCollectionViewHeight();
        return header;
    }
    if (kind == CollectionView::kSectionFooter) {
        auto footer = std::dynamic_pointer_cast<FavoritesFooterView>(
            collectionView.dequeueReusableSupplementaryView(kind, FavoritesFooterView::kReuseIdentifier, indexPath));
        if (!footer) return std::make_shared<CollectionReusableView>();
        footer->configureFooterView(indexPath);
        updateCollectionViewHeight();
        return footer;
    }
    // Any other kind gets an empty view.
    return std::make_shared<CollectionReusableView>();
}

std::optional<Size> SidebarVC::referenceSizeForFooterInSection(CollectionView&, std::size_t section) {
    // A footer only appears under an empty section; a zero size hides it for a section with
    // favourites.
    if (favoritesOf(section).empty()) return Size{kFooterWidth, kFooterHeight};
    return Size{0, 0};
}

void SidebarVC::didSelectItem(CollectionView&, IndexPath indexPath) { collectionViewCellSelected(indexPath); }

void SidebarVC::collectionViewCellSelected(IndexPath indexPath) {
    MAIN_THREAD_ONLY();
    const auto favourites = favoritesOf(indexPath.section);
    // The list may have shrunk since the grid was drawn (the reload comes later): then nothing is chosen.
    if (indexPath.item >= favourites.size()) return;
    const auto& favourite = favourites[indexPath.item];
    auto& analytics = services_->analytics();
    // These posts go out at once, not queued as in the lists. The menu toggle always comes before
    // the item is set.
    post<notes::ToggleMenu>();
    // Section 0 is channels; every other section is treated as podcasts.
    if (indexPath.section == 0) {
        post(notes::SetChannel{.channelId = favourite.id, .autostart = true});
        // The event carries the favourite's name and id, so taps on channels and podcasts can be
        // told apart.
        analytics.sendEvent(kAnalyticsCategory, "favorite-channel-tapped", favourite.name, favourite.id);
    } else {
        post(notes::SetPodcast{.podcastId = favourite.id});
        analytics.sendEvent(kAnalyticsCategory, "favorite-podcast-tapped", favourite.name, favourite.id);
    }
}

}  // namespace vemora
