#include "composition/AppServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/AppState.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "location/MapServices.h"
#include "location/Place.h"
#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "composition/RadioApplication.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/maps/MapView.h"
#include "platform/ui/ImageView.h"
#include "playback/AudioClipService.h"
#include "playback/AudioManager.h"
#include "playback/AudioService.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "playback/CastSender.h"
#include "telemetry/AmazonLogManager.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "telemetry/TelemetryInputs.h"
#include "ui/ImageLoader.h"
#include "platform/net/URLSession.h"

namespace vemora {

namespace {

using Player = PlaybackCoordinator::Player;

// The screens' image loader over the installed caches and URL session.
ImageLoader installedImageLoader() {
    return ImageLoader([]() -> ImageCache& { return ImageCaches::shared().images; },
                       []() -> platform::URLSession& { return platform::URLSession::shared(); });
}

// The on-air artwork through the screens' image loader, at the full width of the screen, kept in the artwork's
// own cache.
ArtworkLoader artworkFromImageLoader() {
    ArtworkLoader loader;
    loader.cached = [](const std::string& url) {
        return ImageCaches::shared().artwork.object(imageRequestURL(url, screenPixelWidth(), std::nullopt));
    };
    loader.load = [](const std::string& url, std::function<void(std::shared_ptr<const platform::Image>)> done) {
        // An image view that is never shown holds the artwork until it is handed on.
        auto imageView = std::make_shared<platform::ImageView>();
        imageFromServerURL(installedImageLoader(), imageView, url, screenPixelWidth(), std::nullopt, /*resizeFrame=*/false,
                           /*cacheImage=*/false,
                           [imageView, key = imageRequestURL(url, screenPixelWidth(), std::nullopt),
                            done = std::move(done)] {
                               auto image = imageView->image();
                               if (image) ImageCaches::shared().artwork.setObject(image, key);
                               done(std::move(image));
                           });
    };
    return loader;
}

// The map markers' icons through the screens' image loader, at their own size, kept in the screens' cache.
MarkerIconLoader markerIconsFromImageLoader() {
    MarkerIconLoader loader;
    loader.cached = [](const std::string& url) { return ImageCaches::shared().images.object(url); };
    loader.load = [](const std::string& url, MarkerIconLoader::Done done) {
        // An image view that is never shown receives the icon; the loader reads the view's image on the main queue
        // when it set one, and reports a failure (the view left empty) on the session's queue.
        auto imageView = std::make_shared<platform::ImageView>();
        imageFromServerURL(installedImageLoader(), imageView, url, std::nullopt, std::nullopt, /*resizeFrame=*/false, /*cacheImage=*/true,
                           [imageView, done = std::move(done)] { done(imageView->image()); });
    };
    return loader;
}

// What the usage log and the favourites read of the live player, the podcast catalogue and the location service.
TelemetryInputs telemetryInputs() {
    TelemetryInputs inputs;
    inputs.livePlayerIsPlaying = [] { return AudioService::shared().isPlaying(); };
    inputs.currentPodcast = [] { return PodcastManager::shared().podcastOfCurrentItem(); };
    inputs.currentPodcastItem = [] { return PodcastManager::shared().currentPodcastItem(); };
    inputs.podcastWithId = [](std::int64_t id) { return PodcastManager::shared().podcast(id); };
    inputs.currentLocation = [] { return LocationService::existingCurrentLocation(); };
    inputs.isFavorite = [](std::int64_t id, FavoriteGroup group) {
        return FavoriteManager::shared().isFavorite(id, group);
    };
    inputs.userId = [] { return FirebaseManager::shared().userId(); };
    return inputs;
}

}  // namespace

AppServices::AppServices(TelemetryDependencies telemetry)
    : application(std::make_shared<RadioApplication>()),
      state(std::make_shared<AppState>(whenBackInForeground())),
      settings(SettingsManager::make()),
      network(NetworkManager::make()),
      channels(ChannelManager::make()),
      podcasts(PodcastManager::make()),
      // --- Playback
      coordinator(PlaybackCoordinator::make()),
      elementsOnAir(std::make_shared<OnairElements>()),
      onair(MetaDataService::make(coordinator)),
      radio(AudioService::make(coordinator)),
      clip(AudioClipService::make(coordinator)),
      audioManager(AudioManager::make()),
      liveTV(LiveTVManager::make()),
      podcastPlayer(PodcastService::make()),
      // --- The usage log, the analytics, the favourites and the cloud user's record
      usageLog(std::make_shared<UsageLog>(std::move(telemetry.usageLog))),
      analytics(GoogleAnalyticsManager::make()),
      favorites(std::make_shared<FavoriteManager>(favoritesRecordWriter())),
      cloudUser(std::make_shared<FirebaseManager>(std::move(telemetry.cloudUser))),
      // --- The screens' services
      location(LocationService::make()),
      podcastFolder(std::make_shared<FileManager>()),
      imageCaches(std::make_shared<ImageCaches>()),
      maps(std::make_shared<MapServices>([] { return std::make_shared<platform::MapView>(); })),
      placeHistory(std::make_shared<PlaceHistory>()),
      adMaker([](const std::string& adUnitId) {
          return InterstitialAd::makePlatform(adUnitId, platform::InterstitialSettings::fromMainBundle());
      }),
      self_(std::make_shared<const AppServices*>(this)),
      // Every store of the channel catalogue posts this (it makes the main channel current): favourites read from
      // the record before the channels feed arrived get their entries then, and so does the main channel when the
      // record's list came first on a new installation.
      favoritesCatalogueObserver_(
          observe<notes::ChannelIsSet>(nullptr, nullptr, [] { FavoriteManager::shared().catalogueRead(); })),
      analyticsCatalogueObserver_(
          observe<notes::ChannelIsSet>(nullptr, nullptr, [] { GoogleAnalyticsManager::shared().catalogueRead(); })) {
    // --- The application frame, the feeds, the location, the podcasts, the screens' caches
    RadioApplication::install(application);
    AppState::install(state);
    SettingsManager::install(settings);
    NetworkManager::install(network);
    ChannelManager::install(channels);
    PodcastManager::install(podcasts);
    // --- Playback
    PlaybackCoordinator::install(coordinator);
    OnairElements::install(elementsOnAir);
    MetaDataService::install(onair);
    AudioService::install(radio);
    AudioClipService::install(clip);
    AudioManager::install(audioManager);
    LiveTVManager::install(liveTV);
    // --- The podcast player
    PodcastService::install(podcastPlayer);
    // --- The usage log, the analytics, the favourites and the cloud user's record
    UsageLog::install(usageLog);
    GoogleAnalyticsManager::install(analytics);
    FavoriteManager::install(favorites);
    FirebaseManager::install(cloudUser);
    // --- The screens' services
    LocationService::install(location);
    FileManager::install(podcastFolder);
    ImageCaches::install(imageCaches);
    MapServices::install(maps);
    PlaceHistory::install(placeHistory);
    // No cast sender until its launch step finds a receiver application.
    CastSender::install(nullptr);
    installHooks();
}

AppServices::~AppServices() {
    *self_ = nullptr;
    notificationCenter().removeObserver(favoritesCatalogueObserver_);
    notificationCenter().removeObserver(analyticsCatalogueObserver_);
    // In the reverse order; the services go away once nobody else holds them.
    CastSender::install(nullptr);
    // --- The screens' services
    PlaceHistory::install(nullptr);
    MapServices::install(nullptr);
    ImageCaches::install(nullptr);
    FileManager::install(nullptr);
    LocationService::install(nullptr);
    // --- The usage log, the analytics, the favourites and the cloud user's record
    FirebaseManager::install(nullptr);
    FavoriteManager::install(nullptr);
    GoogleAnalyticsManager::install(nullptr);
    UsageLog::install(nullptr);
    // --- The podcast player
    PodcastService::install(nullptr);
    // --- Playback
    LiveTVManager::install(nullptr);
    AudioManager::install(nullptr);
    AudioClipService::install(nullptr);
    AudioService::install(nullptr);
    MetaDataService::install(nullptr);
    OnairElements::install(nullptr);
    PlaybackCoordinator::install(nullptr);
    // --- The application frame, the feeds, the location, the podcasts, the screens' caches
    PodcastManager::install(nullptr);
    ChannelManager::install(nullptr);
    NetworkManager::install(nullptr);
    SettingsManager::install(nullptr);
    AppState::install(nullptr);
    RadioApplication::install(nullptr);
}

FavoriteManager::RecordWriter AppServices::favoritesRecordWriter() {
    return [](FIRDataKey key, const platform::Dictionary& values) { FirebaseManager::shared().updateData(key, values); };
}

std::function<void()> AppServices::whenBackInForeground() {
    return [] { AudioManager::shared().returnToForeground(); };
}

void AppServices::installHooks() {
    PlaybackCoordinator::installed()->setPodcastPlayer([]() -> PodcastPlayback* { return &PodcastService::shared(); });
    NetworkManager::shared().setPlayers({[] { return PlaybackCoordinator::installed()->isPlaying(Player::radio); },
                                [] { PlaybackCoordinator::installed()->pauseEveryPlayer(); }});
    SettingsManager::shared().setWhenSettingsStored([] {
        // The records made before the settings said whether the log is on go first.
        AmazonLogManager::settingsStored();
        AmazonLogManager::logInstalledApp(LogMode::main);
        AmazonLogManager::logLocation(LogMode::location);
    });
    TelemetryInputs::install(telemetryInputs());
    MetaDataService::installed()->setArtworkLoader(artworkFromImageLoader());
    LocationService::shared().setMarkerIconLoader(markerIconsFromImageLoader());
}

}  // namespace vemora
