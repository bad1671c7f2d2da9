/*
 * Runs the episode player page: it builds its view tree in code, lays it out by hand and mirrors
 * the shared episode player (title, image, slider, elapsed and remaining times, play button).
 * Until an episode is started, an overlay with a large play button covers the controls; the list
 * page's posts SetPodcastItem, PreparePodcastNowPlayingViewUpdate and ShowPodcastControls fill and
 * reveal it. While playing, the repeating `timer_` calls updateView, and prepareViewUpdate is the
 * only place it is started. An ended episode is remembered in `endedItem_` so refreshes keep the
 * end display. Speed and sleep timer are chosen from action sheets; the sleep timer is a second
 * repeating timer that pauses the episode when its count runs out.
 */
#include "podcastpages/PodcastNowPlayingVC.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/ProcessValues.h"
#include "nowplaying/NowPlayingLayout.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/Text.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "telemetry/UsageLog.h"
#include "ui/HexColor.h"
#include "ui/ImageLoader.h"
#include "platform/net/URLSession.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

namespace {

using now_playing::kSecondaryTextHex;
using now_playing::kSideInset;
using now_playing::kTextHex;

constexpr const char* kBackgroundHex = "#FFFFFF";
// Shown on the sleep button at all times; the chosen option appears only in the sheet and the
// countdown label.
constexpr const char* kSleepButtonTitle = "Sovetimer";
// How far the volume falls at each step when the sleep timer pauses the episode.
constexpr float kVolumeStep = 0.1f;

// The page's sizes, in points.
constexpr double kTitleHeight = 48;
constexpr double kSliderHeight = 30;
constexpr double kTimeLabelHeight = 16;
constexpr double kTimeLabelWidth = 90;
constexpr double kPlaybackButtonSide = 72;
constexpr double kJumpButtonSide = 52;
constexpr double kJumpButtonOffset = 100;
constexpr double kInitialPlayButtonSide = 96;
constexpr double kBottomButtonHeight = 36;
constexpr double kRateButtonWidth = 96;
constexpr double kSleepButtonWidth = 128;
// The image never shrinks below this side, even when the controls leave no room for it.
constexpr double kMinimumImageSide = 80;
// Everything under the image, with the gaps between.
constexpr double kControlsBlockHeight = 16 + kTitleHeight + 8 + kSliderHeight + 2 + kTimeLabelHeight + 12 +
                                        kPlaybackButtonSide + 16 + kBottomButtonHeight + kTimeLabelHeight + 16;

// Seconds as whole seconds for a time text, cut toward zero; nothing for a time that is no finite number. Times
// beyond a million years are held there, so the conversion is always defined.
std::optional<std::int64_t> wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // About a million years in seconds; clamping keeps the cast to int64 in range. For example,
    // -3.7 gives -3, 59.99 gives 59, and NaN or infinity gives nothing.
    constexpr double kLimit = 3.2e13;
    return static_cast<std::int64_t>(std::trunc(std::clamp(seconds, -kLimit, kLimit)));
}

// A label of `lines` lines aligned to `alignment`, named `identifier`.
std::shared_ptr<Label> namedLabel(Font font, const char* hex, TextAlignment alignment, const char* identifier,
                                  int lines = 1) {
    // Color and font come from the style; only the accessibility name is added here.
    auto label = makeLabel(LabelStyle{font, colorFromHex(hex), lines, alignment});
    label->setAccessibilityIdentifier(identifier);
    return label;
}

// A button with a title in a rounded outline.
std::shared_ptr<Button> makeOutlinedButton(const std::string& title, const char* identifier, double radius) {
    auto button = std::make_shared<Button>(Button::Type::Custom);
    button->setTitle(title);
    button->setTitleColor(colorFromHex(kTextHex));
    // Digits of equal width keep the speed title from shifting when it changes.
    button->titleLabel()->setFont(Font::monospacedDigitSystem(15, FontWeight::Semibold));
    // A radius of half the side, as the jump buttons use, makes the outline a circle.
    button->layer().setCornerRadius(radius);
    button->layer().setBorderWidth(1.5);
    button->layer().setBorderColor(colorFromHex(kTextHex));
    button->setAccessibilityIdentifier(identifier);
    return button;
}

}  // namespace

const std::vector<PodcastNowPlayingVC::SpeedOption>& PodcastNowPlayingVC::speedOptions() {
    MAIN_THREAD_ONLY();
    // Each option carries its rate, its title in the sheet and its shorter title on the button.
    static const std::vector<SpeedOption> options = {
        {0.5f, "0.5x", "0.5x"},
        {1.0f, "1x (normal)", "1x"},
        {1.5f, "1.5x", "1.5x"},
        {2.0f, "2x", "2x"},
    };
    return options;
}

