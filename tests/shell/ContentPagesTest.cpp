// The content container's pages: building them from a channel's tabs or for a podcast, the notices of every page
// change, the moves and swipes asked for by notification, and switching between channels and podcasts.

#include <gtest/gtest.h>

#include "menu/AboutVC.h"
#include "menu/SettingsVC.h"
#include "platform/ui/NavigationController.h"
#include "ContentFixture.h"
#include "support/ProcessAnalytics.h"
#include "support/ProgramLaunch.h"
#include "support/TestServices.h"

using namespace platform;
using shell_testing::tab;
using shell_testing::tabIndexOf;
using vemora::AppState;
using vemora::ContentVC;
using vemora::Tab;

namespace {

using ContentPages = shell_testing::ContentFixture;

}  // namespace

// The analytics manager of this test program takes its tracker when it is launched: install it first.
[[maybe_unused]] static auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

// Each row stores one channel's tabs, rebuilds its pages and checks four things: which tabs became
// pages, which tab each page stands for, which page opens first, and how a lone page is drawn. The
// rows run in turn on the same fixture, so the checks after the loop see the pages of the last
// row.
TEST_F(ContentPages, ChannelTabsBecomePagesJoinedToTheirTabs) {
    // One row of the table. An empty tabs value stores a channel with no tab list at all. Titles
    // and indices run in page order, with indices giving each page's position in the stored tab
    // list. First is the page expected to open, options is the expected size of the menu's option
    // list, and tabTypes is the expected type of each page's tab.
    struct Case {
        const char* name;
        std::optional<std::vector<Tab>> tabs;
        std::string selectTitle;
        std::vector<std::string> titles;
        std::vector<std::int64_t> indices;
        std::int64_t first;
        std::size_t options;
        std::vector<std::string> tabTypes;
    };
    // Worked rows. In the second row, the web tab has no address and makes no page, so two pages
    // remain; the now-playing tab sits at position 1 and opens first. With no usable tab, or no
    // list at all, a single page titled "På lufta" stands for position 0. In the fifth row, the
    // untitled list tab and the video tab with an empty address are both skipped, so the one page
    // is "Siste" at tab position 2.
    const Case cases[] = {
        {"every tab a page",
         std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter"), tab("History", "Spilt")},
         "",
         {"Radio", "Nyheter", "Spilt"},
         {0, 1, 2},
         0,
         14,
         {"NowPlaying", "News", "History"}},
        {"a web tab without address makes no page",
         std::vector<Tab>{tab("News", "Nyheter"), tab("NowPlaying", ""), tab("WebView", "Web", std::nullopt)},
         "",
         {"Nyheter", ""},
         {0, 1},
         1,
         14,
         {"News", "NowPlaying"}},
        {"no usable tab", std::vector<Tab>{tab("news", "Små"), tab("Foo", "Foo")}, "", {"På lufta"}, {0}, 0, 16, {}},
        {"no tab list", std::nullopt, "", {"På lufta"}, {0}, 0, 16, {}},
        {"a list tab without title or with an empty address",
         std::vector<Tab>{tab("List", ""), tab("Videos", "Video", ""), tab("Recent", "Siste")},
         "",
         {"Siste"},
         {2},
         0,
         16,
         {"Recent"}},
        {"the asked title wins over the now-playing page",
         std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter"), tab("History", "Spilt")},
         "Spilt",
         {"Radio", "Nyheter", "Spilt"},
         {0, 1, 2},
         2,
         14,
         {"NowPlaying", "News", "History"}},
        {"an unknown title leaves the now-playing page",
         std::vector<Tab>{tab("News", "Nyheter"), tab("NowPlaying", "Radio")},
         "Ukjent",
         {"Nyheter", "Radio"},
         {0, 1},
         1,
         14,
         {"News", "NowPlaying"}},
        {"two tabs of one type each get a page",
         std::vector<Tab>{tab("News", "A"), tab("News", "B")},
         "",
         {"A", "B"},
         {0, 1},
         0,
         14,
         {"News", "News"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeChannel(c.tabs);
        // The asked title is set before the build and must be used up by it. The check below
        // expects it empty again whatever the row, even when no page matched it.
        content->setSelectTabTitleForTesting(c.selectTitle);
        content->configureChannelContent();
        ASSERT_TRUE(content->pageMenu());
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(tabIndices(), c.indices);
        EXPECT_EQ(content->pageMenu()->currentPageIndex(), c.first);
        // The option count depends only on whether there is a single page. Every single-page row
        // expects 16 options and every multi-page row expects 14, and the next three checks key on
        // that same 16.
        EXPECT_EQ(ContentVC::menuOptions(Color::white(), c.titles.size() == 1).size(), c.options);
        // A single page hides the top bar and the title strip and turns horizontal bounce off;
        // several pages do the opposite.
        EXPECT_EQ(content->pageMenu()->hideTopMenuBar(), c.options == 16);
        EXPECT_EQ(content->pageMenu()->enableHorizontalBounce(), c.options != 16);
        EXPECT_EQ(content->pageMenu()->menuScrollView()->isHidden(), c.options == 16)
            << "a single page draws neither its title nor the underline";
        EXPECT_EQ(content->tabTypes(), c.tabTypes);
        EXPECT_TRUE(content->selectTabTitle().empty());
        // The current page must be the very controller at the opening index, not merely a page
        // with the same title.
        EXPECT_EQ(content->currentPage(), content->pageMenu()->controllerArray().at(static_cast<std::size_t>(c.first)));
        // Page notices are queued on the main queue, so they exist only after the drain. In the "a
        // list tab without title" row, the opening page is 0 but it stands for tab 2, so
        // updateView carries 2.
        simulation.drain();
        // The first page's notices name its own tab.
        EXPECT_EQ(lastValue("updateView", "tabIndex"), Value(c.indices.at(static_cast<std::size_t>(c.first))));
    }
    // Two tabs of one type: a screen each, made once and kept for the next build.
    const auto twoNews = content->pageMenu()->controllerArray();
    ASSERT_EQ(twoNews.size(), 2u);
    // Two tabs of the same type must not share one controller.
    EXPECT_NE(twoNews[0], twoNews[1]);
    // Building a second time reuses the same controllers and does not add menu items. A build that
    // appended items would give four here.
    content->configureChannelContent();
    EXPECT_EQ(content->pageMenu()->controllerArray(), twoNews);
    EXPECT_EQ(content->pageMenu()->menuItems().size(), 2u);
}

// Two tab lists are stored and channel 2 is set. The menu's colours are then checked against one
// fixed colour, component by component within 0.01, along with its fixed sizes and fonts.
TEST_F(ContentPages, TheBrandColourIsTheMainChannelsAndTheFontsAreFifteenPoints) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio")},
                 std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")});
    setChannel({{"channelId", 2}});
    const auto& menu = *content->pageMenu();
    const Color brand{215.0 / 255, 38.0 / 255, 61.0 / 255, 1};
    // The underline, the selected title and the unselected titles all take the same colour.
    for (const Color& colour : {menu.selectionIndicatorColor(), menu.selectedMenuItemLabelColor(),
                                menu.unselectedMenuItemLabelColor()}) {
        EXPECT_NEAR(colour.red, brand.red, 0.01);
        EXPECT_NEAR(colour.green, brand.green, 0.01);
        EXPECT_NEAR(colour.blue, brand.blue, 0.01);
    }
    EXPECT_EQ(menu.selectionIndicatorHeight(), 2.0);
    EXPECT_EQ(menu.menuHeight(), 24.0);
    EXPECT_EQ(menu.menuMargin(), 26.0);
    EXPECT_FALSE(menu.addBottomMenuHairline());
    EXPECT_TRUE(menu.centerMenuItems() && menu.menuItemWidthBasedOnTitleTextWidth() && menu.menuItemHasWiderUnderline());
    EXPECT_EQ(menu.selectedMenuItemFont(), Font::system(15, FontWeight::Semibold));
    EXPECT_EQ(menu.unselectedMenuItemFont(), Font::system(15, FontWeight::Light));
}

// Runs with two short titles, then with six titles. The underline must cover the first title
// horizontally as soon as the channel is set, with no layout pass or animation in between.
TEST_F(ContentPages, TheUnderlineLiesUnderTheFirstTitleFromTheFirstFrameAlsoWhenTheTitlesAreWiderThanTheView) {
    for (const auto& tabs : {std::vector<Tab>{tab("NowPlaying", "Direkte"), tab("News", "Nyheter")},
                             std::vector<Tab>{tab("NowPlaying", "Direkte"), tab("News", "Nyheter"),
                                              tab("History", "Sist spilt"), tab("Videos", "Video"),
                                              tab("WebView", "Program"), tab("List", "Topp 20")}}) {
        SCOPED_TRACE(tabs.size());
        storeChannel(tabs);
        setChannel({{"channelId", 1}});
        const auto& menu = *content->pageMenu();
        ASSERT_EQ(menu.currentPageIndex(), 0);
        const auto& first = *menu.menuItems().at(0);
        // The title label's bounds are converted into the menu's scroll view, the space the
        // underline's frame is in, so the two rectangles can be compared.
        const Rect title = first.titleLabel->convertTo(first.titleLabel->bounds(), menu.menuScrollView().get());
        const Rect underline = menu.selectionIndicatorView()->frame();
        EXPECT_GT(title.width(), 0);
        EXPECT_LE(underline.minX(), title.minX());
        EXPECT_GE(underline.maxX(), title.maxX());
        EXPECT_GE(underline.minX(), 0) << "on the bar, not left of it";
        // A page change and back leaves it where it was.
        const Rect before = underline;
        // Moving the indicator to the page it is already on must leave its frame exactly as it
        // was.
        content->pageMenu()->moveSelectionIndicator(0);
        EXPECT_EQ(menu.selectionIndicatorView()->frame(), before);
    }
}

// Channel 2 lists News first and is set with the tab title "Nyheter", so page 0 opens and it is
// not the now-playing page.
TEST_F(ContentPages, ResetComesAfterTheBuildAndBeforeTheNoticesAndTheChannelIsAnnouncedTwice) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter", "http://127.0.0.1:1/n", true)},
                 std::vector<Tab>{tab("News", "Nyheter", "http://127.0.0.1:1/n", true), tab("NowPlaying", "Radio")});
    const std::vector<std::string> watched{"resetView", "toggleNowPlayingControls", "adjustViewHeight", "updateView",
                                           vemora::notes::ChannelIsSet::name};
    // Only the watched names are compared, in the order they were posted.
    setChannel({{"channelId", 2}, {"tabId", "Nyheter"}});
    // At once: the announcement of the switch itself, and nothing the pages act on yet.
    EXPECT_EQ(postedNames(watched), std::vector<std::string>{vemora::notes::ChannelIsSet::name});
    simulation.drain();
    // After the drain, a second channel announcement arrives, then the reset and the three page
    // notices in that order. The reset must come before the notices.
    EXPECT_EQ(postedNames(watched),
              (std::vector<std::string>{vemora::notes::ChannelIsSet::name,
                                        vemora::notes::ChannelIsSet::name, "resetView",
                                        "toggleNowPlayingControls", "adjustViewHeight", "updateView"}));
    // A News page shows the now-playing controls, reduces the view height and puts the mini-player
    // strip on screen.
    EXPECT_EQ(lastValue("toggleNowPlayingControls", "show"), Value(true));
    EXPECT_EQ(lastValue("adjustViewHeight", "reduceHeight"), Value(true));
    EXPECT_EQ(lastValue("updateView", "tabIndex"), Value(std::int64_t{0}));
    EXPECT_TRUE(stripOnScreen());
    EXPECT_FALSE(content->currentTabIsNowPlaying());
}

