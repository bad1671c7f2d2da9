#pragma once
// The composition of the app's services: the one place that knows every layer. Making an AppServices makes the
// services whose making starts nothing, in the app's start order (the settings, the channel and podcast catalogues,
// the live radio, the podcast player), installs them, so that each one's shared() hands out this instance, and installs
// the hooks through which the lower layers act on the higher ones (the return to the foreground, the lost
// connection, the records of a read settings feed, the favourites store, the artwork loader, the podcast player
// the other players silence). The services whose making starts something (the network manager's monitor, the
// audio manager's session) are made by the launch steps, at their place in the launch order (composition/AppDelegate).
//
// The program makes one before anything uses a service and keeps it to the end; every test program makes a
// fresh one before each test.

#include <memory>

namespace vemora {

class AudioService;
class ChannelManager;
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
    const std::shared_ptr<AudioService> radio;
    const std::shared_ptr<PodcastService> podcastPlayer;

    // Installs every hook; installing again replaces them with the same.
    static void installHooks();
};

}  // namespace vemora
