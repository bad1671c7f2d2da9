#pragma once
// What the screens use of the app's services, handed in by the composition. The composition makes one set when it
// registers the scenes and hands it to each scene's factory, which hands it to the screen's constructor; a screen
// passes it on to the pieces and cells it makes. Screens and their pieces reach the services only through it: the
// process-wide accessors stay for the code outside the screens.
//
// Each accessor answers the service installed at the moment of the call, so a test that installs a fresh service
// after building a screen is seen by it. A use after the composition has ended stops the program with the
// service's name, as the accessors of the services themselves do. Main thread only.

#include <memory>

namespace platform {
class Application;
class AudioSession;
class URLSession;
}  // namespace platform

namespace vemora {

class AudioService;
class CastSender;
class ChannelManager;
class FavoriteManager;
class FileManager;
class FirebaseManager;
class GoogleAnalyticsManager;
class LocationService;
class MapServices;
class NetworkManager;
class PodcastManager;
class PodcastService;
class PlaceHistory;
class SettingsManager;
struct ImageCaches;

class ScreenServices {
public:
    virtual ~ScreenServices() = default;

    // The application object: its windows, the idle timer, the activity indicator.
    virtual platform::Application& application() const = 0;
    // The settings feed and the user's settings.
    virtual SettingsManager& settings() const = 0;
    // Whether the network is reachable.
    virtual NetworkManager& network() const = 0;
    // The channel catalogue.
    virtual ChannelManager& channels() const = 0;
    // The podcast catalogue and what is chosen in it.
    virtual PodcastManager& podcasts() const = 0;
    // The live radio.
    virtual AudioService& radio() const = 0;
    // The podcast player.
    virtual PodcastService& podcastPlayer() const = 0;
    // The analytics service.
    virtual GoogleAnalyticsManager& analytics() const = 0;
    // The favourites.
    virtual FavoriteManager& favorites() const = 0;
    // The cloud user's record.
    virtual FirebaseManager& cloudUser() const = 0;
    // The location, the local channels, the map's markers and the routes.
    virtual LocationService& location() const = 0;
    // The downloaded podcasts' folder.
    virtual FileManager& podcastFolder() const = 0;
    // The screens' image caches.
    virtual ImageCaches& imageCaches() const = 0;
    // The audio session: its outputs.
    virtual platform::AudioSession& audioSession() const = 0;
    // The shared URL session the screens' downloads go through.
    virtual platform::URLSession& urlSession() const = 0;
    // The cast sender; null while the deployment names no receiver application.
    virtual std::shared_ptr<CastSender> castSender() const = 0;
    // Car mode's map maker and the maps key handed over when car mode first opens.
    virtual MapServices& maps() const = 0;
    // Car mode's destination history.
    virtual PlaceHistory& placeHistory() const = 0;
};

// How a screen keeps the set it was handed.
using ScreenServicesRef = std::shared_ptr<const ScreenServices>;

}  // namespace vemora
