// The side menu as the root screen holds it: its rows, its favourites grid, its navigation stack and the lists
// it pushes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/MainVCFixture.h"
#include "app/ProcessValues.h"
#include "cloud/FavoriteManager.h"
#include "feeds/Channel.h"
#include "feeds/ChannelManager.h"
#include "feeds/FavoritesDataSource.h"
#include "location/LocationService.h"
#include "menu/FavoriteCell.h"
#include "menu/SidebarContentCell.h"
#include "menu/SidebarContentVC.h"
#include "menu/SidebarMainCell.h"
#include "menu/SidebarVC.h"
#include "platform/foundation/JSON.h"
#include "platform/render/PangoTextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SelectionFeedbackGenerator.h"
#include "podcasts/PodcastManager.h"
#include "support/TestServices.h"
#include "ui/HexColor.h"

// The menu's taps are counted by the analytics, as in the program.
[[maybe_unused]] static auto* const menuAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

using namespace vemora;
using platform::CollectionView;
using platform::IndexPath;
using platform::Size;

namespace shell_testing {
namespace {

Favorite favourite(std::int64_t id, std::string name, FavoriteGroup group) {
    return Favorite{id, std::move(name), std::nullopt, group};
}

// Fixture for every test below. After the root-screen fixture sets up, it loads the demo channel
// and podcast catalogues into the shared managers, finds the menu at the root of the navigation
// controller the root screen embeds, and lets layout settle. It then clears posts and notes where
// the analytics log stands, so that each test sees only its own posts and hits. TearDown resets
// the shared favourites, because FavoriteManager::shared() outlives each test and would otherwise
// carry them into the next one.
class SideMenu : public MainVCFixture {
protected:
    void SetUp() override {
        MainVCFixture::SetUp();
        // Both catalogues are stored before the simulation is drained, so any work that
        // setChannels and storeLoadedPodcasts queue has run before the menu is looked at.
        const auto channels = platform::parseJson(demoFeed("channels.json"));
        ASSERT_TRUE(channels);
        ChannelManager::shared().setChannels(Channel::list(*channels));
        const auto podcasts = platform::parseJson(demoFeed("podcasts.json"));
        ASSERT_TRUE(podcasts);
        PodcastManager::shared().storeLoadedPodcasts(Podcast::list(*podcasts), nullptr);
        simulation.drain();
        // dynamic_pointer_cast yields null if the sidebar is not a navigation controller, and the
        // ASSERT then ends SetUp, so no test runs with a null `navigation`.
        navigation = std::dynamic_pointer_cast<platform::NavigationController>(main->sidebar());
        ASSERT_TRUE(navigation) << "the root screen embeds the menu's navigation controller";
        // front() is the bottom of the stack, the menu itself. Later tests expect
        // topViewController() to come back to this same object after a pop.
        menu = std::dynamic_pointer_cast<SidebarVC>(navigation->viewControllers().front());
        ASSERT_TRUE(menu);
        // Layout settles before posts are cleared and the hit index is taken, so notifications
        // posted by the first layout are not counted against any test.
        settleLayout();
        clearPosts();
        // Index of the first hit that belongs to this test. eventHits() scans the shared collector
        // from here, so hits from earlier tests and from SetUp are ignored.
        firstHit_ = testing_support::ProcessAnalytics::shared().collector.acceptedHits().size();
    }

    void TearDown() override {
        // Every hit handed over within the test, so that none waits into the next one.
        (void)analyticsEvents();
        // Leaves no favourites (nullopt, not an empty list) for the next test, since
        // FavoriteManager is a process-wide singleton.
        FavoriteManager::shared().setFavorites(std::nullopt);
        MainVCFixture::TearDown();
    }

    // Four rounds, each a layout pass followed by half a second of simulated time, two seconds in
    // all. Work that one pass schedules, such as a height constraint that the next pass applies to
    // a frame, has then run before a test reads frames or cells.
    void settleLayout() {
        for (int i = 0; i < 4; ++i) {
            window->layoutIfNeeded();
            simulation.advance(0.5);
        }
    }

    // Sets the shared favourites and then asks the menu to reload its grid explicitly. The grid
    // does not follow the manager on its own: the favourites test changes the manager without this
    // reload and still finds the old items. Passing std::nullopt leaves both grid sections empty,
    // with their empty-message footers.
    void showFavorites(std::optional<std::vector<Favorite>> favourites) {
        FavoriteManager::shared().setFavorites(std::move(favourites));
        menu->reloadFavorites();
        settleLayout();
    }

    // Chooses the menu row as a tap does: selected, then told.
    void chooseMenuRow(std::size_t row) {
        // The row is selected first, as a real tap would do, so that the later check that the menu
        // deselects it has something to undo.
        menu->menuTableView()->selectRow(IndexPath{0, row}, false);
        menu->didSelectRow(*menu->menuTableView(), IndexPath{0, row});
        // One simulated second lets the push of a list, and any posts queued by the choice, finish
        // before the caller inspects the stack.
        simulation.advance(1);
    }

    std::shared_ptr<SidebarContentVC> topList() {
        // Null when the top controller is not a list, for example the menu itself. Tests use that
        // to tell "no list was pushed".
        return std::dynamic_pointer_cast<SidebarContentVC>(navigation->topViewController());
    }

    // The side menu's analytics hits sent since the test began (those of `prefix` only), once handed over.
    std::vector<std::map<std::string, std::string>> eventHits(const std::string& prefix = "") {
        // Hits are first handed over to the collector so that those still waiting are included.
        // The scan then keeps, in the order they were accepted, hits whose "t" is "event", "ec" is
        // "sidebar" and "ea" starts with `prefix`. The default empty prefix matches every action.
        auto& analytics = testing_support::ProcessAnalytics::shared();
        (void)analyticsEvents();
        std::vector<std::map<std::string, std::string>> events;
        const auto hits = analytics.collector.acceptedHits();
        for (std::size_t i = firstHit_; i < hits.size(); ++i) {
            if (hits[i].at("t") == "event" && hits[i].at("ec") == "sidebar" && hits[i].at("ea").starts_with(prefix)) {
                // Each kept hit is copied into an ordered map of its parameters, so callers can
                // use at() and count() on it.
                events.emplace_back(hits[i].begin(), hits[i].end());
            }
        }
        return events;
    }
    // Set in SetUp. Hits before this index are never returned by eventHits().
    std::size_t firstHit_ = 0;

