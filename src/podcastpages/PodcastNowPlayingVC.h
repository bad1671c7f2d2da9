#pragma once
// The podcast player page ("Hører nå"): made once from the storyboard and kept; the content container sets only
// its title. While the listener drags its time slider the page menu must not swipe: panHandler turns swiping
// off (AppState.pageMenuEnabled) when the drag begins and on again when it ends. The player's controls and the
// slider the drag is recognised on come with the page's own work.

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class PodcastNowPlayingVC : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastNowPlayingVC";
    static void registerScene(platform::Storyboard& storyboard);

    void loadView() override;
    // Began: swiping off; ended: on; a cancelled drag or any other state changes nothing.
    void panHandler(platform::PanGestureRecognizer& recognizer);
};

}  // namespace vemora
