#pragma once
// What the screens use of the app's services: the one way a screen reaches a service. The composition makes the
// services (composition/AppServices) and one set of them for the screens, which it hands to each scene's factory,
// which hands it to the screen's constructor; a screen passes it on to the pieces and cells it makes. A screen
// never reaches a service another way (no `X::shared()`, no static call into a service, no free function that
// reads an installed service): scripts/check-layers fails such a call in a screen folder.
//
// The set answers the services of the composition it was made from, for as long as that composition lasts: a
// service the composition replaces (a test's fresh radio) is the one answered from then on. A use after the
// composition has ended stops the program with the service's name. Main thread only, unless a service's own
// header says more: a service whose header names operations safe from other threads is answered on any thread,
// unless its accessor below says "main thread only", as those of the others do; such an accessor checks.

#include <memory>
#include <string>

namespace platform {
class Application;
class AudioSession;
class URLSession;
}  // namespace platform

namespace vemora {

class AppState;
class AudioClipService;
class AudioService;
class CastSender;
class ChannelManager;
class FavoriteManager;
class FileManager;
class FirebaseManager;
class GoogleAnalyticsManager;
class InterstitialAd;
class LiveTVManager;
class LocationService;
class MapServices;
class MetaDataService;
class NetworkManager;
class OnairElements;
class PlaybackCoordinator;
class PodcastManager;
class PodcastService;
class PlaceHistory;
class SettingsManager;
class UsageLog;
struct ImageCaches;

class ScreenServices {
public:
    virtual ~ScreenServices() = default;

    // The application object: its windows, the idle timer, the activity indicator.
    virtual platform::Application& application() const = 0;
    // The app's cross-screen state: what shows, what plays, offline, background, car mode, the push payload.
    virtual AppState& state() const = 0;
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
    // The news clips' player.
    virtual AudioClipService& clipPlayer() const = 0;
    // What plays: the players' coordinator, which pauses and silences them together.
    virtual PlaybackCoordinator& coordinator() const = 0;
    // The on-air elements now and before, and their publisher (the now-playing info, the on-air notifications).
    virtual OnairElements& elementsOnAir() const = 0;
    virtual MetaDataService& onair() const = 0;
    // Live TV: the feed's entry and its polling. The manager comes into use when first asked for here, which
    // starts its polling (LiveTVManager::askedFor). Main thread only.
    virtual LiveTVManager& liveTV() const = 0;
    // The podcast player.
    virtual PodcastService& podcastPlayer() const = 0;
    // The analytics service.
    virtual GoogleAnalyticsManager& analytics() const = 0;
    // The usage log: its events (UsageLogEvents) and its delivery.
    virtual UsageLog& usageLog() const = 0;
    // The favourites.
    virtual FavoriteManager& favorites() const = 0;
    // The cloud user's record.
    virtual FirebaseManager& cloudUser() const = 0;
    // The location, the local channels, the map's markers and the routes.
    virtual LocationService& location() const = 0;
    // The downloaded podcasts' folder. Main thread only.
    virtual FileManager& podcastFolder() const = 0;
    // The screens' image caches.
    virtual ImageCaches& imageCaches() const = 0;
    // The audio session: its outputs.
    virtual platform::AudioSession& audioSession() const = 0;
    // The shared URL session the screens' downloads go through.
    virtual platform::URLSession& urlSession() const = 0;
    // The cast sender; null while the deployment names no receiver application.
    virtual std::shared_ptr<CastSender> castSender() const = 0;
    // Car mode's map maker and the maps key handed over when car mode first opens. Main thread only.
    virtual MapServices& maps() const = 0;
    // Car mode's destination history. Main thread only.
    virtual PlaceHistory& placeHistory() const = 0;
    // A new interstitial ad for `adUnitId`, made by the composition's ad maker (the platform's client in the
    // program). Main thread only.
    virtual std::shared_ptr<InterstitialAd> makeInterstitialAd(const std::string& adUnitId) const = 0;
};

// How a screen keeps the set it was handed.
using ScreenServicesRef = std::shared_ptr<const ScreenServices>;

}  // namespace vemora