    // A list made from the storyboard, as the segues make it.
    static std::shared_ptr<SidebarContentVC> makeList() {
        // The list is only created, not pushed and not loaded. Tests set its content type or
        // channels first and then load its view or push it. The result is null if the storyboard
        // identifier gives another controller type.
        return std::dynamic_pointer_cast<SidebarContentVC>(
            platform::Storyboard::main().instantiateViewController(SidebarContentVC::kStoryboardIdentifier));
    }

    // The menu's navigation controller. Its root is `menu`, and lists are pushed onto it.
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<SidebarVC> menu;
};

// Rows 0 to 2 must push a list of their content type with the row's title, and post neither screen
// request. Rows 3 and 4 push nothing and post exactly "setSettings" or "setAbout". No row may post
// anything that closes the menu or switches the channel, and each row must add exactly one action
// hit with no label and no value.
TEST_F(SideMenu, EachMenuRowOpensItsListOrAsksForItsScreenWithoutClosingTheMenu) {
    struct Case {
        std::size_t row;
        std::optional<std::string> contentType;
        std::string action;
        std::optional<std::string> post;
    };
    const std::vector<Case> cases = {
        {0, "channel", "channels-open", std::nullopt},
        {1, "local-channel", "local-channels-open", std::nullopt},
        {2, "podcast", "podcasts-open", std::nullopt},
        {3, std::nullopt, "settings-open", "setSettings"},
        {4, std::nullopt, "about-open", "setAbout"},
    };
    // Running count of expected hits. eventHits() returns every sidebar hit since the test began,
    // so after the third row the count is 3 and the last action is "podcasts-open".
    std::size_t events = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(SidebarVC::menuTitles[c.row]);
        // Posts are cleared per row, so the postedNames checks see only this row's notifications.
        clearPosts();
        chooseMenuRow(c.row);
        EXPECT_EQ(menu->selectedMenuItem(), SidebarVC::menuTitles[c.row]);
        EXPECT_FALSE(menu->menuTableView()->indexPathForSelectedRow()) << "the row is deselected";
        auto list = topList();
        if (c.contentType) {
            EXPECT_EQ(menu->contentType(), c.contentType);
            ASSERT_TRUE(list) << "the list is pushed on the menu's stack";
            EXPECT_EQ(list->contentType(), *c.contentType);
            EXPECT_EQ(list->title(), SidebarVC::menuTitles[c.row]);
            EXPECT_EQ(postedNames({"setSettings", "setAbout"}), std::vector<std::string>{});
            // The list is popped so the next row is chosen from the menu. Without the pop,
            // topList() for a screen row would still return this list and the "no list is pushed"
            // check would fail.
            navigation->popViewController(false);
            simulation.advance(1);
        } else {
            EXPECT_FALSE(list) << "no list is pushed";
            EXPECT_EQ(postedNames({"setSettings", "setAbout"}), std::vector<std::string>{*c.post});
        }
        // None of these may follow a menu row: they would close the menu or switch what plays.
        EXPECT_EQ(postedNames({"ToggleMenuNotification", "hideMenu", "closeMenuViaNotification", "setChannel"}),
                  std::vector<std::string>{});
        const auto hits = eventHits();
        ASSERT_EQ(hits.size(), ++events);
        EXPECT_EQ(hits.back().at("ea"), c.action);
        EXPECT_EQ(hits.back().count("el"), 0u) << "no label";
        EXPECT_EQ(hits.back().count("ev"), 0u) << "no value";
    }
}

// Each row shows its title, which is also its accessibility identifier, and has kMenuRowHeight.
// List rows (0 to 2) carry a disclosure chevron and a hidden icon. Screen rows (3 and up) carry no
// chevron and a visible icon at alpha 0.24, named "settings" for row 3 and "about" for row 4.
TEST_F(SideMenu, MenuRowsShowTheirTitleAndChevronOrFadedIcon) {
    for (std::size_t row = 0; row < SidebarVC::menuTitles.size(); ++row) {
        auto cell = std::dynamic_pointer_cast<SidebarMainCell>(menu->menuTableView()->cellForRow(IndexPath{0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->nameLabel->text(), SidebarVC::menuTitles[row]);
        EXPECT_EQ(cell->accessibilityIdentifier(), SidebarVC::menuTitles[row]);
        const bool screenRow = row >= 3;
        EXPECT_EQ(cell->accessoryType() == platform::TableViewCell::AccessoryType::DisclosureIndicator, !screenRow);
        EXPECT_EQ(cell->icon->isHidden(), !screenRow);
        if (screenRow) {
            EXPECT_EQ(cell->icon->alpha(), 0.24);
            EXPECT_EQ(cell->icon->image(), platform::Image::named(row == 3 ? "settings" : "about"));
            // The equality above would also pass if both images were null. This check requires the
            // named image to exist.
            EXPECT_TRUE(cell->icon->image()) << "the icon is drawn";
        }
        EXPECT_EQ(menu->menuTableView()->rectForRow(IndexPath{0, row}).height(), SidebarVC::kMenuRowHeight);
    }
}

// Section 0 of the grid holds channel favourites and section 1 holds podcast favourites. A channel
// item must post "ToggleMenuNotification" and then "setChannel" with its id and autostart set to
// true, and log "favorite-channel-tapped" with the name as label and the id as value ("2"). A
// podcast item must post "setPodcast" with only its id. Both selection entry points must act
// alike.
TEST_F(SideMenu, AFavouriteSwitchesTheAppAndClosesTheMenuUnlessTheListShrankMeanwhile) {
    showFavorites(std::vector<Favorite>{favourite(2, "Vemora Pop", FavoriteGroup::channel),
                                        favourite(200, "Morgenpraten", FavoriteGroup::podcast)});
    menu->didSelectItem(*menu->favoritesCollectionView(), IndexPath{0, 0});
    EXPECT_EQ(postedNames({"ToggleMenuNotification", "setChannel", "setPodcast"}),
              (std::vector<std::string>{"ToggleMenuNotification", "setChannel"}));
    EXPECT_EQ(lastPost("setChannel")->notification.userInfo,
              (platform::Dictionary{{"channelId", 2}, {"autostart", true}}));
    auto hits = eventHits("favorite-");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].at("ea"), "favorite-channel-tapped");
    EXPECT_EQ(hits[0].at("el"), "Vemora Pop");
    EXPECT_EQ(hits[0].at("ev"), "2");

    clearPosts();
    menu->collectionViewCellSelected(IndexPath{1, 0});
    EXPECT_EQ(postedNames({"ToggleMenuNotification", "setChannel", "setPodcast"}),
              (std::vector<std::string>{"ToggleMenuNotification", "setPodcast"}));
    EXPECT_EQ(lastPost("setPodcast")->notification.userInfo, (platform::Dictionary{{"podcastId", 200}}));
    hits = eventHits("favorite-");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].at("ea"), "favorite-podcast-tapped");
    EXPECT_EQ(hits[1].at("el"), "Morgenpraten");

    // The list changes on a cloud answer; the grid reloads only later.
    FavoriteManager::shared().setFavorites(std::vector<Favorite>{});
    clearPosts();
    menu->didSelectItem(*menu->favoritesCollectionView(), IndexPath{0, 0});
    menu->didSelectItem(*menu->favoritesCollectionView(), IndexPath{1, 0});
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(eventHits("favorite-").size(), 2u);
}

