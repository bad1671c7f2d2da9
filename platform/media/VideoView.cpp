#include "platform/media/VideoView.h"

#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

namespace {

// The newest frame of one player, handed from the player's thread to the main queue. Only one hand-over is
// queued at a time; frames that arrive before it runs replace the waiting one, so a busy main thread shows the
// newest frame and the queue never fills with old ones.
struct FrameMailbox {
    std::mutex mutex;
    std::shared_ptr<const Image> frame;
    bool queued = false;
};

}  // namespace

VideoView::VideoView() : VideoView(Rect{}) {}

VideoView::VideoView(Rect frame) : ImageView(frame) {
    setBackgroundColor(Color{0, 0, 0, 1});
    setContentMode(ContentMode::AspectFit);
    setOpaque(true);
}

VideoView::~VideoView() {
    if (player_) player_->setVideoFrameHandler({});
}

void VideoView::setPlayer(std::shared_ptr<MediaPlayer> player) {
    if (player == player_) return;
    if (player_) player_->setVideoFrameHandler({});
    player_ = std::move(player);
    if (!player_) return;

    auto mailbox = std::make_shared<FrameMailbox>();
    std::weak_ptr<View> view = weak_from_this();
    std::weak_ptr<MediaPlayer> source = player_;
    player_->setVideoFrameHandler([mailbox, view, source](std::shared_ptr<const Image> frame) {
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->frame = std::move(frame);
            if (mailbox->queued) return;
            mailbox->queued = true;
        }
        DispatchQueue::main().async([mailbox, view, source] {
            std::shared_ptr<const Image> newest;
            {
                std::lock_guard lock(mailbox->mutex);
                newest = std::move(mailbox->frame);
                mailbox->frame.reset();
                mailbox->queued = false;
            }
            auto strong = std::static_pointer_cast<VideoView>(view.lock());
            // A frame that was on its way when the view changed players is not shown.
            if (!strong || !newest || !strong->player_ || strong->player_ != source.lock()) return;
            strong->setImage(std::move(newest));
            if (strong->frameShown_) strong->frameShown_();
        });
    });
}

}  // namespace platform
