// The podcast player page in the screens as the program nests them (root screen, content container, the
// podcast's page menu), with scripted players: an episode chosen in the list, then the page's own buttons and
// sheets, reached through the window as a finger reaches them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feeds/UserSetting.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "playback/AudioService.h"
#include "podcastpages/PodcastNewVC.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/ProgramScreensFixture.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"

using platform::Button;
using platform::ControlState;
using platform::Dictionary;
using platform::Image;
using vemora::PodcastNowPlayingVC;
using vemora::PodcastService;

namespace {

constexpr std::int64_t kPodcastId = 12;
constexpr std::int64_t kFirstEpisode = 8301;

class PodcastPlayerScreens : public shell_testing::ProgramScreensFixture {
protected:
    void SetUp() override {
        ProgramScreensFixture::SetUp();
        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        content->startup().appIsReady = true;
    }

    void TearDown() override {
        PodcastService::shared().stop();
        vemora::AudioService::shared().stop();
        ProgramScreensFixture::TearDown();
        testing_support::freshPodcastPlayer();
        testing_support::freshRadio();
        vemora::SettingsManager::shared().setUserSettings({});
    }

    // The podcast opened as a push or the side menu opens it, with its episodes loaded: the player page first
    // and the episode list shown.
    void openPodcast() {
        vemora::Podcast podcast;
        podcast.id = kPodcastId;
        podcast.title = "Morgenpraten";
        vemora::PodcastManager::shared().storeLoadedPodcasts(std::vector<vemora::Podcast>{podcast}, [](bool) {});
        vemora::notificationCenter().post("setPodcast", nullptr, Dictionary{{"podcastId", kPodcastId}});
        simulation.advance(1.0);
        std::vector<vemora::PodcastItem> items;
        for (std::int64_t id = kFirstEpisode; id < kFirstEpisode + 4; ++id) {
            vemora::PodcastItem item;
            item.id = id;
            item.title = "Episode " + std::to_string(id);
            item.url = "https://pod.test/" + std::to_string(id) + ".mp3";
            item.duration = 600;
            items.push_back(item);
        }
        vemora::PodcastManager::shared().storeLoadedPodcastItems(items);
        simulation.advance(1.0);
        window->layoutIfNeeded();
    }

    template <class Page>
    std::shared_ptr<Page> podcastPage() const {
        for (const auto& page : content->pageMenu()->controllerArray()) {
            if (auto found = std::dynamic_pointer_cast<Page>(page)) return found;
        }
        return nullptr;
    }

    std::shared_ptr<testing_support::FakeMediaPlayer> episodePlayer() const {
        return std::dynamic_pointer_cast<testing_support::FakeMediaPlayer>(PodcastService::shared().player());
    }

    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(PodcastPlayerScreens, ASpeedChosenWhilePausedKeepsTheEpisodePausedAndPlayingUsesIt) {
    openPodcast();
    auto list = podcastPage<vemora::PodcastNewVC>();
    auto page = podcastPage<PodcastNowPlayingVC>();
    ASSERT_TRUE(list && page);
    ASSERT_EQ(content->currentPage(), list);

    // The first episode of the list chosen: the player page comes forward with the episode playing.
    auto table = testing_support::outlet<platform::TableView>(*list, "podcastItemsTable");
    ASSERT_TRUE(table);
    auto row = table->cellForRow(platform::IndexPath::forRow(0));
    ASSERT_TRUE(row);
    tap(*row);
    ASSERT_EQ(content->currentPage(), page);
    auto player = episodePlayer();
    ASSERT_TRUE(player);
    ASSERT_EQ(player->rate(), 1.0f);
    auto playButton = testing_support::outlet<Button>(*page, "playbackButton");
    auto rateButton = testing_support::outlet<Button>(*page, "playbackRateButton");
    auto elapsed = testing_support::outlet<platform::Label>(*page, "timeElapsedLabel");
    ASSERT_TRUE(playButton && rateButton && elapsed);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("pause"));

    // Paused at 0:42.
    player->setTime(42);
    tap(*playButton);
    ASSERT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
    EXPECT_EQ(elapsed->text(), "0:42");

    // 1.5x chosen from the speed sheet.
    tap(*rateButton);
    auto sheet = std::dynamic_pointer_cast<platform::AlertController>(topPresented());
    ASSERT_TRUE(sheet);
    auto choice = testing_support::outlet<Button>(*sheet, "1.5x");
    ASSERT_TRUE(choice);
    tap(*choice);
    ASSERT_EQ(topPresented(), main);

    // The page and the sound agree: still paused, the button still offers play, the time stands.
    EXPECT_EQ(rateButton->title(ControlState::Normal), "1.5x");
    EXPECT_EQ(player->rate(), 0.0f) << "nothing plays";
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
    EXPECT_FALSE(page->timer()) << "no time to follow";

    // Play: the episode plays at the chosen speed from where it stopped, and the page follows it.
    tap(*playButton);
    EXPECT_EQ(player->rate(), 1.5f);
    EXPECT_TRUE(PodcastService::shared().isPlaying());
    EXPECT_EQ(player->seeks.back(), 42.0) << "resumed where it was paused";
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("pause"));
    player->setTime(50);
    simulation.advance(0.5);
    EXPECT_EQ(elapsed->text(), "0:50");

    // And the play button pauses it again.
    tap(*playButton);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(playButton->backgroundImage(ControlState::Normal), Image::named("play"));
}
