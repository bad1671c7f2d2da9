// The episode player with scripted players: the resume rule, the positions saved at pause and stop, the
// button notifications, the other players silenced at the start, and the saved positions of the catalogue.

#include "playback/AudioServiceFixture.h"
#include "support/TestServices.h"

#include <cmath>
#include <limits>
#include <thread>

using platform::Dictionary;
using playback_testing::FakeMediaPlayer;
using playback_testing::Post;
using playback_testing::StreamPlayerState;
using vemora::PodcastManager;
using vemora::PodcastService;

namespace {

// Registers a global environment when the test program starts. gtest takes ownership of the object
// passed to AddGlobalTestEnvironment.
[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

// Returns the three playback-button notifications, each carrying newButtonState with the given
// state, in this fixed order.
std::vector<Post> buttonStates(const char* state) {
    std::vector<Post> posts;
    for (const char* name : {"togglePlaybackButton", "toggleCarmodePlaybackButton", "toggleAudioClipPlaybackButton"}) {
        posts.push_back({name, Dictionary{{"newButtonState", state}}});
    }
    return posts;
}

// Describes the playing state: an enable notification with enabled true, followed by the three
// buttons set to "pause".
std::vector<Post> playingState() {
    auto posts = buttonStates("pause");
    posts.insert(posts.begin(), {"togglePlaybackButtonEnabled", Dictionary{{"enabled", true}}});
    return posts;
}

class PodcastServiceTest : public playback_testing::PlaybackTest {
protected:
    // Chooses an episode as the episode lists do (stop, choose, address) without starting it. Every test uses
    // ids of its own: the saved positions live for the process.
    void chooseEpisode(std::int64_t id, double duration) {
        PodcastService::shared().stop();
        vemora::PodcastItem episode;
        episode.id = id;
        episode.title = "Episode " + std::to_string(id);
        episode.duration = duration;
        PodcastManager::shared().setCurrentPodcastItem(episode);
        PodcastService::shared().setUrl(platform::URL::make("https://pod.test/" + std::to_string(id) + ".mp3"));
    }

    // dynamic_pointer_cast yields null when the service has no player or the player is not a
    // FakeMediaPlayer, which the tests assert against.
    std::shared_ptr<FakeMediaPlayer> episodePlayer() const {
        return std::dynamic_pointer_cast<FakeMediaPlayer>(PodcastService::shared().player());
    }
};

// savedMs is in milliseconds and seek in seconds, so 30'000 ms resumes at 30 s. A position is
// resumed only when it is above zero and no later than five seconds before the end. 595 of 600
// resumes and 595.5 does not. A 4 s episode has no such span, so 2 s is not resumed, and a moved
// slider skips the resume.
TEST_F(PodcastServiceTest, ASavedPositionIsResumedUnlessItIsNoneOrWithinTheLastFiveSeconds) {
    struct Case {
        const char* name;
        double duration;
        std::optional<double> savedMs;
        bool scrubbed;
        std::optional<double> seek;
    };
    const std::vector<Case> cases = {
        {"nothing saved", 600, std::nullopt, false, std::nullopt},
        {"saved at 0", 600, 0.0, false, std::nullopt},
        {"saved in the middle", 600, 30'000.0, false, 30.0},
        {"exactly five seconds before the end", 600, 595'000.0, false, 595.0},
        {"within the last five seconds", 600, 595'500.0, false, std::nullopt},
        {"an episode shorter than five seconds", 4, 2'000.0, false, std::nullopt},
        {"the time slider was moved", 600, 30'000.0, true, std::nullopt},
    };
    // Each case gets its own id above 6100, because saved positions persist across tests.
    std::int64_t id = 6100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chooseEpisode(++id, c.duration);
        if (c.savedMs) PodcastManager::shared().savePlaybackPosition(*c.savedMs, id);
        if (c.scrubbed) PodcastService::shared().setDidScrub(true);
        log.clear();
        PodcastService::shared().play();
        auto player = episodePlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->playCalls, 1);
        EXPECT_EQ(player->seeks, c.seek ? std::vector<double>{*c.seek} : std::vector<double>{});
        // A resume logs a line beginning "elapsed: ", and only a resume does.
        EXPECT_EQ(log.text().find("\nelapsed: ") != std::string::npos, c.seek.has_value());
        EXPECT_EQ(PodcastService::shared().didScrub(), false) << "every play clears the slider's mark";
        sim.drain();
    }
}

// The first play skips the resume because of the mark and clears it, so a later play resumes
// normally.
TEST_F(PodcastServiceTest, AfterTheSliderMovedOnlyTheNextPlaySkipsTheResume) {
    chooseEpisode(6201, 600);
    PodcastManager::shared().savePlaybackPosition(30'000, 6201);
    PodcastService::shared().setDidScrub(true);
    PodcastService::shared().play();
    auto player = episodePlayer();
    EXPECT_TRUE(player->seeks.empty());
    // The slider took the episode to 200 s; a pause saves that, and the next play resumes there.
    player->setTime(200);
    PodcastService::shared().pause();
    PodcastService::shared().play();
    EXPECT_EQ(player->seeks, std::vector<double>{200});
}

TEST_F(PodcastServiceTest, PauseAndStopSaveThePositionAndOnlyPlayAndPausePost) {
    chooseEpisode(6301, 1200);
    // Empties the record, so only this play's posts are compared.
    takePosts();
    PodcastService::shared().play();
    EXPECT_TRUE(vemora::AppState::shared().podcastPlaybackStarted());
    EXPECT_TRUE(posts.empty()) << "queued";
    sim.drain();
    EXPECT_EQ(takePosts(), playingState());

    // Play again without a stop: the same player, the playing state again.
    PodcastService::shared().play();
    sim.drain();
    // The second play reuses the player, so only one media player has been made.
    EXPECT_EQ(players.mediaPlayers.size(), 1u);
    EXPECT_EQ(takePosts(), playingState());

    auto player = episodePlayer();
    player->setTime(75.25);
    PodcastService::shared().pause();
    EXPECT_EQ(player->rate(), 0.0f);
    // Positions are saved in milliseconds, so 75.25 s becomes 75'250.
    EXPECT_EQ(PodcastManager::shared().playbackPositions().back(),
              (PodcastManager::PlaybackPosition{6301, 75'250.0}));
    EXPECT_TRUE(vemora::AppState::shared().podcastPlaybackStarted()) << "a pause keeps the flag";
    EXPECT_EQ(PodcastService::shared().player(), player) << "and the player";
    sim.drain();
    EXPECT_EQ(takePosts(), buttonStates("play"));

    // A stop of the paused episode saves the position again, releases the player and posts nothing.
    player->setTime(80.5);
    PodcastService::shared().stop();
    // playbackPosition returns seconds, so the 80.5 s stop reads as 80.5.
    EXPECT_EQ(PodcastManager::shared().playbackPosition(6301), 80.5);
    EXPECT_EQ(PodcastService::shared().player(), nullptr);
    // The service keeps the released player's item as its current item.
    EXPECT_EQ(PodcastService::shared().currentItem(), player->currentItem()) << "the item is kept";
    EXPECT_FALSE(vemora::AppState::shared().podcastPlaybackStarted());
    sim.drain();
    EXPECT_TRUE(takePosts().empty());
}

// Each case leaves the player without a finite time or without an item. The 42'000 ms saved
// beforehand must still be the last entry after both pause and stop.
TEST_F(PodcastServiceTest, APauseOrStopWithoutAPositionLeavesTheSavedOneAlone) {
    struct Case {
        const char* name;
        void (*arrange)(FakeMediaPlayer&);
    };
    const std::vector<Case> cases = {
        {"an unknown time", [](FakeMediaPlayer& p) { p.setTime(std::numeric_limits<double>::quiet_NaN()); }},
        {"an infinite time", [](FakeMediaPlayer& p) { p.setTime(std::numeric_limits<double>::infinity()); }},
        {"no current item", [](FakeMediaPlayer& p) { p.dropItem(); }},
    };
    std::int64_t id = 6400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chooseEpisode(++id, 600);
        PodcastManager::shared().savePlaybackPosition(42'000, id);
        PodcastService::shared().play();
        // Runs after play, so it acts on the player that play created.
        c.arrange(*episodePlayer());
        PodcastService::shared().pause();
        PodcastService::shared().stop();
        EXPECT_EQ(PodcastManager::shared().playbackPositions().back(), (PodcastManager::PlaybackPosition{id, 42'000}));
        sim.drain();
    }
}

// Live radio stops the episode, then the listener picks another: the second stop, and a pause with no player,
// must not write 0 over the first episode's place.
TEST_F(PodcastServiceTest, AStopAfterAStopAndAPauseWithoutAPlayerKeepThePosition) {
    chooseEpisode(6451, 600);
    PodcastService::shared().play();
    episodePlayer()->setTime(123.5);
    PodcastService::shared().stop();
    const auto saved = PodcastManager::shared().playbackPositions();
    EXPECT_EQ(saved.back(), (PodcastManager::PlaybackPosition{6451, 123'500}));
    // The second stop finds no player, and neither does the pause that follows.
    PodcastService::shared().stop();
    PodcastService::shared().pause();
    EXPECT_EQ(PodcastManager::shared().playbackPositions(), saved);
    sim.drain();
    // Without a chosen episode nothing is saved either.
    PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
    PodcastService::shared().play();
    PodcastService::shared().pause();
    PodcastService::shared().stop();
    EXPECT_EQ(PodcastManager::shared().playbackPositions(), saved);
}

TEST_F(PodcastServiceTest, AnEpisodeThatCannotBePlayedIsPrintedAndItsButtonsShowPlay) {
    // Loads a clip player, so a failure of its item can be told apart from the episode's.
    auto clip = loadClip(false);
    chooseEpisode(6461, 600);
    PodcastService::shared().play();
    sim.drain();
    takePosts();
    log.clear();
    auto player = episodePlayer();
    // Another player's item failing (a clip's) is none of the episode's business.
    clip->fail();
    sim.drain();
    EXPECT_TRUE(takePosts().empty());
    EXPECT_EQ(player->pauseCalls, 0);

    player->setTime(0);
    // The failure is reported on the main queue. After the drain the player has been paused once,
    // the buttons show play, and the log holds the error block with the message.
    player->fail("cannot play http://127.0.0.1/missing.mp3: Not Found");
    EXPECT_TRUE(takePosts().empty()) << "reported on the main queue";
    sim.drain();
    EXPECT_EQ(player->pauseCalls, 1);
    EXPECT_EQ(takePosts(), buttonStates("play"));
    EXPECT_NE(log.text().find("--- ERROR ---\nError:  cannot play http://127.0.0.1/missing.mp3: Not Found"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(PodcastService::shared().player(), player) << "paused, as a pause does";
}

TEST_F(PodcastServiceTest, APauseFromAnotherThreadIsMadeOnceOnTheMainQueue) {
    chooseEpisode(6471, 600);
    PodcastService::shared().play();
    sim.drain();
    takePosts();
    auto player = episodePlayer();
    player->setTime(61.5);
    const auto before = PodcastManager::shared().playbackPositions().size();
    // A pause from another thread only queues work. The drain then pauses once, saves 61.5 s as
    // 61'500, and posts the play buttons.
    std::thread reachability([] { PodcastService::shared().pause(); });
    reachability.join();
    EXPECT_EQ(player->pauseCalls, 0) << "nothing touched off the main thread";
    sim.drain();
    EXPECT_EQ(player->pauseCalls, 1);
    const auto positions = PodcastManager::shared().playbackPositions();
    EXPECT_EQ(positions.size(), before + 1);
    EXPECT_EQ(positions.back(), (PodcastManager::PlaybackPosition{6471, 61'500}));
    EXPECT_EQ(takePosts(), buttonStates("play"));

    // Stopped before the main queue got to it: the pause finds no player and does nothing.
    std::thread late([] { PodcastService::shared().pause(); });
    late.join();
    PodcastService::shared().stop();
    const auto afterStop = PodcastManager::shared().playbackPositions();
    sim.drain();
    EXPECT_EQ(PodcastManager::shared().playbackPositions(), afterStop);
    EXPECT_TRUE(takePosts().empty());
}

// remaining is duration minus time and progress is time divided by duration, both using the feed's
// duration. 600 and 150 give 450 and 0.25, and 100 and 110 give -10 and 1.1. A duration of 0 gives
// progress 0, and an unknown time gives a NaN remaining but progress 0.
TEST_F(PodcastServiceTest, RemainingAndProgressFollowTheFeedDuration) {
    struct Case {
        const char* name;
        double duration;
        double time;
        double remaining;
        double progress;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"a quarter in", 600, 150, 450, 0.25},
        {"past the feed's duration", 100, 110, -10, 1.1},
        {"a feed duration of 0", 0, 5, -5, 0},
        {"an unknown time", 600, nan, nan, 0},
    };
    std::int64_t id = 6480;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chooseEpisode(++id, c.duration);
        // No player exists before play, so both values read 0.
        EXPECT_EQ(PodcastService::shared().remaining(), 0.0) << "no player";
        EXPECT_EQ(PodcastService::shared().progress(), 0.0);
        PodcastService::shared().play();
        episodePlayer()->setTime(c.time);
        // NaN never equals itself, so that case is checked with isnan.
        if (std::isnan(c.remaining)) {
            EXPECT_TRUE(std::isnan(PodcastService::shared().remaining()));
        } else {
            EXPECT_DOUBLE_EQ(PodcastService::shared().remaining(), c.remaining);
        }
        EXPECT_DOUBLE_EQ(PodcastService::shared().progress(), c.progress);
        sim.drain();
    }
    // With no current episode both values read 0.
    PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
    EXPECT_EQ(PodcastService::shared().remaining(), 0.0) << "no episode";
    EXPECT_EQ(PodcastService::shared().progress(), 0.0);
}

TEST_F(PodcastServiceTest, WithoutAnAddressPlayOnlySilencesTheOthersAndForgetsTheElements) {
    auto radio = startRadio();
    vemora::OnairElement element;
    element.title = "On air";
    element.setAsCurrent();
    // Sets no address. Play then disposes the radio and clears the current on-air element, but
    // makes no media player, leaves the started flag unset and posts nothing.
    PodcastService::shared().setUrl(std::nullopt);
    takePosts();
    PodcastService::shared().play();
    EXPECT_EQ(radio->disposeCalls, 1);
    EXPECT_EQ(vemora::currentOnairElement(), nullptr);
    EXPECT_TRUE(players.mediaPlayers.empty());
    EXPECT_FALSE(vemora::AppState::shared().podcastPlaybackStarted());
    sim.drain();
    EXPECT_TRUE(takePosts().empty());
}

TEST_F(PodcastServiceTest, StartingAnEpisodeSilencesThePlayingRadioAndReleasesAnyClip) {
    enum class Other { radio, clip };
    struct Case {
        const char* name;
        Other other;
        bool plays;  // a radio that does not play buffers; a clip that does not play is paused
    };
    const std::vector<Case> cases = {
        {"radio playing", Other::radio, true},
        {"radio buffering", Other::radio, false},
        {"clip playing", Other::clip, true},
        {"clip paused", Other::clip, false},
    };
    std::int64_t id = 6500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<FakeMediaPlayer> clip;
        if (c.other == Other::clip) clip = loadClip(c.plays);
        std::shared_ptr<playback_testing::FakeStreamPlayer> radio;
        if (c.other == Other::radio) {
            vemora::AudioService::shared().setUrl("https://radio.test/b.mp3");
            vemora::AudioService::shared().play();
            radio = streamPlayer();
            radio->moveTo(c.plays ? StreamPlayerState::playing : StreamPlayerState::buffering);
            sim.drain();
        }
        logged();
        takePosts();

        chooseEpisode(++id, 600);
        // Read before play, so the difference counts only what this play adds; exactly one is
        // expected.
        const auto clipReleasesBefore = clipPrints(false);
        PodcastService::shared().play();
        sim.drain();
        if (radio) {
            // A playing radio is disposed once, and a buffering one not at all.
            EXPECT_EQ(radio->disposeCalls, c.plays ? 1 : 0);
            // A playing radio's listening ends here, with its stop record; a buffering one is left alone.
            const auto seen = logged();
            EXPECT_EQ(seen.records, c.plays ? std::vector<std::string>{"stop_radio"} : std::vector<std::string>{});
            EXPECT_EQ(seen.events,
                      c.plays ? std::vector<std::string>{"stream/play-stopped"} : std::vector<std::string>{});
        }
        if (clip) {
            // Playing or paused, the clip gives way to the episode.
            EXPECT_FALSE(vemora::AudioClipService::shared().audioClipPlayer());
            EXPECT_EQ(clip->rate(), 0.0f);
            EXPECT_FALSE(vemora::AudioClipService::shared().audioClipIsPlaying());
            EXPECT_EQ(clipPrints(false) - clipReleasesBefore, 1u);
            // Releasing the clip resets its channel id to 0.
            EXPECT_EQ(vemora::AudioClipService::shared().audioClipChannelId(), 0);
        }
        EXPECT_EQ(takePosts(), playingState()) << "no stop notifications of the radio";
        // Resets the shared radio and clip services, so the next case starts without them.
        testing_support::freshRadio();
        testing_support::freshClipService();
    }
}

// isPlaying needs a player, an item and a nonzero rate. Pausing, setting rate 1.5 and dropping the
// item switch it off, on and off.
TEST_F(PodcastServiceTest, PlayingMeansAPlayerWithAnItemAndARate) {
    EXPECT_FALSE(PodcastService::shared().isPlaying()) << "no player";
    chooseEpisode(6601, 600);
    PodcastService::shared().play();
    auto player = episodePlayer();
    EXPECT_TRUE(PodcastService::shared().isPlaying());
    player->pause();
    EXPECT_FALSE(PodcastService::shared().isPlaying());
    player->setRate(1.5f);
    EXPECT_TRUE(PodcastService::shared().isPlaying());
    player->dropItem();
    EXPECT_FALSE(PodcastService::shared().isPlaying());
}

// Positions are saved in milliseconds and read in seconds, so 750.9 reads 0.7509. Saving 6701
// again removes its old entry and appends the new one, so 6701 appears once, after 6702.
TEST_F(PodcastServiceTest, TheCatalogueKeepsOnePositionPerEpisodeWithItsFraction) {
    auto& catalogue = PodcastManager::shared();
    EXPECT_EQ(catalogue.playbackPosition(6701), 0.0) << "nothing saved";
    catalogue.savePlaybackPosition(750.9, 6701);
    EXPECT_DOUBLE_EQ(catalogue.playbackPosition(6701), 0.7509);
    catalogue.savePlaybackPosition(1'000.0, 6702);
    catalogue.savePlaybackPosition(12'000.0, 6701);
    const auto positions = catalogue.playbackPositions();
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[positions.size() - 2], (PodcastManager::PlaybackPosition{6702, 1'000.0}));
    EXPECT_EQ(positions.back(), (PodcastManager::PlaybackPosition{6701, 12'000.0})) << "moved to the end";
    EXPECT_EQ(std::count_if(positions.begin(), positions.end(), [](const auto& p) { return p.id == 6701; }), 1);
    EXPECT_EQ(catalogue.playbackPosition(6701), 12.0);
}

}  // namespace

// Feed addresses come from outside: only http and https reach the media player. Another address is printed and
// leaves the player without one, so the episode does not play (nor the one loaded before it).
TEST_F(PodcastServiceTest, OnlyWebAddressesAreTakenAndPlayed) {
    struct Case {
        const char* address;
        bool taken;
    };
    // The scheme check ignores case, so HTTPS is taken. Other schemes, relative or scheme-less
    // strings, and http with an empty host are refused.
    const Case cases[] = {
        {"http://pod.test/a.mp3", true},
        {"https://pod.test/a.mp3", true},
        {"HTTPS://pod.test/a.mp3?t=1", true},
        {"file:///etc/passwd", false},
        {"file://localhost/home/lytter/episode.mp3", false},
        {"smb://server/share/episode.mp3", false},
        {"data:audio/mpeg;base64,SUQzBAAAAAAA", false},
        {"rtsp://pod.test/episode", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"episodes/a.mp3", false},
        {"//pod.test/a.mp3", false},
        {"http:///a.mp3", false},
    };
    std::int64_t id = 6900;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        chooseEpisode(++id, 600);
        log.clear();
        PodcastService::shared().setUrl(platform::URL::make(c.address));
        // url() holds a value only for an address that was taken.
        EXPECT_EQ(PodcastService::shared().url().has_value(), c.taken);
        const auto made = players.mediaPlayers.size();
        PodcastService::shared().play();
        sim.drain();
        // A refused address makes no player, so the count grows only for taken ones.
        EXPECT_EQ(players.mediaPlayers.size(), made + (c.taken ? 1 : 0));
        EXPECT_EQ(PodcastService::shared().isPlaying(), c.taken);
        // Only strings that URL::make turns into an address reach the service's check, so only
        // those expect the refusal line.
        if (!c.taken && platform::URL::make(c.address)) {
            EXPECT_NE(log.text().find("refused the episode address"), std::string::npos) << log.text();
        }
        PodcastService::shared().stop();
    }
}

// The speed chosen holds whenever playback starts: after a pause, and for the next episode.
TEST_F(PodcastServiceTest, EveryPlayStartsAtTheChosenSpeed) {
    chooseEpisode(6911, 600);
    PodcastService::shared().play();
    auto player = episodePlayer();
    // The first play starts at speed 1.0 with one play call.
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_EQ(player->playCalls, 1);

    // The new speed is kept while paused and applied by the next play.
    PodcastService::shared().setPlaybackRate(2.0f);
    PodcastService::shared().pause();
    EXPECT_EQ(player->rate(), 0.0f);
    PodcastService::shared().play();
    EXPECT_EQ(player->rate(), 2.0f);

    // The next episode's player also starts at 2.0.
    chooseEpisode(6912, 600);
    PodcastService::shared().play();
    EXPECT_EQ(episodePlayer()->rate(), 2.0f);

    // A speed that cannot be played is not taken.
    for (float rate : {0.0f, -1.0f, NAN}) PodcastService::shared().setPlaybackRate(rate);
    EXPECT_EQ(PodcastService::shared().playbackRate(), 2.0f);
    // A speed set back to 1.0 takes effect at the next play after a pause.
    PodcastService::shared().setPlaybackRate(1.0f);
    PodcastService::shared().pause();
    PodcastService::shared().play();
    EXPECT_EQ(episodePlayer()->rate(), 1.0f);
    sim.drain();
}

// An episode played to its end keeps 0 as its position, so the next play starts it from the beginning, also
// when the feed's duration is longer than the audio.
TEST_F(PodcastServiceTest, AnEpisodeAtItsEndKeepsTheStartAsItsPosition) {
    chooseEpisode(6921, 600);
    PodcastService::shared().play();
    sim.drain();
    takePosts();
    auto player = episodePlayer();
    // Finishing at 590 of 600 saves 0 rather than 590, and stops the player's rate.
    player->setTime(590);
    PodcastService::shared().finish();
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(PodcastManager::shared().playbackPosition(6921), 0.0);
    sim.drain();
    // Finishing posts the play button states.
    EXPECT_EQ(takePosts(), buttonStates("play"));

    // Without a player nothing is written over the position kept.
    PodcastService::shared().stop();
    PodcastManager::shared().savePlaybackPosition(42'000, 6921);
    PodcastService::shared().finish();
    EXPECT_EQ(PodcastManager::shared().playbackPosition(6921), 42.0);
}
