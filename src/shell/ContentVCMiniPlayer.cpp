// The content container's mini player: the strip under the pages, its texts, its button and its taps.

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "playback/AudioService.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "podcasts/PodcastService.h"
#include "shell/ContentVC.h"

namespace vemora {

using namespace platform;

namespace {

constexpr double kButtonSide = 40;
constexpr double kTextInset = 16;

}  // namespace

void ContentVC::buildMiniPlayer(const std::shared_ptr<View>& root) {
    // The strip, then the cast controls' container below it at the bottom edge.
    castMiniPlayer = std::make_shared<View>();
    castMiniPlayer->setAccessibilityIdentifier("castMiniPlayer");
    castMiniPlayer->setClipsToBounds(true);
    root->addSubview(castMiniPlayer);
    castMiniPlayerHeightConstraint = castMiniPlayer->heightAnchor().constraintEqualToConstant(0);

    miniPlayerView = std::make_shared<View>();
    miniPlayerView->setAccessibilityIdentifier("miniPlayer");
    miniPlayerView->setBackgroundColor(Color::white());
    root->addSubview(miniPlayerView);
    // The strip's bottom lies `constant` above the cast controls' top: 0 on screen, -miniPlayerHeight below.
    miniPlayerBottomConstraint = castMiniPlayer->topAnchor().constraintEqualTo(miniPlayerView->bottomAnchor(), 0);
    miniPlayerBottomConstraint->setConstant(-miniPlayerHeight);

    auto border = std::make_shared<View>();
    border->setBackgroundColor(Color{0.8, 0.8, 0.8, 1});
    miniPlayerView->addSubview(border);
    miniPlayerBorderHeightConstraint = border->heightAnchor().constraintEqualToConstant(0.5);

    miniPlayerTitleLabel = std::make_shared<Label>();
    miniPlayerTitleLabel->setAccessibilityIdentifier("miniPlayerTitle");
    miniPlayerTitleLabel->setFont(Font::system(13, FontWeight::Semibold));
    miniPlayerSubtitleLabel = std::make_shared<Label>();
    miniPlayerSubtitleLabel->setAccessibilityIdentifier("miniPlayerSubtitle");
    miniPlayerSubtitleLabel->setFont(Font::system(12));
    miniPlayerSubtitleLabel->setTextColor(Color{0.35, 0.35, 0.35, 1});
    miniPlayerLargeTitleLabel = std::make_shared<Label>();
    miniPlayerLargeTitleLabel->setAccessibilityIdentifier("miniPlayerLargeTitle");
    miniPlayerLargeTitleLabel->setFont(Font::system(15, FontWeight::Semibold));
    for (const auto& label : {miniPlayerTitleLabel, miniPlayerSubtitleLabel, miniPlayerLargeTitleLabel}) {
        miniPlayerView->addSubview(label);
    }

    miniPlayerPlaybackButton = std::make_shared<Button>(Button::Type::Custom);
    miniPlayerPlaybackButton->setAccessibilityIdentifier("miniPlayerButton");
    miniPlayerPlaybackButton->setImage(Image::named("playMini"), ControlState::Normal);
    std::weak_ptr<ViewController> weak = weak_from_this();
    miniPlayerPlaybackButton->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->miniPlayerPlaybackButtonTapped();
    });
    miniPlayerView->addSubview(miniPlayerPlaybackButton);
    // The cast controls lie over the strip, so that a strip put out of sight below them stays hidden.
    root->bringSubviewToFront(*castMiniPlayer);

    const auto& strip = miniPlayerView;
    const auto& button = miniPlayerPlaybackButton;
    LayoutConstraint::activate({
        castMiniPlayer->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        castMiniPlayer->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        castMiniPlayer->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        castMiniPlayerHeightConstraint,
        strip->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        strip->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        strip->heightAnchor().constraintEqualToConstant(miniPlayerHeight),
        miniPlayerBottomConstraint,
        border->topAnchor().constraintEqualTo(strip->topAnchor()),
        border->leadingAnchor().constraintEqualTo(strip->leadingAnchor()),
        border->trailingAnchor().constraintEqualTo(strip->trailingAnchor()),
        miniPlayerBorderHeightConstraint,
        button->trailingAnchor().constraintEqualTo(strip->trailingAnchor(), -8),
        button->centerYAnchor().constraintEqualTo(strip->centerYAnchor()),
        button->widthAnchor().constraintEqualToConstant(kButtonSide),
        button->heightAnchor().constraintEqualToConstant(kButtonSide),
        miniPlayerTitleLabel->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerTitleLabel->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerTitleLabel->topAnchor().constraintEqualTo(strip->topAnchor(), 4),
        miniPlayerTitleLabel->heightAnchor().constraintEqualToConstant(17),
        miniPlayerSubtitleLabel->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerSubtitleLabel->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerSubtitleLabel->topAnchor().constraintEqualTo(miniPlayerTitleLabel->bottomAnchor(), 1),
        miniPlayerSubtitleLabel->heightAnchor().constraintEqualToConstant(15),
        miniPlayerLargeTitleLabel->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerLargeTitleLabel->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerLargeTitleLabel->centerYAnchor().constraintEqualTo(strip->centerYAnchor()),
        miniPlayerLargeTitleLabel->heightAnchor().constraintEqualToConstant(20),
    });
}