// Each section has a header with its title. A footer of 265 by 40 carrying the grey empty message
// appears only under an empty section: its reference size is zero once the section has items. The
// grid's and the wrapper's height constraints must follow the content.
TEST_F(SideMenu, TheGridShowsTitlesAndTheEmptyMessageUnderEmptySectionsOnly) {
    auto& grid = *menu->favoritesCollectionView();
    // The footer of a section, or null where the grid shows none. With two channel favourites,
    // section 0 has no footer and section 1 keeps one.
    auto footerOf = [&](std::size_t section) {
        return std::dynamic_pointer_cast<FavoritesFooterView>(grid.supplementaryView(CollectionView::kSectionFooter, section));
    };
    showFavorites(std::nullopt);
    for (std::size_t section = 0; section < 2; ++section) {
        auto header = std::dynamic_pointer_cast<FavoritesHeaderView>(grid.supplementaryView(CollectionView::kSectionHeader, section));
        ASSERT_TRUE(header) << section;
        EXPECT_EQ(header->titleLabel->text(), FavoritesHeaderView::sectionTitles[section]);
        auto footer = footerOf(section);
        ASSERT_TRUE(footer) << section;
        EXPECT_EQ(footer->frame().size, (Size{265, 40}));
        EXPECT_EQ(footer->messageLabel->text(), "Du har ingen favoritter");
        EXPECT_EQ(footer->messageLabel->textColor(), colorFromHex("#B2B2B2"));
    }

    showFavorites(std::vector<Favorite>{favourite(1, "Vemora", FavoriteGroup::channel),
                                        favourite(2, "Vemora Pop", FavoriteGroup::channel)});
    EXPECT_EQ(menu->referenceSizeForFooterInSection(grid, 0), (Size{0, 0}));
    EXPECT_FALSE(footerOf(0)) << "no footer under the channels";
    ASSERT_TRUE(footerOf(1));
    EXPECT_EQ(footerOf(1)->frame().size, (Size{265, 40}));
    EXPECT_EQ(grid.numberOfItems(0), 2u);
    EXPECT_EQ(grid.numberOfSections(), 2u);
    // An index past the two sections gives zero items rather than failing.
    EXPECT_EQ(menu->numberOfItems(grid, 7), 0u) << "a section past the two holds nothing";

    // The wrapper and the grid follow the contents.
    EXPECT_EQ(menu->favoritesCollectionViewHeightConstraint()->constant(), grid.contentSize().height);
    EXPECT_EQ(menu->contentWrapperViewHeightConstraint()->constant(),
              grid.contentSize().height + menu->menuTableView()->contentSize().height);
    EXPECT_EQ(menu->menuTableView()->contentSize().height, 5 * SidebarVC::kMenuRowHeight);
    EXPECT_EQ(grid.frame().height(), grid.contentSize().height) << "applied by the next layout pass";
    // Height of the grid with two channel items, compared after two more are added.
    const double before = grid.contentSize().height;
    showFavorites(std::vector<Favorite>{favourite(1, "Vemora", FavoriteGroup::channel),
                                        favourite(2, "Vemora Pop", FavoriteGroup::channel),
                                        favourite(3, "Vemora Klassisk", FavoriteGroup::channel),
                                        favourite(5, "Vemora Nyheter", FavoriteGroup::channel)});
    EXPECT_GT(grid.contentSize().height, before) << "a fourth channel starts a second line";
    EXPECT_EQ(menu->contentWrapperViewHeightConstraint()->constant(),
              grid.contentSize().height + menu->menuTableView()->contentSize().height);
    EXPECT_EQ(grid.frame().height(), grid.contentSize().height);
}

