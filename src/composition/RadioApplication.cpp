#include "composition/RadioApplication.h"

#include "app/Notifications.h"
#include "feeds/SettingsManager.h"

namespace vemora {

RadioApplication& RadioApplication::shared() {
    static RadioApplication* application = new RadioApplication;
    return *application;
}

void RadioApplication::sendEvent() {
    if (!SettingsManager::shared().appSettings()) return;
    post<notes::RestartActivityTimer>();
}

void RadioApplication::attach(platform::Window& window) {
    // The window tells of each touch and key press once it has handled it.
    window.setEventObserver([] { RadioApplication::shared().sendEvent(); });
}

}  // namespace vemora
