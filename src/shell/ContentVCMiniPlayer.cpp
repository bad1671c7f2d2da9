// The content container's mini player: the strip under the pages, its texts, its button and its taps.

#include "app/AppState.h"
#include "app/ProcessValues.h"
#include "feeds/OnairElement.h"
#include "nowplaying/NowPlayingOverlay.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "playback/AudioClipService.h"
#include "playback/AudioService.h"
#include "playback/PlaybackCoordinator.h"
#include "podcastpages/PodcastNowPlayingVC.h"
#include "podcasts/PodcastService.h"
#include "shell/ContentVC.h"

namespace vemora {

using namespace platform;

namespace {

// Width and height of the square play button; the labels end 8 points before its leading edge.
constexpr double kButtonSide = 40;
// Left inset shared by all three labels. Together with the button's 8-point trailing margin, it
// bounds the text column.
constexpr double kTextInset = 16;

}  // namespace

// Builds the strip and the cast controls' container in code and keeps the handles the other
// methods change. It needs `root` already to be the screen's view, and it must run before any
// other mini player method, since they all dereference these members.
void ContentVC::buildMiniPlayer(const std::shared_ptr<View>& root) {
    // The strip, then the cast controls' container below it at the bottom edge.
    castMiniPlayer_ = std::make_shared<View>();
    castMiniPlayer_->setAccessibilityIdentifier("castMiniPlayer");
    // Clipping is what hides the cast controls: their view keeps its own fixed height, and this
    // container's height constraint (0 when inactive) cuts it off.
    castMiniPlayer_->setClipsToBounds(true);
    root->addSubview(castMiniPlayer_);
    // The height starts at 0, so the controls stay hidden until updateControlBarsVisibility finds
    // an active session.
    castMiniPlayerHeightConstraint_ = castMiniPlayer_->heightAnchor().constraintEqualToConstant(0);
    castMiniPlayerHeightConstraint_->setIdentifier("castMiniPlayerHeightConstraint");

    miniPlayerView_ = std::make_shared<View>();
    miniPlayerView_->setAccessibilityIdentifier("miniPlayer");
    miniPlayerView_->setBackgroundColor(Color::white());
    root->addSubview(miniPlayerView_);
    // The strip's bottom lies `constant` above the cast controls' top: 0 on screen, -miniPlayerHeight below.
    miniPlayerBottomConstraint_ = castMiniPlayer_->topAnchor().constraintEqualTo(miniPlayerView_->bottomAnchor(), 0);
    miniPlayerBottomConstraint_->setIdentifier("miniPlayerBottomConstraint");
    // The strip starts out of sight. With a constant of minus the strip's height, its bottom sits
    // that far below the controls' top, behind them and past the screen's bottom edge.
    miniPlayerBottomConstraint_->setConstant(-miniPlayerHeight);

    auto border = std::make_shared<View>();
    border->setBackgroundColor(Color{0.8, 0.8, 0.8, 1});
    miniPlayerView_->addSubview(border);
    // Kept as a member so setupMiniPlayer can reset the line's thickness to 0.5.
    miniPlayerBorderHeightConstraint_ = border->heightAnchor().constraintEqualToConstant(0.5);

    miniPlayerTitleLabel_ = std::make_shared<Label>();
    miniPlayerTitleLabel_->setAccessibilityIdentifier("miniPlayerTitle");
    miniPlayerTitleLabel_->setFont(Font::system(13, FontWeight::Semibold));
    miniPlayerSubtitleLabel_ = std::make_shared<Label>();
    miniPlayerSubtitleLabel_->setAccessibilityIdentifier("miniPlayerSubtitle");
    miniPlayerSubtitleLabel_->setFont(Font::system(12));
    miniPlayerSubtitleLabel_->setTextColor(Color{0.35, 0.35, 0.35, 1});
    miniPlayerLargeTitleLabel_ = std::make_shared<Label>();
    miniPlayerLargeTitleLabel_->setAccessibilityIdentifier("miniPlayerLargeTitle");
    miniPlayerLargeTitleLabel_->setFont(Font::system(15, FontWeight::Semibold));
    // All three labels are added, but at most the title pair or the large title carries text at a
    // time, so they never overlap visibly.
    for (const auto& label : {miniPlayerTitleLabel_, miniPlayerSubtitleLabel_, miniPlayerLargeTitleLabel_}) {
        miniPlayerView_->addSubview(label);
    }

    miniPlayerPlaybackButton_ = std::make_shared<Button>(Button::Type::Custom);
    miniPlayerPlaybackButton_->setAccessibilityIdentifier("miniPlayerButton");
    miniPlayerPlaybackButton_->setImage(Image::named("playMini"), ControlState::Normal);
    // The closure captures a weak pointer because the container owns the button and the button
    // owns the closure. A strong capture would keep the container alive through its own button.
    std::weak_ptr<ViewController> weak = weak_from_this();
    miniPlayerPlaybackButton_->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
        // The cast back to ContentVC holds because the pointer was taken from this very object; a
        // press after the container is gone does nothing.
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->miniPlayerPlaybackButtonTapped();
    });
    miniPlayerView_->addSubview(miniPlayerPlaybackButton_);
    // The cast controls lie over the strip, so that a strip put out of sight below them stays hidden.
    root->bringSubviewToFront(*castMiniPlayer_);

    // Local aliases only shorten the constraint list below.
    const auto& strip = miniPlayerView_;
    const auto& button = miniPlayerPlaybackButton_;
    // All constraints are activated in one call. Vertically, the title takes 4 + 17 points, the
    // subtitle 1 + 15, so the pair ends 37 points down, while the large title is centred on its
    // own.
    LayoutConstraint::activate({
        castMiniPlayer_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        castMiniPlayer_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        castMiniPlayer_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        castMiniPlayerHeightConstraint_,
        strip->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        strip->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        strip->heightAnchor().constraintEqualToConstant(miniPlayerHeight),
        miniPlayerBottomConstraint_,
        border->topAnchor().constraintEqualTo(strip->topAnchor()),
        border->leadingAnchor().constraintEqualTo(strip->leadingAnchor()),
        border->trailingAnchor().constraintEqualTo(strip->trailingAnchor()),
        miniPlayerBorderHeightConstraint_,
        button->trailingAnchor().constraintEqualTo(strip->trailingAnchor(), -8),
        button->centerYAnchor().constraintEqualTo(strip->centerYAnchor()),
        button->widthAnchor().constraintEqualToConstant(kButtonSide),
        button->heightAnchor().constraintEqualToConstant(kButtonSide),
        miniPlayerTitleLabel_->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerTitleLabel_->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerTitleLabel_->topAnchor().constraintEqualTo(strip->topAnchor(), 4),
        miniPlayerTitleLabel_->heightAnchor().constraintEqualToConstant(17),
        miniPlayerSubtitleLabel_->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerSubtitleLabel_->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerSubtitleLabel_->topAnchor().constraintEqualTo(miniPlayerTitleLabel_->bottomAnchor(), 1),
        miniPlayerSubtitleLabel_->heightAnchor().constraintEqualToConstant(15),
        miniPlayerLargeTitleLabel_->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), kTextInset),
        miniPlayerLargeTitleLabel_->trailingAnchor().constraintEqualTo(button->leadingAnchor(), -8),
        miniPlayerLargeTitleLabel_->centerYAnchor().constraintEqualTo(strip->centerYAnchor()),
        miniPlayerLargeTitleLabel_->heightAnchor().constraintEqualToConstant(20),
    });
}