// There are four tabs, but the News tab with an empty address makes no page. Each row then moves
// to one page by calling the menu's delegate method directly and checks the three page notices.
TEST_F(ContentPages, EachPageChangeTellsThePagesAndTheMiniPlayerAboutItsOwnTab) {
    server.serve("/feeds/elements-history.json", 200, demoFeed("elements-history.json"));
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter", ""),
                                  tab("History", "Spilt", server.url("/feeds/elements-history.json"), true),
                                  tab("News", "Lokalt")});
    // The opening page is the now-playing page, which keeps the mini-player strip off screen.
    content->configureChannelContent();
    simulation.drain();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Radio", "Spilt", "Lokalt"}));
    EXPECT_TRUE(content->currentTabIsNowPlaying());
    EXPECT_FALSE(stripOnScreen());

    // Page is the menu index. TabIndex is the position of the page's tab in the stored list.
    // MiniPlayer is whether the strip shows, which also equals constrainMiniPlayerVisible.
    // NowPlaying is whether the current tab is the now-playing one.
    struct Case {
        std::int64_t page;
        std::int64_t tabIndex;
        bool miniPlayer;
        bool nowPlaying;
    };
    // The skipped news tab (position 1) shifts nothing: page 1 is the history tab at position 2.
    for (const Case c : {Case{1, 2, true, false}, Case{2, 3, false, false}, Case{0, 0, false, true}}) {
        SCOPED_TRACE(c.page);
        // Cleared for each row, so the posts checked below come from this page change alone.
        clearPosts();
        content->didMoveToPage(content->pageMenu()->controllerArray().at(static_cast<std::size_t>(c.page)), c.page);
        EXPECT_EQ(content->currentTabIsNowPlaying(), c.nowPlaying);  // at once
        EXPECT_TRUE(posts().empty());  // the notices wait for the main queue
        simulation.drain();
        // Each change posts the same three notices in the same order, whichever page it is.
        EXPECT_EQ(postedNames({"toggleNowPlayingControls", "adjustViewHeight", "updateView"}),
                  (std::vector<std::string>{"toggleNowPlayingControls", "adjustViewHeight", "updateView"}));
        EXPECT_EQ(lastValue("toggleNowPlayingControls", "show"), Value(true));
        EXPECT_EQ(lastValue("adjustViewHeight", "reduceHeight"), Value(c.miniPlayer));
        EXPECT_EQ(lastValue("updateView", "tabIndex"), Value(c.tabIndex));
        EXPECT_EQ(stripOnScreen(), c.miniPlayer);
        EXPECT_EQ(content->constrainMiniPlayerVisible(), c.miniPlayer);
    }
    // The history page answers the notice of its own tab: it loads.
    auto history = std::dynamic_pointer_cast<vemora::ListVC>(content->pageMenu()->controllerArray().at(1));
    ASSERT_TRUE(history);
    // The menu is moved as well, so the page is really current when the notice for tab 2 reaches
    // it.
    content->pageMenu()->moveToPage(1, true);
    content->didMoveToPage(history, 1);
    // settle keeps running the simulation until the list is non-empty or it gives up.
    EXPECT_TRUE(settle([&] { return !history->items().empty(); })) << "the history page did not load";
}

