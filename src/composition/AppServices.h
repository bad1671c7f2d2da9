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

#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "telemetry/UsageLog.h"

namespace vemora {

class AudioService;
class GoogleAnalyticsManager;
class ChannelManager;
class PodcastManager;
class PodcastService;
class SettingsManager;

class AppServices {
public:
    // What the usage log and the cloud user's services use; each one left empty is the app's own (tests hand in
    // scripted ones).
    struct TelemetryDependencies {
        UsageLog::Dependencies usageLog;
        FirebaseManager::Dependencies cloudUser;
    };

    explicit AppServices(TelemetryDependencies telemetry = {});
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The installed services, in their start order.
    const std::shared_ptr<SettingsManager> settings;
    const std::shared_ptr<ChannelManager> channels;
    const std::shared_ptr<PodcastManager> podcasts;
    const std::shared_ptr<AudioService> radio;
    const std::shared_ptr<PodcastService> podcastPlayer;

    // The usage log, the analytics, the favourites and the cloud user's record: made here, set up by the launch.
    const std::shared_ptr<UsageLog> usageLog;
    const std::shared_ptr<GoogleAnalyticsManager> analytics;
    const std::shared_ptr<FavoriteManager> favorites;
    const std::shared_ptr<FirebaseManager> cloudUser;

    // Installs every hook; installing again replaces them with the same.
    static void installHooks();
    // How the favourites store writes its lists: into the record of the installed cloud user's manager.
    static FavoriteManager::RecordWriter favoritesRecordWriter();

private:
    // The favourites take the entries of a channel catalogue read after the record's lists.
    platform::ObserverToken favoritesCatalogueObserver_;
};

}  // namespace vemora
