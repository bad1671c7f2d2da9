// The list page: when it loads its feed (the refresh rule), which notifications address it, the room it makes
// for the mini player, what a failed or empty feed shows, and what a tap on a row does.

#include "tabs/ListTesting.h"
#include "ui/WebBrowserViewController.h"

using list_testing::Item;
using list_testing::ListTest;
using platform::Dictionary;

namespace {

// The three feeds cover the outcomes the tests need: two items, a valid but empty array, and a
// JSON object that is not a list, which the page treats as a failed load with no items.
class ListPageTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        server.serve("/news.json", 200, list_testing::feed({{"One"}, {"Two"}}));
        server.serve("/empty.json", 200, "[]");
        server.serve("/broken.json", 200, R"({"not": "a list"})");
    }
};

// Each case shows the page, waits `later` seconds, then shows it again. The table shows the rule
// is strict: at exactly 300 s of a 300 s time-out there is no reload, at 300.001 s there is one. A
// time-out of zero or below reloads at every showing, and so does an empty or failed list.
TEST_F(ListPageTest, TheRefreshRule) {
    enum class Feed { loaded, empty, failed };
    struct Case {
        const char* name;
        double timeout;
        double later;
        Feed feed;
        bool reloads;
    };
    const std::vector<Case> cases = {
        {"well inside the time-out", 300, 10, Feed::loaded, false},
        {"exactly at the time-out", 300, 300, Feed::loaded, false},
        {"just past the time-out", 300, 300.001, Feed::loaded, true},
        {"no time-out", 0, 0.001, Feed::loaded, true},
        {"a negative time-out", -5, 0.001, Feed::loaded, true},
        {"an empty list", 300, 1, Feed::empty, true},
        {"a failed list", 300, 1, Feed::failed, true},
    };
    // Indexed by the Feed value, so this order must follow the enum's order: loaded, empty,
    // failed.
    const char* paths[] = {"/news.json", "/empty.json", "/broken.json"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = paths[static_cast<int>(c.feed)];
        auto page = makePage(list_testing::tab("News", server.url(path), c.timeout));
        // Counts grow across cases that share a path, so each case measures from its own starting
        // count.
        const auto before = requestsFor(path);
        show();
        EXPECT_EQ(requestsFor(path), before + 1);
        EXPECT_EQ(page->items().size(), c.feed == Feed::loaded ? 2u : 0u);
        sim.advance(c.later);
        show();
        EXPECT_EQ(requestsFor(path), before + (c.reloads ? 2 : 1));
        // Drops this case's page so the next case starts with only its own page in the list.
        pages.clear();
    }
}

TEST_F(ListPageTest, AResetPageLoadsAtItsNextShowingAndStopsTheClipTimer) {
    auto page = makePage(list_testing::tab("News", server.url("/news.json")));
    show();
    // Starts the clip timer so the reset below has a running timer to stop.
    page->prepareForTimeUpdate();
    post("resetView");
    EXPECT_TRUE(page->items().empty());
    EXPECT_FALSE(page->timeoutInterval());
    EXPECT_FALSE(page->elapsedTimer()->isValid());
    // The reset also hides the table until the next load.
    EXPECT_EQ(page->itemsTableView()->alpha(), 0);
    show();
    // One request from the first showing and one after the reset, even though the time-out has not
    // passed.
    EXPECT_EQ(requestsFor("/news.json"), 2u);
    EXPECT_EQ(page->items().size(), 2u);
}