// The channel is switched ten times, and afterwards exactly one page menu must remain as a child
// and as a view. Then a title tap still pending at a switch must not report a page change from the
// replaced menu.
TEST_F(ContentPages, TenSwitchesLeaveOnePageMenuAndATapBeforeASwitchReportsNothing) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")},
                 std::vector<Tab>{tab("News", "Nyheter"), tab("NowPlaying", "Radio"), tab("History", "Spilt")});
    // i % 2 alternates channel 1, 2, 1, 2 and so on; the tenth switch (i = 9) leaves channel 2
    // current.
    for (int i = 0; i < 10; ++i) setChannel({{"channelId", 1 + i % 2}});
    simulation.drain();
    EXPECT_EQ(pageMenuChildren(), 1u);
    std::size_t menusInContent = 0;
    const auto pagesArea = testing_support::outlet(*content, "contentView");
    // The content area must hold exactly one subview, and it must be the current menu's view.
    for (const auto& view : pagesArea->subviews()) menusInContent += view == content->pageMenu()->view() ? 1 : 0;
    EXPECT_EQ(pagesArea->subviews().size(), 1u);
    EXPECT_EQ(menusInContent, 1u);

    // A title tap starts the menu's timer; the switch comes 100 ms before it fires.
    const auto old = content->pageMenu();
    // Layout first, so the title's centre converts to a real point in the window.
    window->layoutIfNeeded();
    const auto& item = old->menuItems().at(0);
    // A null target converts into window coordinates, which is where sendTouch expects its points.
    const Point middle = item->convertTo(item->bounds().center(), nullptr);
    window->sendTouch(TouchPhase::Began, middle);
    window->sendTouch(TouchPhase::Ended, middle);
    ASSERT_TRUE(old->tapTimer() && old->tapTimer()->isValid());
    // The tap duration is in milliseconds and is scaled to seconds. Were it 500, the switch would
    // come at 0.4 s, 0.1 s before the timer fires.
    simulation.advance(static_cast<double>(old->scrollAnimationDurationOnMenuItemTap()) * 0.001 - 0.1);
    // Channel 2 is current after the loop, so asking for channel 1 is a real switch that replaces
    // the menu.
    setChannel({{"channelId", 1}});
    simulation.drain();
    clearPosts();
    // One second is well past the old timer. Its firing must post no updateView, since the old
    // menu has been cut from its delegate and its parent.
    simulation.advance(1.0);
    EXPECT_EQ(postCount("updateView"), 0u);
    EXPECT_FALSE(old->delegate());
    EXPECT_FALSE(old->parent());
}

