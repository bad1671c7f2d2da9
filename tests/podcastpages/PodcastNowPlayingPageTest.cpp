// The podcast player page with scripted players on the manual clock: the overlay and the controls, the update
// timer, the time labels, the end of an episode, scrubbing, jumps and the slider's pan.

#include <algorithm>
#include <cmath>
#include <limits>

#include "PodcastNowPlayingFixture.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "ui/ImageLoader.h"
#include "support/Outlets.h"

using platform::Dictionary;
using podcast_player_testing::Post;
using vemora::AppState;
using vemora::PodcastManager;
using vemora::PodcastService;

namespace {

// The time or duration a scripted player reports when it cannot tell one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds nothing to the player-page fixture: each test gets the page in a shown window, podcast 5
// chosen, and the toggleMiniPlayer and togglePageMenuEnabled posts recorded.
class PodcastPlayerPage : public podcast_player_testing::PodcastNowPlayingTest {};

// Eight alphas, one per control in controlAlphas() order: all covered or all shown.
const std::vector<double> kHidden(8, 0.0);
const std::vector<double> kShown(8, 1.0);

}  // namespace

// Covers three appearances of the page: with nothing playing, after a list's choice, and after a
// pause. It also checks when the mini-player posts arrive in each.
TEST_F(PodcastPlayerPage, AppearingWhileNotPlayingCoversTheControlsAndTheButtonsUncoverThem) {
    // The window showed the page: the overlay is up, the mini player asked for from the main queue.
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 1.0);
    EXPECT_EQ(controlAlphas(), kHidden);
    EXPECT_TRUE(takePagePosts().empty()) << "queued, not posted at once";
    // Draining the main queue delivers the queued request to show the mini player.
    sim.drain();
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"toggleMiniPlayer", Dictionary{{"show", true}}}}));

    // An episode was chosen in a list: the overlay goes at once, the controls fade in over 0.4 s, and only then
    // is the mini player hidden.
    chooseEpisode(7001, 600);
    vemora::notificationCenter().post("showPodcastControls");
    // The alphas reach their end values at once; the fade is a 0.4 s animation recorded on the
    // slider at the clock's current time.
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 0.0);
    EXPECT_EQ(controlAlphas(), kShown);
    const auto fade = outlet<platform::Slider>("timeSlider")->animations(sim.clock().monotonicNow());
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_DOUBLE_EQ(fade[0].duration, 0.4);
    // 0.39 s falls before the fade ends and 0.41 s after it, and only the later point has the
    // post.
    sim.advance(0.39);
    EXPECT_TRUE(takePagePosts().empty());
    sim.advance(0.02);
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"toggleMiniPlayer", Dictionary{{"show", false}}}}));

    // Appearing again while the episode plays changes nothing: ten visits leave the slider one recogniser.
    const auto recognizers = outlet<platform::Slider>("timeSlider")->gestureRecognizers().size();
    ASSERT_TRUE(page->sliderPanRecognizer());
    for (int visit = 0; visit < 10; ++visit) page->viewDidAppear(false);
    sim.drain();
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 0.0);
    EXPECT_EQ(controlAlphas(), kShown);
    EXPECT_TRUE(takePagePosts().empty());
    EXPECT_EQ(outlet<platform::Slider>("timeSlider")->gestureRecognizers().size(), recognizers);
    EXPECT_EQ(
        std::count(outlet<platform::Slider>("timeSlider")->gestureRecognizers().begin(),
                   outlet<platform::Slider>("timeSlider")->gestureRecognizers().end(), page->sliderPanRecognizer()),
        1);

    // Paused, an appearance covers the controls again.
    PodcastService::shared().pause();
    page->viewDidAppear(false);
    sim.drain();
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 1.0);
    EXPECT_EQ(controlAlphas(), kHidden);
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"toggleMiniPlayer", Dictionary{{"show", true}}}}));
}

