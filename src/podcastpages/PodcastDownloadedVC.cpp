#include "podcastpages/PodcastDownloadedVC.h"

#include "platform/ui/Storyboard.h"

namespace vemora {

void PodcastDownloadedVC::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<PodcastDownloadedVC>(); });
}

}  // namespace vemora