// A setPodcast notice replaces the channel pages with the two podcast pages. A second podcast
// reuses them. The player page's notices then depend on whether an episode plays or playback has
// started.
TEST_F(ContentPages, PodcastPagesAndTheirNotices) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")});
    storePodcasts();
    setChannel({{"channelId", 1}});
    simulation.drain();
    const auto channelMenu = content->pageMenu();
    clearPosts();

    // The switch is synchronous: content type, menu, titles and opening page are all in place
    // before any drain.
    vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 12}});
    EXPECT_EQ(AppState::shared().contentType(), vemora::ContentType::podcast);
    ASSERT_NE(content->pageMenu(), channelMenu);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Hører nå", "Episoder"}));
    // A podcast opens on its episode list, "Episoder", at index 1, not on the player page.
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 1);
    EXPECT_EQ(content->tabTypes(), (std::vector<std::string>{"NowPlaying", "News"}));
    simulation.drain();
    // After the drain, the list is cleared first, then the reset, then the two page notices.
    EXPECT_EQ(postedNames({"clearPodcastItemsList", "resetView", "toggleNowPlayingControls", "adjustViewHeight"}),
              (std::vector<std::string>{"clearPodcastItemsList", "resetView", "toggleNowPlayingControls",
                                        "adjustViewHeight"}));
    // On the episode list the now-playing controls are hidden while the height is reduced for the
    // strip.
    EXPECT_EQ(lastValue("toggleNowPlayingControls", "show"), Value(false));
    EXPECT_EQ(lastValue("adjustViewHeight", "reduceHeight"), Value(true));
    // The strip is checked only after half a second, not right after the drain.
    simulation.advance(0.5);
    EXPECT_TRUE(stripOnScreen());
    EXPECT_TRUE(content->constrainMiniPlayerVisible());

    // A second podcast keeps the menu and posts no reset; "Episoder" shows again.
    const auto podcastMenu = content->pageMenu();
    // The menu is moved to page 0 first, so landing on page 1 again shows that the second podcast
    // resets the page.
    content->pageMenu()->moveToPage(0, true);
    clearPosts();
    vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", 13}});
    simulation.drain();
    EXPECT_EQ(content->pageMenu(), podcastMenu);
    EXPECT_EQ(postCount("resetView"), 0u);
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 1);
    EXPECT_EQ(vemora::PodcastManager::shared().currentPodcast()->id, 13);
    simulation.advance(0.5);
    EXPECT_TRUE(stripOnScreen());

    // The player page: the strip only while no episode plays.
    struct Case {
        const char* name;
        bool playing;
        bool started;
    };
    for (const Case c : {Case{"playing", true, false}, Case{"started only", false, true}, Case{"neither", false, false}}) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh podcast player, so a previous row's playback does not carry
        // over.
        testing_support::freshPodcastPlayer();
        if (c.playing) {
            // The episode address is on port 1 of the loopback host. The row still asserts that
            // the service reports playing.
            vemora::PodcastService::shared().setUrl(URL::make("http://127.0.0.1:1/episode.mp3"));
            vemora::PodcastService::shared().play();
            simulation.drain();
            ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
        }
        // Set after the optional playback, since the notices below read both.
        AppState::shared().setPodcastPlaybackStarted(c.started);
        clearPosts();
        content->didMoveToPage(content->pageMenu()->controllerArray().at(0), 0);
        simulation.drain();
        // Example: "started only" gives shown = true, so the controls show and the strip is off
        // screen; "neither" gives the reverse.
        const bool shown = c.playing || c.started;
        EXPECT_EQ(postedNames({"toggleNowPlayingControls", "updatePodcastNowPlayingView", "adjustViewHeight"}),
                  (std::vector<std::string>{"toggleNowPlayingControls", "updatePodcastNowPlayingView",
                                            "adjustViewHeight"}));
        EXPECT_EQ(lastValue("toggleNowPlayingControls", "show"), Value(shown));
        EXPECT_EQ(lastValue("adjustViewHeight", "reduceHeight"), Value(false));
        EXPECT_EQ(stripOnScreen(), !shown);
    }
}

