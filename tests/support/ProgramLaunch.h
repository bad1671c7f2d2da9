#pragma once
// The program's launch for the tests of the screens and the players: the application delegate's own
// didFinishLaunching, with the steps that reach what these tests script themselves left out (the crash reports,
// the bars' look, the cast context, the stored user settings, the network's monitor, the audio server, the
// periodic upload and the cloud). The analytics' step runs as in the program: its tracker taken, its launch
// events sent once the channels are read.

#include <memory>
#include <optional>

#include "composition/AppDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"

namespace testing_support {

class ScriptedServicesDelegate : public vemora::AppDelegate {
protected:
    void startCrashReporting() override {}
    void setupNavigationBar() override {}
    void setupGoogleCast() override {}
    void loadUserSettings() override {}
    void startNetworkManager() override {}
    void startAudioManager() override {}
    void startBackgroundFetch() override {}
    bool startCloudServices(platform::Application&, const std::optional<platform::Dictionary>&) override {
        return true;
    }
};

// Launches the current composition's services as the program does before its root screen.
inline void launchProgram() {
    const auto delegate = std::make_shared<ScriptedServicesDelegate>();
    delegate->didFinishLaunching(platform::Application::shared(), std::nullopt);
}

}  // namespace testing_support
