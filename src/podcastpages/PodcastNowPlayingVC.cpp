#include "podcastpages/PodcastNowPlayingVC.h"

#include "app/AppState.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

using namespace platform;

void PodcastNowPlayingVC::registerScene(Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<PodcastNowPlayingVC>(); });
}

void PodcastNowPlayingVC::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(Color::white());
}

void PodcastNowPlayingVC::panHandler(PanGestureRecognizer& recognizer) {
    if (recognizer.state() == GestureRecognizer::State::Began) {
        AppState::setPageMenuEnabled(false);
    } else if (recognizer.state() == GestureRecognizer::State::Ended) {
        AppState::setPageMenuEnabled(true);
    }
}

}  // namespace vemora
