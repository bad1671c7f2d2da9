// A tap on a list row that opens a link leaves one "seen_metadata" usage record of the row's element before the
// browser opens; a clip row and a row without a link leave none.

#include "platform/foundation/JSON.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tabs/ListTesting.h"
#include "telemetry/AmazonLogManagerFixture.h"
#include "ui/WebBrowserViewController.h"

namespace {

class ListUsageTest : public usage_log_testing::UsageLogTest {
protected:
    void TearDown() override {
        // A presentation or dismissal still under way holds its screens until it ends: it ends now, so that no
        // page of this test outlives it and hears the next test's posts.
        sim.advance(platform::ViewController::kTransitionDuration);
        UsageLogTest::TearDown();
    }
};

TEST_F(ListUsageTest, OnlyARowThatOpensALinkIsRecorded) {
    auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, 390, 844});
    auto page = std::make_shared<vemora::ListVC>(testing_support::screenServices());
    page->setTab(list_testing::tab("News", std::nullopt));
    page->setTabIndex(0);
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    page->setItemsForTesting({
        list_testing::Item{.title = "Sak", .url = "https://news.test/sak"}.element(),
        list_testing::Item{.title = "Uten lenke"}.element(),
        list_testing::Item{.title = "Klipp", .url = "https://news.test/k", .audio = "https://news.test/k.mp3"}.element(),
    });
    page->itemsTableView()->reloadData();
    page->itemsTableView()->layoutIfNeeded();
    sim.drain();
    handed();

    page->didSelectRow(*page->itemsTableView(), platform::IndexPath::forRow(1));
    sim.drain();
    EXPECT_TRUE(handed().empty());

    page->didSelectRow(*page->itemsTableView(), platform::IndexPath::forRow(0));
    sim.drain();
    const auto records = handed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("action", ""), "seen_metadata");
    EXPECT_NE(records[0].dump().find("\"Sak\""), std::string::npos) << records[0].dump();
    EXPECT_TRUE(std::dynamic_pointer_cast<vemora::WebBrowserViewController>(page->presentedViewController()));
    page->dismiss(false);
    sim.drain();

    testing_support::FakePlayers players;
    page->didSelectRow(*page->itemsTableView(), platform::IndexPath::forRow(2));
    sim.drain();
    EXPECT_TRUE(handed().empty()) << "a clip is played, not recorded";
    EXPECT_EQ(players.mediaPlayers.size(), 1u);
    vemora::AudioClipService::shared().releasePlayer();
    window.reset();
    page.reset();
    sim.drain();
}

}  // namespace