// With an episode chosen but not started, the overlay's button must play it, uncover the controls
// and start a valid update timer.
TEST_F(PodcastPlayerPage, TheOverlaysPlayButtonStartsTheEpisodeAndItsUpdates) {
    chooseEpisode(7011, 600, /*play=*/false);
    // Posts from the appearance are drained and dropped, so only the tap's posts remain.
    sim.drain();
    takePagePosts();
    tap(outlet<platform::Button>("initialPlayButton"));
    auto player = episodePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_EQ(AppState::shared().audioType(), vemora::AudioType::podcast);
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 0.0);
    EXPECT_EQ(controlAlphas(), kShown);
    ASSERT_TRUE(page->timer());
    EXPECT_TRUE(page->timer()->isValid());
    // Half a second is past the 0.4 s fade, after which the mini player is hidden.
    sim.advance(0.5);
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"toggleMiniPlayer", Dictionary{{"show", false}}}}));
}

// Follows the timer's life: none without playback and one at a time; stopTimers and a pause stop
// it, and the foreground restarts it only while playing.
TEST_F(PodcastPlayerPage, TheUpdateTimerRunsOnlyWhilePlayingAndNeverTwice) {
    // Nothing plays: no timer.
    page->prepareViewUpdate();
    EXPECT_FALSE(page->timer());

    auto player = chooseEpisode(7021, 600);
    uncover();
    // The post a list sends after a choice starts the first timer.
    vemora::notificationCenter().post("preparePodcastNowPlayingViewUpdate");
    const auto first = page->timer();
    ASSERT_TRUE(first);
    // A second call invalidates the first timer before replacing it.
    page->prepareViewUpdate();
    EXPECT_FALSE(first->isValid()) << "the earlier timer is stopped before a new one starts";
    ASSERT_TRUE(page->timer());
    EXPECT_TRUE(page->timer()->isValid());

    // It ticks every half second.
    player->setTime(61);
    // 61 s reads 1:01 after one half-second tick.
    sim.advance(0.5);
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "1:01");

    // "stopTimers" stops it; back in the foreground while playing it runs again.
    vemora::notificationCenter().post("stopTimers");
    EXPECT_FALSE(page->timer());
    // The foreground notification restarts the timer while the episode plays.
    vemora::notificationCenter().post(platform::applicationWillEnterForegroundNotification);
    ASSERT_TRUE(page->timer());
    const auto restarted = page->timer();

    // The play button pauses: the timer stops; the foreground while paused starts none.
    tap(outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(restarted->isValid());
    EXPECT_FALSE(page->timer());
    // While paused, the foreground starts no timer.
    vemora::notificationCenter().post(platform::applicationWillEnterForegroundNotification);
    EXPECT_FALSE(page->timer());

    // And plays again, with its timer.
    tap(outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_TRUE(page->timer());
}

// Seven time and duration pairs, each on a fresh episode; a nullptr remaining means the label must
// keep its text.
TEST_F(PodcastPlayerPage, TheLabelsShowTheTimesAndKeepWhatTheyCannotTell) {
    struct Case {
        const char* name;
        double time;
        double duration;
        const char* elapsed;
        // Nothing: the remaining label keeps its text.
        const char* remaining;
        // Expected slider value, compared within 1e-4.
        double slider;
    };
    // Whole seconds are cut: 75.6 s shows 1:15, and 600 − 75.6 = 524.4 shows -8:44. 3599.5 of 7200
    // leaves 3600.5, shown as -1:00:00, with the slider at 3599.5 / 7200 ≈ 0.49993. From the end
    // onward the slider sits at 1 and the remaining label stays.
    const Case cases[] = {
        {"the start", 0, 600, "0:00", "-10:00", 0},
        {"cut to whole seconds", 75.6, 600, "1:15", "-8:44", 0.126},
        {"an hour left", 3599.5, 7200, "59:59", "-1:00:00", 0.49993},
        {"exactly at the end", 600, 600, "10:00", nullptr, 1},
        {"past the feed's duration", 610.4, 600, "10:10", nullptr, 1},
        {"a time the player cannot tell", kNaN, 600, "0:00", nullptr, 0},
        {"a duration of 0", 12, 0, "0:12", nullptr, 0},
    };
    // Ids count up from 7031, one per case, because saved positions last for the whole process.
    std::int64_t id = 7030;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = chooseEpisode(++id, c.duration);
        // 42 seconds shown before.
        player->setTime(42);
        page->updateView();
        sim.drain();
        // Overwriting the remaining label with a marker shows afterwards whether updateView
        // rewrote it.
        outlet<platform::Label>("timeRemainingLabel")->setText("before");
        player->setTime(c.time);
        page->updateView();
        // The slider is already set when updateView returns; the labels are checked after the
        // drain.
        EXPECT_NEAR(outlet<platform::Slider>("timeSlider")->value(), c.slider, 1e-4);
        sim.drain();
        EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), c.elapsed);
        EXPECT_EQ(outlet<platform::Label>("timeRemainingLabel")->text(), c.remaining ? c.remaining : "before");
        // A NaN time keeps the 42 s from before rather than storing NaN.
        EXPECT_EQ(page->elapsedTime(), std::isfinite(c.time) ? c.time : 42) << "the seconds shown are kept";
    }

    // Without a player: the start, and the remaining label as it was.
    PodcastService::shared().stop();
    page->updateView();
    sim.drain();
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:00");
    EXPECT_EQ(outlet<platform::Label>("timeRemainingLabel")->text(), "before");
}

