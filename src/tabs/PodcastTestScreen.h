#pragma once
// A developer screen for the episode player until the podcast pages exist ("present PodcastTestScreen" in the
// automation): it takes the first podcast of the stored catalogue, fetches its episodes and plays or pauses the
// first one through the app's own episode player, so the resume point, kept in the cloud record, can be tried
// across restarts. It shows the podcast, the episode, the player's time and the saved position.

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

class PodcastTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastTestScreen";
    static void registerScene(platform::Storyboard& storyboard);

    ~PodcastTestScreen() override;

    void viewDidLoad() override;

    std::shared_ptr<platform::Label> podcastLabel;
    std::shared_ptr<platform::Label> episodeLabel;
    std::shared_ptr<platform::Label> positionLabel;
    std::shared_ptr<platform::Button> playButton;
    std::shared_ptr<platform::Button> pauseButton;

private:
    void playTapped();
    // Chooses the first podcast of the catalogue and asks for its episodes; false while there is no catalogue.
    bool choosePodcast();
    void playFirstEpisode();
    void refresh();

    bool playWhenLoaded_ = false;
    std::optional<platform::ObserverToken> itemsToken_;
    std::shared_ptr<platform::Timer> ticker_;
};

}  // namespace vemora
