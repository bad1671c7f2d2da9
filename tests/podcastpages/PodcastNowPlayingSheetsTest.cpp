// The podcast player page's speed and sleep-timer sheets with scripted players on the manual clock: what the
// sheets offer and mark, what a choice does to the player, and the sleep timer's count.

#include <algorithm>

#include "PodcastNowPlayingFixture.h"
#include "platform/ui/Image.h"

using platform::AlertAction;
using platform::AlertController;
using podcast_player_testing::Post;
using vemora::PodcastManager;
using vemora::PodcastNowPlayingVC;
using vemora::PodcastService;

namespace {

// Each test here starts from the base page test's setup and works through its page, its manual
// clock sim and its helpers such as chooseEpisode, choose and openSheet.
class PodcastPlayerSheets : public podcast_player_testing::PodcastNowPlayingTest {
protected:
    void SetUp() override {
        PodcastNowPlayingTest::SetUp();
        // uncover() runs after the base setup, so every test starts with it done, including the
        // one that never chooses an episode.
        uncover();
    }

    // One row per sheet action, where checked means the action carried an image; the defaulted ==
    // lets a whole sheet be compared with an expected list in one EXPECT_EQ.
    struct Shown {
        std::string title;
        AlertAction::Style style;
        bool checked;
        bool operator==(const Shown&) const = default;
    };
    // The sheet's actions in order, with the check mark where it is (drawn in its own colours).
    static std::vector<Shown> actionsOf(const AlertController& sheet) {
        std::vector<Shown> shown;
        for (const auto& action : sheet.actions()) {
            // Any action with an image must be the checkMark image drawn in its original colours;
            // a mismatch is reported, but the row is still recorded.
            if (action.image) {
                EXPECT_EQ(action.image->renderingMode(), platform::Image::RenderingMode::AlwaysOriginal);
                EXPECT_EQ(action.image->pixels(), platform::Image::named("checkMark")->pixels());
            }
            shown.push_back({action.title, action.style, action.image != nullptr});
        }
        return shown;
    }

    // Closes a sheet with "Avbryt".
    void cancel(const std::shared_ptr<AlertController>& sheet) {
        // An ASSERT inside this helper returns only from cancel, not from the calling test, so a
        // missing "Avbryt" is reported and the test goes on.
        ASSERT_TRUE(sheet->tapAction(PodcastNowPlayingVC::kCancelTitle));
        // Runs the manual clock through the transition so that the next sheet opens only after
        // this one's dismissal has played out.
        sim.advance(platform::ViewController::kTransitionDuration);
    }
};

// Short names for the two action styles used in the expected lists.
constexpr auto Cancel = AlertAction::Style::Cancel;
constexpr auto Default = AlertAction::Style::Default;

}  // namespace