const std::vector<PodcastNowPlayingVC::SleepOption>& PodcastNowPlayingVC::sleepOptions() {
    MAIN_THREAD_ONLY();
    static const std::vector<SleepOption> options = {
        {kSleepTimerOff, 0},       {"5 minutter", 5},  {"10 minutter", 10},
        {"15 minutter", 15},       {"30 minutter", 30}, {"45 minutter", 45},
        {"60 minutter", 60},       {"Når episoden er ferdig", -1},
    };
    return options;
}

const PodcastNowPlayingVC::SpeedOption& PodcastNowPlayingVC::speedOption(float value) {
    MAIN_THREAD_ONLY();
    const auto& options = speedOptions();
    for (const auto& option : options) {
        // Compares floats exactly, which only matches rates taken from this same table.
        if (option.value == value) return option;
    }
    // A rate not in the table shows as the last option, "2x".
    return options.back();
}

void PodcastNowPlayingVC::registerScene(Storyboard& storyboard, const ScreenServicesRef& services) {
    MAIN_THREAD_ONLY();
    storyboard.registerScene(kStoryboardIdentifier,
                             [services] { return std::make_shared<PodcastNowPlayingVC>(services); });
}

PodcastNowPlayingVC::PodcastNowPlayingVC(ScreenServicesRef services) : services_(std::move(services)) {
    // Only listed here; viewDidLoad registers them once the page can be held weakly.
    notifications_ = {
        Notification::of<notes::SetPodcastItem>(this, &PodcastNowPlayingVC::setPodcastItem),
        Notification::of<notes::ShowPodcastControls>(this, &PodcastNowPlayingVC::showControls),
        Notification::of<notes::PreparePodcastNowPlayingViewUpdate>(this, &PodcastNowPlayingVC::prepareViewUpdate),
        Notification::of<notes::TogglePlaybackButton>(this, &PodcastNowPlayingVC::togglePlaybackButton),
        Notification::of<notes::StopTimers>(this, &PodcastNowPlayingVC::stopTimers),
        Notification::of<notes::MediaPlayerItemDidPlayToEndTime>(this, &PodcastNowPlayingVC::playerDidFinishPlaying),
        Notification::of<notes::ApplicationWillEnterForeground>(this, &PodcastNowPlayingVC::prepareViewUpdate),
        // "stopTimers" comes whenever the window loses the focus, also without a trip to the background: the
        // times run again once the app is active again.
        Notification::of<notes::ApplicationDidBecomeActive>(this, &PodcastNowPlayingVC::prepareViewUpdate),
    };
    // The episode player keeps the chosen speed for every episode; the page shows the one in force.
    playbackRate_ = services_->podcastPlayer().playbackRate();
}

PodcastNowPlayingVC::~PodcastNowPlayingVC() {
    // The timers are stopped with the page, so neither fires into a destroyed page.
    if (timer_) timer_->invalidate();
    if (sleepTimer_) sleepTimer_->invalidate();
}

std::shared_ptr<PodcastNowPlayingVC> PodcastNowPlayingVC::self() {
    // Valid only once the page is owned by a shared_ptr, which registerScene ensures.
    return std::static_pointer_cast<PodcastNowPlayingVC>(shared_from_this());
}

// ----- The view tree

void PodcastNowPlayingVC::loadView() {
    MAIN_THREAD_ONLY();
    ViewController::loadView();
    view()->setBackgroundColor(colorFromHex(kBackgroundHex));
    makeControls();
}