// A FavoriteCell is built directly, outside any grid. A channel gives a rounded box (corner radius
// 4, border 1, light grey border colour) with 4-point insets on the logo button. A favourite
// without an image address gives no image. prepareForReuse must clear the radius, the insets and
// the name. A podcast configured afterwards keeps the square, uninset box.
TEST_F(SideMenu, AChannelsBoxIsRoundedAndInsetAPodcastsSquareAndReuseResetsBoth) {
    FavoriteCell cell;
    cell.configure({.id = 1, .name = "Vemora", .imageUrl = std::nullopt, .group = FavoriteGroup::channel},
                   vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_EQ(cell.logoWrapper->layer().cornerRadius(), 4.0);
    EXPECT_EQ(cell.logoButton->contentEdgeInsets(), (platform::EdgeInsets{4, 4, 4, 4}));
    EXPECT_EQ(cell.logoWrapper->layer().borderWidth(), 1.0);
    EXPECT_EQ(cell.logoWrapper->layer().borderColor(), colorFromHex("#D4D4D4"));
    EXPECT_EQ(cell.favoriteNameLabel->text(), "Vemora");
    EXPECT_FALSE(cell.logoButton->image(platform::ControlState::Normal)) << "no address: an empty box";
    cell.prepareForReuse();
    EXPECT_EQ(cell.logoWrapper->layer().cornerRadius(), 0.0);
    EXPECT_EQ(cell.logoButton->contentEdgeInsets(), (platform::EdgeInsets{}));
    EXPECT_EQ(cell.favoriteNameLabel->text(), "");
    cell.configure({.id = 200, .name = "Morgenpraten", .imageUrl = std::nullopt, .group = FavoriteGroup::podcast},
                   vemora::screenImageLoader(testing_support::screenServices()));
    EXPECT_EQ(cell.logoWrapper->layer().cornerRadius(), 0.0);
    EXPECT_EQ(cell.logoButton->contentEdgeInsets(), (platform::EdgeInsets{}));
}

// At the root the menu has an empty title and the bar is hidden. A pushed list shows the bar, with
// a back button titled and identified as "Meny". Sending TouchUpInside to that button must pop
// back to the menu and hide the bar again.
TEST_F(SideMenu, TheMenuHidesItsBarAndAListShowsItWithMenyAsItsWayBack) {
    EXPECT_EQ(menu->navigationItem().title, "");
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    chooseMenuRow(0);
    ASSERT_TRUE(topList());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(navigation->backButtonTitle(), "Meny");
    EXPECT_EQ(navigation->navigationBar()->backButton()->accessibilityIdentifier(), "Meny");
    navigation->navigationBar()->backButton()->sendActions(platform::ControlEvent::TouchUpInside);
    simulation.advance(1);
    EXPECT_EQ(navigation->topViewController(), menu);
    EXPECT_EQ(menu->navigationItem().title, "");
    EXPECT_TRUE(navigation->isNavigationBarHidden());
}

// ----- The lists

class SideMenuList : public SideMenu {
protected:
    // The list of `contentType` pushed from the menu as its row does.
    std::shared_ptr<SidebarContentVC> open(std::size_t menuRow) {
        // Opens the list behind a menu row, lets its layout settle so its cells exist, and then
        // clears posts, so a test sees only what it does to the list. EXPECT is used instead of
        // ASSERT because gtest's ASSERT macros return void and cannot appear in a function that
        // returns a value. Callers assert on the result where they need it.
        chooseMenuRow(menuRow);
        auto list = topList();
        EXPECT_TRUE(list);
        settleLayout();
        clearPosts();
        return list;
    }
    // Chooses a list row as a tap does. The list must deselect the row synchronously, and one
    // simulated second then runs the posts it queues on the main queue and any push.
    void choose(SidebarContentVC& list, std::size_t row) {
        list.contentTable()->selectRow(IndexPath{0, row}, false);
        list.didSelectRow(*list.contentTable(), IndexPath{0, row});
        EXPECT_FALSE(list.contentTable()->indexPathForSelectedRow());
        simulation.advance(1);
    }
    std::shared_ptr<SidebarContentCell> row(SidebarContentVC& list, std::size_t index) {
        // Null when no SidebarContentCell is at that row.
        return std::dynamic_pointer_cast<SidebarContentCell>(list.contentTable()->cellForRow(IndexPath{0, index}));
    }
};

// The channel list must hold the six demo channels in catalogue order, including the groups, with
// rows 70 points high. The podcast list must hold four entries. Neither list shows its warning.
TEST_F(SideMenuList, ListsFillFromTheirCatalogues) {
    auto channels = open(0);
    std::vector<std::string> names;
    for (const auto& channel : channels->channels()) names.push_back(channel.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Vemora", "Vemora Pop", "Vemora Klassisk", "Vemora Lokal",
                                               "Vemora Nyheter", "Vemora Tema"}));
    EXPECT_TRUE(channels->warningLabel()->isHidden());
    EXPECT_EQ(channels->contentTable()->rectForRow(IndexPath{0, 0}).height(), 70.0);
    navigation->popViewController(false);
    simulation.advance(1);

    auto podcasts = open(2);
    std::vector<std::string> titles;
    for (const auto& podcast : podcasts->podcasts()) titles.push_back(podcast.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Dokumentar", "Morgenpraten", "Musikkquiz", "Sport i helga"}));
    EXPECT_TRUE(podcasts->warningLabel()->isHidden());

    // Any other type lists the podcasts.
    auto other = makeList();
    // The type is set before the view loads, because the list fills itself when its view loads.
    // Any type other than the channel ones must list the four podcasts.
    other->setContentType("something");
    other->loadViewIfNeeded();
    EXPECT_EQ(other->podcasts().size(), 4u);
    EXPECT_EQ(other->numberOfRows(*other->contentTable(), 0), 4u);
}

// With no fix, the local list must have no rows and must show kWarningText. A fix that arrives
// while the list is on screen must not fill it. The same list type opened again after the fix must
// show the channels covering it, and choosing the first one must switch to that channel with
// autostart set.
TEST_F(SideMenuList, ALocalListShowsTheChannelsCoveringTheFixOrItsWarning) {
    // The location is cleared first, because LocationService is shared and an earlier test may
    // have left a fix. It is cleared again at the end for the same reason.
    LocationService::shared().setCurrentLocation(std::nullopt);
    auto local = open(1);
    EXPECT_EQ(local->numberOfRows(*local->contentTable(), 0), 0u) << "no fix yet";
    EXPECT_FALSE(local->warningLabel()->isHidden());
    EXPECT_EQ(local->warningLabel()->text(), SidebarContentVC::kWarningText);

    // A fix arriving while the list shows does not fill it: it is filled once, when it loads.
    LocationService::shared().setCurrentLocation(platform::Location{platform::Coordinate{59.91, 10.75}});
    // Running the queue after the fix still leaves 0 rows. The list is filled once, when it loads,
    // not by later fixes.
    simulation.drain();
    EXPECT_EQ(local->numberOfRows(*local->contentTable(), 0), 0u);
    navigation->popViewController(false);
    simulation.advance(1);

    local = open(1);
    ASSERT_FALSE(local->channels().empty());
    EXPECT_EQ(local->channels().front().name, "Vemora Oslo");
    EXPECT_TRUE(local->warningLabel()->isHidden());
    choose(*local, 0);
    EXPECT_EQ(postedNames({"ToggleMenuNotification", "setChannel"}),
              (std::vector<std::string>{"ToggleMenuNotification", "setChannel"}));
    EXPECT_EQ(lastPost("setChannel")->notification.userInfo,
              (platform::Dictionary{{"channelId", local->channels().front().id}, {"autostart", true}}));
    LocationService::shared().setCurrentLocation(std::nullopt);
}

