// The screen that hosts a channel's tab pages before the content container does: one page per list tab (and per
// web tab when the storyboard has a web page), told what the container will tell them.

#include "platform/ui/Storyboard.h"
#include "tabs/ListTesting.h"
#include "devscreens/TabPagesTestScreen.h"
#include "tabs/WebViewVC.h"
#include "support/TestServices.h"

using list_testing::ListTest;
using platform::Dictionary;

namespace {

class TabPagesTestScreenTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // Removing every scene first means only the list scene is registered, unless a test adds
        // the web page scene.
        platform::Storyboard::main().removeAll();
        vemora::ListVC::registerScene(platform::Storyboard::main(), testing_support::screenServices());
        server.serve("/news.json", 200, list_testing::feed({{"Nyhet"}}));
        server.serve("/history.json", 200, list_testing::feed({{"Sang"}, {"Sang 2"}}));
        vemora::Channel channel;
        channel.id = 1;
        channel.name = "Kanal A";
        // A NowPlaying tab with no address is not a list tab, so it gets no page.
        auto live = list_testing::tab("NowPlaying", std::nullopt);
        auto news = list_testing::tab("News", server.url("/news.json"));
        auto history = list_testing::tab("History", server.url("/history.json"));
        // The mini-player flag is why the history page's bottom constraint becomes 40 once shown.
        history.miniPlayer = true;
        auto web = list_testing::tab("WebView", "https://vemora.test/program");
        // The order is live, news, web, history, so page indices run over the tabs that get pages,
        // not over all the channel's tabs.
        channel.tabs = std::vector<vemora::Tab>{live, news, web, history};
        vemora::ChannelManager::shared().setChannels({channel});
        vemora::ChannelManager::shared().setCurrentChannel(1);
        sim.drain();
    }
    void TearDown() override {
        screen.reset();
        platform::Storyboard::main().removeAll();
        ListTest::TearDown();
    }

    void present() {
        screen = std::make_shared<vemora::TabPagesTestScreen>(testing_support::screenServices());
        window->setRootViewController(screen);
        sim.drain();
        // Waits for the first feed request, so the shown page has started loading before the test
        // checks it.
        ASSERT_TRUE(sim.waitUntil([&] { return server.requestCount() > 0; }));
        sim.drain();
    }
    std::shared_ptr<vemora::ListVC> list(std::size_t i) const {
        // at() throws for an index past the pages, so a page that is missing fails the test
        // instead of reading out of range.
        return std::dynamic_pointer_cast<vemora::ListVC>(screen->pages().at(i).controller);
    }

    std::shared_ptr<vemora::TabPagesTestScreen> screen;
};

TEST_F(TabPagesTestScreenTest, ListTabsBecomeListPagesAndTheFirstLoads) {
    present();
    // The channel's news tab is its second tab, but as the first page it has tabIndex 0.
    ASSERT_EQ(screen->pages().size(), 2u) << "no web page scene: the web tab is left out";
    EXPECT_EQ(list(0)->tab()->type, "News");
    EXPECT_EQ(list(0)->tabIndex(), 0);
    EXPECT_EQ(list(1)->tab()->type, "History");
    EXPECT_EQ(list(1)->tabIndex(), 1);
    EXPECT_EQ(list(0)->title(), "News");
    ASSERT_TRUE(sim.waitUntil([&] { return list(0)->items().size() == 1; }));
    EXPECT_TRUE(list(1)->items().empty()) << "only the page shown loads";
    EXPECT_EQ(list(1)->viewIfLoaded()->isHidden(), true);

    // Showing the history page: it loads and makes room for the mini player.
    screen->showPage(1);
    ASSERT_TRUE(sim.waitUntil([&] { return list(1)->items().size() == 2; }));
    // Half a second passes before the constraint is read, so the change made when the page is
    // shown has taken effect.
    sim.advance(0.5);
    EXPECT_EQ(list(1)->wrapperViewBottomConstraint()->constant(), 40.0);
    EXPECT_FALSE(list(1)->viewIfLoaded()->isHidden());
}

TEST_F(TabPagesTestScreenTest, AWebPageSceneTakesTheWebTab) {
    vemora::WebViewVC::registerScene(platform::Storyboard::main(), testing_support::screenServices());
    present();
    ASSERT_EQ(screen->pages().size(), 3u);
    // With the web scene registered, the web tab sits between news and history, at page 1, and
    // history moves to page 2.
    auto web = std::dynamic_pointer_cast<vemora::WebViewVC>(screen->pages()[1].controller);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->tab()->url, "https://vemora.test/program");
    EXPECT_EQ(web->tabIndex(), 1);
    EXPECT_EQ(list(2)->tabIndex(), 2);
}

}  // namespace
