// The news clip as the list page plays it, against a scripted clip player on the manual clock: the first row's
// play/pause image and elapsed time, the end of the clip, the stream taking over, a clip started from a row
// below a master row (its own row shows it), and a clip that keeps playing across channel changes.

#include <cmath>

#include "platform/media/StreamPlayer.h"
#include "playback/AudioService.h"
#include "support/TestServices.h"
#include "tabs/ListTesting.h"

using list_testing::Item;
using list_testing::ListTest;
using platform::Dictionary;
using vemora::NewsCell;

namespace {

class ListClipTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        server.serve("/news.json", 200,
                     list_testing::feed({
                         {.title = "Nyheter kl. 14", .audio = "https://news.test/14.mp3", .duration = 1800},
                         {.title = "Nyheter kl. 13", .audio = "https://news.test/13.mp3", .duration = 95},
                     }));
        page = makePage(list_testing::tab("News", server.url("/news.json")));
        show();
    }
    void TearDown() override {
        testing_support::freshRadio();
        page.reset();
        ListTest::TearDown();
    }

    std::shared_ptr<NewsCell> first() { return cell<NewsCell>(*page, 0); }

    std::shared_ptr<vemora::ListVC> page;
};

TEST_F(ListClipTest, PlayPauseTickAndEnd) {
    auto row = first();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->timeLabel->text(), "30:00") << "the duration until the first tick";
    EXPECT_EQ(page->heightForRow(*page->itemsTableView(), platform::IndexPath::forRow(0)), 68.0);

    select(*page, 0);
    sim.drain();
    auto player = players.lastMediaPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->currentItem()->url().absoluteString(), "https://news.test/14.mp3");
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipChannelId(), 1);
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipElement()->title, "Nyheter kl. 14");
    EXPECT_TRUE(shows(*row->playbackButton, "pauseMedia"));
    EXPECT_EQ(row->timeLabel->text(), "30:00");

    struct Tick {
        double position;
        const char* shown;
    };
    for (const auto& tick : std::vector<Tick>{{75.9, "1:15"}, {3725, "1:02:05"}, {std::nan(""), "0:00"}}) {
        player->setTime(tick.position);
        sim.advance(0.5);
        EXPECT_EQ(row->timeLabel->text(), tick.shown);
    }

    // A second tap pauses; the timer keeps running and shows the paused position.
    player->setTime(20);
    select(*page, 0);
    sim.drain();
    EXPECT_EQ(player->pauseCalls, 1);
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia"));
    EXPECT_TRUE(page->elapsedTimer()->isValid());
    sim.advance(0.5);
    EXPECT_EQ(row->timeLabel->text(), "0:20");

    // Played again to its end: back to the start and "playMedia", the label as it was.
    select(*page, 0);
    sim.drain();
    EXPECT_TRUE(shows(*row->playbackButton, "pauseMedia"));
    player->setTime(42);
    sim.advance(0.5);
    player->finish();
    sim.drain();
    EXPECT_EQ(player->seeks, std::vector<double>{0});
    EXPECT_TRUE(shows(*row->playbackButton, "playMedia"));
    EXPECT_EQ(row->timeLabel->text(), "0:42");
    EXPECT_FALSE(page->elapsedTimer()->isValid());
}

TEST_F(ListClipTest, TheStreamStartingShowsPlayOnTheClipRow) {
    select(*page, 0);
    sim.drain();
    ASSERT_TRUE(shows(*first()->playbackButton, "pauseMedia"));
    auto& radio = vemora::AudioService::shared();
    radio.setUrl("https://radio.test/live.mp3");
    radio.play();
    ASSERT_TRUE(players.lastStreamPlayer());
    players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
    sim.drain();
    EXPECT_TRUE(shows(*first()->playbackButton, "playMedia"));
    EXPECT_FALSE(vemora::AudioClipService::shared().isPlaying()) << "the stream let go of the clip";
    sim.advance(0.5);
    EXPECT_EQ(first()->timeLabel->text(), "0:00") << "the timer runs on, with no clip";
}

TEST_F(ListClipTest, AClipBelowAMasterRowShowsOnItsOwnRowOnly) {
    server.serve("/mixed.json", 200,
                 list_testing::feed({
                     {.title = "Master"},
                     {.title = "Clip 1", .audio = "https://news.test/1.mp3", .duration = 61},
                     {.title = "Clip 2", .audio = "https://news.test/2.mp3", .duration = 62},
                     {.title = "Clip 3", .audio = "https://news.test/3.mp3", .duration = 63},
                 }));
    auto tab = *page->tab();
    tab.url = server.url("/mixed.json");
    page->setTab(tab);
    post("resetView");
    show();
    ASSERT_TRUE(cell<vemora::ListCellMaster>(*page, 0));
    auto third = cell<NewsCell>(*page, 3);
    ASSERT_TRUE(third);
    select(*page, 3);
    sim.drain();
    auto player = players.lastMediaPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->currentItem()->url().absoluteString(), "https://news.test/3.mp3");
    player->setTime(30);
    sim.advance(1);
    EXPECT_TRUE(shows(*third->playbackButton, "pauseMedia"));
    EXPECT_EQ(third->timeLabel->text(), "0:30");
    struct Other {
        std::size_t row;
        const char* length;
    };
    for (const auto& other : std::vector<Other>{{1, "1:01"}, {2, "1:02"}}) {
        auto row = cell<NewsCell>(*page, other.row);
        ASSERT_TRUE(row);
        EXPECT_TRUE(shows(*row->playbackButton, "playMedia")) << other.row;
        EXPECT_EQ(row->timeLabel->text(), other.length) << other.row;
    }

    // Its end puts back "play" on its row, the clip at 0 s.
    player->finish();
    sim.drain();
    EXPECT_EQ(player->seeks, std::vector<double>{0});
    EXPECT_TRUE(shows(*third->playbackButton, "playMedia"));
    EXPECT_FALSE(page->elapsedTimer()->isValid());
}

TEST_F(ListClipTest, AClipOfOneChannelAcrossChannelChanges) {
    select(*page, 0);
    sim.drain();
    ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying());

    // Channel B's news page loads as usual while A's clip plays.
    server.serve("/news-b.json", 200, list_testing::feed({{"B"}}));
    auto other = makePage(list_testing::tab("News", server.url("/news-b.json")), 1);
    vemora::ChannelManager::shared().setCurrentChannel(2);
    sim.drain();
    show(1);
    EXPECT_EQ(requestsFor("/news-b.json"), 1u);
    EXPECT_EQ(other->items().size(), 1u);

    // Back on A, past the time-out: no reload, the timer runs again.
    vemora::ChannelManager::shared().setCurrentChannel(1);
    sim.drain();
    page->elapsedTimer()->invalidate();
    sim.advance(400);
    show(0);
    EXPECT_EQ(requestsFor("/news.json"), 1u);
    EXPECT_TRUE(page->elapsedTimer()->isValid());

    // Emptied by a reset, the page loads again while the clip plays; the first row shows the playing clip.
    post("resetView");
    show(0);
    EXPECT_EQ(requestsFor("/news.json"), 2u);
    EXPECT_EQ(page->items().size(), 2u);
    EXPECT_TRUE(vemora::AudioClipService::shared().isPlaying()) << "a reset leaves the clip alone";
    ASSERT_TRUE(first());
    EXPECT_TRUE(shows(*first()->playbackButton, "pauseMedia"));
    EXPECT_TRUE(page->elapsedTimer()->isValid());
}

}  // namespace