// Allowed to use the location, a local list opened without a fix (the start's fix cleared 120 s after it came)
// asks for one and fills itself once when it comes; a fix outside every footprint leaves the warning.
TEST_F(SideMenuList, ALocalListOpenedWithoutAFixAsksForOneAndFillsItselfWhenItComes) {
    // Setup for both cases: location is allowed, one fix is delivered, and kClearingDelay then
    // passes. By the end the service holds no fix and has stopped updating, so opening the list
    // must start a new request.
    auto& provider = testing_support::locationProvider();
    auto& service = LocationService::shared();
    const platform::Location inOslo{platform::Coordinate{59.91, 10.75}};
    const platform::Location inLillehammer{platform::Coordinate{61.11, 10.47}};
    auto rows = [](SidebarContentVC& list) {
        std::vector<std::string> names;
        for (const auto& channel : list.channels()) names.push_back(channel.name);
        return names;
    };

    provider.setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
    simulation.drain();
    provider.deliver(inLillehammer);
    simulation.drain();
    ASSERT_EQ(service.currentLocation(), inLillehammer);
    simulation.advance(LocationService::kClearingDelay);
    ASSERT_FALSE(service.currentLocation());
    ASSERT_FALSE(service.locationManager()->isUpdatingLocation());

    struct Case {
        const char* name;
        platform::Location fix;
        std::vector<std::string> rows;
    };
    // Each case opens the list without a fix, delivers one fix, and expects the rows for that fix,
    // with the warning shown only when no channel covers it. Updates must stop after that single
    // fix.
    for (const auto& c : {Case{"a fix inside a footprint", inOslo, {"Vemora Oslo"}},
                          Case{"a fix outside every footprint", inLillehammer, {}}}) {
        SCOPED_TRACE(c.name);
        auto local = open(1);
        EXPECT_TRUE(service.locationManager()->isUpdatingLocation()) << "one fix asked for";
        EXPECT_TRUE(local->channels().empty());
        EXPECT_FALSE(local->warningLabel()->isHidden());

        provider.deliver(c.fix);
        simulation.drain();
        EXPECT_EQ(rows(*local), c.rows);
        EXPECT_EQ(local->numberOfRows(*local->contentTable(), 0), c.rows.size());
        EXPECT_EQ(local->warningLabel()->isHidden(), !c.rows.empty());
        EXPECT_FALSE(service.locationManager()->isUpdatingLocation()) << "one fix only";

        // Filled once: a later fix (once the clearing ran and updates run again) leaves the list as it is.
        simulation.advance(LocationService::kClearingDelay);
        service.startUpdatingLocation();
        // Delivers the other fix than the case's own. The Lillehammer case (latitude 61.11, above
        // 60) gets the Oslo fix, and the Oslo case (59.91) gets the Lillehammer fix, so the rows
        // would change if the list refilled.
        provider.deliver(c.fix.coordinate.latitude > 60 ? inOslo : inLillehammer);
        simulation.drain();
        EXPECT_EQ(rows(*local), c.rows);
        navigation->popViewController(false);
        // Pops the list and waits out the clearing delay, so the next case again opens the list
        // with no fix.
        simulation.advance(LocationService::kClearingDelay);
        ASSERT_FALSE(service.currentLocation());
    }

    // Without permission the list asks for nothing.
    provider.setAuthorizationStatus(platform::AuthorizationStatus::Denied);
    simulation.drain();
    auto local = open(1);
    EXPECT_FALSE(service.locationManager()->isUpdatingLocation());
    EXPECT_FALSE(local->warningLabel()->isHidden());
}

// Choosing channel row 1 posts nothing synchronously, because the switch is queued. After the
// queue is drained, the menu-toggle post must come first and then "setChannel" with id 2 and
// autostart set. The list stays on top: the menu's toggle, not a pop, closes the view.
TEST_F(SideMenuList, AChannelOrPodcastSwitchesTheAppAfterTheRowIsDeselected) {
    auto channels = open(0);
    channels->contentTable()->selectRow(IndexPath{0, 1}, false);
    channels->didSelectRow(*channels->contentTable(), IndexPath{0, 1});
    EXPECT_TRUE(posts().empty()) << "queued on the main queue";
    simulation.drain();
    EXPECT_EQ(postedNames({"ToggleMenuNotification", "setChannel"}),
              (std::vector<std::string>{"ToggleMenuNotification", "setChannel"}));
    EXPECT_EQ(lastPost("setChannel")->notification.userInfo,
              (platform::Dictionary{{"channelId", 2}, {"autostart", true}}));
    EXPECT_EQ(topList(), channels) << "nothing pops the list";
    navigation->popViewController(false);
    simulation.advance(1);

    auto podcasts = open(2);
    // Podcast row 1 must post "setPodcast" with id 200 and no autostart key.
    choose(*podcasts, 1);
    EXPECT_EQ(postedNames({"ToggleMenuNotification", "setPodcast"}),
              (std::vector<std::string>{"ToggleMenuNotification", "setPodcast"}));
    EXPECT_EQ(lastPost("setPodcast")->notification.userInfo, (platform::Dictionary{{"podcastId", 200}}));
}