TEST_F(ListPageTest, UpdateViewReachesThePageItNamesOrEveryPage) {
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".json";
        server.serve(path, 200, list_testing::feed({{"Item"}}));
        makePage(list_testing::tab("News", server.url(path)), i);
    }
    auto loads = [&] {
        std::vector<std::size_t> counts;
        for (int i = 0; i < 4; ++i) counts.push_back(requestsFor("/p" + std::to_string(i) + ".json"));
        return counts;
    };
    // The tabIndex 2 addresses only the page made with index 2, so the counts become {0, 0, 1, 0}.
    post("updateView", Dictionary{{"tabIndex", 2}});
    settle();
    EXPECT_EQ(loads(), (std::vector<std::size_t>{0, 0, 1, 0}));

    struct Case {
        const char* name;
        std::optional<Dictionary> userInfo;
    };
    // Each of these forms reaches every page. That includes a dictionary holding a valid tabIndex,
    // because one of its values is a Bool and not a whole number.
    const std::vector<Case> everyPage = {
        {"no dictionary", std::nullopt},
        {"an empty dictionary", Dictionary{}},
        {"not all whole numbers", Dictionary{{"tabIndex", 2}, {"x", true}}},
    };
    std::size_t round = 0;
    for (const auto& c : everyPage) {
        SCOPED_TRACE(c.name);
        // The reset empties every page, so the update makes each page load once more. Page 2 stays
        // one load ahead from the addressed update, so the first round gives {1, 1, 2, 1}.
        post("resetView");
        if (c.userInfo) {
            post("updateView", *c.userInfo);
        } else {
            postWithoutInfo("updateView");
        }
        settle();
        ++round;
        EXPECT_EQ(loads(), (std::vector<std::size_t>{round, round, round + 1, round}));
    }
}

TEST_F(ListPageTest, AdjustViewHeightMakesRoomForTheMiniPlayer) {
    auto page = makePage(list_testing::tab("News", server.url("/news.json")));
    auto bottom = [&] { return page->wrapperViewBottomConstraint()->constant(); };

    // True takes effect only after half a second, and the room made is 40 points.
    post("adjustViewHeight", Dictionary{{"reduceHeight", true}});
    sim.advance(0.49);
    EXPECT_EQ(bottom(), 0) << "the room is made half a second later";
    sim.advance(0.01);
    EXPECT_EQ(bottom(), 40.0);
    layout(*page);
    EXPECT_EQ(page->itemsTableView()->superview()->frame().maxY(), 844 - 40.0);

    // False does not act at once; it takes effect once the queued work drains, with no half-second
    // wait.
    post("adjustViewHeight", Dictionary{{"reduceHeight", false}});
    EXPECT_EQ(bottom(), 40.0);
    sim.drain();
    EXPECT_EQ(bottom(), 0);

    // A reduceHeight that is not a Bool, or a notification with no info, changes nothing, even a
    // second later.
    post("adjustViewHeight", Dictionary{{"reduceHeight", "yes"}});
    postWithoutInfo("adjustViewHeight");
    sim.advance(1);
    EXPECT_EQ(bottom(), 0) << "no Bool: nothing changes";

    // A late true wins over a false that came after it.
    post("adjustViewHeight", Dictionary{{"reduceHeight", true}});
    post("adjustViewHeight", Dictionary{{"reduceHeight", false}});
    sim.drain();
    EXPECT_EQ(bottom(), 0);
    sim.advance(0.5);
    EXPECT_EQ(bottom(), 40.0);
}

TEST_F(ListPageTest, AFailedFeedShowsTheSupportTextUntilALoadSucceeds) {
    // A failed load shows the support text only when the tab carries one.
    auto withText = list_testing::tab("News", server.url("/broken.json"), 300);
    withText.supportText = "Nyhetene kunne ikke hentes";
    auto page = makePage(withText);
    show();
    EXPECT_FALSE(page->warningLabel()->isHidden());
    EXPECT_EQ(page->warningLabel()->text(), "Nyhetene kunne ikke hentes");
    EXPECT_FALSE(page->spinner()->isAnimating());

    auto tab = *page->tab();
    tab.url = server.url("/news.json");
    // After the address changes, the next showing loads again, although the 300 s time-out has not
    // passed.
    page->setTab(tab);
    show();
    EXPECT_TRUE(page->warningLabel()->isHidden());
    EXPECT_EQ(page->items().size(), 2u);

    // Without a support text the label stays as it was.
    auto second = makePage(list_testing::tab("News", server.url("/broken.json")), 1);
    // This text was set beforehand, which shows that a failed load without support text leaves the
    // label's text alone.
    second->warningLabel()->setText("earlier");
    show(1);
    EXPECT_EQ(second->warningLabel()->text(), "earlier");
    EXPECT_TRUE(second->warningLabel()->isHidden());
}

