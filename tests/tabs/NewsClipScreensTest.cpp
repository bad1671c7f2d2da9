// A news clip on the channel's "Nyheter" page in the screens as the program builds them, driven as a finger and
// the automation drive the program, with scripted players: a clip that ends while its row is scrolled away, and
// the page built again while its clip plays (a "tab" message, the way back from a podcast through the mini player).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"
#include "playback/AudioClipService.h"
#include "shell/ProgramScreensFixture.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/ProcessAnalytics.h"
#include "tabs/NewsCell.h"

[[maybe_unused]] static auto* const newsClipAnalyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::ProcessAnalyticsEnvironment);

using platform::Dictionary;
using vemora::ListVC;
using vemora::NewsCell;

namespace {

constexpr const char* kNewsPath = "/feeds/elements-news.json";
// The demo's first news row: "Nyheter kl. 14", a clip of 185 s.
constexpr const char* kFirstClipDuration = "3:05";

class NewsClipScreens : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        // A listener who approved the terms: the channel's "Direkte" page shows once the start is done.
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
        platform::UserDefaults::standard().set(vemora::ContentVC::kDisclaimerVersionKey, 7.0);
        serveDemoFeeds();
        server.serve(kNewsPath, 200, demoFeed("elements-news.json"));
        start();
        ASSERT_TRUE(settle([&] { return content->appIsReady() && !splash(); }));
        simulation.advance(1.0);
    }

    void TearDown() override {
        vemora::AudioClipService::shared().releasePlayer();
        ListenerStartFixture::TearDown();
    }

    std::shared_ptr<ListVC> newsPage() const { return std::dynamic_pointer_cast<ListVC>(content->currentPage()); }

    // The "Nyheter" page shown by its tab title, its rows loaded.
    void showNews() {
        ASSERT_EQ(automate("tap pageMenuTitle1"), "ok");
        ASSERT_TRUE(settle([&] { return newsPage() && newsPage()->itemsTableView()->numberOfRows(0) > 0; }));
        ASSERT_EQ(newsPage()->title(), std::optional<std::string>("Nyheter"));
        window->layoutIfNeeded();
    }

    // The first row, when it is on screen.
    std::shared_ptr<NewsCell> firstRow() const {
        auto page = newsPage();
        return page ? std::dynamic_pointer_cast<NewsCell>(page->itemsTableView()->cellForRow(platform::IndexPath::forRow(0)))
                    : nullptr;
    }

    // A finger on the first row: its clip plays.
    void playFirstClip() {
        auto row = firstRow();
        ASSERT_TRUE(row);
        tap(*row);
        clip = players.lastMediaPlayer();
        ASSERT_TRUE(clip);
        ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying());
        ASSERT_TRUE(shows(*firstRow()->playbackButton, "pauseMedia"));
    }

    static bool shows(const platform::ImageView& view, const char* asset) {
        return view.image() && view.image() == platform::Image::named(asset);
    }
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == path ? 1 : 0;
        return count;
    }

    testing_support::FakePlayers players;
    std::shared_ptr<testing_support::FakeMediaPlayer> clip;
};

}  // namespace

TEST_F(NewsClipScreens, AClipEndingWhileItsRowIsScrolledAwayShowsPlayAndPlaysAgainFromTheStart) {
    showNews();
    playFirstClip();
    clip->setDuration(39);
    clip->setTime(12);
    simulation.advance(1.0);

    // The first row scrolled out of the list; the clip plays to its end meanwhile.
    ASSERT_EQ(automate("scroll itemsTableView 0 300"), "ok");
    ASSERT_FALSE(firstRow()) << "the first row is out of view";
    clip->finish();
    simulation.advance(2.0);

    // Back on screen: the row offers the clip again, with its length.
    ASSERT_EQ(automate("scroll itemsTableView 0 -300"), "ok");
    auto row = firstRow();
    ASSERT_TRUE(row);
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia")) << "not the pause image of a clip that has ended";
    EXPECT_EQ(row->timeLabel->text(), kFirstClipDuration) << "not the end of the clip, ticking on";

    // A tap plays the clip again, from its start.
    tap(*row);
    EXPECT_EQ(players.lastMediaPlayer(), clip) << "the kept player resumes";
    EXPECT_EQ(clip->currentTime(), 0) << "the clip starts again from its beginning";
    EXPECT_NE(clip->rate(), 0);
    EXPECT_TRUE(shows(*firstRow()->playbackButton, "pauseMedia"));
}

TEST_F(NewsClipScreens, TheNewsPageBuiltAgainWhileItsClipPlaysShowsItsListWithThePlayingRow) {
    struct Way {
        const char* name;
        std::function<void()> rebuild;
    };
    const std::vector<Way> ways{
        {"a \"tab\" message for \"Nyheter\", its banner tapped",
         [&] {
             vemora::AppState::shared().setNotificationData(
                 {{"aps", Dictionary{{"alert", Dictionary{{"title", "Nyheter"}, {"body", "Siste nytt"}}}}},
                  {"px-type", "tab"},
                  {"px-id", "Nyheter"},
                  {"px-channelid", 1}});
             simulation.advance(1.0);
             const auto banner = testing_support::outlet(*main, "notificationView");
             ASSERT_TRUE(banner);
             ASSERT_FALSE(banner->isHidden());
             tap(*banner);
             simulation.advance(1.0);
             ASSERT_EQ(newsPage()->title(), std::optional<std::string>("Nyheter")) << "the message's page shows";
         }},
        {"a podcast opened, then the mini player tapped, then the \"Nyheter\" tab",
         [&] {
             ASSERT_EQ(automate("tap menuButton"), "ok");
             ASSERT_EQ(automate("tap Alle podcaster"), "ok");
             ASSERT_EQ(automate("tap Morgenpraten"), "ok");
             simulation.advance(2.0);
             ASSERT_EQ(automate("tap miniPlayer"), "ok");
             ASSERT_EQ(automate("tap pageMenuTitle1"), "ok");
             ASSERT_EQ(newsPage()->title(), std::optional<std::string>("Nyheter"));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        vemora::AudioClipService::shared().releasePlayer();
        ASSERT_EQ(automate("tap pageMenuTitle0"), "ok");
        showNews();
        playFirstClip();
        clip->setTime(5);
        const auto loads = requestsFor(kNewsPath);

        way.rebuild();
        ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying()) << "the clip plays on";

        // The emptied page loads its list again, and the first row shows the playing clip.
        auto page = newsPage();
        if (!settle([&] { return page->itemsTableView()->numberOfRows(0) > 0; })) {
            ADD_FAILURE() << "the page stays blank: " << requestsFor(kNewsPath) - loads << " loads";
            continue;
        }
        window->layoutIfNeeded();
        EXPECT_EQ(page->items().size(), 6u);
        EXPECT_FALSE(page->spinner()->isAnimating());
        auto row = firstRow();
        ASSERT_TRUE(row);
        EXPECT_TRUE(shows(*row->playbackButton, "pauseMedia"));
        EXPECT_TRUE(page->elapsedTimer()->isValid());
        simulation.advance(1.0);
        EXPECT_EQ(row->timeLabel->text(), "0:05");

        // A list already shown stays in place while the clip plays, past its time-out too.
        const auto shown = requestsFor(kNewsPath);
        ASSERT_EQ(automate("tap pageMenuTitle0"), "ok");
        simulation.advance(130);
        ASSERT_EQ(automate("tap pageMenuTitle1"), "ok");
        EXPECT_EQ(requestsFor(kNewsPath), shown) << "no reload";
        EXPECT_EQ(page->items().size(), 6u);
    }
}