// shared_from_this requires the container to be owned by a shared_ptr, and miniPlayerView_ must
// exist, so buildMiniPlayer has to have run first.
void ContentVC::addTapGestureRecognizers() {
    MAIN_THREAD_ONLY();
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<ContentVC>(shared_from_this()), &ContentVC::miniPlayerTapHandler);
    miniPlayerView_->addGestureRecognizer(tap);
}

// ----- Position and visibility

void ContentVC::setupMiniPlayer() {
    // Resets the strip to its first look: no text, a 0.5-point line and a position out of sight.
    // constrainMiniPlayerVisible_ is left as it was, so a later constrainMiniPlayer can bring the
    // strip back.
    MAIN_THREAD_ONLY();
    for (const auto& label : {miniPlayerTitleLabel_, miniPlayerSubtitleLabel_, miniPlayerLargeTitleLabel_}) label->setText("");
    miniPlayerBorderHeightConstraint_->setConstant(0.5);
    miniPlayerBottomConstraint_->setIdentifier("miniPlayerBottomConstraint");
    miniPlayerBottomConstraint_->setConstant(-miniPlayerHeight);
}

// Applies the stored flag to the constraint without animation. The move shows on the next layout
// pass.
void ContentVC::constrainMiniPlayer() {
    MAIN_THREAD_ONLY();
    miniPlayerBottomConstraint_->setConstant(constrainMiniPlayerVisible_ ? 0 : -miniPlayerHeight);
}

