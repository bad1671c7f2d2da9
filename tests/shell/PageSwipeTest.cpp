// A swipe over a channel's pages as the listener makes it, in the screens as the program builds them: the page it
// ends on comes to life however the swipe ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramScreensFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakePlayers.h"
#include "support/ProcessAnalytics.h"
#include "tabs/ListVC.h"

[[maybe_unused]] static auto* const pageSwipeAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

namespace {

class PageSwipe : public shell_testing::ListenerStartFixture {
protected:
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }

    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(PageSwipe, ASwipeEndingExactlyOnTheNextPageShowsItsListTheMiniPlayerAndCountsTheTab) {
    // A listener who approved the terms: the demo's channel 1 shows "Direkte" once the start is done.
    platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
    platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerVersionKey, 7.0);
    serveDemoFeeds();
    server.serve("/feeds/elements-news.json", 200, demoFeed("elements-news.json"));
    start();
    ASSERT_TRUE(settle([&] { return content->appIsReady() && !splash(); }));
    simulation.advance(1.0);
    ASSERT_EQ(content->pageMenu()->currentPageIndex(), 0);
    ASSERT_FALSE(stripOnScreen()) << "the now-playing page has no mini player";
    const std::size_t firstHit = testing_support::ProcessAnalytics::shared().deliver(simulation);

    // One page width exactly: the pages are where they rest when the swipe is let go.
    EXPECT_EQ(automate("scroll pageMenuPages 390 0"), "ok");
    // The news list is asked for and its rows show.
    const auto list = [&] { return std::dynamic_pointer_cast<vemora::ListVC>(content->currentPage()); };
    ASSERT_TRUE(settle([&] { return list() && list()->itemsTableView()->numberOfRows(0) > 0; }))
        << requestsFor("/feeds/elements-news.json") << " requests of the news list";
    EXPECT_EQ(list()->title(), std::optional<std::string>("Nyheter"));
    EXPECT_TRUE(stripOnScreen()) << "its tab asks for the mini player";
    EXPECT_EQ(testing_support::ProcessAnalytics::shared().eventsFrom(firstHit, simulation),
              std::vector<std::string>{"tab/selected"});
}
