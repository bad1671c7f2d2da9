#pragma once
// The podcast player page ("Hører nå"): made once from the storyboard and kept while the podcast's pages live;
// the content container sets only its title. It shows the chosen episode's image and title, the elapsed and
// remaining time around a time slider, the play button between two 15 s jumps, and the speed and sleep-timer
// buttons. Whenever it appears while no episode plays, an overlay with one large play button covers the
// controls (and the container's mini player shows); "showPodcastControls" or that button uncover them.
//
// Times shown: the elapsed seconds the page last showed are kept in elapsedTime, which the "podcast_listened"
// record at the end of the episode reports; a time the player cannot tell (not a finite number) shows "0:00"
// as elapsed and leaves the remaining label as it was. The update timer ticks every 0.5 s only while the
// episode plays and stops with "stopTimers"; it follows the episode player, not the control that started it: every
// button state a player announces ("togglePlaybackButton") starts or stops it by the player's own state, so the
// strip, the desktop panel or a call's end that resumes the episode sets the times moving as the page's own play
// button does. The play button shows the episode's state (pause while it plays, play otherwise), whichever player
// announced: the radio's "stop" is not the episode's. The sleep timer counts on its own ticks while the episode
// plays, also through "stopTimers", and pauses the episode when its time is up (the volume stepped down and back).
//
// The jumps and the slider move the episode through the episode player: a move while it is paused is where the
// next play goes on from, whichever control plays it.
//
// The update timer starts again when the app becomes active again (the window has the focus back). The speed is
// the episode player's: the page shows the one in force and a choice goes to the player, which applies it at
// once while the episode plays (a paused episode stays paused) and starts every play at it. At the end of an
// episode its position is kept as 0. Before any episode was chosen the overlay's play button does nothing.
//
// While the listener drags the time slider the page menu must not swipe: panHandler turns swiping off
// (AppState.pageMenuEnabled) when the drag begins and on again however it ends (ended, cancelled or failed).
// The page has one such recogniser on the slider. Everything runs on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Notifications.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class MediaPlayerItem;
class Storyboard;
}

namespace vemora {

class PodcastNowPlayingVC : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "PodcastNowPlayingVC";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    // One choice of a sheet: the value and its titles in the sheet and (speeds) on the button.
    struct SpeedOption {
        float value;
        const char* sheetTitle;
        const char* buttonTitle;
    };
    struct SleepOption {
        const char* title;
        // Minutes; 0 is off, -1 the end of the episode.
        double value;
    };
    static const std::vector<SpeedOption>& speedOptions();
    static const std::vector<SleepOption>& sleepOptions();
    // The titles of a speed; a value that is none of 0.5, 1 and 1.5 is titled "2x".
    static const SpeedOption& speedOption(float value);

    static constexpr const char* kCancelTitle = "Avbryt";
    static constexpr const char* kSpeedSheetTitle = "Velg hastighet";
    static constexpr const char* kSpeedSheetMessage = "Nåværende hastighet: ";
    static constexpr const char* kSleepSheetTitle = "Innsovningstimer";
    static constexpr const char* kSleepSheetMessage = "Nåværende timer: ";
    static constexpr const char* kSleepTimerOff = "Av";
    static constexpr const char* kSliderTintHex = "#fd3259";
    static constexpr double kControlsFadeDuration = 0.4;
    static constexpr double kJumpSeconds = 15.0;

    // The page reaches the episode player and the podcast catalogue through `services`.
    explicit PodcastNowPlayingVC(ScreenServicesRef services);
    ~PodcastNowPlayingVC() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The views carry their names as accessibility identifiers: podcastImageView, podcastItemTitleLabel,
    // timeSlider, timeElapsedLabel, timeRemainingLabel, playbackButton, jumpBWButton, jumpFWButton,
    // playbackRateButton, sleepTimerButton, sleepTimerLabel, initialOverlay and initialPlayButton.

    // ----- State
    static constexpr double sleepTimerInterval = 0.5;
    // The times' update timer and the sleep timer, each present while it runs.
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    const std::shared_ptr<platform::Timer>& sleepTimer() const { return sleepTimer_; }
    // The last elapsed seconds shown.
    double elapsedTime() const { return elapsedTime_; }
    float playbackRate() const { return playbackRate_; }
    // The sleep timer's choice as titled in its sheet, its length and how far it has run (seconds).
    const std::string& sleepTimerValue() const { return sleepTimerValue_; }
    double sleepTimerDuration() const { return sleepTimerDuration_; }
    double sleepTimerProgress() const { return sleepTimerProgress_; }
    // The slider's pan recogniser, once the page has appeared.
    const std::shared_ptr<platform::PanGestureRecognizer>& sliderPanRecognizer() const { return sliderPanRecognizer_; }