// Sets the flag and the position together, so that a later constrainMiniPlayer keeps the strip on
// screen.
void ContentVC::showMiniPlayer() {
    MAIN_THREAD_ONLY();
    constrainMiniPlayerVisible_ = true;
    miniPlayerBottomConstraint_->setConstant(0);
}

void ContentVC::hideMiniPlayer() {
    MAIN_THREAD_ONLY();
    constrainMiniPlayerVisible_ = false;
    miniPlayerBottomConstraint_->setIdentifier("miniPlayerBottomConstraint");
    miniPlayerBottomConstraint_->setConstant(-miniPlayerHeight);
}

// A notice without the value changes nothing; an explicit false hides the strip.
void ContentVC::constrainMiniPlayerVisibleChanged(const notes::ConstrainMiniPlayerVisible& notification) {
    MAIN_THREAD_ONLY();
    const auto visible = notification.constrainVisible;
    if (!visible) return;
    // The strip never covers the now-playing page's own controls.
    constrainMiniPlayerVisible_ = *visible && !currentTabIsNowPlaying_;
    constrainMiniPlayer();
}

// Unlike the constrain handler, this sets the flag to `show` even on the now-playing page. It
// animates the root's layout after the change, over 0.4 s to show or 0.3 s to hide, both starting
// after 0.1 s.
void ContentVC::toggleMiniPlayerVisibilityWithShow(bool show) {
    MAIN_THREAD_ONLY();
    miniPlayerBottomConstraint_->setConstant(show ? 0 : -miniPlayerHeight);
    constrainMiniPlayerVisible_ = show;
    auto root = view();
    View::animate(show ? kMiniPlayerShowDuration : kMiniPlayerHideDuration, kMiniPlayerSlideDelay,
                  [root] { root->layoutIfNeeded(); });
}

void ContentVC::toggleMiniPlayer(const notes::ToggleMiniPlayer& notification) {
    MAIN_THREAD_ONLY();
    if (notification.truthValuesOnly) {
        // With truth values but no "show" entry, nothing happens.
        if (const auto show = notification.show) toggleMiniPlayerVisibilityWithShow(*show);
        return;
    }
    // No such dictionary: the strip drops just below the screen until the next layout pass.
    Rect frame = miniPlayerView_->frame();
    // The frame's top is set to the root view's height, so the strip sits just past the bottom
    // edge. The constraint is untouched, so its constant wins again on the next layout.
    frame.origin.y = view()->frame().height();
    miniPlayerView_->setFrame(frame);
}

// ----- Texts

void ContentVC::clearMiniPlayer() {
    // Used when nothing is on air. The unplayable text survives the clearing only while
    // updateMiniPlayerPlayability has set the flag.
    MAIN_THREAD_ONLY();
    clearMiniPlayerTexts();
    // With nothing to name, the radio that cannot play says so, as its page does.
    if (miniPlayerSaysUnplayable_) miniPlayerLargeTitleLabel_->setText(NowPlayingOverlay::kOverlayTextUnplayable);
    constrainMiniPlayer();
}

void ContentVC::clearMiniPlayerTexts() {
    // Empties all three labels without touching the unplayable flag. updateMiniPlayerPlayability
    // uses it so its own change is not undone by clearMiniPlayer's logic.
    for (const auto& label : {miniPlayerTitleLabel_, miniPlayerSubtitleLabel_, miniPlayerLargeTitleLabel_}) label->setText("");
}

// The hint goes in the large, centred label. The two-line layout is emptied so the texts do not
// overlap.
void ContentVC::setMiniPlayerContentForAudioClip() {
    MAIN_THREAD_ONLY();
    miniPlayerTitleLabel_->setText("");
    miniPlayerSubtitleLabel_->setText("");
    miniPlayerLargeTitleLabel_->setText(kAudioClipHint);
}

void ContentVC::updateMiniPlayer() {
    MAIN_THREAD_ONLY();
    const auto element = services_->elementsOnAir().current();
    // With nothing on air the previous texts stay, including an unplayable message.
    if (!element) return;
    clearMiniPlayerTexts();
    // A playing clip wins over the element on air.
    if (services_->clipPlayer().audioClipIsPlaying()) {
        setMiniPlayerContentForAudioClip();
        return;
    }
    // Only a subtitle that is present and empty picks the single large title. A subtitle that is
    // absent takes the two-line layout with an empty second line. For example, subtitle "" gives
    // the large title, and no subtitle gives the title plus a blank line.
    if (element->subtitle && element->subtitle->empty()) {
        miniPlayerLargeTitleLabel_->setText(element->title.value_or(""));
    } else {
        miniPlayerTitleLabel_->setText(element->title.value_or(""));
        miniPlayerSubtitleLabel_->setText(element->subtitle.value_or(""));
    }
    constrainMiniPlayer();
}

