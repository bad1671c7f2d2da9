#include "podcastpages/PodcastNewVC.h"

#include "platform/ui/Storyboard.h"

namespace vemora {

void PodcastNewVC::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<PodcastNewVC>(); });
}

}  // namespace vemora
