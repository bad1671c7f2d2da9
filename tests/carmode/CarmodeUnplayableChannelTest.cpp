// Car mode's playback button on a channel without a stream the app plays (Vemora Klassisk with no streams),
// chosen in car mode's own channel picker, in the screens as the program builds them: while the radio is what the
// button acts on (nothing held, or the radio held) it looks and acts disabled, as the strip's does; with an episode
// held it resumes the episode; a playable channel chosen in the picker makes it start the radio again.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CarmodeTesting.h"
#include "carmode/CarmodeChannelsCV.h"
#include "carmode/CarmodeVC.h"
#include "cloud/FavoriteManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/ProgramScreensFixture.h"
#include "shell/RadioRecords.h"
#include "shell/UnplayableChannelFixture.h"
#include "support/FakePlayers.h"
#include "support/LogCapture.h"

using namespace platform;

namespace {

using shell_testing::kKlassisk;
using shell_testing::kVemora;

class CarmodeUnplayableChannel : public shell_testing::UnplayableChannelFixture {
protected:
    void SetUp() override {
        UnplayableChannelFixture::SetUp();
        storeChannels({});
        vemora::FavoriteManager::shared().setFavorites(
            std::vector<vemora::Favorite>{favorite(kVemora, "Vemora"), favorite(kKlassisk, "Vemora Klassisk")});
        simulation.drain();
    }

    void TearDown() override {
        carmode.reset();
        vemora::PodcastService::shared().stop();
        vemora::FavoriteManager::shared().setFavorites(std::nullopt);
        UnplayableChannelFixture::TearDown();
    }

    static vemora::Favorite favorite(std::int64_t id, std::string name) {
        vemora::Favorite made;
        made.id = id;
        made.name = std::move(name);
        made.group = vemora::FavoriteGroup::channel;
        return made;
    }

    // The channel's tile touched in car mode's picker, opened from car mode's channels button.
    void pick(std::int64_t channel) {
        tap(*carmode_testing::outlet<View>(*carmode, "channelsButton"));
        auto navigation = std::dynamic_pointer_cast<NavigationController>(topPresented());
        ASSERT_TRUE(navigation);
        auto picker = std::dynamic_pointer_cast<vemora::CarmodeChannelsCV>(navigation->topViewController());
        ASSERT_TRUE(picker) << "the picker is on top";
        auto list = carmode_testing::outlet<CollectionView>(*picker, "channelsList");
        const auto cell = list->cellForItem(IndexPath::forRow(channel == kVemora ? 0 : 1));
        ASSERT_TRUE(cell);
        tap(*cell);
        ASSERT_EQ(topPresented(), carmode->navigationController()) << "the picker is gone";
        ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, channel);
    }

    // How a playback button of car mode looks and acts.
    static std::string look(const View& button) {
        const bool faded = button.alpha() == Button::kDisabledImageAlpha;
        if (button.isUserInteractionEnabled()) return faded ? "enabled, faded" : "enabled";
        return faded ? "disabled, faded" : "disabled, full colour";
    }
    std::string mainLook() const { return look(*carmode_testing::outlet<View>(*carmode, "playbackButton")); }
    std::string drivingLook() const { return look(*carmode_testing::outlet<View>(*carmode, "navPlaybackButton")); }
    void press() { tap(*carmode_testing::outlet<View>(*carmode, "playbackButton")); }

    std::vector<std::string> records() { return shell_testing::radioRecords(log); }

    // Episode 7 played from its address, then paused.
    void pauseAnEpisode() {
        playEpisode();
        simulation.advance(1.0);
        vemora::PodcastService::shared().pause();
        simulation.advance(1.0);
    }

    std::shared_ptr<vemora::CarmodeVC> carmode;
    testing_support::FakePlayers players;
    testing_support::LogCapture log;
};

}  // namespace

// Klassisk chosen in car mode's picker with nothing held, with Vemora's radio playing, with an episode paused; then
// Vemora chosen there. The button looks disabled exactly when its press cannot act, and a press does what it shows.
TEST_F(CarmodeUnplayableChannel, ThePlaybackButtonLooksAndActsAsItsPressCan) {
    auto& episodes = vemora::PodcastService::shared();
    carmode = carmode_testing::open(simulation, [this] { return topPresented(); });
    ASSERT_TRUE(carmode);
    struct Case {
        const char* held;
        std::function<void()> take;
        const char* look;
        bool episodeResumes;
    };
    const std::vector<Case> cases = {
        {"nothing held", [] {}, "disabled, faded", false},
        {"Vemora's radio held, playing",
         [&] {
             pick(kVemora);
             ASSERT_TRUE(players.lastStreamPlayer());
             players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
             simulation.advance(1.0);
             ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
             ASSERT_EQ(mainLook(), "enabled");
         },
         "disabled, faded", false},
        {"an episode paused", [&] { pauseAnEpisode(); }, "enabled", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        ASSERT_NO_FATAL_FAILURE(c.take());
        pick(kKlassisk);
        EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
        EXPECT_EQ(mainLook(), c.look);
        EXPECT_EQ(drivingLook(), c.look);
        records();
        const auto made = players.streamPlayers.size();

        press();
        EXPECT_EQ(players.streamPlayers.size(), made) << "no stream starts";
        EXPECT_TRUE(records().empty());
        EXPECT_EQ(episodes.isPlaying(), c.episodeResumes);
        EXPECT_EQ(mainLook(), c.look);
    }

    // Vemora chosen in the picker starts its radio (the episode let go): the button is held off while the stream
    // starts (not faded: it will act), then stops the radio, and starts it again.
    records();
    const auto made = players.streamPlayers.size();
    pick(kVemora);
    EXPECT_EQ(records(), std::vector<std::string>{"play_radio Vemora -"});
    EXPECT_EQ(mainLook(), "disabled, full colour");
    ASSERT_EQ(players.streamPlayers.size(), made + 1);
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.advance(1.0);
    EXPECT_EQ(mainLook(), "enabled");
    EXPECT_EQ(drivingLook(), "enabled");
    press();
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    const auto stopped = records();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].rfind("stop_radio Vemora ", 0), 0u) << stopped[0];
    EXPECT_EQ(mainLook(), "enabled");
    press();
    EXPECT_EQ(players.streamPlayers.size(), made + 2);
    EXPECT_EQ(records(), std::vector<std::string>{"play_radio Vemora -"});
}