TEST_F(ListPageTest, APageWithoutAnAddressOrATabRequestsNothing) {
    auto noUrl = makePage(list_testing::tab("News", std::nullopt));
    show();
    // Without an address the page still stamps its load time but starts no request, no spinner and
    // no warning.
    EXPECT_TRUE(noUrl->timeoutInterval()) << "stamped, so a later showing tries again";
    EXPECT_FALSE(noUrl->spinner()->isAnimating());
    EXPECT_TRUE(noUrl->warningLabel()->isHidden());

    // A page with an index but no tab; index 1 lets show(1) reach it.
    auto noTab = std::make_shared<vemora::ListVC>(testing_support::screenServices());
    noTab->setTabIndex(1);
    noTab->loadViewIfNeeded();
    pages.push_back(noTab);
    show(1);
    EXPECT_FALSE(noTab->timeoutInterval());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ListPageTest, HistoryListsFadeInWithTheirLine) {
    server.serve("/history.json", 200, list_testing::feed({{"Song"}}));
    auto history = makePage(list_testing::tab("History", server.url("/history.json")));
    auto news = makePage(list_testing::tab("News", server.url("/news.json")), 1);
    // An updateView without info reaches both pages. Only the History page fades its line in to 1;
    // the News page's line stays at 0.
    post("updateView");
    settle();
    EXPECT_EQ(history->itemsTableView()->alpha(), 1);
    EXPECT_EQ(history->lineView()->alpha(), 1);
    EXPECT_EQ(news->itemsTableView()->alpha(), 1);
    EXPECT_EQ(news->lineView()->alpha(), 0);
}

TEST_F(ListPageTest, ATapOpensTheLinkPlaysTheClipOrOnlyDeselects) {
    server.serve("/mixed.json", 200,
                 list_testing::feed({
                     {.title = "Link", .url = "https://news.test/a"},
                     {.title = "Clip and link", .url = "https://news.test/b", .audio = "https://news.test/b.mp3"},
                     {.title = "Nothing"},
                 }));
    struct Case {
        const char* name;
        const char* type;
        std::size_t row;
        bool browser;
        bool clip;
    };
    // Row 1 has both a link and a clip. On a News page the clip is played and no browser opens; on
    // History or List pages that row opens neither.
    const std::vector<Case> cases = {
        {"a link on a news page", "News", 0, true, false},
        {"a clip on a news page", "News", 1, false, true},
        {"nothing to open", "News", 2, false, false},
        {"a link on a history page", "History", 0, true, false},
        {"a clip elsewhere", "History", 1, false, false},
        {"a clip on another list", "List", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = makePage(list_testing::tab(c.type, server.url("/mixed.json")));
        show();
        const auto path = platform::IndexPath::forRow(c.row);
        // The row is selected first so the test can check that every tap leaves it deselected.
        page->itemsTableView()->selectRow(path, false);
        const auto playersBefore = players.mediaPlayers.size();
        select(*page, c.row);
        sim.drain();
        EXPECT_FALSE(page->itemsTableView()->indexPathForSelectedRow());
        auto browser = std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController());
        EXPECT_EQ(browser != nullptr, c.browser);
        EXPECT_EQ(players.mediaPlayers.size(), playersBefore + (c.clip ? 1 : 0));
        // The browser is dismissed and the clip player released so the next case starts with no
        // presented page and no player.
        if (browser) page->dismiss(false);
        vemora::AudioClipService::shared().releasePlayer();
        sim.drain();
        pages.clear();
    }
}

TEST_F(ListPageTest, AStatusBarTapScrollsTheListToTheTop) {
    // Thirty rows make the list tall enough to scroll down to an offset of 600.
    std::vector<Item> many(30, Item{.title = "Row", .subtitle = "Under"});
    server.serve("/long.json", 200, list_testing::feed(many));
    auto page = makePage(list_testing::tab("List", server.url("/long.json")));
    show();
    page->itemsTableView()->setContentOffset({0, 600});
    postWithoutInfo("statusBarTapped");
    // The scroll to the top is given a full second before the offset is checked.
    sim.advance(1);
    EXPECT_EQ(page->itemsTableView()->contentOffset().y, 0);
}

}  // namespace