// The title and artwork follow setPodcastItem posts. The artwork is placed in the image cache
// under the request URL, so the page finds it there.
TEST_F(PodcastPlayerPage, TheEpisodeShowsItsTitleImageAndButtonState) {
    const std::string imageUrl = "http://127.0.0.1:1/artwork.png";
    vemora::PodcastItem episode;
    episode.id = 7041;
    episode.title = "Om kvelden";
    episode.imageUrl = imageUrl;
    PodcastManager::shared().setCurrentPodcastItem(episode);
    // A 4 by 4 image at scale 1, with all 16 pixels set to one value.
    auto artwork = std::make_shared<platform::Image>(4, 4, 1.0, std::vector<std::uint32_t>(16, 0xFF3A6EA5));
    // Keyed by imageRequestURL for this address and the screen's pixel width, with the third
    // argument empty.
    vemora::ImageCaches::shared().images.setObject(artwork, vemora::imageRequestURL(imageUrl, vemora::screenPixelWidth(), std::nullopt));
    // The post is handled before it returns, so both checks run without a drain.
    vemora::notificationCenter().post("setPodcastItem");
    EXPECT_EQ(outlet<platform::Label>("podcastItemTitleLabel")->text(), "Om kvelden");
    EXPECT_EQ(outlet<platform::ImageView>("podcastImageView")->image(), artwork);

    // Without an episode: no title, no image.
    PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
    vemora::notificationCenter().post("setPodcastItem");
    EXPECT_EQ(outlet<platform::Label>("podcastItemTitleLabel")->text(), "");
    EXPECT_FALSE(outlet<platform::ImageView>("podcastImageView")->image());
    // Emptied so the cached image does not reach other tests.
    vemora::ImageCaches::shared().images.removeAllObjects();

    // The players' button states reach the play button from the main queue, as the episode's own state: a
    // "pause" or the radio's "stop" while no episode plays leaves it offering play; while the episode plays it
    // shows pause, whichever state was announced.
    const auto button = [&] {
        return outlet<platform::Button>("playbackButton")->backgroundImage(platform::ControlState::Normal);
    };
    // With nothing playing, a posted pause and a posted stop both leave the play image once
    // drained.
    for (const char* state : {"pause", "stop"}) {
        vemora::notificationCenter().post("togglePlaybackButton", nullptr, Dictionary{{"newButtonState", state}});
        sim.drain();
        EXPECT_EQ(button(), platform::Image::named("play")) << state;
    }
    // Once episode 7042 plays, a stop post still shows pause, both before and after the drain.
    ASSERT_TRUE(chooseEpisode(7042, 600));
    vemora::notificationCenter().post("togglePlaybackButton", nullptr, Dictionary{{"newButtonState", "stop"}});
    EXPECT_EQ(button(), platform::Image::named("pause")) << "as the episode's start announced it";
    sim.drain();
    EXPECT_EQ(button(), platform::Image::named("pause"));
}

