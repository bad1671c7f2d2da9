#pragma once
// The application object's own part: every event the app receives (each touch and key press of its window,
// each remote control) also counts as the listener's activity. Once the settings feed is stored, each event is
// followed, after it has been handled and synchronously on the main thread, by "restartActivityTimer" (no sender, no dictionary), which holds the
// interstitial ads back; before that nothing is posted.

#include <memory>

#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Window.h"

namespace vemora {

class RadioApplication {
public:
    // The application object the composition installed (see composition/AppServices.h).
    static RadioApplication& shared();
    static void install(std::shared_ptr<RadioApplication> application);
    RadioApplication() = default;

    // An event the app has handled: a touch or key press of the window, or a remote control.
    void sendEvent();
    // Every touch and key press of `window` becomes an event, once the window has handled it.
    void attach(platform::Window& window);
};

}  // namespace vemora