    // ----- Appearance and the overlay
    // The same as an appearance: the slider's looks, the labels' font, the pan recogniser on the slider (made
    // at the first appearance), then hideControls.
    void setup();
    void setupTimeSlider();
    void setLabelsFont();
    void addSliderHotspotRecognizer();
    // Began: swiping off; ended, cancelled or failed: on; any other state changes nothing.
    void panHandler(platform::PanGestureRecognizer& recognizer);
    // Nothing while the episode plays; else the overlay up and the eight controls out at once, then
    // "toggleMiniPlayer" {"show": true} from the main queue.
    void hideControls();
    // The overlay away at once, the controls faded in over 0.4 s, then "toggleMiniPlayer" {"show": false}.
    void showControls();
    void toggleControlsVisibility();
    void startInitialPlayback();

    // ----- The episode and its times
    void setPodcastItem();
    void setItemTitle();
    void setImage();
    void updateView();
    void prepareViewUpdate();
    void stopTimers();
    void togglePlaybackButton(const notes::TogglePlaybackButton& notification);
    void playerDidFinishPlaying(const PostedNotification& notification);
    void resetView();
    // Moves the episode to `seconds` (rounded down), or that far from where it is when `add` is set.
    void seekToTime(double seconds, bool add);

    // ----- The controls' actions
    void playbackButtonTapped();
    void jumpBWButtonTapped();
    void jumpFWButtonTapped();
    void initialPlayButtonTapped();
    void sliderValueChanged();
    void handleSliderChanged();
    void playbackRateButtonTapped();
    void sleepTimerButtonTapped();

    // ----- Speed and sleep timer
    void setPlaybackRate();
    void setNewPlaybackRate(float rate);
    void setSleepTimer();
    void setNewSleepTimer(double minutes);
    void updateSleepTimer();
    void destroySleepTimer();

private:
    std::shared_ptr<PodcastNowPlayingVC> self();
    void makeControls();
    // The sheet's common part: "Avbryt", then the options; the chosen one carries the check mark.
    void presentSheet(const std::shared_ptr<platform::AlertController>& sheet,
                      const std::shared_ptr<platform::Button>& source);
    std::vector<std::shared_ptr<platform::View>> fadingControls() const;
    // True while the episode that played to its end waits at its start, neither played nor moved since: its
    // times keep the display of the end. Forgets the end once the episode plays or moves, or another is chosen.
    bool waitsAtItsEnd();
    // The remaining time shown at the end: the episode's whole feed duration, without "-".
    std::string endRemainingText() const;

    const ScreenServicesRef services_;

    // ----- The view tree
    std::shared_ptr<platform::View> initialOverlay_;
    std::shared_ptr<platform::Button> initialPlayButton_;
    std::shared_ptr<platform::ImageView> podcastImageView_;
    std::shared_ptr<platform::Label> podcastItemTitleLabel_;
    std::shared_ptr<platform::Label> timeElapsedLabel_;
    std::shared_ptr<platform::Label> timeRemainingLabel_;
    std::shared_ptr<platform::Slider> timeSlider_;
    std::shared_ptr<platform::Button> playbackButton_;
    std::shared_ptr<platform::Button> jumpBWButton_;
    std::shared_ptr<platform::Button> jumpFWButton_;
    std::shared_ptr<platform::Button> playbackRateButton_;
    std::shared_ptr<platform::Button> sleepTimerButton_;
    std::shared_ptr<platform::Label> sleepTimerLabel_;

    // ----- State
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::Timer> sleepTimer_;
    double elapsedTime_ = 0;
    float playbackRate_ = 1.0f;
    std::string sleepTimerValue_ = kSleepTimerOff;
    double sleepTimerDuration_ = 0;
    double sleepTimerProgress_ = 0;
    std::vector<Notification> notifications_;
    std::shared_ptr<platform::PanGestureRecognizer> sliderPanRecognizer_;
    // The item that last played to its end on this page.
    std::weak_ptr<platform::MediaPlayerItem> endedItem_;
};

}  // namespace vemora