TEST_F(PodcastPlayerSheets, TheSpeedSheetMarksTheSpeedInForceAndAChoiceSetsThePlayer) {
    // The episode's scripted player starts at rate 1, so "1x (normal)" is the marked speed.
    auto player = chooseEpisode(7101, 600);
    auto sheet = openSheet(outlet<platform::Button>("playbackRateButton"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
    EXPECT_EQ(sheet->alertTitle(), "Velg hastighet");
    EXPECT_EQ(sheet->message(), "Nåværende hastighet: 1x (normal)");
    // "Avbryt" comes first, in Cancel style, and only the rate in force carries the check mark.
    EXPECT_EQ(actionsOf(*sheet), (std::vector<Shown>{{"Avbryt", Cancel, false},
                                                     {"0.5x", Default, false},
                                                     {"1x (normal)", Default, true},
                                                     {"1.5x", Default, false},
                                                     {"2x", Default, false}}));
    // The popover is anchored in the page's view, at the speed button's frame.
    EXPECT_EQ(sheet->popoverSource().sourceView.lock(), page->view());
    EXPECT_EQ(sheet->popoverSource().sourceRect, outlet<platform::Button>("playbackRateButton")->frame());
    cancel(sheet);
    EXPECT_EQ(player->rate(), 1.0f) << "\"Avbryt\" does nothing";

    // The chosen rate reaches three places: the player, the page's own rate and the button's
    // title.
    choose(outlet<platform::Button>("playbackRateButton"), "1.5x");
    EXPECT_EQ(player->rate(), 1.5f);
    EXPECT_EQ(page->playbackRate(), 1.5f);
    EXPECT_EQ(outlet<platform::Button>("playbackRateButton")->title(platform::ControlState::Normal), "1.5x");
    sheet = openSheet(outlet<platform::Button>("playbackRateButton"));
    ASSERT_TRUE(sheet);
    // Only rate 1 adds "(normal)" to the message; 1.5 is shown bare.
    EXPECT_EQ(sheet->message(), "Nåværende hastighet: 1.5x");
    // Index 3 because "Avbryt" holds index 0, so 1.5x is marked and 1x, at index 2, no longer is.
    EXPECT_EQ(actionsOf(*sheet)[3], (Shown{"1.5x", Default, true}));
    EXPECT_FALSE(actionsOf(*sheet)[2].checked);
    cancel(sheet);
}

TEST_F(PodcastPlayerSheets, TheSpeedButtonIsTitledByTheSpeed) {
    const struct {
        float rate;
        const char* title;
        const char* sheetTitle;
    } cases[] = {
        {0.5f, "0.5x", "0.5x"}, {1.0f, "1x", "1x (normal)"}, {1.5f, "1.5x", "1.5x"},
        {2.0f, "2x", "2x"},     {0.75f, "2x", "2x"},
    };
    // No episode is chosen here, so setNewPlaybackRate runs without a player and the page must
    // keep the rate itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        page->setNewPlaybackRate(c.rate);
        EXPECT_EQ(outlet<platform::Button>("playbackRateButton")->title(platform::ControlState::Normal), c.title);
        EXPECT_EQ(page->playbackRate(), c.rate) << "kept without a player";
        auto sheet = openSheet(outlet<platform::Button>("playbackRateButton"));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->message(), std::string("Nåværende hastighet: ") + c.sheetTitle);
        std::size_t checked = 0;
        for (const auto& shown : actionsOf(*sheet)) checked += shown.checked ? 1 : 0;
        // 0.75 is not among the sheet's four speeds, so no action is marked for it even though the
        // button shows "2x"; every listed speed gets exactly one mark.
        EXPECT_EQ(checked, c.rate == 0.75f ? 0u : 1u) << "only a speed of the sheet is marked";
        cancel(sheet);
    }
}

TEST_F(PodcastPlayerSheets, TheSleepSheetOffersItsOptionsAndMarksTheOneInForce) {
    chooseEpisode(7121, 3600);
    auto sheet = openSheet(outlet<platform::Button>("sleepTimerButton"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), "Innsovningstimer");
    EXPECT_EQ(sheet->message(), "Nåværende timer: av");
    // With no timer running, "Av" is the marked option.
    EXPECT_EQ(actionsOf(*sheet), (std::vector<Shown>{{"Avbryt", Cancel, false},
                                                     {"Av", Default, true},
                                                     {"5 minutter", Default, false},
                                                     {"10 minutter", Default, false},
                                                     {"15 minutter", Default, false},
                                                     {"30 minutter", Default, false},
                                                     {"45 minutter", Default, false},
                                                     {"60 minutter", Default, false},
                                                     {"Når episoden er ferdig", Default, false}}));
    EXPECT_EQ(sheet->popoverSource().sourceRect, outlet<platform::Button>("sleepTimerButton")->frame());
    cancel(sheet);

    // Each option's length, held to what is left of the episode (50 minutes here).
    episodePlayer()->setTime(600);
    const struct {
        const char* title;
        double length;
        const char* message;
    } options[] = {
        {"5 minutter", 300, "Nåværende timer: 5 minutter"},
        {"60 minutter", 3000, "Nåværende timer: 60 minutter"},
        {"Når episoden er ferdig", 3000, "Nåværende timer: når episoden er ferdig"},
        {"45 minutter", 2700, "Nåværende timer: 45 minutter"},
    };
    // Each choice replaces the one before it while a timer is running, and the reopened sheet
    // marks only the chosen title, so "Av" stays unmarked.
    for (const auto& option : options) {
        SCOPED_TRACE(option.title);
        choose(outlet<platform::Button>("sleepTimerButton"), option.title);
        EXPECT_EQ(page->sleepTimerDuration(), option.length);
        EXPECT_EQ(page->sleepTimerValue(), option.title);
        ASSERT_TRUE(page->sleepTimer());
        sheet = openSheet(outlet<platform::Button>("sleepTimerButton"));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->message(), option.message);
        for (const auto& shown : actionsOf(*sheet)) EXPECT_EQ(shown.checked, shown.title == option.title) << shown.title;
        cancel(sheet);
    }

    // "Av" ends the count.
    const auto running = page->sleepTimer();
    choose(outlet<platform::Button>("sleepTimerButton"), "Av");
    EXPECT_FALSE(running->isValid());
    EXPECT_FALSE(page->sleepTimer());
    EXPECT_EQ(page->sleepTimerValue(), "Av");
    EXPECT_TRUE(outlet<platform::Label>("sleepTimerLabel")->isHidden());
}

