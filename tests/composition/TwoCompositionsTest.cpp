// Two compositions of the app, one after the other in one process, as two runs of the program: in each the
// screens come up, the radio plays, the listener switches channel and the app quits. Nothing of the first reaches
// the second: its services are new, the first's are gone once its screens are, and work the first left queued
// changes nothing in the second.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AppState.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "location/LocationService.h"
#include "playback/AudioService.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"
#include "ui/ImageLoader.h"
#include "shell/ProgramScreensFixture.h"

using namespace platform;

namespace {

// The first composition's services, held weakly.
struct Held {
    std::weak_ptr<vemora::AppState> state;
    std::weak_ptr<vemora::SettingsManager> settings;
    std::weak_ptr<vemora::NetworkManager> network;
    std::weak_ptr<vemora::ChannelManager> channels;
    std::weak_ptr<vemora::PodcastManager> podcasts;
    std::weak_ptr<vemora::AudioService> radio;
    std::weak_ptr<vemora::PodcastService> podcastPlayer;
    std::weak_ptr<vemora::LocationService> location;
    std::weak_ptr<vemora::FileManager> podcastFolder;
    std::weak_ptr<vemora::ImageCaches> imageCaches;

    static Held of(vemora::AppServices& app) {
        return {app.state,    app.settings,      app.network,  app.channels,      app.podcasts,
                app.radio,    app.podcastPlayer, app.location, app.podcastFolder, app.imageCaches};
    }
    std::vector<bool> expired() const {
        return {state.expired(),    settings.expired(),      network.expired(),  channels.expired(),
                podcasts.expired(), radio.expired(),         podcastPlayer.expired(),
                location.expired(), podcastFolder.expired(), imageCaches.expired()};
    }
};

class TwoCompositions : public shell_testing::ProgramScreensFixture {
protected:
    // One run: the screens up, the demo channels stored, the radio playing on the main channel, a switch to
    // channel 2, then the app quits: the radio stops and the screens go.
    void run(testing_support::FakePlayers& players) {
        vemora::SettingsManager::shared().setUserSettings(vemora::UserSetting::buildSettingsList());
        start(false);
        content->startup().appIsReady = true;
        storeDemoChannels();
        ASSERT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 1);

        const auto made = players.streamPlayers.size();
        // The listener asks for the radio.
        vemora::notificationCenter().post("updateAutostartRadioFlag", nullptr, Dictionary{{"autostart", true}});
        content->playRadio();
        simulation.drain();
        ASSERT_EQ(players.streamPlayers.size(), made + 1) << "the radio plays on a player of this run";
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.drain();
        EXPECT_TRUE(vemora::AudioService::shared().isPlaying());

        vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 2}});
        simulation.advance(1.0);
        ASSERT_TRUE(vemora::ChannelManager::shared().currentChannel());
        EXPECT_EQ(vemora::ChannelManager::shared().currentChannel()->id, 2);
        EXPECT_EQ(vemora::ChannelManager::shared().previousChannel()->id, 1);

        vemora::AudioService::shared().stop();
        closeScreens();
    }
};

}  // namespace

TEST_F(TwoCompositions, TheSecondStartsFreshAndHearsNothingOfTheFirst) {
    testing_support::FakePlayers players;
    run(players);
    const Held held = Held::of(testing_support::TestServices::current().app());

    // Work the first run leaves queued: a channel announcement and a catalogue store, which would make channel 1
    // current again in whatever catalogue it reached.
    vemora::AppState::shared().setAudioType(vemora::AudioType::podcast);
    vemora::ChannelManager::shared().setCurrentChannel(1);
    vemora::ImageCaches::shared().images.setObject(std::make_shared<const Image>(1, 1, 1.0, std::vector<std::uint32_t>{0}), "k");

    testing_support::freshAppServices();
    const auto expired = held.expired();
    EXPECT_EQ(expired, std::vector<bool>(expired.size(), true)) << "nothing holds a service of the first run";

    EXPECT_EQ(vemora::AppState::shared().audioType(), vemora::AudioType::stream) << "the app state starts at its launch values";
    EXPECT_FALSE(vemora::ChannelManager::shared().currentChannel());
    EXPECT_EQ(vemora::ImageCaches::shared().images.count(), 0u);
    clearPosts();
    simulation.drain();
    EXPECT_FALSE(vemora::ChannelManager::shared().currentChannel()) << "the first run's queued work changes nothing";

    // The second run does all the first did, on services of its own: its scenes are handed its services, as a
    // new program's are.
    vemora::registerScenes(platform::Storyboard::main(), testing_support::screenServices());
    run(players);
    EXPECT_EQ(vemora::AppState::shared().audioType(), vemora::AudioType::stream);
}
