#include "composition/RadioApplication.h"

#include "app/Notifications.h"
#include "feeds/SettingsManager.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

RadioApplication& RadioApplication::shared() {
    static RadioApplication* application = new RadioApplication;
    return *application;
}

void RadioApplication::sendEvent() {
    MAIN_THREAD_ONLY();
    if (!SettingsManager::shared().appSettings()) return;
    notificationCenter().post("restartActivityTimer");
}

void RadioApplication::attach(platform::Window& window) {
    // The window tells of each touch and key press once it has handled it.
    window.setEventObserver([] { RadioApplication::shared().sendEvent(); });
}

}  // namespace vemora