void PodcastNowPlayingVC::makeControls() {
    // The child order matters: the overlay is added last so it lies above every control.
    auto root = view();

    podcastImageView_ = std::make_shared<ImageView>();
    // Aspect fit keeps the whole artwork visible inside the square frame.
    podcastImageView_->setContentMode(ContentMode::AspectFit);
    podcastImageView_->setClipsToBounds(true);
    podcastImageView_->setAccessibilityIdentifier("podcastImageView");

    podcastItemTitleLabel_ = namedLabel(Font::system(17, FontWeight::Semibold), kTextHex, TextAlignment::Center,
                                        "podcastItemTitleLabel", 2);

    timeSlider_ = std::make_shared<Slider>();
    timeSlider_->setAccessibilityIdentifier("timeSlider");
    timeElapsedLabel_ =
        namedLabel(Font::system(12, FontWeight::Light), kSecondaryTextHex, TextAlignment::Left, "timeElapsedLabel");
    timeRemainingLabel_ =
        namedLabel(Font::system(12, FontWeight::Light), kSecondaryTextHex, TextAlignment::Right, "timeRemainingLabel");
    // Both times read 0:00 until the first updateView.
    timeElapsedLabel_->setText("0:00");
    timeRemainingLabel_->setText("0:00");

    playbackButton_ = std::make_shared<Button>(Button::Type::Custom);
    playbackButton_->setBackgroundImage(Image::named("play"));
    playbackButton_->setAccessibilityIdentifier("playbackButton");
    jumpBWButton_ = makeOutlinedButton("-15", "jumpBWButton", kJumpButtonSide / 2);
    jumpFWButton_ = makeOutlinedButton("+15", "jumpFWButton", kJumpButtonSide / 2);

    // Relies on playbackRate_ having been set by the constructor.
    playbackRateButton_ = makeOutlinedButton(speedOption(playbackRate_).buttonTitle, "playbackRateButton", 8);
    sleepTimerButton_ = makeOutlinedButton(kSleepButtonTitle, "sleepTimerButton", 8);
    sleepTimerLabel_ =
        namedLabel(Font::system(12, FontWeight::Light), kSecondaryTextHex, TextAlignment::Center, "sleepTimerLabel");
    // Hidden until a sleep timer ticks; destroySleepTimer hides it again.
    sleepTimerLabel_->setHidden(true);

    initialOverlay_ = std::make_shared<View>();
    initialOverlay_->setBackgroundColor(colorFromHex(kBackgroundHex));
    initialOverlay_->setAccessibilityIdentifier("initialOverlay");
    initialPlayButton_ = std::make_shared<Button>(Button::Type::Custom);
    initialPlayButton_->setBackgroundImage(Image::named("play"));
    initialPlayButton_->setAccessibilityIdentifier("initialPlayButton");
    initialOverlay_->addSubview(initialPlayButton_);

    for (const auto& child : std::vector<std::shared_ptr<View>>{podcastImageView_, podcastItemTitleLabel_, timeSlider_,
                                                                timeElapsedLabel_, timeRemainingLabel_, jumpBWButton_,
                                                                playbackButton_, jumpFWButton_, playbackRateButton_,
                                                                sleepTimerButton_, sleepTimerLabel_, initialOverlay_}) {
        root->addSubview(child);
    }
    // Until an episode is chosen the overlay covers the controls.
    for (const auto& control : fadingControls()) control->setAlpha(0.0);
}

void PodcastNowPlayingVC::viewDidLoad() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    // Wraps a member function in a control action that holds the page weakly, so a control neither
    // keeps the page alive nor calls into a destroyed one.
    auto tapped = [weak](void (PodcastNowPlayingVC::*action)()) {
        return [weak, action](Control&) {
            if (auto page = weak.lock()) ((*page).*action)();
        };
    };
    playbackButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::playbackButtonTapped));
    jumpBWButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::jumpBWButtonTapped));
    jumpFWButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::jumpFWButtonTapped));
    playbackRateButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::playbackRateButtonTapped));
    sleepTimerButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::sleepTimerButtonTapped));
    initialPlayButton_->addAction(ControlEvent::TouchUpInside, tapped(&PodcastNowPlayingVC::initialPlayButtonTapped));
    // The slider seeks on every value change, so dragging seeks continuously.
    timeSlider_->addAction(ControlEvent::ValueChanged, tapped(&PodcastNowPlayingVC::sliderValueChanged));
    // Registered weakly, so a post after the page is gone does nothing.
    registerNotifications(notifications_, weak_from_this());
}