void ContentVC::addTapGestureRecognizers() {
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<ContentVC>(shared_from_this()), &ContentVC::miniPlayerTapHandler);
    miniPlayerView->addGestureRecognizer(tap);
}

// ----- Position and visibility

void ContentVC::setupMiniPlayer() {
    for (const auto& label : {miniPlayerTitleLabel, miniPlayerSubtitleLabel, miniPlayerLargeTitleLabel}) label->setText("");
    miniPlayerBorderHeightConstraint->setConstant(0.5);
    miniPlayerBottomConstraint->setConstant(-miniPlayerHeight);
}

void ContentVC::constrainMiniPlayer() {
    miniPlayerBottomConstraint->setConstant(constrainMiniPlayerVisible ? 0 : -miniPlayerHeight);
}

void ContentVC::showMiniPlayer() {
    constrainMiniPlayerVisible = true;
    miniPlayerBottomConstraint->setConstant(0);
}

void ContentVC::hideMiniPlayer() {
    constrainMiniPlayerVisible = false;
    miniPlayerBottomConstraint->setConstant(-miniPlayerHeight);
}

void ContentVC::constrainMiniPlayerVisibleChanged(const notes::ConstrainMiniPlayerVisible& notification) {
    const auto visible = notification.constrainVisible;
    if (!visible) return;
    // The strip never covers the now-playing page's own controls.
    constrainMiniPlayerVisible = *visible && !currentTabIsNowPlaying;
    constrainMiniPlayer();
}

void ContentVC::toggleMiniPlayerVisibilityWithShow(bool show) {
    miniPlayerBottomConstraint->setConstant(show ? 0 : -miniPlayerHeight);
    constrainMiniPlayerVisible = show;
    auto root = view();
    View::animate(show ? kMiniPlayerShowDuration : kMiniPlayerHideDuration, kMiniPlayerSlideDelay,
                  [root] { root->layoutIfNeeded(); });
}

void ContentVC::toggleMiniPlayer(const notes::ToggleMiniPlayer& notification) {
    if (notification.truthValuesOnly) {
        if (const auto show = notification.show) toggleMiniPlayerVisibilityWithShow(*show);
        return;
    }
    // No such dictionary: the strip drops just below the screen until the next layout pass.
    Rect frame = miniPlayerView->frame();
    frame.origin.y = view()->frame().height();
    miniPlayerView->setFrame(frame);
}

// ----- Texts

void ContentVC::clearMiniPlayer() {
    for (const auto& label : {miniPlayerTitleLabel, miniPlayerSubtitleLabel, miniPlayerLargeTitleLabel}) label->setText("");
    constrainMiniPlayer();
}

void ContentVC::setMiniPlayerContentForAudioClip() {
    miniPlayerTitleLabel->setText("");
    miniPlayerSubtitleLabel->setText("");
    miniPlayerLargeTitleLabel->setText(kAudioClipHint);
}

void ContentVC::updateMiniPlayer() {
    const auto element = currentOnairElement();
    if (!element) return;
    clearMiniPlayer();
    if (AppState::audioClipIsPlaying()) {
        setMiniPlayerContentForAudioClip();
        return;
    }
    if (element->subtitle && element->subtitle->empty()) {
        miniPlayerLargeTitleLabel->setText(element->title.value_or(""));
    } else {
        miniPlayerTitleLabel->setText(element->title.value_or(""));
        miniPlayerSubtitleLabel->setText(element->subtitle.value_or(""));
    }
    constrainMiniPlayer();
}