// The moveToPage and togglePageMenuEnabled notices are checked in channel mode and podcast mode,
// including a page number given as text.
TEST_F(ContentPages, MovesAndSwipesAskedForByNotification) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")});
    storePodcasts();
    setChannel({{"channelId", 1}});
    simulation.drain();
    auto& center = vemora::notificationCenter();

    // Channel mode: the menu moves, nothing is posted, now or later.
    clearPosts();
    center.post("moveToPage", nullptr, Dictionary{{"page", 1}});
    simulation.advance(1.0);
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 1);
    // The recorder also holds the notice the code itself posted, so this list being just
    // "moveToPage" means the move caused no posts.
    EXPECT_EQ(postedNames(), std::vector<std::string>{"moveToPage"});

    // Text where a number belongs is ignored.
    center.post("moveToPage", nullptr, Dictionary{{"page", "0"}});
    simulation.advance(1.0);
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 1);

    // Podcast mode: the follow-up half a second later.
    center.post("setPodcast", nullptr, Dictionary{{"podcastId", 12}});
    simulation.advance(1.0);
    clearPosts();
    center.post("moveToPage", nullptr, Dictionary{{"page", 0}});
    // At 0.4 s nothing has been posted yet; by 0.5 s the strip is hidden and then the controls are
    // shown, in that order.
    simulation.advance(0.4);
    EXPECT_EQ(postCount("toggleMiniPlayer"), 0u);
    simulation.advance(0.1);
    EXPECT_EQ(postedNames({"toggleMiniPlayer", "toggleNowPlayingControls"}),
              (std::vector<std::string>{"toggleMiniPlayer", "toggleNowPlayingControls"}));
    EXPECT_EQ(lastValue("toggleMiniPlayer", "show"), Value(false));
    EXPECT_EQ(lastValue("toggleNowPlayingControls", "show"), Value(true));
    EXPECT_FALSE(content->constrainMiniPlayerVisible());
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 0);

    // Swiping off and on, as the podcast player page's slider asks.
    AppState::shared().setPageMenuEnabled(false);
    EXPECT_FALSE(content->pageMenu()->controllerScrollView()->isScrollEnabled());
    center.post("togglePageMenuEnabled", nullptr, Dictionary{{"enabled", 1}});
    EXPECT_FALSE(content->pageMenu()->controllerScrollView()->isScrollEnabled());
    AppState::shared().setPageMenuEnabled(true);
    EXPECT_TRUE(content->pageMenu()->controllerScrollView()->isScrollEnabled());
}

