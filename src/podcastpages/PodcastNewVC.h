#pragma once
// The episode list page of a podcast ("Episoder"): made once from the storyboard and kept; the content container
// sets only its title. Its list of episodes comes with its own work; for now it makes room for the mini player.

#include "podcastpages/PodcastListPage.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class PodcastNewVC : public PodcastListPage {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastNewVC";
    static void registerScene(platform::Storyboard& storyboard);
};

}  // namespace vemora
