#pragma once
// The composition of the app's services: the one place that knows every layer, and the one place that makes a
// process-wide service. Making an AppServices makes every service in the app's launch order (the application
// object, the app state, the settings, the network manager, the channel and podcast catalogues, the playback
// services (the coordinator, the on-air elements, the on-air publisher, the radio, the news clip, the audio
// manager, the live-TV state), the podcast player, the usage log, the analytics, the favourites, the cloud user's
// record, the location service, the podcast folder, the image caches, car mode's map services and destination
// history), installs each one, so that its shared() hands out this instance, and installs the hooks through which
// the lower layers act on the higher ones (the lost connection, the records of a read settings feed, the artwork
// loader, the podcast player the other players silence); the app state is made with its reaction to the return to
// the foreground. Making a service starts nothing: the services whose start does something (the network manager's
// monitor, the audio manager's session, the analytics' tracker and launch events, the location service's
// requests) are started by the launch steps and the root screen, at their place in the launch order
// (composition/AppDelegate). The cast sender is installed by its launch step only when the deployment names a
// receiver application.
//
// The program makes one before anything uses a service and keeps it to the end; every test program makes a
// fresh one before each test (tests/support/TestServices.h). Ending it clears every slot it filled, so a use
// after it (or before the next one) stops the program with the service's name.

#include <functional>
#include <memory>

#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/InterstitialAd.h"
#include "telemetry/UsageLog.h"
#include "ui/ScreenServices.h"

namespace vemora {

class AppState;
class AudioClipService;
class AudioManager;
class AudioService;
class GoogleAnalyticsManager;
class ChannelManager;
class FileManager;
class LiveTVManager;
class LocationService;
class MapServices;
class MetaDataService;
class OnairElements;
class NetworkManager;
class PlaybackCoordinator;
class PodcastManager;
class PodcastService;
class PlaceHistory;
class RadioApplication;
class SettingsManager;
struct ImageCaches;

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

    // The installed services, in their launch order. A test may replace one with a fresh instance, installed in
    // its place (tests/support/TestServices.h).
    // --- The application frame, the feeds, the location, the podcasts, the screens' caches
    std::shared_ptr<RadioApplication> application;
    std::shared_ptr<AppState> state;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<NetworkManager> network;
    std::shared_ptr<ChannelManager> channels;
    std::shared_ptr<PodcastManager> podcasts;
    // --- Playback: the coordinator first, handed to the players and the on-air publisher it tells what plays;
    // the current and previous on-air elements the publisher sets and the players clear; the audio manager (its
    // session is set up by the launch step) and the live-TV state.
    std::shared_ptr<PlaybackCoordinator> coordinator;
    std::shared_ptr<OnairElements> elementsOnAir;
    std::shared_ptr<MetaDataService> onair;
    std::shared_ptr<AudioService> radio;
    std::shared_ptr<AudioClipService> clip;
    std::shared_ptr<AudioManager> audioManager;
    std::shared_ptr<LiveTVManager> liveTV;
    // --- The podcast player
    std::shared_ptr<PodcastService> podcastPlayer;
    // --- The usage log, the analytics, the favourites and the cloud user's record: made here, set up by the launch
    std::shared_ptr<UsageLog> usageLog;
    std::shared_ptr<GoogleAnalyticsManager> analytics;
    std::shared_ptr<FavoriteManager> favorites;
    std::shared_ptr<FirebaseManager> cloudUser;
    // --- The screens' services
    std::shared_ptr<LocationService> location;
    std::shared_ptr<FileManager> podcastFolder;
    std::shared_ptr<ImageCaches> imageCaches;
    // Car mode's map and place services (the program's map view) and its destination history.
    std::shared_ptr<MapServices> maps;
    std::shared_ptr<PlaceHistory> placeHistory;
    // How the root screen's ad schedule makes each interstitial ad: the platform's client against the bundle's ad
    // server (tests put a maker of scriptable ads here).
    InterstitialAd::Maker adMaker;

    // The screens' set of these services (ui/ScreenServices.h), answering them for as long as this composition
    // lasts; the program hands it to the scenes.
    ScreenServicesRef screenServices() const;

    // Sets every hook on the installed services; setting them again replaces them with the same.
    static void installHooks();
    // What the app state does when the app is back in the foreground: the installed audio manager's return.
    static std::function<void()> whenBackInForeground();
    // How the favourites store writes its lists: into the record of the installed cloud user's manager.
    static FavoriteManager::RecordWriter favoritesRecordWriter();

private:
    // This composition while it lasts, null once it has ended: what the screens' sets answer from.
    const std::shared_ptr<const AppServices*> self_;
    // The favourites take the entries of a channel catalogue read after the record's lists.
    platform::ObserverToken favoritesCatalogueObserver_;
    // The analytics' launch events wait for the first channel catalogue read after the launch.
    platform::ObserverToken analyticsCatalogueObserver_;
};

}  // namespace vemora
