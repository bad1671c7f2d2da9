#include "composition/RadioApplication.h"

#include <utility>

#include "app/Installed.h"
#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

RadioApplication& RadioApplication::shared() { return *Installed<RadioApplication>::slot().get(); }

void RadioApplication::install(std::shared_ptr<RadioApplication> application) {
    Installed<RadioApplication>::slot().install(std::move(application));
}

void RadioApplication::sendEvent() {
    MAIN_THREAD_ONLY();
    if (!SettingsManager::shared().appSettings()) return;
    post<notes::RestartActivityTimer>();
}

void RadioApplication::attach(platform::Window& window) {
    // The window tells of each touch and key press once it has handled it.
    window.setEventObserver([] { RadioApplication::shared().sendEvent(); });
}

}  // namespace vemora