// ----- Button

void ContentVC::setMiniPlayerImage(const std::string& name) {
    miniPlayerPlaybackButton->setImage(Image::named(name), ControlState::Normal);
}

void ContentVC::queueMiniPlayerImage(const std::string& name) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, name] {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->setMiniPlayerImage(name);
    });
}

void ContentVC::togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification) {
    if (const auto enabled = notification.enabled) {
        miniPlayerPlaybackButton->setUserInteractionEnabled(*enabled);
    }
}

void ContentVC::togglePlaybackButton(const notes::TogglePlaybackButton& notification) {
    if (const auto state = notification.newButtonState) queueMiniPlayerImage(*state + "Mini");
}

void ContentVC::togglePlaybackButtonByPlayState() {
    const char* name = "playMini";
    if (services_->radio().isPlaying()) {
        name = "stopMini";
    } else if (services_->podcastPlayer().isPlaying()) {
        name = "pauseMini";
    }
    queueMiniPlayerImage(name);
}

void ContentVC::miniPlayerPlaybackButtonTapped() {
    if (AppState::audioType() == AudioType::stream) {
        if (services_->radio().isPlaying()) {
            services_->radio().stop();
            setMiniPlayerImage("playMini");
            post<notes::ShowOnairOverlay>();
        } else {
            setMiniPlayerImage("stopMini");
            autostartRadio = true;
            playRadio();
            post<notes::ClearOnairOverlay>();
        }
    } else if (services_->podcastPlayer().isPlaying()) {
        services_->podcastPlayer().pause();
        setMiniPlayerImage("playMini");
    } else {
        setMiniPlayerImage("pauseMini");
        services_->podcastPlayer().play();
    }
    constrainMiniPlayer();
}

std::optional<std::int64_t> ContentVC::playerPageIndex() const {
    if (!pageMenu) return std::nullopt;
    const auto& pages = pageMenu->controllerArray();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (std::dynamic_pointer_cast<NowPlayingVC>(pages[i]) || std::dynamic_pointer_cast<PodcastNowPlayingVC>(pages[i])) {
            return static_cast<std::int64_t>(i);
        }
    }
    return std::nullopt;
}

void ContentVC::miniPlayerTapHandler() {
    const bool channel = AppState::contentType() == ContentType::channel;
    if (!channel && AppState::audioType() == AudioType::stream) {
        // Back to the channel, as a "setChannel" without a dictionary.
        setChannel(std::nullopt);
        return;
    }
    // To the page that shows what the strip plays: the channel's now-playing page or the podcast's player page.
    const auto page = playerPageIndex();
    if (!page) return;
    pageMenu->moveToPage(*page, false);
    // A move asked for here reports no page change; the now-playing page is the one shown from now on.
    if (channel) currentTabIsNowPlaying = true;
    queueFollowUp(kStripTapFollowUpDelay);
}

// ----- Cast mini controls

void ContentVC::addCastMiniPlayer() {
    const auto sender = services_->castSender();
    if (!sender) return;
    castMiniPlayerViewController = sender->makeMiniControls();
    std::weak_ptr<ViewController> weak = weak_from_this();
    castMiniPlayerViewController->setAppearanceHandler([weak](bool) {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->updateControlBarsVisibility();
    });
    auto controls = castMiniPlayerViewController->viewController();
    addChild(controls);
    auto controlsView = controls->view();
    controlsView->setFrame(castMiniPlayer->bounds());
    castMiniPlayer->addSubview(controlsView);
    LayoutConstraint::activate({
        controlsView->leadingAnchor().constraintEqualTo(castMiniPlayer->leadingAnchor()),
        controlsView->trailingAnchor().constraintEqualTo(castMiniPlayer->trailingAnchor()),
        controlsView->topAnchor().constraintEqualTo(castMiniPlayer->topAnchor()),
        controlsView->heightAnchor().constraintEqualToConstant(castMiniPlayerViewController->minHeight()),
    });
    controls->didMove(this);
    updateControlBarsVisibility();
}

void ContentVC::updateControlBarsVisibility() {
    const bool active = castMiniPlayerViewController && castMiniPlayerViewController->active();
    castMiniPlayerHeightConstraint->setConstant(active ? castMiniPlayerViewController->minHeight() : 0);
    auto root = view();
    View::animate(kCastControlsSlideDuration, [root] { root->layoutIfNeeded(); });
}

}  // namespace vemora
