#include "support/AppServicesFixture.h"

#include <memory>

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "composition/AppServices.h"
#include "playback/AudioClipService.h"

namespace testing_support {

void freshAppServices() {
    // Kept until the next test replaces it.
    static std::unique_ptr<vemora::AppServices>* services = new std::unique_ptr<vemora::AppServices>;
    services->reset();
    *services = std::make_unique<vemora::AppServices>();
    vemora::AppState::resetForTesting();
    vemora::resetAudioClipValuesForTesting();
    vemora::setRemotePlaybackDevice(std::nullopt);
}

}  // namespace testing_support
