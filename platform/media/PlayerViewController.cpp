/*
 * Full-screen player screen. loadView builds the root, video view, spinner, title, live mark and
 * close button, then calls showPlayer. showPlayer hands the player to the video view and spins
 * until the video view reports a shown frame. close pauses and dismisses once. viewDidDisappear
 * then calls the closed handler, but only when the screen is being dismissed.
 */
#include "platform/media/PlayerViewController.h"

#include "platform/media/VideoView.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

const Color kBlack{0, 0, 0, 1};
const Color kWhite{1, 1, 1, 1};
const Color kLiveRed{0.84, 0.15, 0.24, 1};
constexpr double kLiveMarkHeight = 24;
constexpr double kLiveMarkPadding = 8;

// The screen's view: keeps the close button above anything added over the video later.
class PlayerRootView final : public View {
public:
    std::weak_ptr<View> keepOnTop;

    // Runs for every subview the root gains. It brings the close button back to the front unless
    // the added view is the close button itself or the button now has another superview. keepOnTop
    // is null until loadView sets it, so earlier additions do nothing.
    void didAddSubview(View& view) override {
        const auto top = keepOnTop.lock();
        if (top && top.get() != &view && top->superview().get() == this) bringSubviewToFront(*top);
    }
};

}  // namespace

PlayerViewController::PlayerViewController() { setModalPresentationStyle(ModalPresentationStyle::FullScreen); }

PlayerViewController::~PlayerViewController() = default;

void PlayerViewController::setPlayer(std::shared_ptr<MediaPlayer> player) {
    // Setting the same player again keeps the current image and spinner state.
    if (player == player_) return;
    player_ = std::move(player);
    // Before the view loads, loadView's own call to showPlayer picks up the player.
    if (isViewLoaded()) showPlayer();
}

void PlayerViewController::close() {
    // closing_ stops a second tap from dismissing again. A controller that is not presented does
    // nothing.
    if (closing_ || !presentingViewController()) return;
    closing_ = true;
    if (player_) player_->pause();
    dismiss(true);
}

void PlayerViewController::viewDidDisappear(bool) {
    // Reset here so that the same controller can be closed again after it is presented again.
    closing_ = false;
    // A disappearance caused by something presented over the player is not a close, so the handler
    // is not called.
    if (!isBeingDismissed() || !closedHandler_) return;
    // The handler is copied so that it stays alive even if it replaces closedHandler_ while it
    // runs.
    const auto handler = closedHandler_;
    handler(*this);
}

void PlayerViewController::setShowsLiveMark(bool shows) {
    showsLiveMark_ = shows;
    // Before loadView, liveMark_ is null; loadView applies showsLiveMark_ when it creates the
    // mark.
    if (liveMark_) liveMark_->setHidden(!shows);
}

void PlayerViewController::loadView() {
    auto root = std::make_shared<PlayerRootView>();
    root->setFrame({{0, 0}, Screen::main().bounds()});
    setView(root);
    root->setBackgroundColor(kBlack);

    videoView_ = std::make_shared<VideoView>(root->bounds());
    videoView_->setAccessibilityIdentifier("videoView");
    // The handlers hold the controller weakly, so the views do not keep it alive.
    // static_pointer_cast is used because weak_from_this gives a ViewController.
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
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(17, FontWeight::Semibold));
    titleLabel_->setTextColor(kWhite);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setAccessibilityIdentifier("videoTitleLabel");
    root->addSubview(titleLabel_);

    liveMark_ = std::make_shared<Label>();
    liveMark_->setText(kLiveMarkText);
    liveMark_->setFont(Font::system(13, FontWeight::Bold));
    liveMark_->setTextColor(kWhite);
    liveMark_->setTextAlignment(TextAlignment::Center);
    liveMark_->setBackgroundColor(kLiveRed);
    liveMark_->layer().setCornerRadius(4);
    liveMark_->setClipsToBounds(true);
    liveMark_->setAccessibilityIdentifier("liveMark");
    liveMark_->setHidden(!showsLiveMark_);
    root->addSubview(liveMark_);

    // Added last, so the button starts on top; keepOnTop is set afterwards and protects it from
    // later additions.
    root->addSubview(closeButton_);
    root->keepOnTop = closeButton_;

    showPlayer();
}

void PlayerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (titleLabel_) titleLabel_->setText(title().value_or(""));
}

void PlayerViewController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    // Nothing has been built before loadView, so layout is skipped.
    if (!root || !videoView_) return;
    const Rect bounds = root->bounds();
    videoView_->setFrame(bounds);
    spinner_->setCenter({bounds.midX(), bounds.midY()});
    const Rect close = closeButtonFrame(*closeButton_, bounds, false);
    closeButton_->setFrame(close);
    // The live mark at the top right, level with the close button; the title between the two.
    const Size mark = liveMark_->sizeThatFits({bounds.width(), kLiveMarkHeight});
    // For example, a text that fits in 30 points gives markWidth 46, and the mark's top is the
    // close button's midY minus 12.
    const double markWidth = mark.width + 2 * kLiveMarkPadding;
    liveMark_->setFrame({bounds.maxX() - kCloseButtonMargin - markWidth, close.midY() - kLiveMarkHeight / 2, markWidth,
                         kLiveMarkHeight});
    // Centred on the screen, as wide as the room the close button leaves on both sides.
    const double side = close.maxX() + 8;
    titleLabel_->setFrame({side, close.minY(), std::max(0.0, bounds.width() - 2 * side), close.height()});
}

void PlayerViewController::showPlayer() {
    // Clears the image so the previous player's last frame is not shown. The spinner then runs
    // until frameShown.
    videoView_->setImage(nullptr);
    videoView_->setPlayer(player_);
    if (player_) {
        spinner_->startAnimating();
    } else {
        spinner_->stopAnimating();
    }
}

// Reached through the video view's frame-shown handler set in loadView.
void PlayerViewController::frameShown() { spinner_->stopAnimating(); }

}  // namespace platform
