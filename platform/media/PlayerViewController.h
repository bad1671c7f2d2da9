#pragma once
// The full-screen video screen: a media player's video on black, aspect fit, filling the screen; a spinner
// until the first frame shows; a close button "Lukk" at the top left, the screen's title (what plays, for
// example the channel) beside it, and for a live broadcast the live mark "DIREKTE" at the top right. Only the
// user closes it: the button pauses the player and dismisses the screen, animated. The close button stays on
// top of whatever is laid over the video later (an ad), so the screen can always be closed. The screen never
// starts the player (whoever presents it does) and keeps it after closing; the closed handler tells whoever
// presented it that the screen has gone, so that they can end the player.

#include <functional>
#include <memory>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/ViewController.h"

namespace platform {

class ActivityIndicator;
class Button;
class Label;
class VideoView;

class PlayerViewController : public ViewController {
public:
    PlayerViewController();
    ~PlayerViewController() override;

    const std::shared_ptr<MediaPlayer>& player() const { return player_; }
    // A new player shows from its first frame on, with the spinner until then.
    void setPlayer(std::shared_ptr<MediaPlayer> player);

    // Whether the live mark shows (a live broadcast).
    void setShowsLiveMark(bool shows);
    bool showsLiveMark() const { return showsLiveMark_; }
    static constexpr const char* kLiveMarkText = "DIREKTE";

    // The close button's action. Does nothing while the screen is not presented or already closing (also when
    // asked during the presentation, which the dismissal waits for).
    void close();
    // Runs each time the screen has gone (closed by its button or dismissed otherwise), once its disappearance
    // has ended; not when it is only covered by another screen.
    using ClosedHandler = std::function<void(PlayerViewController& screen)>;
    void setClosedHandler(ClosedHandler handler) { closedHandler_ = std::move(handler); }

    // The parts of the screen (made with the view).
    const std::shared_ptr<VideoView>& videoView() const { return videoView_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ActivityIndicator>& spinner() const { return spinner_; }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& liveMark() const { return liveMark_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

private:
    void showPlayer();
    void frameShown();

    std::shared_ptr<MediaPlayer> player_;
    std::shared_ptr<VideoView> videoView_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<ActivityIndicator> spinner_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> liveMark_;
    bool showsLiveMark_ = false;
    bool closing_ = false;
    ClosedHandler closedHandler_;
};

}  // namespace platform