// ----- Button

void ContentVC::setMiniPlayerImage(const std::string& name) {
    // Sets the image for the normal state only.
    miniPlayerPlaybackButton_->setImage(Image::named(name), ControlState::Normal);
}

// The image is set asynchronously on the main queue, after the current work. The name is copied
// into the closure, and a container that is gone by then is skipped.
void ContentVC::queueMiniPlayerImage(const std::string& name) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    DispatchQueue::main().async([weak, name] {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->setMiniPlayerImage(name);
    });
}

// This only blocks touches and leaves the look unchanged, unlike setEnabled in
// updateMiniPlayerPlayability. A notice without "enabled" changes nothing.
void ContentVC::togglePlaybackButtonEnabled(const notes::TogglePlaybackButtonEnabled& notification) {
    MAIN_THREAD_ONLY();
    if (const auto enabled = notification.enabled) {
        miniPlayerPlaybackButton_->setUserInteractionEnabled(*enabled);
    }
}

void ContentVC::togglePlaybackButton(const notes::TogglePlaybackButton& notification) {
    MAIN_THREAD_ONLY();
    // The state is suffixed to form the image name; for example, "stop" becomes "stopMini". The
    // image change is queued, while playability below is updated at once.
    if (const auto state = notification.newButtonState) queueMiniPlayerImage(*state + "Mini");
    // A player that starts or stops may change which player the button acts on, and whether it can play.
    updateMiniPlayerPlayability();
}

bool ContentVC::miniPlayerActsOnEpisode() const {
    // With nothing held yet, the audio type decides.
    const auto held = services_->coordinator().heldPlayer();
    // A held radio or clip means the radio. For example, with a clip held the button acts on the
    // radio, which matches the clip hint asking to resume listening. With nothing held, any audio
    // type other than stream counts as an episode.
    return held ? *held == PlaybackCoordinator::Player::podcast : services_->state().audioType() != AudioType::stream;
}

void ContentVC::updateMiniPlayerPlayability() {
    MAIN_THREAD_ONLY();
    auto& players = services_->coordinator();
    // The button can only fail to play when it acts on the radio; an episode target always leaves
    // it enabled.
    const bool cannotPlay = !miniPlayerActsOnEpisode() && !players.canPlay(PlaybackCoordinator::Player::radio);
    miniPlayerPlaybackButton_->setEnabled(!cannotPlay);
    // The strip says that the radio cannot play while the radio is what it names: a held clip keeps its hint.
    const bool says = cannotPlay && players.heldPlayer() != PlaybackCoordinator::Player::clip &&
                      !services_->elementsOnAir().current();
    // Texts are touched only when the flag flips. When the flag turns false, the labels stay empty
    // until updateMiniPlayer or the clip hint fills them again.
    if (says == miniPlayerSaysUnplayable_) return;
    miniPlayerSaysUnplayable_ = says;
    clearMiniPlayerTexts();
    if (says) miniPlayerLargeTitleLabel_->setText(NowPlayingOverlay::kOverlayTextUnplayable);
}

void ContentVC::togglePlaybackButtonByPlayState() {
    MAIN_THREAD_ONLY();
    const char* name = "playMini";
    // The radio is checked first: if both players play, the button shows stop.
    if (services_->radio().isPlaying()) {
        name = "stopMini";
    } else if (services_->podcastPlayer().isPlaying()) {
        name = "pauseMini";
    }
    queueMiniPlayerImage(name);
}

void ContentVC::miniPlayerPlaybackButtonTapped() {
    MAIN_THREAD_ONLY();
    // The strip names the held player, and its press acts on that player, whatever pages show and whatever
    // happened to the element on air meanwhile (a return to the foreground forgets it): a held episode, playing,
    // paused or at its end, is paused or resumed; otherwise the radio is stopped or started (a clip's hint asks
    // to resume the radio). A button that cannot act takes no press (updateMiniPlayerPlayability).
    if (!miniPlayerPlaybackButton_->isEnabled()) return;
    if (miniPlayerActsOnEpisode()) {
        if (services_->podcastPlayer().isPlaying()) {
            services_->podcastPlayer().pause();
            setMiniPlayerImage("playMini");
        } else {
            // The image changes before play starts, so the strip shows pause at once.
            setMiniPlayerImage("pauseMini");
            services_->podcastPlayer().play();
        }
    } else if (services_->radio().isPlaying()) {
        services_->radio().stop();
        setMiniPlayerImage("playMini");
        // After a stop, the radio page is told to show what is on air over its content.
        post<notes::ShowOnairOverlay>();
    } else {
        setMiniPlayerImage("stopMini");
        // Set before playRadio, because playRadio starts the stream only when autostartRadio_ is
        // set or the stream already plays. Without this, a press would only show what is on air.
        autostartRadio_ = true;
        playRadio();
        post<notes::ClearOnairOverlay>();
    }
    // The stored visibility is re-applied without animation after the action.
    constrainMiniPlayer();
}