void PodcastNowPlayingVC::viewDidLayoutSubviews() {
    MAIN_THREAD_ONLY();
    const Rect bounds = view()->bounds();
    const double width = bounds.width();
    const double middle = width / 2;
    // The image takes what is left of the height above the 288-point controls block, capped by the
    // width minus 40 on each side. On a 375 by 667 view this is max(80, min(295, 667 - 16 - 288 =
    // 363)) = 295.
    const double side =
        std::max(kMinimumImageSide, std::min(width - 2 * 40, bounds.height() - 16 - kControlsBlockHeight));
    double y = 16;
    podcastImageView_->setFrame({middle - side / 2, y, side, side});
    y += side + 16;
    podcastItemTitleLabel_->setFrame({kSideInset, y, width - 2 * kSideInset, kTitleHeight});
    y += kTitleHeight + 8;
    const double controlsTop = y;
    timeSlider_->setFrame({kSideInset, y, width - 2 * kSideInset, kSliderHeight});
    y += kSliderHeight + 2;
    timeElapsedLabel_->setFrame({kSideInset, y, kTimeLabelWidth, kTimeLabelHeight});
    timeRemainingLabel_->setFrame({width - kSideInset - kTimeLabelWidth, y, kTimeLabelWidth, kTimeLabelHeight});
    y += kTimeLabelHeight + 12;
    // The jump buttons and the overlay's play button are centered vertically on the play button's
    // row.
    const double rowMiddle = y + kPlaybackButtonSide / 2;
    playbackButton_->setFrame({middle - kPlaybackButtonSide / 2, y, kPlaybackButtonSide, kPlaybackButtonSide});
    jumpBWButton_->setFrame({middle - kJumpButtonOffset - kJumpButtonSide / 2, rowMiddle - kJumpButtonSide / 2,
                             kJumpButtonSide, kJumpButtonSide});
    jumpFWButton_->setFrame({middle + kJumpButtonOffset - kJumpButtonSide / 2, rowMiddle - kJumpButtonSide / 2,
                             kJumpButtonSide, kJumpButtonSide});
    y += kPlaybackButtonSide + 16;
    playbackRateButton_->setFrame({kSideInset, y, kRateButtonWidth, kBottomButtonHeight});
    sleepTimerButton_->setFrame({width - kSideInset - kSleepButtonWidth, y, kSleepButtonWidth, kBottomButtonHeight});
    sleepTimerLabel_->setFrame(
        {width - kSideInset - kSleepButtonWidth, y + kBottomButtonHeight + 2, kSleepButtonWidth, kTimeLabelHeight});

    // The overlay covers everything from the slider down; its button sits where the play button is.
    const double overlayTop = controlsTop - 4;
    // Starts 4 points above the slider; the height is held at zero or more on short views.
    initialOverlay_->setFrame({0, overlayTop, width, std::max(0.0, bounds.height() - overlayTop)});
    // The overlay's subview is placed in the overlay's own coordinates, hence subtracting
    // overlayTop from the row's middle.
    initialPlayButton_->setFrame({middle - kInitialPlayButtonSide / 2,
                                  rowMiddle - overlayTop - kInitialPlayButtonSide / 2, kInitialPlayButtonSide,
                                  kInitialPlayButtonSide});
}

// ----- Appearance and the overlay

void PodcastNowPlayingVC::viewDidAppear(bool animated) {
    MAIN_THREAD_ONLY();
    ViewController::viewDidAppear(animated);
    // Runs on every appearance, so a page shown again while nothing plays gets its overlay back.
    setup();
}

void PodcastNowPlayingVC::setup() {
    MAIN_THREAD_ONLY();
    setupTimeSlider();
    setLabelsFont();
    addSliderHotspotRecognizer();
    hideControls();
}

void PodcastNowPlayingVC::setupTimeSlider() {
    MAIN_THREAD_ONLY();
    if (auto thumb = Image::named("sliderThumb")) {
        // Template rendering lets the thumb take the slider's tint color.
        timeSlider_->setThumbImage(thumb->withRenderingMode(Image::RenderingMode::AlwaysTemplate));
    }
    timeSlider_->setTintColor(colorFromHex(kSliderTintHex));
}

void PodcastNowPlayingVC::setLabelsFont() {
    MAIN_THREAD_ONLY();
    for (const auto& label : {timeElapsedLabel_, timeRemainingLabel_, sleepTimerLabel_}) {
        // Monospaced digits keep the times from jittering as they count.
        label->setFont(Font::monospacedDigitSystem(12, FontWeight::Light));
    }
}

void PodcastNowPlayingVC::addSliderHotspotRecognizer() {
    MAIN_THREAD_ONLY();
    // One recogniser for the page's life, however often it appears.
    if (sliderPanRecognizer_) return;
    // Kept in a member so later appearances skip making a second recogniser.
    sliderPanRecognizer_ = std::make_shared<PanGestureRecognizer>();
    sliderPanRecognizer_->addTarget(self(), &PodcastNowPlayingVC::panHandler);
    // The slider keeps its own drag: the recogniser only watches it.
    sliderPanRecognizer_->setCancelsTouchesInView(false);
    timeSlider_->addGestureRecognizer(sliderPanRecognizer_);
}

void PodcastNowPlayingVC::panHandler(PanGestureRecognizer& recognizer) {
    MAIN_THREAD_ONLY();
    switch (recognizer.state()) {
        case GestureRecognizer::State::Began:
            // The page menu stops swiping while the slider is dragged, so a horizontal drag moves
            // the time rather than the page.
            services_->state().setPageMenuEnabled(false);
            break;
        // However the drag ends, the page menu swipes again.
        case GestureRecognizer::State::Ended:
        case GestureRecognizer::State::Cancelled:
        case GestureRecognizer::State::Failed:
            services_->state().setPageMenuEnabled(true);
            break;
        default:
            break;
    }
}