// With "remember channel" switched off, a change of channel still stores the new channel id.
// Setting the same channel again stores nothing and uses no tab title. Before the app is ready,
// the remembered channel and its autostart flag win over the notice.
TEST_F(ContentPages, SwitchingChannelsStoresChangesOnlyAndUsesATabTitleOnce) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter")},
                 std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter"), tab("History", "Spilt")});
    auto remember = vemora::SettingsManager::shared().userSetting(vemora::UserSettingIdentifier::RememberChannel);
    ASSERT_TRUE(remember);
    remember->setValue(false);

    // Channel 2's third tab is "Spilt", so the asked title opens page 2. Autostart makes a stream
    // player.
    setChannel({{"channelId", 2}, {"autostart", true}, {"tabId", "Spilt"}});
    simulation.drain();
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 2);
    EXPECT_EQ(remember->channelId(), 2);
    EXPECT_TRUE(content->autostartRadio());
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 2);
    ASSERT_TRUE(players.lastStreamPlayer());

    // The same call again rebuilds the pages and stores nothing.
    remember->setChannelId(9);
    const auto before = content->pageMenu();
    setChannel({{"channelId", 2}, {"autostart", true}});
    simulation.drain();
    EXPECT_NE(content->pageMenu(), before);
    EXPECT_EQ(remember->channelId(), 9);
    // The tab title was used by the first rebuild only.
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 0);

    // While not ready, the remembered channel wins and the post's values are not read.
    remember->setValue(true);
    remember->setChannelId(1);
    // Marks the start-up sequence as not ready, the state in which a setChannel notice's values
    // are not read.
    content->startup().appIsReady = false;
    // The autostart flag is set to false directly, so the later post's true would be visible if it
    // were read.
    content->updateAutostartRadioFlag(
        vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>({{"autostart", false}}));
    setChannel({{"channelId", 2}, {"autostart", true}, {"tabId", "Spilt"}});
    // The remembered channel 1 is used, not the posted 2, and no tab title is applied.
    EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);
    EXPECT_FALSE(content->autostartRadio());
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 0);
}