// Returns the first page that is either kind of player page. For example, pages [list,
// now-playing, episodes] give 1. With no page menu built yet, or no player page, there is none.
std::optional<std::int64_t> ContentVC::playerPageIndex() const {
    MAIN_THREAD_ONLY();
    if (!pageMenu_) return std::nullopt;
    const auto& pages = pageMenu_->controllerArray();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (std::dynamic_pointer_cast<NowPlayingVC>(pages[i]) || std::dynamic_pointer_cast<PodcastNowPlayingVC>(pages[i])) {
            return static_cast<std::int64_t>(i);
        }
    }
    return std::nullopt;
}

void ContentVC::miniPlayerTapHandler() {
    MAIN_THREAD_ONLY();
    const bool channel = services_->state().contentType() == ContentType::channel;
    // On podcast pages with the radio as the audio, the tap leaves the podcast for the channel
    // instead of looking for a player page.
    if (!channel && services_->state().audioType() == AudioType::stream) {
        // Back to the channel, as a "setChannel" without a dictionary.
        setChannel(std::nullopt);
        return;
    }
    // To the page that shows what the strip plays: the channel's now-playing page or the podcast's player page.
    const auto page = playerPageIndex();
    if (!page) return;
    // The second argument is false.
    pageMenu_->moveToPage(*page, false);
    // A move asked for here reports no page change; the now-playing page is the one shown from now on.
    if (channel) currentTabIsNowPlaying_ = true;
    // The strip goes and the controls come after 0.4 s, as a podcast page's move does after 0.5 s.
    queueFollowUp(kStripTapFollowUpDelay);
}

// ----- Cast mini controls

void ContentVC::addCastMiniPlayer() {
    MAIN_THREAD_ONLY();
    // Without a cast sender nothing is built. The controls stay null and
    // updateControlBarsVisibility keeps their height at 0.
    const auto sender = services_->castSender();
    if (!sender) return;
    castMiniPlayerViewController_ = sender->makeMiniControls();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The handler captures weakly for the same reason as the button's action. It ignores its
    // argument and rereads active() on every appearance change.
    castMiniPlayerViewController_->setAppearanceHandler([weak](bool) {
        if (auto self = std::static_pointer_cast<ContentVC>(weak.lock())) self->updateControlBarsVisibility();
    });
    auto controls = castMiniPlayerViewController_->viewController();
    // The steps follow the usual child containment order: add the child, add its view, constrain
    // it, then report didMove.
    addChild(controls);
    auto controlsView = controls->view();
    controlsView->setFrame(castMiniPlayer_->bounds());
    castMiniPlayer_->addSubview(controlsView);
    LayoutConstraint::activate({
        controlsView->leadingAnchor().constraintEqualTo(castMiniPlayer_->leadingAnchor()),
        controlsView->trailingAnchor().constraintEqualTo(castMiniPlayer_->trailingAnchor()),
        controlsView->topAnchor().constraintEqualTo(castMiniPlayer_->topAnchor()),
        controlsView->heightAnchor().constraintEqualToConstant(castMiniPlayerViewController_->minHeight()),
    });
    controls->didMove(this);
    // The first sizing runs here, so an already active session shows its controls at once.
    updateControlBarsVisibility();
}

void ContentVC::updateControlBarsVisibility() {
    MAIN_THREAD_ONLY();
    const bool active = castMiniPlayerViewController_ && castMiniPlayerViewController_->active();
    // Active controls get their minimum height, anything else 0. The change animates over 0.3 s
    // with no delay.
    castMiniPlayerHeightConstraint_->setConstant(active ? castMiniPlayerViewController_->minHeight() : 0);
    auto root = view();
    View::animate(kCastControlsSlideDuration, [root] { root->layoutIfNeeded(); });
}

}  // namespace vemora
