#include "support/TestServices.h"

#include <optional>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/ProcessValues.h"
#include "location/Place.h"
#include "platform/foundation/Bundle.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcasts/PodcastService.h"
#include "telemetry/UsageLog.h"

namespace testing_support {

namespace {

// Kept until the next test replaces it; never released at the end of the program, where other threads may
// still read a service.
std::unique_ptr<TestServices>& currentServices() {
    static auto* services = new std::unique_ptr<TestServices>;
    return *services;
}

}  // namespace

TestServices::TestServices() {
    // The platform's media services: a scripted session, an empty now-playing centre, no remote-control handler.
    freshAudioSession();
    freshNowPlayingInfoCenter();
    freshRemoteCommandCenter();
    // Made before the composition: its location service's manager takes the process's provider.
    location_ = std::make_shared<platform::ScriptableLocationProvider>();
    platform::LocationProvider::install(location_);
    app_ = std::make_unique<vemora::AppServices>();
    vemora::rereadMapsApiKeyForTesting();
}

TestServices::~TestServices() = default;

TestServices& TestServices::current() {
    auto& services = currentServices();
    if (!services) services = std::make_unique<TestServices>();
    return *services;
}

platform::ScriptableLocationProvider& locationProvider() { return *TestServices::current().location_; }

vemora::ScreenServicesRef screenServices() { return TestServices::current().app().screenServices(); }

void freshAppServices() {
    auto& services = currentServices();
    // The old composition ends before the new one starts, as a program that ends and starts again.
    services.reset();
    services = std::make_unique<TestServices>();
}

void freshAppState() {
    auto& app = TestServices::current().app();
    app.state = std::make_shared<vemora::AppState>(vemora::AppServices::whenBackInForeground());
    vemora::AppState::install(app.state);
    vemora::AppServices::installHooks();
}

void restoreBundleInformation() {
    const auto* info = platform::Bundle::main().infoDictionary();
    vemora::Configuration::setInfoDictionaryForTesting(info ? std::optional<platform::Dictionary>(*info)
                                                            : std::nullopt);
}

void freshPodcastPlayer() {
    // The composition lets go of the old one too, so nothing of it stays registered.
    auto& app = TestServices::current().app();
    app.podcastPlayer = vemora::PodcastService::make();
    vemora::PodcastService::install(app.podcastPlayer);
}

void freshRadio() {
    auto& app = TestServices::current().app();
    // The old service goes, and disposes of its player as it goes: no stream of it plays on.
    app.radio = vemora::AudioService::make(vemora::PlaybackCoordinator::installed());
    vemora::AudioService::install(app.radio);
}

void freshClipService() {
    auto& app = TestServices::current().app();
    vemora::AudioClipService::shared().setAudioClipPlayer(nullptr);
    app.clip = vemora::AudioClipService::make(vemora::PlaybackCoordinator::installed());
    vemora::AudioClipService::install(app.clip);
}

void freshUsageLog(std::shared_ptr<vemora::UsageLog> log) {
    auto& app = TestServices::current().app();
    app.usageLog = std::move(log);
    vemora::UsageLog::install(app.usageLog);
}

void freshMapServices(vemora::MapServices::MapMaker maker) {
    auto& app = TestServices::current().app();
    app.maps = std::make_shared<vemora::MapServices>(std::move(maker));
    vemora::MapServices::install(app.maps);
}

void freshPlaceHistory() {
    auto& app = TestServices::current().app();
    app.placeHistory = std::make_shared<vemora::PlaceHistory>();
    vemora::PlaceHistory::install(app.placeHistory);
}

platform::AudioSession& freshAudioSession(platform::AudioSession::Backend backend) {
    platform::AudioSession::install(platform::AudioSession::make(backend));
    return platform::AudioSession::shared();
}

platform::NowPlayingInfoCenter& freshNowPlayingInfoCenter() {
    platform::NowPlayingInfoCenter::install(platform::NowPlayingInfoCenter::make());
    return platform::NowPlayingInfoCenter::defaultCenter();
}

platform::RemoteCommandCenter& freshRemoteCommandCenter() {
    platform::RemoteCommandCenter::install(platform::RemoteCommandCenter::make());
    return platform::RemoteCommandCenter::shared();
}

}  // namespace testing_support
