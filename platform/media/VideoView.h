#pragma once
// A view that shows the video of a media player: each decoded frame becomes the view's image (aspect fit on
// black), set on the main queue. A player without video (or a scripted one) leaves the view black.

#include <functional>
#include <memory>

#include "platform/media/MediaPlayer.h"
#include "platform/ui/ImageView.h"

namespace platform {

class VideoView : public ImageView {
public:
    VideoView();
    explicit VideoView(Rect frame);
    ~VideoView() override;

    // The player whose frames this view shows (null: none; the last frame stays until cleared).
    void setPlayer(std::shared_ptr<MediaPlayer> player);
    const std::shared_ptr<MediaPlayer>& player() const { return player_; }

    // Runs on the main queue each time a frame of the player has become the image (a screen hides its
    // spinner on the first).
    void setFrameShownHandler(std::function<void()> handler) { frameShown_ = std::move(handler); }

private:
    std::shared_ptr<MediaPlayer> player_;
    std::function<void()> frameShown_;
};

}  // namespace platform
