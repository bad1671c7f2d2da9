#pragma once
// The full-screen video screen: a media player's video on black, aspect fit, filling the screen; a spinner
// until the first frame shows; a close button "Lukk" at the top left. Only the user closes it: the button
// pauses the player and dismisses the screen, animated. The screen never starts the player (whoever presents
// it does) and keeps it after closing.

#include <memory>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/ViewController.h"

namespace platform {

class ActivityIndicator;
class Button;
class VideoView;

class PlayerViewController : public ViewController {
public:
    PlayerViewController();
    ~PlayerViewController() override;

    const std::shared_ptr<MediaPlayer>& player() const { return player_; }
    // A new player shows from its first frame on, with the spinner until then.
    void setPlayer(std::shared_ptr<MediaPlayer> player);

    // The close button's action. Does nothing while the screen is not presented or already closing (also when
    // asked during the presentation, which the dismissal waits for).
    void close();

    // The parts of the screen (made with the view).
    const std::shared_ptr<VideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ActivityIndicator>& spinner() const { return spinner_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

private:
    void showPlayer();
    void frameShown();

    std::shared_ptr<MediaPlayer> player_;
    std::shared_ptr<VideoView> videoView_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<ActivityIndicator> spinner_;
    bool closing_ = false;
};

}  // namespace platform