std::vector<std::shared_ptr<View>> PodcastNowPlayingVC::fadingControls() const {
    // The overlay is not among these; it fades the opposite way.
    return {playbackButton_,   timeSlider_,         jumpFWButton_,       jumpBWButton_,
            timeElapsedLabel_, timeRemainingLabel_, playbackRateButton_, sleepTimerButton_};
}

void PodcastNowPlayingVC::hideControls() {
    MAIN_THREAD_ONLY();
    // A playing episode keeps its controls, even when the page appears again.
    if (services_->podcastPlayer().isPlaying()) return;
    initialOverlay_->setAlpha(1.0);
    for (const auto& control : fadingControls()) control->setAlpha(0.0);
    // The mini player shows while the page is behind its overlay.
    queuePost(notes::ToggleMiniPlayer{.show = true});
}

void PodcastNowPlayingVC::showControls() {
    MAIN_THREAD_ONLY();
    initialOverlay_->setAlpha(0.0);
    const auto controls = fadingControls();
    // The overlay vanishes at once while the controls fade in; the mini player is hidden only when
    // the fade ends.
    View::animate(
        kControlsFadeDuration,
        [controls] {
            for (const auto& control : controls) control->setAlpha(1.0);
        },
        [](bool) { queuePost(notes::ToggleMiniPlayer{.show = false}); });
}

void PodcastNowPlayingVC::toggleControlsVisibility() {
    MAIN_THREAD_ONLY();
    // Only an exactly opaque overlay counts as shown.
    if (initialOverlay_->alpha() == 1.0) {
        showControls();
    } else {
        hideControls();
    }
}

void PodcastNowPlayingVC::startInitialPlayback() {
    MAIN_THREAD_ONLY();
    // Before any episode was chosen there is nothing to play, and the radio plays on.
    if (!services_->podcastPlayer().url()) return;
    toggleControlsVisibility();
    services_->podcastPlayer().play();
    // Marks the episode as what is playing, after play has been called.
    services_->state().setAudioType(AudioType::podcast);
    // Starts the repeating refresh once the player reports it is playing.
    prepareViewUpdate();
}

// ----- The episode and its times

void PodcastNowPlayingVC::setPodcastItem() {
    MAIN_THREAD_ONLY();
    setItemTitle();
    setImage();
}

void PodcastNowPlayingVC::setItemTitle() {
    MAIN_THREAD_ONLY();
    const auto episode = services_->podcasts().currentPodcastItem();
    // No current episode clears the title.
    podcastItemTitleLabel_->setText(episode ? episode->title : std::string());
}

void PodcastNowPlayingVC::setImage() {
    MAIN_THREAD_ONLY();
    // Cleared first, so the previous episode's artwork is not left showing while the new one
    // loads.
    podcastImageView_->setImage(nullptr);
    podcastImageView_->setNeedsDisplay();
    const auto episode = services_->podcasts().currentPodcastItem();
    if (!episode) return;
    std::weak_ptr<ImageView> weakView = podcastImageView_;
    imageFromServerURL(screenImageLoader(services_), podcastImageView_, episode->imageUrl, screenPixelWidth(), std::nullopt, false, true, [weakView] {
        // The loader may finish on the network queue; the view is drawn again from the main queue.
        DispatchQueue::main().async([weakView] {
            auto imageView = weakView.lock();
            // A view released meanwhile, or one with no image, is not redrawn.
            if (imageView && imageView->image()) imageView->setNeedsDisplay();
        });
    });
}

void PodcastNowPlayingVC::updateView() {
    MAIN_THREAD_ONLY();
    auto& service = services_->podcastPlayer();
    const auto player = service.player();
    double elapsed = 0;
    // Without a current item the time is 0.
    if (player && player->currentItem()) elapsed = player->currentTime();
    // The elapsed seconds shown are the ones reported when the episode ends; a time the player cannot tell
    // shows as the start and is not kept.
    std::string elapsedText = UIHelper::formatTime(0);
    if (const auto whole = wholeSeconds(elapsed)) {
        // Only a finite time is kept, as the fallback length that playerDidFinishPlaying logs.
        elapsedTime_ = elapsed;
        elapsedText = UIHelper::formatTime(*whole);
    }
    std::optional<std::string> remainingText;
    // Remaining time comes from the service; a time it cannot tell leaves the label unchanged.
    if (const auto whole = wholeSeconds(service.remaining())) remainingText = UIHelper::formatTime(*whole);

    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    // An ended episode back at its start keeps the whole duration without "-" and its slider sliding back to the
    // start (the pause announced at the end, a jump back, the app active again), until it plays or moves.
    if (waitsAtItsEnd()) {
        DispatchQueue::main().async([weak] {
            auto page = weak.lock();
            if (!page) return;
            page->timeElapsedLabel_->setText(UIHelper::formatTime(0));
            page->timeRemainingLabel_->setText(page->endRemainingText());
        });
        return;
    }
    // The slider moves right away, while the label texts are applied in a later pass of the main
    // queue.
    if (player) timeSlider_->setValue(service.progress(), false);
    DispatchQueue::main().async([weak, elapsedText, remainingText] {
        auto page = weak.lock();
        if (!page) return;
        page->timeElapsedLabel_->setText(elapsedText);
        // Remaining is checked again when the block runs; at zero or below, the label keeps its
        // previous text, such as the whole duration written by resetView.
        if (remainingText && page->services_->podcastPlayer().remaining() > 0) {
            page->timeRemainingLabel_->setText("-" + *remainingText);
        }
    });
}

