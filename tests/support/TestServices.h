#pragma once
// A fresh composition of the app for one test: the app's services made and installed by an AppServices, as the
// program makes them, and the values of the process that the composition does not make (the news clip's values,
// the cast device, the maps key read again at its first use) at their launch values. The test programs' entry point (TestMain.cpp) makes one before the
// first test and a new one before each test (AppServicesFixture.h), so no test sees what an earlier one in the
// same process left: the queues run under simulation on the manual clock, the audio session is scripted, and the
// network, the players and the feeds are what each fixture scripts. A test that must start again within itself
// (a case of a table) replaces the whole composition with freshAppServices(), or only the app state.

#include <memory>

#include "location/MapServices.h"
#include "composition/AppServices.h"
#include "ui/ScreenServices.h"
#include "platform/location/LocationManager.h"
#include "platform/media/AudioSession.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace testing_support {

class TestServices {
public:
    TestServices();
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    // The composition whose services are installed.
    vemora::AppServices& app() { return *app_; }

    // The test's composition: the one made last by freshAppServices().
    static TestServices& current();

private:
    friend platform::ScriptableLocationProvider& locationProvider();
    std::shared_ptr<platform::ScriptableLocationProvider> location_;
    std::unique_ptr<vemora::AppServices> app_;
};

// The screens' services as the program hands them to the scenes: the current composition's set.
vemora::ScreenServicesRef screenServices();

// Ends the current composition, then makes and installs a fresh one.
void freshAppServices();

// Installs a fresh app state (every member at its launch value) in the current composition, with its hooks.
void freshAppState();

// Gives the app's configuration the main bundle's information again (the test program's settings, see
// TestSettings.h), in place of what a test set: for the end of a test that set its own.
void restoreBundleInformation();

// Installs a fresh podcast player (no player, no item, no address) in the current composition.
void freshPodcastPlayer();

// Installs a fresh live radio in the current composition: no player, address or session, its counts at 0 and 3,
// handed the installed coordinator; the old one's stream player is destroyed first, so nothing it started plays on.
void freshRadio();
// Installs a fresh clip service in the current composition, every clip value missing, handed the installed
// coordinator; the old one's player is dropped as it stands.
void freshClipService();

// Installs `log` as the current composition's usage log, in place of the one it had.
void freshUsageLog(std::shared_ptr<vemora::UsageLog> log);

// Installs fresh map services for car mode in the current composition, making its maps with `maker` (a recording
// map), no key handed over yet.
void freshMapServices(vemora::MapServices::MapMaker maker);
// Installs a fresh, empty destination history in the current composition, as a new run has before the first load.
void freshPlaceHistory();

// The platform's media services a test scripts (the composition starts with fresh ones):
// an inactive session without a category, at volume 1, observed by nobody; scripted unless the test asks for the
// sound server. The old one is disconnected.
platform::AudioSession& freshAudioSession(
    platform::AudioSession::Backend backend = platform::AudioSession::Backend::scripted);
// An empty, stopped now-playing centre that exports nothing; the old one stops exporting.
platform::NowPlayingInfoCenter& freshNowPlayingInfoCenter();
// A remote-command centre without a handler that does not receive.
platform::RemoteCommandCenter& freshRemoteCommandCenter();

// The location provider the composition's managers use: scripted, not determined, answering a request with
// "denied", without headings. A fresh one is installed before each composition is made; the program installs the
// desktop's instead.
platform::ScriptableLocationProvider& locationProvider();

}  // namespace testing_support