// Four setPodcast payloads, each left in channel mode with the channel menu kept: the id as text,
// an id naming no stored podcast, no id, and a known id with a play flag. Only the clearing of the
// podcast list is posted.
TEST_F(ContentPages, APodcastIdMustBeANumberThatNamesAPodcast) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio")});
    storePodcasts();
    setChannel({{"channelId", 1}});
    simulation.drain();
    const auto channelMenu = content->pageMenu();
    for (const Dictionary& info : {Dictionary{{"podcastId", "12"}}, Dictionary{{"podcastId", 99}}, Dictionary{},
                                   Dictionary{{"podcastId", 12}, {"play", true}}}) {
        clearPosts();
        vemora::notificationCenter().post("setPodcast", nullptr, info);
        simulation.drain();
        EXPECT_EQ(AppState::shared().contentType(), vemora::ContentType::channel);
        EXPECT_EQ(content->pageMenu(), channelMenu);
        EXPECT_EQ(postedNames({"clearPodcastItemsList", "resetView", "toggleNowPlayingControls"}),
                  std::vector<std::string>{"clearPodcastItemsList"});
    }
}

// The about screen opens inside a navigation controller with a full view model. Closing it asks
// for the mini-player to be kept visible. The settings screen opens the same way.
TEST_F(ContentPages, AboutOpensWithItsViewModelAndSettingsOpenAsked) {
    vemora::notificationCenter().post("setAbout");
    settle([&] { return content->presentedViewController() != nullptr; });
    auto navigation = std::dynamic_pointer_cast<NavigationController>(content->presentedViewController());
    ASSERT_TRUE(navigation);
    auto about = std::dynamic_pointer_cast<vemora::AboutVC>(navigation->topViewController());
    ASSERT_TRUE(about);
    ASSERT_TRUE(about->viewModel());
    ASSERT_TRUE(about->viewModel()->info);
    EXPECT_EQ(about->viewModel()->info->disclaimerButtonTitle, "Les våre brukervilkår");
    EXPECT_TRUE(about->viewModel()->licenses);

    clearPosts();
    about->closeButtonTapped();
    // The close is followed by a dismissal, so the wait is for the notice rather than for a fixed
    // time.
    settle([&] { return postCount("constrainMiniPlayerVisible") > 0; });
    EXPECT_EQ(content->presentedViewController(), nullptr);
    EXPECT_EQ(lastValue("constrainMiniPlayerVisible", "constrainVisible"), Value(true));

    vemora::notificationCenter().post("setSettings");
    settle([&] { return content->presentedViewController() != nullptr; });
    auto settingsNavigation = std::dynamic_pointer_cast<NavigationController>(content->presentedViewController());
    ASSERT_TRUE(settingsNavigation);
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::SettingsVC>(settingsNavigation->topViewController()));
}

