#pragma once
// The composition of the app's services: the one place that knows every layer. Making an AppServices makes the
// services whose making starts nothing, in the app's start order (the settings, the channel and podcast catalogues,
// the live radio, the podcast player), installs them, so that each one's shared() hands out this instance, and installs
// the hooks through which the lower layers act on the higher ones (the return to the foreground, the lost
// connection, the records of a read settings feed, the favourites store, the artwork loader, the podcast player
// the other players silence). The services whose making starts something (the network manager's monitor) are made
// by the launch steps, at their place in the launch order (composition/AppDelegate); the audio manager is made here
// and its session set up by its launch step.
//
// The program makes one before anything uses a service and keeps it to the end; every test program makes a
// fresh one before each test.

#include <memory>

namespace vemora {

class AudioClipService;
class AudioManager;
class AudioService;
class ChannelManager;
class LiveTVManager;
class MetaDataService;
class PlaybackCoordinator;
class PodcastManager;
class PodcastService;
class SettingsManager;

class AppServices {
public:
    AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The installed services, in their start order.
    const std::shared_ptr<SettingsManager> settings;
    const std::shared_ptr<ChannelManager> channels;
    const std::shared_ptr<PodcastManager> podcasts;
    // The playback services: the coordinator first, handed to the players and the on-air publisher it tells what
    // plays; the audio manager (its session is set up by the launch step) and the live-TV state.
    const std::shared_ptr<PlaybackCoordinator> coordinator;
    const std::shared_ptr<MetaDataService> onair;
    const std::shared_ptr<AudioService> radio;
    const std::shared_ptr<AudioClipService> clip;
    const std::shared_ptr<AudioManager> audioManager;
    const std::shared_ptr<LiveTVManager> liveTV;
    // The podcast player.
    const std::shared_ptr<PodcastService> podcastPlayer;

    // Installs every hook; installing again replaces them with the same.
    static void installHooks();
};

}  // namespace vemora
