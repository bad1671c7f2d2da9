// The screens' set of services: the services of the composition it was made from (see ui/ScreenServices.h).

#include "app/AppState.h"
#include "app/Installed.h"
#include "composition/AppServices.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/OnairElement.h"
#include "feeds/SettingsManager.h"
#include "images/ImageCache.h"
#include "location/LocationService.h"
#include "location/MapServices.h"
#include "location/Place.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/net/URLSession.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/CastSender.h"
#include "playback/LiveTVManager.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcasts/FileManager.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "shell/InterstitialAd.h"
#include "telemetry/GoogleAnalyticsManager.h"
#include "telemetry/UsageLog.h"

namespace vemora {

namespace {

// Answers each service request by reading the matching member of the AppServices that the shared
// cell points to. An empty cell or an empty member is reported through serviceNotInstalled, with
// the name of what is missing.
class Set final : public ScreenServices {
public:
    // The cell is AppServices' self_, shared with every Set it made, so all of them see the same
    // composition and, together, the moment it ends.
    explicit Set(std::shared_ptr<const AppServices* const> composition) : composition_(std::move(composition)) {}

    AppState& state() const override { return held(&AppServices::state); }
    SettingsManager& settings() const override { return held(&AppServices::settings); }
    NetworkManager& network() const override { return held(&AppServices::network); }
    ChannelManager& channels() const override { return held(&AppServices::channels); }
    PodcastManager& podcasts() const override { return held(&AppServices::podcasts); }
    AudioService& radio() const override { return held(&AppServices::radio); }
    AudioClipService& clipPlayer() const override { return held(&AppServices::clip); }
    PlaybackCoordinator& coordinator() const override { return held(&AppServices::coordinator); }
    OnairElements& elementsOnAir() const override { return held(&AppServices::elementsOnAir); }
    MetaDataService& onair() const override { return held(&AppServices::onair); }
    LiveTVManager& liveTV() const override {
        MAIN_THREAD_ONLY();
        // Here the member is not the answer: the result is what askedFor() on the held object
        // returns, and it is asked for only on the main thread.
        return held(&AppServices::liveTV).askedFor();
    }
    PodcastService& podcastPlayer() const override { return held(&AppServices::podcastPlayer); }
    GoogleAnalyticsManager& analytics() const override { return held(&AppServices::analytics); }
    UsageLog& usageLog() const override { return held(&AppServices::usageLog); }
    FavoriteManager& favorites() const override { return held(&AppServices::favorites); }
    FirebaseManager& cloudUser() const override { return held(&AppServices::cloudUser); }
    LocationService& location() const override { return held(&AppServices::location); }
    // Like liveTV, maps, placeHistory and the ad maker, this one is checked for the main thread,
    // and the other accessors are not.
    FileManager& podcastFolder() const override { MAIN_THREAD_ONLY(); return held(&AppServices::podcastFolder); }
    ImageCaches& imageCaches() const override { return held(&AppServices::imageCaches); }
    MapServices& maps() const override { MAIN_THREAD_ONLY(); return held(&AppServices::maps); }
    PlaceHistory& placeHistory() const override { MAIN_THREAD_ONLY(); return held(&AppServices::placeHistory); }
    std::shared_ptr<InterstitialAd> makeInterstitialAd(const std::string& adUnitId) const override {
        MAIN_THREAD_ONLY();
        const auto& maker = composition().adMaker;
        // adMaker is a callable member, not a shared pointer, so held() cannot be used here; when
        // it is empty, it is reported rather than called.
        if (!maker) serviceNotInstalled("InterstitialAd::Maker");
        return maker(adUnitId);
    }
    // The cast sender is installed by its launch step, after the composition is made, when the deployment names a
    // receiver application.
    std::shared_ptr<CastSender> castSender() const override {
        (void)composition();
        // composition() is called only for its check: although the sender comes from
        // CastSender::shared(), a request made once the composition has ended still reports
        // AppServices as not installed.
        return CastSender::shared();
    }
    // The platform's own process-wide objects, which the composition does not make.
    platform::Application& application() const override { return platform::Application::shared(); }
    // These three don't go through composition(), so they still answer after the composition has
    // ended.
    platform::AudioSession& audioSession() const override { return platform::AudioSession::shared(); }
    platform::URLSession& urlSession() const override { return platform::URLSession::shared(); }

private:
    // The cell can't be reseated, but what it points to can become null. The check runs before the
    // double dereference.
    const AppServices& composition() const {
        if (!*composition_) serviceNotInstalled("AppServices");
        return **composition_;
    }

    // With member = &AppServices::radio, for example, this reads composition().radio, reports
    // serviceName<AudioService>() when it is empty, and else returns a reference to the
    // AudioService it holds.
    template <class T>
    T& held(std::shared_ptr<T> AppServices::*member) const {
        const auto& service = composition().*member;
        if (!service) serviceNotInstalled(serviceName<T>());
        return *service;
    }

    // The composition while it lasts; null once it has ended.
    const std::shared_ptr<const AppServices* const> composition_;
};

}  // namespace

// Each call makes a new Set around the shared cell, so screens that keep the handle do not keep
// AppServices alive.
ScreenServicesRef AppServices::screenServices() const { return std::make_shared<const Set>(self_); }

}  // namespace vemora