// The analytics hits reaching the local collector are counted around two page changes. Only the
// tab with an event name adds a hit.
TEST_F(ContentPages, APageChangeSendsOneTabEventWhenItsTabNamesOne) {
    auto& analytics = testing_support::ProcessAnalytics::shared();
    serveDemoFeeds();
    // The settings must be stored before the launch, because analytics is switched on by them.
    storeSettings();  // the demo's settings switch analytics on
    // The stored settings start the channels feed: its channels come first, the test's replace them.
    ASSERT_TRUE(simulation.waitUntil([] { return vemora::ChannelManager::shared().channels().has_value(); }));
    simulation.drain();
    // The launch event must already be counted in the baseline, not mistaken for the page change's
    // hit.
    testing_support::launchProgram();  // launched now: its launch event is not the page change's
    auto named = tab("News", "Nyheter");
    // Only this tab carries an event name; the history tab carries none.
    named.gaEventName = "nyheter-fane";
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), named, tab("History", "Spilt")});
    content->configureChannelContent();
    simulation.drain();

    // The hits sent so far, once the tracker has handed them to the collector.
    const auto delivered = [&] {
        simulation.drain();
        // The tracker stores a hit on its own thread: what was handed over is counted once that has run.
        analytics.tracker->queue().sync([] {});
        // The target is what has already arrived plus what the tracker still holds. Dispatch then
        // sends the held hits, and settle waits until the collector has that many.
        const std::size_t expected = analytics.collector.acceptedHits().size() + analytics.tracker->pendingHitCount();
        analytics.tracker->dispatch();
        EXPECT_TRUE(settle([&] { return analytics.collector.acceptedHits().size() >= expected; }));
        return analytics.collector.acceptedHits();
    };
    const std::size_t before = delivered().size();
    content->didMoveToPage(content->pageMenu()->controllerArray().at(1), 1);
    // The third tab has no event name, so this change must add no hit.
    content->didMoveToPage(content->pageMenu()->controllerArray().at(2), 2);  // no name: nothing
    const auto hits = delivered();
    std::string labels;
    // Builds a failure message from each hit's label, or its type when it has no label.
    for (const auto& h : hits) labels += (h.count("el") ? h.at("el") : h.at("t")) + " ";
    // Exactly one new hit: the named tab's event, with the fields below.
    ASSERT_EQ(hits.size(), before + 1) << labels;
    const auto& hit = hits.back();
    EXPECT_EQ(hit.at("t"), "event");
    EXPECT_EQ(hit.at("ec"), "tab");
    EXPECT_EQ(hit.at("ea"), "selected");
    EXPECT_EQ(hit.at("el"), "nyheter-fane");
    EXPECT_EQ(hit.at("ev"), "1");
}