// A finished clip must not touch the episode: no pause, no seek to 0 and no listened record.
TEST_F(PodcastPlayerPage, AnotherItemsEndChangesNothing) {
    // A paused news clip keeps its player while the episode plays.
    auto clip = loadClip(false);
    // The episode sits at 300 s, so the elapsed label reads 5:00 after the clip's end.
    auto episode = chooseEpisode(7051, 600, true, 300);
    page->updateView();
    sim.drain();
    log.clear();
    // The clip gets a 30 s duration and is finished while the episode plays.
    clip->setDuration(30);
    clip->finish();
    sim.drain();
    EXPECT_EQ(episode->rate(), 1.0f);
    EXPECT_EQ(episode->seeks, std::vector<double>{}) << "no seek to the start";
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "5:00");
    for (const auto& record : handed()) EXPECT_NE(record.value("action", ""), "podcast_listened");
}

// Both cases end a 600 s episode; the listened record's elapsed is in milliseconds, from whole
// seconds.
TEST_F(PodcastPlayerPage, TheEpisodesEndRecordsHowFarTheListenerGotAndResetsTheTimes) {
    struct Case {
        const char* name;
        // The time the page last showed, then the item's time at its end.
        double shown;
        double finalTime;
        int elapsedMs;
    };
    // Worked: 600.4 s rounds to 600 s, or 600'000 ms. With a NaN final time, the 587.6 s last
    // shown rounds to 588 s, or 588'000 ms.
    const Case cases[] = {
        {"the item's final time", 590, 600.4, 600'000},
        {"a final time the player cannot tell: the last one shown", 587.6, kNaN, 588'000},
    };
    std::int64_t id = 7060;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh ids 7061 and 7062, each started at the time the page should last show.
        auto player = chooseEpisode(++id, 600, true, c.shown);
        // Updating and draining make the page show that time; handed() then discards earlier
        // records and the log is emptied.
        page->prepareViewUpdate();
        sim.drain();
        handed();
        log.clear();
        // The final time goes in as the duration and, after finish(), as the current time, all
        // before the drain that handles the end.
        player->setDuration(c.finalTime);
        player->finish();
        player->setTime(c.finalTime);
        sim.drain();
        EXPECT_NE(log.text().find("playerDidFinishPlaying"), std::string::npos);
        // The end pauses the player once.
        EXPECT_EQ(player->pauseCalls, 1);
        auto records = handed();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["action"], "podcast_listened");
        EXPECT_EQ(records[0]["podcast"]["item"]["id"], id);
        EXPECT_EQ(records[0]["podcast"]["item"]["elapsed"], c.elapsedMs);
        // The last seek is to 0.
        EXPECT_EQ(player->seeks.back(), 0.0) << "back to the start for the next play";
        EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:00");
        EXPECT_EQ(outlet<platform::Label>("timeRemainingLabel")->text(), "10:00")
            << "the whole duration, without \"-\"";
        EXPECT_EQ(outlet<platform::Slider>("timeSlider")->value(), 0.0);
        const auto slide = outlet<platform::Slider>("timeSlider")->thumbView()->animations(sim.clock().monotonicNow());
        ASSERT_FALSE(slide.empty()) << "the thumb slides back";
        EXPECT_DOUBLE_EQ(slide[0].duration, 0.4);
        // Half a second lets the 0.4 s slide finish before the next case.
        sim.advance(0.5);
    }
}

// Covers scrubbing with and without a player, then 15 s jumps from four positions and from a time
// the player cannot tell.
TEST_F(PodcastPlayerPage, TheSliderSeeksIntoTheEpisodeAndJumpsMoveFifteenSeconds) {
    // Without a player the slider only marks the move.
    chooseEpisode(7071, 600, /*play=*/false);
    outlet<platform::Slider>("timeSlider")->setValue(0.5);
    outlet<platform::Slider>("timeSlider")->sendActions(platform::ControlEvent::ValueChanged);
    // With no player, the value change only sets didScrub.
    EXPECT_EQ(PodcastService::shared().didScrub(), true);

    auto player = chooseEpisode(7072, 601, true, 100);
    uncover();
    // didScrub is reset so the next change has to set it again.
    PodcastService::shared().setDidScrub(false);
    outlet<platform::Slider>("timeSlider")->setValue(0.25);
    outlet<platform::Slider>("timeSlider")->sendActions(platform::ControlEvent::ValueChanged);
    EXPECT_EQ(player->seeks, std::vector<double>{150}) << "floor(601 x 0.25)";
    EXPECT_EQ(PodcastService::shared().didScrub(), true);

    struct Jump {
        const char* name;
        double from;
        bool forward;
        double to;
    };
    // The page does not clamp jumps: 10 back sends -5, and 595 forward sends 610, past the 601 s
    // duration.
    const Jump jumps[] = {
        {"back", 100.5, false, 85.5},
        {"forward", 100.5, true, 115.5},
        {"back near the start: the player keeps 0", 10, false, -5},
        {"forward past the end", 595, true, 610},
    };
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.name);
        player->seeks.clear();
        player->setTime(j.from);
        tap(j.forward ? outlet<platform::Button>("jumpFWButton") : outlet<platform::Button>("jumpBWButton"));
        EXPECT_EQ(player->seeks, std::vector<double>{j.to});
    }
    // A player that cannot tell where it is is not sent anywhere.
    player->seeks.clear();
    player->setTime(kNaN);
    tap(outlet<platform::Button>("jumpFWButton"));
    EXPECT_TRUE(player->seeks.empty());
}

