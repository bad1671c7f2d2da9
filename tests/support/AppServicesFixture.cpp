#include "support/AppServicesFixture.h"

#include <memory>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "composition/AppServices.h"
#include "support/FreshPlayback.h"

namespace testing_support {

void freshAppServices() {
    // Kept until the next test replaces it.
    static std::unique_ptr<vemora::AppServices>* services = new std::unique_ptr<vemora::AppServices>;
    services->reset();
    // The platform's media services: a scripted session, an empty now-playing centre, no remote-control handler.
    testing_support::freshAudioSession();
    testing_support::freshNowPlayingInfoCenter();
    testing_support::freshRemoteCommandCenter();
    *services = std::make_unique<vemora::AppServices>();
    vemora::AppState::resetForTesting();
    vemora::setRemotePlaybackDevice(std::nullopt);
}

}  // namespace testing_support
