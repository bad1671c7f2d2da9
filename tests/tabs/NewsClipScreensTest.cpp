// A news clip on the channel's "Nyheter" page in the screens as the program builds them, driven as a finger and
// the automation drive the program, with scripted players: a clip that ends while its row is scrolled away, the
// page built again while its clip plays (a "tab" message, the way back from a podcast through the mini player),
// a clip started from a lower row, another channel's "Nyheter" page, with the same bulletins, shown while the
// clip plays, and a clip that had ended played again by its row or by the desktop panel.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "feeds/ChannelManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "playback/AudioClipService.h"
#include "playback/AudioManager.h"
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
// The demo's first news row: "Nyheter kl. 14", a clip of 185 s; its third: "Nyheter kl. 13", 162 s.
constexpr const char* kFirstClipDuration = "3:05";
constexpr std::size_t kLowerClipRow = 2;
constexpr const char* kLowerClipDuration = "2:42";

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

    // The news row at `row`, when it is on screen.
    std::shared_ptr<NewsCell> newsRow(std::size_t row) const {
        auto page = newsPage();
        return page ? std::dynamic_pointer_cast<NewsCell>(page->itemsTableView()->cellForRow(platform::IndexPath::forRow(row)))
                    : nullptr;
    }
    std::shared_ptr<NewsCell> firstRow() const { return newsRow(0); }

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

TEST_F(NewsClipScreens, AClipStartedFromALowerRowShowsOnItsOwnRow) {
    showNews();
    auto first = firstRow();
    auto lower = newsRow(kLowerClipRow);
    ASSERT_TRUE(first);
    ASSERT_TRUE(lower) << "\"Nyheter kl. 13\" is in view";
    ASSERT_EQ(newsPage()->items()[kLowerClipRow].title, "Nyheter kl. 13");

    tap(*lower);
    clip = players.lastMediaPlayer();
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->currentItem()->url().absoluteString(), *newsPage()->items()[kLowerClipRow].audioUrl);
    clip->setTime(7);
    simulation.advance(1.0);
    EXPECT_TRUE(shows(*lower->playbackButton, "pauseMedia")) << "the row whose bulletin plays";
    EXPECT_EQ(lower->timeLabel->text(), "0:07");
    EXPECT_TRUE(shows(*first->playbackButton, "playMedia")) << "\"Nyheter kl. 14\" does not play";
    EXPECT_EQ(first->timeLabel->text(), kFirstClipDuration);

    // Paused from its row: every row offers its clip.
    tap(*lower);
    EXPECT_EQ(clip->pauseCalls, 1);
    EXPECT_TRUE(shows(*lower->playbackButton, "playMedia"));
    EXPECT_TRUE(shows(*first->playbackButton, "playMedia"));
    EXPECT_EQ(lower->timeLabel->text(), "0:07") << "the paused position";

    // The first row's bulletin then: the state moves to its row, the lower row offers its clip from the start.
    tap(*first);
    auto firstClip = players.lastMediaPlayer();
    ASSERT_NE(firstClip, clip) << "another bulletin, another player";
    firstClip->setTime(3);
    simulation.advance(1.0);
    EXPECT_TRUE(shows(*first->playbackButton, "pauseMedia"));
    EXPECT_EQ(first->timeLabel->text(), "0:03");
    EXPECT_TRUE(shows(*lower->playbackButton, "playMedia"));
    EXPECT_EQ(lower->timeLabel->text(), kLowerClipDuration) << "not the position of a clip no longer held";
}

TEST_F(NewsClipScreens, AnotherChannelsNewsPageShowsNoClipPlayingThoughItListsTheSameBulletins) {
    showNews();
    playFirstClip();
    clip->setTime(12);
    simulation.advance(1.0);

    ASSERT_EQ(automate("post setChannel {\"channelId\":5}"), "ok");
    showNews();
    ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 5);
    ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying()) << "channel 1's clip plays on";
    simulation.advance(2.0);
    const auto page = newsPage();
    for (std::size_t row = 0; row < page->items().size(); ++row) {
        SCOPED_TRACE(page->items()[row].title);
        if (auto cell = newsRow(row)) {
            EXPECT_TRUE(shows(*cell->playbackButton, "playMedia")) << "nothing of this page plays";
        }
    }
    ASSERT_TRUE(firstRow());
    EXPECT_EQ(firstRow()->timeLabel->text(), kFirstClipDuration);

    // Back on channel 1: its playing row shows the clip again, and its time.
    ASSERT_EQ(automate("post setChannel {\"channelId\":1}"), "ok");
    showNews();
    ASSERT_TRUE(vemora::AudioClipService::shared().isPlaying());
    clip->setTime(20);
    simulation.advance(1.0);
    ASSERT_TRUE(firstRow());
    EXPECT_TRUE(shows(*firstRow()->playbackButton, "pauseMedia"));
    EXPECT_EQ(firstRow()->timeLabel->text(), "0:20");
}

TEST_F(NewsClipScreens, AClipThatHadEndedPlayedAgainShowsItsTimeMovingOnItsRowWhateverPlayedIt) {
    struct Way {
        const char* name;
        std::function<void()> play;
    };
    const std::vector<Way> ways{
        {"a tap on its row", [&] { tap(*firstRow()); }},
        {"the desktop panel's Play",
         [&] {
             vemora::AudioManager::shared().remoteControlReceivedWithEvent(
                 platform::Event{platform::EventType::remoteControl, platform::EventSubtype::remoteControlPlay});
             simulation.advance(1.0);
         }},
    };
    showNews();
    playFirstClip();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        clip->setDuration(39);
        clip->setTime(12);
        simulation.advance(1.0);
        ASSERT_EQ(firstRow()->timeLabel->text(), "0:12");

        // The clip plays to its end: the row offers it again and its time stops.
        clip->finish();
        simulation.advance(1.0);
        ASSERT_TRUE(shows(*firstRow()->playbackButton, "playMedia"));
        EXPECT_FALSE(newsPage()->elapsedTimer()->isValid());

        way.play();
        ASSERT_NE(clip->rate(), 0.0f);
        EXPECT_TRUE(shows(*firstRow()->playbackButton, "pauseMedia"));
        clip->setTime(3);
        simulation.advance(0.5);
        EXPECT_EQ(firstRow()->timeLabel->text(), "0:03");
        clip->setTime(4);
        simulation.advance(0.5);
        EXPECT_EQ(firstRow()->timeLabel->text(), "0:04");
    }
}
