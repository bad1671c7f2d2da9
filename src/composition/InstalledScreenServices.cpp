/*
 * Supplies the ScreenServices implementation of the installed program: each accessor forwards to
 * the matching service's shared() at the moment of the call. Nothing is cached and the class has
 * no fields, so each call answers whatever shared() returns then.
 */
#include "composition/InstalledScreenServices.h"

#include "carmode/MapServices.h"
#include "carmode/Place.h"
#include "cloud/FavoriteManager.h"
#include "cloud/FirebaseManager.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "location/LocationService.h"
#include "platform/net/URLSession.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "playback/AudioService.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/CastSender.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "ui/ImageLoader.h"

namespace vemora {

namespace {

// Returns references to services it does not own. Only castSender hands back a shared pointer, so
// a caller of that accessor shares ownership of the sender.
class Installed final : public ScreenServices {
public:
    platform::Application& application() const override { return platform::Application::shared(); }
    SettingsManager& settings() const override { return SettingsManager::shared(); }
    NetworkManager& network() const override { return NetworkManager::shared(); }
    ChannelManager& channels() const override { return ChannelManager::shared(); }
    PodcastManager& podcasts() const override { return PodcastManager::shared(); }
    AudioService& radio() const override { return AudioService::shared(); }
    PodcastService& podcastPlayer() const override { return PodcastService::shared(); }
    GoogleAnalyticsManager& analytics() const override { return GoogleAnalyticsManager::shared(); }
    FavoriteManager& favorites() const override { return FavoriteManager::shared(); }
    FirebaseManager& cloudUser() const override { return FirebaseManager::shared(); }
    LocationService& location() const override { return LocationService::shared(); }
    FileManager& podcastFolder() const override { return FileManager::shared(); }
    ImageCaches& imageCaches() const override { return ImageCaches::shared(); }
    platform::AudioSession& audioSession() const override { return platform::AudioSession::shared(); }
    platform::URLSession& urlSession() const override { return platform::URLSession::shared(); }
    std::shared_ptr<CastSender> castSender() const override { return CastSender::shared(); }
    MapServices& maps() const override { return MapServices::shared(); }
    PlaceHistory& placeHistory() const override { return PlaceHistory::shared(); }
};

}  // namespace

// A new const object on each call. It holds no state, so any two made this way answer alike.
ScreenServicesRef installedScreenServices() { return std::make_shared<const Installed>(); }

}  // namespace vemora