bool PodcastNowPlayingVC::waitsAtItsEnd() {
    MAIN_THREAD_ONLY();
    auto& service = services_->podcastPlayer();
    const auto ended = endedItem_.lock();
    const auto player = service.player();
    // Holds only while the ended item is still current, paused and at second 0. As soon as it
    // plays or moves, `endedItem_` is cleared, so later refreshes never see it as ended again.
    const bool waits = ended && player && ended == service.currentItem() && !service.isPlaying() &&
                       wholeSeconds(player->currentTime()) == std::optional<std::int64_t>(0);
    if (!waits) endedItem_.reset();
    return waits;
}

std::string PodcastNowPlayingVC::endRemainingText() const {
    const auto episode = services_->podcasts().currentPodcastItem();
    const auto duration = episode ? wholeSeconds(episode->duration) : std::nullopt;
    // The whole duration in whole seconds, with no "-"; no episode or no finite duration gives
    // 0:00.
    return UIHelper::formatTime(duration.value_or(0));
}

void PodcastNowPlayingVC::prepareViewUpdate() {
    MAIN_THREAD_ONLY();
    updateView();
    // Stopping before any restart keeps at most one refresh timer, however often this runs.
    platform::stopTimer(timer_);
    if (!services_->podcastPlayer().isPlaying()) return;
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    // Repeats at the same interval as the sleep timer; it is not started while paused, so a paused
    // display changes only through calls from other methods.
    timer_ = Timer::scheduledTimer(sleepTimerInterval, std::weak_ptr<void>(weak), true, [weak](Timer&) {
        if (auto page = weak.lock()) page->updateView();
    });
}

void PodcastNowPlayingVC::stopTimers() {
    MAIN_THREAD_ONLY();
    // The sleep timer keeps counting: "stopTimers" comes whenever the window loses focus, and a timer set
    // before the listener looked away must still put the episode to sleep.
    platform::stopTimer(timer_);
}

void PodcastNowPlayingVC::togglePlaybackButton(const notes::TogglePlaybackButton& notification) {
    MAIN_THREAD_ONLY();
    // A post without a new state changes nothing.
    if (!notification.newButtonState) return;
    // Every player announces its state here, but the button is the episode's: it shows pause while the episode
    // plays and play otherwise (the radio's "stop" would offer to stop an episode that does not play).
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    DispatchQueue::main().async([weak] {
        auto page = weak.lock();
        if (!page) return;
        page->playbackButton_->setBackgroundImage(
            Image::named(page->services_->podcastPlayer().isPlaying() ? "pause" : "play"));
    });
    // Every player announces its starts and pauses here, whichever control started them (the strip, the desktop
    // panel, a call's end, a list): the times follow the episode player from its own state.
    prepareViewUpdate();
}

void PodcastNowPlayingVC::playerDidFinishPlaying(const PostedNotification& notification) {
    MAIN_THREAD_ONLY();
    auto& service = services_->podcastPlayer();
    const auto item = service.currentItem();
    // Ends of other items, such as another player's, are ignored by comparing the posted object
    // with the episode's item.
    if (!item || notification.object != item.get()) return;
    debugLog("playerDidFinishPlaying");
    // How far the listener got: the item's final time, when the player can tell it.
    if (const double finalTime = item->currentTime(); std::isfinite(finalTime) && finalTime >= 0) {
        // Otherwise the last finite time that updateView kept is logged.
        elapsedTime_ = finalTime;
    }
    // Paused with its position kept as 0: played again, it starts from the beginning. Nothing plays to follow,
    // and a tick would write "-" and the whole duration over the reset display.
    service.finish();
    platform::stopTimer(timer_);
    // Logged in milliseconds, rounded to whole seconds: 1234.6 seconds is logged as 1,235,000.
    const auto seconds = wholeSeconds(std::round(elapsedTime_)).value_or(0);
    services_->usageLog().events().logPodcastListened(LogMode::main, seconds * 1000);
    item->seekToZero();
    // Set after seekToZero; waitsAtItsEnd reads it to keep the end display.
    endedItem_ = item;
    resetView();
}