TEST_F(PodcastPlayerSheets, TheSleepTimerCountsDownAndPutsTheEpisodeToSleepAtTheFirstTickPastItsLength) {
    // 200.3 s of the episode are left: "5 minutter" becomes 200.3 s.
    auto player = chooseEpisode(7131, 600, true, 399.7);
    player->setVolume(0.8f);
    choose(outlet<platform::Button>("sleepTimerButton"), "5 minutter");
    EXPECT_DOUBLE_EQ(page->sleepTimerDuration(), 200.3);
    // The label stays hidden until the first tick, half a second later.
    EXPECT_TRUE(outlet<platform::Label>("sleepTimerLabel")->isHidden());
    sim.advance(0.5);
    EXPECT_FALSE(outlet<platform::Label>("sleepTimerLabel")->isHidden());
    // The label shows the count from before the tick adds its half second: tick 1 shows 200.3 - 0,
    // cut to 200 s, which is -3:20; tick 2 shows 199.8, which is -3:19.
    EXPECT_EQ(outlet<platform::Label>("sleepTimerLabel")->text(), "-3:20");
    sim.advance(0.5);
    EXPECT_EQ(outlet<platform::Label>("sleepTimerLabel")->text(), "-3:19") << "200.3 - 0.5 cut to whole seconds";

    // Tick 400 counts 200.0 s: still playing; tick 401 reaches 200.5 s.
    sim.advance(398 * 0.5);
    // 2 + 398 = 400 ticks count 200.0 s, still short of 200.3, so the player is still at 1x.
    EXPECT_DOUBLE_EQ(page->sleepTimerProgress(), 200.0);
    EXPECT_EQ(player->rate(), 1.0f);
    sim.advance(0.5);
    // Tick 401 takes the count to 200.5, past the length, and the player is paused exactly once.
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(player->pauseCalls, 1);
    EXPECT_EQ(PodcastManager::shared().playbackPosition(7131), 399.7) << "the pause saved the position";
    // The volume fell in steps of 0.1 to silence within the tick, then the pause, then the volume came back
    // (the first change is the test's own).
    const auto& changes = player->volumes;
    // changes[0] is the test's own setVolume(0.8); after it come eight steps from 0.7 down to 0.0
    // and one restoring change, so at least ten.
    ASSERT_GE(changes.size(), 10u);
    // Every change between the first and the last is a fade step 0.1 lower than the one before,
    // clamped at 0, and comes before any pause.
    for (std::size_t step = 1; step + 1 < changes.size(); ++step) {
        EXPECT_NEAR(changes[step].volume, std::max(0.0f, 0.8f - 0.1f * static_cast<float>(step)), 1e-5) << step;
        EXPECT_EQ(changes[step].pausesBefore, 0) << step;
    }
    EXPECT_EQ(changes[changes.size() - 2].volume, 0.0f) << "silence before the pause";
    // The last change follows the single pause and brings 0.8 back, so the next play is not
    // silent.
    EXPECT_EQ(changes.back().pausesBefore, 1) << "the volume comes back after the pause";
    EXPECT_FLOAT_EQ(player->volume(), 0.8f) << "the volume is back for the next play";
    EXPECT_FALSE(page->sleepTimer());
    EXPECT_EQ(page->sleepTimerValue(), "Av");
    EXPECT_TRUE(outlet<platform::Label>("sleepTimerLabel")->isHidden());
    // Once the clock is drained, the last post sets the play/pause button back to "play".
    sim.drain();
    EXPECT_EQ(takePosts().back(), (Post{"toggleAudioClipPlaybackButton", platform::Dictionary{{"newButtonState", "play"}}}));
}