// A pan on the slider's thumb turns the page menu off at its first move and back on when it ends
// or is cancelled, posting each change.
TEST_F(PodcastPlayerPage, ADragOnTheSliderStopsThePageMenuUntilItEnds) {
    chooseEpisode(7081, 600);
    uncover();
    takePagePosts();
    // The thumb's rect in window coordinates, so the touches land on the thumb.
    const auto thumb =
        outlet<platform::Slider>("timeSlider")->convertTo(outlet<platform::Slider>("timeSlider")->thumbRect(), nullptr);
    const platform::Point start{thumb.midX(), thumb.midY()};

    window->sendTouch(platform::TouchPhase::Began, start);
    // A move of 40 points to the right is enough to start the pan and disable the menu.
    window->sendTouch(platform::TouchPhase::Moved, {start.x + 40, start.y});
    EXPECT_FALSE(AppState::shared().pageMenuEnabled());
    window->sendTouch(platform::TouchPhase::Moved, {start.x + 80, start.y});
    window->sendTouch(platform::TouchPhase::Ended, {start.x + 80, start.y});
    EXPECT_TRUE(AppState::shared().pageMenuEnabled());
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"togglePageMenuEnabled", Dictionary{{"enabled", false}}},
                                                  {"togglePageMenuEnabled", Dictionary{{"enabled", true}}}}));
    EXPECT_FALSE(episodePlayer()->seeks.empty()) << "the drag itself moved the episode";

    // A cancelled drag lets the menu swipe again too.
    window->sendTouch(platform::TouchPhase::Began, start);
    window->sendTouch(platform::TouchPhase::Moved, {start.x - 40, start.y});
    EXPECT_FALSE(AppState::shared().pageMenuEnabled());
    window->sendTouch(platform::TouchPhase::Cancelled, {start.x - 40, start.y});
    EXPECT_TRUE(AppState::shared().pageMenuEnabled());
    EXPECT_EQ(takePagePosts(), (std::vector<Post>{{"togglePageMenuEnabled", Dictionary{{"enabled", false}}},
                                                  {"togglePageMenuEnabled", Dictionary{{"enabled", true}}}}));
}

// Covers losing focus without going to the background: stopTimers halts the updates, and becoming
// active again restarts them, but only while playing.
TEST_F(PodcastPlayerPage, TheTimesMoveAgainWhenTheWindowHasTheFocusBack) {
    auto& app = platform::Application::shared();
    ASSERT_EQ(app.applicationState(), platform::Application::State::Active);
    auto player = chooseEpisode(7091, 600, true, 10);
    uncover();
    page->prepareViewUpdate();
    // One tick shows the starting 10 s as 0:10.
    sim.advance(0.5);
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:10");

    // The window loses the focus (the delegate posts "stopTimers") and gets it back, without a trip to the
    // background: the labels move again.
    app.setApplicationState(platform::Application::State::Inactive);
    vemora::notificationCenter().post("stopTimers");
    EXPECT_FALSE(page->timer());
    player->setTime(20);
    sim.advance(1);
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:10")
        << "no updates while the window is in the background";
    // Becoming active starts a timer at once, and the drain shows 0:20 without waiting for a tick.
    app.setApplicationState(platform::Application::State::Active);
    ASSERT_TRUE(page->timer());
    sim.drain();
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:20");
    player->setTime(31);
    sim.advance(0.5);
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:31");
    // 600 − 31 = 569 s left, shown as -9:29.
    EXPECT_EQ(outlet<platform::Label>("timeRemainingLabel")->text(), "-9:29");

    // Active again while paused: no timer.
    PodcastService::shared().pause();
    app.setApplicationState(platform::Application::State::Inactive);
    vemora::notificationCenter().post("stopTimers");
    app.setApplicationState(platform::Application::State::Active);
    EXPECT_FALSE(page->timer());
}

