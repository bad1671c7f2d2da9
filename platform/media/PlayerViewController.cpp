#include "platform/media/PlayerViewController.h"

#include "platform/media/VideoView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"

namespace platform {

namespace {

const Color kBlack{0, 0, 0, 1};
const Color kWhite{1, 1, 1, 1};

}  // namespace

PlayerViewController::PlayerViewController() { setModalPresentationStyle(ModalPresentationStyle::FullScreen); }

PlayerViewController::~PlayerViewController() = default;

void PlayerViewController::setPlayer(std::shared_ptr<MediaPlayer> player) {
    if (player == player_) return;
    player_ = std::move(player);
    if (isViewLoaded()) showPlayer();
}

void PlayerViewController::close() {
    if (closing_ || !presentingViewController()) return;
    closing_ = true;
    if (player_) player_->pause();
    dismiss(true);
}

void PlayerViewController::viewDidDisappear(bool) { closing_ = false; }

void PlayerViewController::loadView() {
    ViewController::loadView();
    auto root = viewIfLoaded();
    root->setBackgroundColor(kBlack);

    videoView_ = std::make_shared<VideoView>(root->bounds());
    videoView_->setAccessibilityIdentifier("videoView");
    std::weak_ptr<ViewController> weak = weak_from_this();
    videoView_->setFrameShownHandler([weak] {
        if (auto strong = std::static_pointer_cast<PlayerViewController>(weak.lock())) strong->frameShown();
    });
    root->addSubview(videoView_);

    spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Large);
    spinner_->setColor(kWhite);
    spinner_->setAccessibilityIdentifier("activityIndicator");
    root->addSubview(spinner_);

    closeButton_ = makeCloseButton("Lukk", Color{0, 0, 0, 0.5}, [weak] {
        if (auto strong = std::static_pointer_cast<PlayerViewController>(weak.lock())) strong->close();
    });
    root->addSubview(closeButton_);

    showPlayer();
}

void PlayerViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || !videoView_) return;
    const Rect bounds = root->bounds();
    videoView_->setFrame(bounds);
    spinner_->setCenter({bounds.midX(), bounds.midY()});
    closeButton_->setFrame(closeButtonFrame(*closeButton_, bounds, false));
}

void PlayerViewController::showPlayer() {
    videoView_->setImage(nullptr);
    videoView_->setPlayer(player_);
    spinner_->startAnimating();
}

void PlayerViewController::frameShown() { spinner_->stopAnimating(); }

}  // namespace platform