// A channel group (row 3) must push a channel list titled with the group's name, holding its four
// members, with the parent list's title on the back button and no posts. A group without members,
// a row index past the end, and a group row inside a local-channel list must all open nothing and
// post nothing. A podcast group must push its three members.
TEST_F(SideMenuList, AGroupPushesItsMembersAndNothingOpensForAGroupWithoutMembersOrAMissingRow) {
    auto channels = open(0);
    choose(*channels, 3);
    auto nested = topList();
    ASSERT_NE(nested, channels);
    EXPECT_EQ(nested->title(), "Vemora Lokal");
    EXPECT_EQ(nested->contentType(), "channel");
    ASSERT_EQ(nested->channels().size(), 4u);
    EXPECT_EQ(nested->channels()[0].name, "Vemora Oslo");
    EXPECT_EQ(navigation->backButtonTitle(), "Alle radiokanaler");
    EXPECT_TRUE(posts().empty());
    navigation->popViewController(false);
    simulation.advance(1);

    // A group with no member list, appended to the open list to check that choosing it does
    // nothing.
    Channel empty;
    empty.id = 77;
    empty.name = "Tom gruppe";
    empty.isGroup = true;
    auto withEmpty = channels->channels();
    withEmpty.push_back(empty);
    channels->setChannels(withEmpty);
    // The table is reloaded so that its row count includes the appended group before that row is
    // chosen.
    channels->contentTable()->reloadData();
    choose(*channels, channels->channels().size() - 1);
    // Row 99 is past the end of the list, and choosing it must neither push nor post.
    choose(*channels, 99);
    EXPECT_EQ(topList(), channels);
    EXPECT_TRUE(posts().empty());

    // A group row in a local-channel list opens nothing either.
    auto local = makeList();
    local->setContentType("local-channel");
    // channels()[3] is the "Vemora Lokal" group, by the order checked in the catalogue test.
    local->setChannels({channels->channels()[3]});
    navigation->pushViewController(local, false);
    simulation.advance(1);
    choose(*local, 0);
    EXPECT_EQ(topList(), local);
    EXPECT_TRUE(posts().empty());

    // The type is set before the push, and the push loads the view, which fills it with the
    // podcasts. Row 0 of that list is the "Dokumentar" group.
    auto podcasts = makeList();
    podcasts->setContentType("podcast");
    navigation->pushViewController(podcasts, false);
    simulation.advance(1);
    choose(*podcasts, 0);
    auto members = topList();
    ASSERT_NE(members, podcasts);
    EXPECT_EQ(members->title(), "Dokumentar");
    EXPECT_EQ(members->podcasts().size(), 3u);
    EXPECT_TRUE(posts().empty());
}

// A channel row is identified by its name, its star by "star" plus the name, and its logo sits in
// a rounded, inset, bordered frame of kLogoWidth. A group row has a chevron, no star and no logo
// column, so its name starts at the edge. prepareForReuse must restore the default column widths
// and remove the accessory, and configure must then recompute each column for the new channel,
// never keeping the frame of the row before.
TEST_F(SideMenuList, RowsShowLogosChevronsAndStarsAndReuseRestoresTheColumns) {
    auto channels = open(0);
    auto first = row(*channels, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->accessibilityIdentifier(), "Vemora");
    EXPECT_EQ(first->favoriteButton->accessibilityIdentifier(), "star Vemora");
    EXPECT_EQ(first->imageButtonWidthConstraint->constant(), SidebarContentCell::kLogoWidth);
    EXPECT_EQ(first->imageButton->layer().cornerRadius(), 4.0);
    EXPECT_EQ(first->imageButton->contentEdgeInsets(), (platform::EdgeInsets{4, 4, 4, 4}));
    EXPECT_EQ(first->imageButton->layer().borderColor(), colorFromHex("#D4D4D4"));
    // The logo is asked at its secondary address, sized for the logo column.
    EXPECT_TRUE(simulation.waitUntil([&] {
        for (const auto& request : server.requests()) {
            if (request.path == "/images/channels/vemora-secondary.png" &&
                request.query == "h=" + std::to_string(logoImagePixelSize())) {
                return true;
            }
        }
        return false;
    }));

    auto theme = row(*channels, 5);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->accessoryType(), platform::TableViewCell::AccessoryType::DisclosureIndicator);
    EXPECT_TRUE(theme->accessoryView());
    EXPECT_EQ(theme->favoriteButtonWidthConstraint->constant(), 0.0) << "a group has no star";
    EXPECT_EQ(theme->imageButtonWidthConstraint->constant(), 0.0) << "no logo: the name starts at the edge";
    EXPECT_EQ(theme->nameLabelLeadingConstraint->constant(), 0.0);

    // A plain, non-group channel that the test expects to show no logo. It is configured into
    // cells that last showed a group or a logo.
    Channel plain;
    plain.id = 2;
    plain.name = "Uten logo";
    plain.logo = Logo{std::string("x"), std::string("")};
    theme->prepareForReuse();
    EXPECT_EQ(theme->imageButtonWidthConstraint->constant(), SidebarContentCell::kLogoWidth);
    EXPECT_EQ(theme->nameLabelLeadingConstraint->constant(), SidebarContentCell::kNameLeading);
    EXPECT_EQ(theme->favoriteButtonWidthConstraint->constant(), SidebarContentCell::kStarWidth);
    EXPECT_EQ(theme->accessoryType(), platform::TableViewCell::AccessoryType::None);
    // The list itself is passed to configure along with the test services.
    theme->configure(plain, channels, testing_support::screenServices());
    EXPECT_EQ(theme->imageButtonWidthConstraint->constant(), 0.0) << "an empty secondary address";

    // A row that showed a logo, reused for one without: no frame is left where no logo shows.
    first->prepareForReuse();
    first->configure(plain, channels, testing_support::screenServices());
    EXPECT_EQ(first->imageButtonWidthConstraint->constant(), 0.0);
    EXPECT_EQ(first->imageButton->layer().borderWidth(), 0.0);
    first->prepareForReuse();
    first->configure(channels->channels()[0], channels, testing_support::screenServices());
    EXPECT_EQ(first->imageButton->layer().borderWidth(), 1.0) << "and the frame comes back with a logo";

    navigation->popViewController(false);
    simulation.advance(1);
    auto podcasts = open(2);
    auto podcastRow = row(*podcasts, 1);
    ASSERT_TRUE(podcastRow);
    // Podcast logos keep corner radius 0 and no insets, unlike channel logos.
    EXPECT_EQ(podcastRow->imageButton->layer().cornerRadius(), 0.0) << "a podcast's logo is square";
    EXPECT_EQ(podcastRow->imageButton->contentEdgeInsets(), (platform::EdgeInsets{}));
}