TEST_F(PodcastPlayerSheets, APauseEndsTheSleepTimerAtTheNextTick) {
    auto player = chooseEpisode(7141, 3600);
    choose(outlet<platform::Button>("sleepTimerButton"), "10 minutter");
    sim.advance(5);
    // Pausing 5 s into a 10-minute timer does not end it at once; the page holds the timer until
    // the next tick finds the player stopped.
    tap(outlet<platform::Button>("playbackButton"));
    ASSERT_EQ(player->rate(), 0.0f);
    EXPECT_TRUE(page->sleepTimer()) << "until the next tick";
    sim.advance(0.5);
    EXPECT_FALSE(page->sleepTimer());
    EXPECT_TRUE(outlet<platform::Label>("sleepTimerLabel")->isHidden());
    auto sheet = openSheet(outlet<platform::Button>("sleepTimerButton"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->message(), "Nåværende timer: av");
    EXPECT_TRUE(actionsOf(*sheet)[1].checked) << "\"Av\" is marked again";
    cancel(sheet);
    // Played again, nothing counts.
    tap(outlet<platform::Button>("playbackButton"));
    // 700 s is more than the 600 s of "10 minutter", yet the rate stays at 1, so the ended timer
    // no longer counts.
    sim.advance(700);
    EXPECT_EQ(player->rate(), 1.0f);
}

TEST_F(PodcastPlayerSheets, WithNothingLeftOfTheEpisodeTheFirstPlayingTickSleeps) {
    // Starting at 610 s of a 600 s episode, the capped length is 600 - 610 = -10, and the first
    // tick's count already passes it.
    auto player = chooseEpisode(7151, 600, true, 610);
    choose(outlet<platform::Button>("sleepTimerButton"), "30 minutter");
    EXPECT_DOUBLE_EQ(page->sleepTimerDuration(), -10);
    sim.advance(0.5);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(page->sleepTimer());
}

TEST_F(PodcastPlayerSheets, AtTwiceTheSpeedFifteenMinutesAreFifteenMinutesOfClockTimeAndSurviveStopTimers) {
    auto player = chooseEpisode(7161, 3600);
    // With the player at 2x, a 15-minute timer must run 900 s of clock time, not 450 s of audio.
    choose(outlet<platform::Button>("playbackRateButton"), "2x");
    page->prepareViewUpdate();
    choose(outlet<platform::Button>("sleepTimerButton"), "15 minutter");
    ASSERT_TRUE(page->sleepTimer());
    // The timer's first fire comes one interval after it starts, so its fire date minus the
    // interval gives the start time.
    const double started = *page->sleepTimer()->fireDate() - PodcastNowPlayingVC::sleepTimerInterval;
    sim.advance(100);
    // The window lost focus: the update timer stops, the sleep timer goes on.
    vemora::notificationCenter().post("stopTimers");
    // "stopTimers" clears the page's update timer, while the sleep timer stays valid and keeps
    // counting.
    EXPECT_FALSE(page->timer());
    ASSERT_TRUE(page->sleepTimer());
    EXPECT_TRUE(page->sleepTimer()->isValid());
    // Moves the clock to 899.9 s after the start, long past 15 minutes of audio at 2x, yet the
    // player still plays; the next 0.2 s crosses 900 s, and the tick there puts it to sleep.
    sim.advance(started + 899.9 - sim.clock().monotonicNow());
    EXPECT_EQ(player->rate(), 2.0f);
    sim.advance(0.2);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(page->sleepTimer());
}
