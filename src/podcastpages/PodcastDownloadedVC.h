#pragma once
// The stored-episode list page of a podcast: made from the storyboard on request; the content container sets only
// its title. Its list of stored episodes comes with its own work; for now it makes room for the mini player.

#include "podcastpages/PodcastListPage.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class PodcastDownloadedVC : public PodcastListPage {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastDownloadedVC";
    static void registerScene(platform::Storyboard& storyboard);
};

}  // namespace vemora