// The feed's duration is longer than the audio by more than the resume margin (as the demo's are): the replay
// starts at 0 and the end is recorded once.
TEST_F(PodcastPlayerPage, AnEpisodePlayedToItsEndPlaysAgainFromTheStart) {
    // Feed duration 600 s, starting at 580 s; setting the audio's duration to 590 makes the feed
    // longer than the audio.
    auto player = chooseEpisode(7092, 600, true, 580);
    uncover();
    page->prepareViewUpdate();
    player->setDuration(590);
    sim.drain();
    // Earlier records are discarded, so the count below sees only the end's record.
    handed();
    player->finish();
    sim.drain();
    // The saved position for this id is reset to 0, and the player is back at its start.
    EXPECT_EQ(PodcastManager::shared().playbackPosition(7092), 0.0);
    EXPECT_EQ(player->currentTime(), 0.0) << "the item is back at its start";

    player->seeks.clear();
    // Playing after the end gives rate 1 and no seek.
    tap(outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_TRUE(player->seeks.empty()) << "no seek back to the end";
    // At 3 s in, two seconds of ticks show 0:03.
    player->setTime(3);
    sim.advance(2);
    EXPECT_EQ(outlet<platform::Label>("timeElapsedLabel")->text(), "0:03");
    std::size_t listened = 0;
    // Counts the listened records among all those handed over: exactly one, from the end.
    for (const auto& record : handed()) listened += record.value("action", "") == "podcast_listened";
    EXPECT_EQ(listened, 1u);
}

// A speed chosen in the rate sheet survives a pause and a play, and a page made later reads it
// back.
TEST_F(PodcastPlayerPage, TheChosenSpeedHoldsAfterAPauseAndAPlay) {
    auto player = chooseEpisode(7093, 600);
    uncover();
    // choose() opens the sheet, taps 2x and waits until the sheet is gone.
    choose(outlet<platform::Button>("playbackRateButton"), "2x");
    EXPECT_EQ(player->rate(), 2.0f);
    tap(outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(player->rate(), 0.0f);
    tap(outlet<platform::Button>("playbackButton"));
    EXPECT_EQ(player->rate(), 2.0f) << "the player plays at what the button says";
    EXPECT_EQ(outlet<platform::Button>("playbackRateButton")->title(platform::ControlState::Normal), "2x");

    // A page made later (another podcast's) shows the speed the episode player keeps.
    auto later = std::make_shared<vemora::PodcastNowPlayingVC>(testing_support::screenServices());
    later->loadViewIfNeeded();
    EXPECT_EQ(later->playbackRate(), 2.0f);
    EXPECT_EQ(
        testing_support::outlet<platform::Button>(*later, "playbackRateButton")->title(platform::ControlState::Normal),
        "2x");
}

// With the radio playing and no episode chosen, the overlay's play button starts nothing and
// leaves the page covered.
TEST_F(PodcastPlayerPage, BeforeAnyEpisodeThePlayButtonLeavesTheRadioPlaying) {
    auto radio = startRadio();
    ASSERT_TRUE(radio);
    ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    // Counted before the tap; the count must not grow.
    const auto made = players.mediaPlayers.size();
    takePagePosts();
    tap(outlet<platform::Button>("initialPlayButton"));
    // A full second gives any queued or delayed reaction time to run.
    sim.advance(1);
    EXPECT_TRUE(vemora::AudioService::shared().isPlaying()) << "the radio plays on";
    EXPECT_EQ(vemora::AudioService::shared().player(), radio);
    EXPECT_EQ(players.mediaPlayers.size(), made);
    EXPECT_EQ(outlet<platform::View>("initialOverlay")->alpha(), 1.0) << "the page stays as it was";
    EXPECT_FALSE(page->timer());
    EXPECT_TRUE(takePagePosts().empty());
}