// Tapping the star must change the manager's favourite state at once and fire one selection
// haptic, while the star image keeps its old state. Only after the queue runs and layout settles
// does the reloaded row show the new image, and the grid reloads along with it. The same holds
// when the star is tapped again to remove the favourite.
TEST_F(SideMenuList, TheStarChangesAtTheReloadThatFindsTheChangeNotAtTheTap) {
    auto channels = open(0);
    auto pop = row(*channels, 1);
    ASSERT_TRUE(pop);
    ASSERT_FALSE(FavoriteManager::shared().isFavorite(2, FavoriteGroup::channel));
    EXPECT_EQ(pop->favoriteButton->image(platform::ControlState::Normal), platform::Image::named("favorite"));
    const auto haptics = platform::SelectionFeedbackGenerator::selectionChangeCount();
    pop->favoriteButton->sendActions(platform::ControlEvent::TouchUpInside);
    EXPECT_EQ(platform::SelectionFeedbackGenerator::selectionChangeCount(), haptics + 1);
    EXPECT_TRUE(FavoriteManager::shared().isFavorite(2, FavoriteGroup::channel));
    EXPECT_EQ(pop->favoriteButton->image(platform::ControlState::Normal), platform::Image::named("favorite"))
        << "unchanged by the tap";
    simulation.drain();
    settleLayout();
    // The cell is fetched again because the reload may hand back a different cell for row 1.
    pop = row(*channels, 1);
    EXPECT_EQ(pop->favoriteButton->image(platform::ControlState::Normal), platform::Image::named("favoriteSelected"));
    // The expected grid count comes from the manager's current favourites, filtered to channels.
    const FavoritesDataSource favourites([] { return FavoriteManager::shared().favorites(); });
    EXPECT_EQ(menu->favoritesCollectionView()->numberOfItems(0), favourites.favorites(FavoriteGroup::channel).size())
        << "the grid reloads too";

    pop->favoriteButton->sendActions(platform::ControlEvent::TouchUpInside);
    EXPECT_FALSE(FavoriteManager::shared().isFavorite(2, FavoriteGroup::channel));
    EXPECT_EQ(pop->favoriteButton->image(platform::ControlState::Normal), platform::Image::named("favoriteSelected"));
    simulation.drain();
    settleLayout();
    EXPECT_EQ(row(*channels, 1)->favoriteButton->image(platform::ControlState::Normal), platform::Image::named("favorite"));
}

// ----- What a reader sees: the lists' titles on their bar, the names in the grid