void PodcastNowPlayingVC::resetView() {
    MAIN_THREAD_ONLY();
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    DispatchQueue::main().async([weak] {
        auto page = weak.lock();
        if (!page) return;
        page->timeElapsedLabel_->setText(UIHelper::formatTime(0));
        page->timeRemainingLabel_->setText(page->endRemainingText());
        // The slider slides back to the start inside the animation, after the labels are set.
        View::animate(kControlsFadeDuration, [page] { page->timeSlider_->setValue(0, true); });
    });
}

void PodcastNowPlayingVC::seekToTime(double seconds, bool add) {
    MAIN_THREAD_ONLY();
    const auto player = services_->podcastPlayer().player();
    if (!player) return;
    // Only the jump is floored, not the current time: a jump of -15 from 100.4 asks for 85.4.
    double target = std::floor(seconds);
    if (add) {
        const double now = player->currentItem() ? player->currentTime() : 0;
        target += now;
    }
    // A player that cannot tell where it is has nowhere to jump from (the episode player moves to no such time).
    services_->podcastPlayer().seek(target);
}

// ----- The controls' actions

void PodcastNowPlayingVC::playbackButtonTapped() {
    MAIN_THREAD_ONLY();
    auto& service = services_->podcastPlayer();
    if (service.isPlaying()) {
        // The button image follows later, from the player's TogglePlaybackButton post.
        service.pause();
    } else {
        service.play();
    }
    // Restarts or stops the refresh timer to match the new state.
    prepareViewUpdate();
}

void PodcastNowPlayingVC::jumpBWButtonTapped() {
    MAIN_THREAD_ONLY();
    seekToTime(-kJumpSeconds, true);
    // Refreshes at once, so a paused episode also shows its new time.
    updateView();
}

void PodcastNowPlayingVC::jumpFWButtonTapped() {
    MAIN_THREAD_ONLY();
    seekToTime(kJumpSeconds, true);
    updateView();
}

void PodcastNowPlayingVC::initialPlayButtonTapped() { MAIN_THREAD_ONLY(); startInitialPlayback(); }

void PodcastNowPlayingVC::sliderValueChanged() { MAIN_THREAD_ONLY(); handleSliderChanged(); }

void PodcastNowPlayingVC::handleSliderChanged() {
    MAIN_THREAD_ONLY();
    auto& service = services_->podcastPlayer();
    // Marked as scrubbed even when no episode is current.
    service.setDidScrub(true);
    const auto episode = services_->podcasts().currentPodcastItem();
    if (!episode) return;
    // The slider's value times the duration, floored: 0.25 of a 3600-second episode seeks to 900.
    service.seek(std::floor(episode->duration * timeSlider_->value()));
}

void PodcastNowPlayingVC::playbackRateButtonTapped() { MAIN_THREAD_ONLY(); setPlaybackRate(); }

void PodcastNowPlayingVC::sleepTimerButtonTapped() { MAIN_THREAD_ONLY(); setSleepTimer(); }

// ----- Speed and sleep timer

void PodcastNowPlayingVC::presentSheet(const std::shared_ptr<AlertController>& sheet,
                                       const std::shared_ptr<Button>& source) {
    sheet->popoverSource().sourceView = view();
    // Anchored to the tapped button, for a sheet shown as a popover.
    sheet->popoverSource().sourceRect = source->frame();
    // Each choice can be found by its title (the automation taps views by name).
    sheet->loadViewIfNeeded();
    for (std::size_t i = 0; i < sheet->actions().size(); ++i) {
        if (auto button = sheet->buttonForAction(i)) button->setAccessibilityIdentifier(sheet->actions()[i].title);
    }
    present(sheet, true);
}

namespace {

std::shared_ptr<AlertController> makeSheet(const std::string& title, const std::string& message) {
    auto sheet = std::make_shared<AlertController>(title, message, AlertController::Style::ActionSheet);
    // Cancel is added first, ahead of the options.
    sheet->addAction({PodcastNowPlayingVC::kCancelTitle, AlertAction::Style::Cancel, nullptr});
    return sheet;
}

std::shared_ptr<const Image> checkMark(bool chosen) {
    if (!chosen) return nullptr;
    const auto image = Image::named("checkMark");
    // Original rendering keeps the mark's own colors instead of the sheet's tint; only the chosen
    // option gets one.
    return image ? image->withRenderingMode(Image::RenderingMode::AlwaysOriginal) : nullptr;
}

}  // namespace