// The contrast of two colours as the accessibility guidelines reckon it (1 to 21).
double contrast(platform::Color a, platform::Color b) {
    // Relative luminance, with colour channels taken in the 0 to 1 range. Each channel is
    // linearised (values up to 0.03928 are divided by 12.92, larger ones go through the 2.4 power
    // curve), then weighted by 0.2126, 0.7152 and 0.0722.
    auto luminance = [](platform::Color c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker, each plus 0.05, so the ratio never divides by zero. White on black
    // gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1. The tests require at least
    // 4.5.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The width `text` takes on one line in `font`.
double lineWidth(const std::string& text, const platform::Font& font) {
    // Measured with no width or height limit, on one line and clipped, so the result is the
    // natural width of the text, to compare with the width of the label that shows it.
    return platform::TextMeasurer::current()
        .measure(platform::AttributedText(text), font, {platform::kUnlimitedTextExtent, platform::kUnlimitedTextExtent},
                 1, platform::LineBreakMode::Clipping)
        .width;
}

// Uses the Pango text measurer, so that titles and names get real text widths in layout and in
// lineWidth alike.
class SideMenuReading : public SideMenuList {
protected:
    void SetUp() override {
        // Installed before the parent SetUp, so that the menu's first layout is already measured
        // with it. It is removed only after the parent teardown has finished with the screens.
        platform::PangoTextMeasurer::installAsCurrent();
        SideMenuList::SetUp();
    }
    void TearDown() override {
        SideMenuList::TearDown();
        platform::TextMeasurer::install(nullptr);
    }
};

// For each list, including nested group lists, the bar must show the list's title and the expected
// back title. The title must fit whole inside the bar, to the right of the back button, and the
// back button must keep at least a minimum width. The bar must be opaque, and both texts must
// reach a contrast of at least 4.5 against it. After each case the stack returns to the menu.
TEST_F(SideMenuReading, EveryListShowsItsTitleWholeAndReadableOnItsBarWithTheBackButtonShortenedFirst) {
    struct Case {
        std::size_t menuRow;
        std::optional<std::size_t> groupRow;
        std::optional<std::string> renamedGroup;
        std::string title;
        std::string back;
    };
    const std::vector<Case> cases{
        {0, std::nullopt, std::nullopt, "Alle radiokanaler", "Meny"},
        {1, std::nullopt, std::nullopt, "Lokalradio", "Meny"},
        {2, std::nullopt, std::nullopt, "Alle podcaster", "Meny"},
        {0, 3, std::nullopt, "Vemora Lokal", "Alle radiokanaler"},
        {0, 5, std::nullopt, "Vemora Tema", "Alle radiokanaler"},
        {2, 0, std::nullopt, "Dokumentar", "Alle podcaster"},
        // A longer group name, which still shows whole once the back button is shortened.
        {0, 3, "Vemora i regionen", "Vemora i regionen", "Alle radiokanaler"},
    };
    const auto& bar = navigation->navigationBar();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto list = open(c.menuRow);
        ASSERT_TRUE(list);
        if (c.groupRow) {
            if (c.renamedGroup) {
                auto renamed = list->channels();
                // The group is renamed in the open list before it is chosen, so that the pushed
                // list takes the longer name as its title.
                renamed[*c.groupRow].name = *c.renamedGroup;
                list->setChannels(renamed);
            }
            choose(*list, *c.groupRow);
            settleLayout();
        }
        ASSERT_FALSE(navigation->isNavigationBarHidden());
        const auto title = bar->titleLabel();
        const auto back = bar->backButton();
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(back->currentTitle(), c.back);
        ASSERT_FALSE(back->isHidden());

        // The title lies inside its bar, as wide as its text, clear of the back button.
        const platform::Rect bounds = bar->bounds();
        const platform::Rect shown = title->frame();
        EXPECT_GE(shown.minX(), bounds.minX());
        EXPECT_LE(shown.maxX(), bounds.maxX());
        EXPECT_GE(shown.minY(), bounds.minY());
        EXPECT_LE(shown.maxY(), bounds.maxY());
        // The half-point slack absorbs rounding between the layout and the separate measurement of
        // the title.
        EXPECT_GE(shown.width() + 0.5, lineWidth(c.title, title->font())) << "the title shows whole";
        EXPECT_LE(back->frame().maxX(), shown.minX());
        // The back button may shrink, but not below its natural width or kMinimumBackWidth,
        // whichever is smaller. A short title such as "Meny" needs only its own width, while a
        // long one must keep at least the minimum.
        EXPECT_GE(back->frame().width(),
                  std::min(platform::NavigationBar::kMinimumBackWidth, back->sizeThatFits({}).width) - 0.5)
            << "the back button keeps a readable start";
        // The bar must be at least as wide as the menu's footer width.
        EXPECT_GE(bar->frame().width(), SidebarVC::kFooterWidth - 0.5);

        // Readable on its bar: an opaque bar whose title and back button stand out from it.
        const auto ground = bar->backgroundColor();
        ASSERT_TRUE(ground);
        EXPECT_DOUBLE_EQ(ground->alpha, 1.0);
        EXPECT_GE(contrast(title->textColor(), *ground), 4.5);
        EXPECT_GE(contrast(back->titleLabel()->textColor(), *ground), 4.5);

        // Back to the menu, so that the next case opens its list from the root.
        navigation->popToRootViewController(false);
        simulation.advance(1);
    }
}

// Every non-group demo channel and podcast, taken recursively from inside groups, is made a
// favourite, at least 14 in all. Each grid item's name label must show its name whole: no word
// wider than the label, all the wrapped lines within the label's height and its line limit, the
// font no smaller than kMinimumNameFontSize, and the label inside its item below the logo box.
TEST_F(SideMenuReading, TheGridShowsEveryDemoNameWholeInItsItem) {
    const auto channels = platform::parseJson(demoFeed("channels.json"));
    const auto podcasts = platform::parseJson(demoFeed("podcasts.json"));
    ASSERT_TRUE(channels && podcasts);
    std::vector<Favorite> favourites;
    // std::function is used instead of an auto lambda because the lambda calls itself. It captures
    // its own std::function variable by reference, which an auto variable cannot do inside its own
    // initialiser.
    std::function<void(const std::vector<Channel>&)> addChannels = [&](const std::vector<Channel>& list) {
        for (const auto& channel : list) {
            if (!channel.isGroup) favourites.push_back(favourite(channel.id, channel.name, FavoriteGroup::channel));
            if (channel.channels) addChannels(*channel.channels);
        }
    };
    std::function<void(const std::vector<Podcast>&)> addPodcasts = [&](const std::vector<Podcast>& list) {
        for (const auto& podcast : list) {
            if (!podcast.isGroup) favourites.push_back(favourite(podcast.id, podcast.title, FavoriteGroup::podcast));
            if (podcast.podcasts) addPodcasts(*podcast.podcasts);
        }
    };
    addChannels(Channel::list(*channels));
    addPodcasts(Podcast::list(*podcasts));
    // The lower bound makes sure the recursion reached the group members, not only the top-level
    // entries.
    ASSERT_GE(favourites.size(), 14u);
    showFavorites(favourites);

    auto& grid = *menu->favoritesCollectionView();
    std::size_t checked = 0;
    for (std::size_t section = 0; section < 2; ++section) {
        for (std::size_t item = 0; item < grid.numberOfItems(section); ++item) {
            auto cell = std::dynamic_pointer_cast<FavoriteCell>(grid.cellForItem(IndexPath{section, item}));
            ASSERT_TRUE(cell) << section << "/" << item;
            const auto& label = *cell->favoriteNameLabel;
            const std::string& name = label.text();
            SCOPED_TRACE(name);
            const double width = label.bounds().width();
            ASSERT_GT(width, 0);
            // Every word on a line of its own at most, the whole name in the lines the item gives it.
            std::istringstream words(name);
            // The name is split into words at whitespace. Each word measured on one line must fit
            // the label's width, so wrapping never has to break inside a word.
            for (std::string word; words >> word;) EXPECT_LE(lineWidth(word, label.font()), width) << word;
            // Wrapped at the label's width with unlimited height, this gives the height the whole
            // name needs.
            const auto wrapped = platform::TextMeasurer::current().measure(
                platform::AttributedText(name), label.font(), {width, platform::kUnlimitedTextExtent}, 0,
                platform::LineBreakMode::WordWrapping);
            EXPECT_LE(wrapped.height, label.bounds().height() + 0.5);
            EXPECT_LE(wrapped.height, label.numberOfLines() * platform::TextMeasurer::current().lineHeight(label.font()) + 0.5);
            EXPECT_GE(label.font().pointSize, FavoriteCell::kMinimumNameFontSize);
            // The label lies in its item, under the logo box.
            const auto inItem = label.convertTo(label.bounds(), cell.get());
            EXPECT_GE(inItem.minY(), cell->logoWrapper->frame().maxY());
            EXPECT_LE(inItem.maxY(), cell->bounds().maxY() + 0.01);
            ++checked;
        }
    }
    // Every favourite must have been checked in one of the two sections, so none was left out of
    // the grid.
    EXPECT_EQ(checked, favourites.size());
}
}  // namespace
}  // namespace shell_testing