void PodcastNowPlayingVC::setPlaybackRate() {
    MAIN_THREAD_ONLY();
    // The message ends with the sheet title of the rate in force.
    auto sheet = makeSheet(kSpeedSheetTitle, kSpeedSheetMessage + std::string(speedOption(playbackRate_).sheetTitle));
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    for (const auto& option : speedOptions()) {
        // Each option captures only its rate and a weak page.
        AlertAction action{option.sheetTitle, AlertAction::Style::Default, [weak, value = option.value](const AlertAction&) {
                               if (auto page = weak.lock()) page->setNewPlaybackRate(value);
                           }};
        action.image = checkMark(option.value == playbackRate_);
        sheet->addAction(std::move(action));
    }
    presentSheet(sheet, playbackRateButton_);
}

void PodcastNowPlayingVC::setNewPlaybackRate(float rate) {
    MAIN_THREAD_ONLY();
    playbackRateButton_->setTitle(speedOption(rate).buttonTitle);
    playbackRate_ = rate;
    // A playing episode changes speed at once; a paused one stays paused and plays at it when played.
    services_->podcastPlayer().setPlaybackRate(rate);
}

void PodcastNowPlayingVC::setSleepTimer() {
    MAIN_THREAD_ONLY();
    // The message shows the current choice in lower case, "off" included.
    auto sheet = makeSheet(kSleepSheetTitle, kSleepSheetMessage + lowercased(sleepTimerValue_));
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    for (const auto& option : sleepOptions()) {
        AlertAction action{option.title, AlertAction::Style::Default, [weak, option](const AlertAction&) {
                               auto page = weak.lock();
                               if (!page) return;
                               page->setNewSleepTimer(option.value);
                               // Must come after setNewSleepTimer, which clears the choice back to
                               // off through destroySleepTimer.
                               page->sleepTimerValue_ = option.title;
                           }};
        action.image = checkMark(sleepTimerValue_ == option.title);
        sheet->addAction(std::move(action));
    }
    presentSheet(sheet, sleepTimerButton_);
}

void PodcastNowPlayingVC::setNewSleepTimer(double minutes) {
    MAIN_THREAD_ONLY();
    destroySleepTimer();
    // Off stops here, with the old timer already gone.
    if (minutes == 0) return;
    double length = 0;
    if (minutes == -1) {
        const auto episode = services_->podcasts().currentPodcastItem();
        // "Until the episode ends" counts the episode's whole duration, then is cut to what is
        // left.
        length = episode ? episode->duration : 0;
    } else {
        length = minutes * 60;
    }
    auto& service = services_->podcastPlayer();
    // The count never runs past the episode: 30 minutes with 600 seconds left counts 600.
    if (service.player() && service.remaining() < length) length = service.remaining();
    sleepTimerDuration_ = length;
    std::weak_ptr<PodcastNowPlayingVC> weak = self();
    sleepTimer_ = Timer::scheduledTimer(sleepTimerInterval, std::weak_ptr<void>(weak), true, [weak](Timer&) {
        if (auto page = weak.lock()) page->updateSleepTimer();
    });
}

void PodcastNowPlayingVC::updateSleepTimer() {
    MAIN_THREAD_ONLY();
    // The label shows what is left before this tick is counted.
    if (const auto left = wholeSeconds(sleepTimerDuration_ - sleepTimerProgress_)) {
        sleepTimerLabel_->setText("-" + UIHelper::formatTime(*left));
    }
    sleepTimerLabel_->setHidden(false);

    auto& service = services_->podcastPlayer();
    if (!service.isPlaying()) {
        // A pause, from any control, cancels the sleep timer and its choice.
        destroySleepTimer();
        return;
    }
    // Each tick adds one interval, so the episode pauses on the first tick at which the sum
    // reaches the length.
    sleepTimerProgress_ += sleepTimerInterval;
    if (sleepTimerProgress_ < sleepTimerDuration_) return;

    // Time is up: the sound falls away, the episode pauses, and the volume is back for the next play.
    const auto player = service.player();
    const float volume = player->volume();
    // Lowers the volume in steps of 0.1 down to 0: from 0.35, the player is set to 0.25, 0.15,
    // 0.05 and then 0.
    for (float level = volume; level > 0;) {
        level -= kVolumeStep;
        player->setVolume(std::max(level, 0.0f));
    }
    service.pause();
    destroySleepTimer();
    // Set back only after the pause, so the next play starts at the old volume.
    player->setVolume(volume);
}

void PodcastNowPlayingVC::destroySleepTimer() {
    MAIN_THREAD_ONLY();
    sleepTimerDuration_ = 0;
    sleepTimerProgress_ = 0;
    sleepTimerLabel_->setHidden(true);
    platform::stopTimer(sleepTimer_);
    // The sheet then marks "off" again.
    sleepTimerValue_ = kSleepTimerOff;
}

}  // namespace vemora
