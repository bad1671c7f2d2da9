// The live radio service with scripted stream players: the retry rule and the waits before its replays, a start
// against a switch of channel, the stop and hand-over paths, casting, the address handed to the player, the button
// notifications and the usage records and analytics events of each path, and the reports of players that are no
// longer the service's.

#include "playback/AudioServiceFixture.h"

#include <functional>

#include "app/Configuration.h"
#include "shell/TopBarFakeCast.h"
#include "support/TestServices.h"

using platform::Dictionary;
using playback_testing::FakeStreamPlayer;
using playback_testing::Post;
using playback_testing::StreamPlayerState;
using vemora::AudioService;
using vemora::kFirstReplayDelay;
using vemora::kLaterReplayDelay;

namespace {

// Registers the process-wide analytics environment with gtest once, for every test in the binary;
// gtest takes ownership of it, and the pointer is kept only so that the call runs during static
// initialization.
[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

// The post a play button's toggle is expected to make: the notification's name with the single key
// "newButtonState", set to "play" or "stop".
Post buttons(const char* name, const char* state) { return {name, Dictionary{{"newButtonState", state}}}; }
// The post that enables or disables all play buttons; the tests below expect enabled(false) to be
// posted before play() returns.
Post enabled(bool value) { return {"togglePlaybackButtonEnabled", Dictionary{{"enabled", value}}}; }

// The four posts, in this order, once the player reports playing: the buttons are enabled, both
// radio buttons show stop, and the clip button shows play.
const std::vector<Post> playingGroup = {
    enabled(true),
    buttons("togglePlaybackButton", "stop"),
    buttons("toggleCarmodePlaybackButton", "stop"),
    buttons("toggleAudioClipPlaybackButton", "play"),
};

// The five posts, in this order, after a stop, a clear or a final failure: the buttons are
// enabled, all three buttons show play, and the overlay label has neverStarted false.
const std::vector<Post> stoppedGroup = {
    enabled(true),
    buttons("togglePlaybackButton", "play"),
    buttons("toggleCarmodePlaybackButton", "play"),
    buttons("toggleAudioClipPlaybackButton", "play"),
    {"setOverlayLabelText", Dictionary{{"neverStarted", false}}},
};

// An empty subclass, so that these tests share the fixture under a suite name of their own.
class AudioServiceTest : public playback_testing::PlaybackTest {};

// After each fate, the test waits the longest replay delay, so that any pending replay has opened
// its player before the next fate is applied.
TEST_F(AudioServiceTest, AFailingStreamIsOpenedByTheRetryRuleUntilItPlays) {
    // What each opened stream does: fail before playing, or play and then drop.
    enum Fate { Fails, PlaysThenDrops };
    // The fates are applied one per opened player, in order, and opens is the number of players
    // expected at the end. The loop asserts i + 1 players before fate i, so opens must equal the
    // number of fates.
    struct Case {
        const char* name;
        std::vector<Fate> fates;
        std::size_t opens;
    };
    // Read together, the cases show that three players are opened from the start, or from the last
    // player that reached playing. In case two, player 2 plays and then drops, and players 3 and 4
    // fail, the fourth failure being final.
    const std::vector<Case> cases = {
        {"a stream that never plays is opened three times", {Fails, Fails, Fails}, 3},
        {"reaching the playing state starts the count again", {Fails, PlaysThenDrops, Fails, Fails}, 4},
        // A drop counts twice, like any failure: after one, the stream has one replay left unless it plays.
        {"a stream that drops each time it plays is opened again each time",
         {PlaysThenDrops, PlaysThenDrops, PlaysThenDrops, PlaysThenDrops, Fails, Fails},
         6},
    };
    // Each case starts from a fresh radio and an empty list of players. Draining the first play
    // and discarding its records and posts leaves only the failures and replays to count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::freshRadio();
        players.streamPlayers.clear();
        AudioService::shared().setUrl("https://radio.test/b.mp3");
        AudioService::shared().play();
        sim.drain();
        logged();
        takePosts();

        for (std::size_t i = 0; i < c.fates.size(); ++i) {
            ASSERT_EQ(players.streamPlayers.size(), i + 1) << "every failure but the last opens the stream again";
            auto player = players.lastStreamPlayer();
            if (c.fates[i] == PlaysThenDrops) {
                player->moveTo(StreamPlayerState::playing);
                sim.drain();
                // Reaching the playing state resets the retry count, which is why a stream that
                // plays gets the full number of opens again.
                EXPECT_EQ(AudioService::shared().retryCount(), 0);
            }
            failAndWaitForReplay(player);
        }
        EXPECT_EQ(players.streamPlayers.size(), c.opens);
        // The retry count of 4 is where the service stops replaying. The failed player stays in
        // the error state instead of being replaced.
        EXPECT_EQ(AudioService::shared().retryCount(), 4) << "given up";
        EXPECT_EQ(players.lastStreamPlayer()->state(), StreamPlayerState::error) << "the last one is not replaced";

        // Each failure: one stream error and one "play-failed"; each replay is a new start.
        const auto seen = logged();
        const auto count = [](const std::vector<std::string>& list, const std::string& what) {
            return static_cast<std::size_t>(std::count(list.begin(), list.end(), what));
        };
        // In case two, four failures give four stream_error records and four play-failed events.
        // Four players give three play_radio records, because the first player's record was
        // discarded before the loop.
        EXPECT_EQ(count(seen.records, "stream_error"), c.fates.size());
        EXPECT_EQ(count(seen.events, "stream/play-failed"), c.fates.size());
        EXPECT_EQ(count(seen.records, "play_radio"), c.opens - 1);
        EXPECT_EQ(count(seen.events, "stream/play-started"), c.opens - 1);

        // Once it has given up, every play button is enabled and shows that the radio is stopped.
        const auto seenPosts = takePosts();
        // Only the tail is compared, because earlier replays may post other things. The single
        // play toggle in the whole list shows that intermediate failures never reset the buttons.
        ASSERT_GE(seenPosts.size(), stoppedGroup.size());
        EXPECT_EQ(std::vector<Post>(seenPosts.end() - static_cast<std::ptrdiff_t>(stoppedGroup.size()), seenPosts.end()),
                  stoppedGroup);
        EXPECT_EQ(std::count(seenPosts.begin(), seenPosts.end(), buttons("togglePlaybackButton", "play")), 1)
            << "only the final failure stops the buttons; replays keep them as they are";
    }
}

// Three failures with waits exhaust the rule. The next play must then get a single open whose
// failure is final.
TEST_F(AudioServiceTest, AfterGivingUpANewStartIsNotReplayedUntilTheStreamHasPlayed) {
    auto& radio = AudioService::shared();
    radio.setUrl("https://radio.test/b.mp3");
    radio.play();
    for (int open = 0; open < 3; ++open) failAndWaitForReplay(players.lastStreamPlayer());
    ASSERT_EQ(players.streamPlayers.size(), 3u);
    logged();

    // The listener presses play: one open, and its failure is final at once.
    radio.play();
    // The listener's play opens exactly one new player, the fourth. Its failure leaves the count
    // at four even after the longest wait.
    ASSERT_EQ(players.streamPlayers.size(), 4u);
    failAndWaitForReplay(players.lastStreamPlayer());
    EXPECT_EQ(players.streamPlayers.size(), 4u);
    const auto seen = logged();
    EXPECT_EQ(std::count(seen.records.begin(), seen.records.end(), "stream_error"), 1);

    // Once a stream plays, failures are replayed again.
    radio.play();
    // The fifth player reaches playing, so its drop is replayed again and opens the sixth player.
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    sim.drain();
    failAndWaitForReplay(players.lastStreamPlayer());
    EXPECT_EQ(players.streamPlayers.size(), 6u);
}

// A player of a server that refuses: it fails as soon as it is asked to play.
class RefusedPlayer : public FakeStreamPlayer {
public:
    // Records the address through the base class and then fails at once with code 1. Every player
    // the factory makes therefore fails without the test driving its states.
    void play(const std::string& url) override {
        FakeStreamPlayer::play(url);
        fail(1);
    }
};

TEST_F(AudioServiceTest, ReplaysWaitOneSecondThenTwoWithTheRecordsAndEventsOfTheRetryRule) {
    std::vector<double> opens;
    // Each player made is stamped with the simulated monotonic time, so the gaps between opens
    // measure the replay waits directly.
    platform::StreamPlayer::setFactoryForTesting([&] {
        opens.push_back(sim.clock().monotonicNow());
        auto player = std::make_shared<RefusedPlayer>();
        players.streamPlayers.push_back(player);
        return player;
    });
    auto& radio = AudioService::shared();
    radio.setUrl("https://radio.test/b.mp3");
    radio.play();
    // Thirty seconds is far beyond both waits. Because the rule gives up after the third refusal,
    // no fourth player appears.
    sim.advance(30);

    ASSERT_EQ(opens.size(), 3u);
    // A refused player fails the moment it opens, so opens at 0 s, 1 s and 3 s mean a 1 s wait
    // after the first failure and a 2 s wait after the second.
    EXPECT_NEAR(opens[1] - opens[0], 1.0, 1e-9) << "the first replay, 1 s after the first failure";
    EXPECT_NEAR(opens[2] - opens[0], 3.0, 1e-9) << "the second, 2 s after the second failure";
    EXPECT_FALSE(radio.replayPending());
    EXPECT_EQ(radio.retryCount(), 4);

    // Records and events alternate: each open's start is followed by its failure, three times.
    const auto seen = logged();
    EXPECT_EQ(seen.records, (std::vector<std::string>{"play_radio", "stream_error", "play_radio", "stream_error",
                                                      "play_radio", "stream_error"}));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"stream/play-started", "stream/play-failed",
                                                     "stream/play-started", "stream/play-failed",
                                                     "stream/play-started", "stream/play-failed"}));
}

TEST_F(AudioServiceTest, AStreamWhoseServerIsBackWithinTheReplaysPlaysAgain) {
    auto& radio = AudioService::shared();
    // Player 1 reaches playing, so the retry count starts from zero.
    startRadio();
    // The server goes down: the drop, then the replay after 1 s is refused too.
    failAsReported(players.lastStreamPlayer());
    sim.advance(kFirstReplayDelay);
    ASSERT_EQ(players.streamPlayers.size(), 2u);
    failAsReported(players.lastStreamPlayer());
    // Back 2 s after the drop: the next replay, 2 s after the refusal, plays.
    sim.advance(kLaterReplayDelay - 0.25);
    EXPECT_EQ(players.streamPlayers.size(), 2u) << "not before its time";
    sim.advance(0.5);
    ASSERT_EQ(players.streamPlayers.size(), 3u);
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    sim.drain();
    EXPECT_TRUE(radio.isPlaying());
    // The replay that plays resets the count. The next drop is then treated as a first failure and
    // waits only the first delay.
    EXPECT_EQ(radio.retryCount(), 0);

    // Having played, the next drop waits the first delay again.
    failAsReported(players.lastStreamPlayer());
    sim.advance(kFirstReplayDelay);
    EXPECT_EQ(players.streamPlayers.size(), 4u);
}

TEST_F(AudioServiceTest, AStopASwitchANewPlayOrAHandOverCancelsAPendingReplay) {
    struct Case {
        const char* name;
        std::function<void()> action;
        // Players made by the action itself.
        std::size_t opened;
    };
    // opened is the number of players the action itself creates: a new play and a switch each make
    // one, while a stop or a hand-over makes none.
    const std::vector<Case> cases = {
        {"stop", [] { AudioService::shared().stop(); }, 0},
        {"a hand-over (a clip or an episode starts)", [] { AudioService::shared().handOver(); }, 0},
        {"a new play", [] { AudioService::shared().play(); }, 1},
        {"a switch of channel",
         [] {
             // A switch: channel 1 becomes current, its address is set, and play is called while
             // the replay of channel 2's stream is pending.
             vemora::ChannelManager::shared().setCurrentChannel(1);
             AudioService::shared().setUrl("https://radio.test/a.mp3");
             AudioService::shared().play();
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel 2 is made current again on every pass, because the switch case leaves channel 1
        // current.
        testing_support::freshRadio();
        vemora::ChannelManager::shared().setCurrentChannel(2);
        players.streamPlayers.clear();
        startRadio();
        // failAsReported does not advance time, so the replay is still pending and the failed
        // player is still the service's.
        failAsReported(players.lastStreamPlayer());
        ASSERT_TRUE(AudioService::shared().replayPending());
        const auto failed = players.lastStreamPlayer();
        EXPECT_EQ(AudioService::shared().player(), failed) << "the failed player waits for its replay";

        // The action happens halfway through the first delay, before the replay could fire.
        sim.advance(kFirstReplayDelay / 2);
        c.action();
        EXPECT_FALSE(AudioService::shared().replayPending());
        // Ten seconds is beyond any replay wait. Only the failed player and the action's own
        // players may exist.
        sim.advance(10);
        EXPECT_EQ(players.streamPlayers.size(), 1 + c.opened) << "nothing reopens";
        if (c.opened) {
            // The action's player was handed exactly one address, so the cancelled replay never
            // reused it.
            EXPECT_EQ(players.lastStreamPlayer()->playedUrls.size(), 1u);
        }
    }
}

TEST_F(AudioServiceTest, PressingPlayWhileAStreamPlaysIsASwitchOtherwiseANewSession) {
    // Channels with on-air metadata: play() leaves the on-air element to the stream, so the element's start
    // and the published flag show only what play() did to them.
    auto a = usage_log_testing::channel(1, "Kanal A");
    auto b = usage_log_testing::channel(2, "Kanal B");
    a.metaContentEnabled = b.metaContentEnabled = true;
    vemora::ChannelManager::shared().setChannels({a, b});
    vemora::ChannelManager::shared().setCurrentChannel(1);
    vemora::ChannelManager::shared().setCurrentChannel(2);
    // before is the state of the player installed ahead of play(); none means no player. isSwitch
    // tells whether play() should count as a switch.
    struct Case {
        std::optional<StreamPlayerState> before;
        bool isSwitch;
    };
    // Only a player that is playing turns play() into a switch. Buffering, stopped, error, running
    // or no player all start a new session.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {StreamPlayerState::playing, true},
        {StreamPlayerState::buffering, false},
        {StreamPlayerState::stopped, false},
        {StreamPlayerState::error, false},
        {StreamPlayerState::running, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? std::string(platform::stateName(*c.before)) : "no player");
        std::shared_ptr<FakeStreamPlayer> old;
        if (c.before) {
            old = std::make_shared<FakeStreamPlayer>();
            old->moveTo(*c.before);
        }
        // Installs the prepared player, or none, as the service's current player without going
        // through play().
        AudioService::shared().setPlayerForTesting(old);
        // Closes channel 2's timing first, so a running timing afterwards can only have been
        // opened by this play().
        vemora::GoogleAnalyticsManager::shared().stopTimedEvent("stream", "played-total", 2);
        sim.drain();
        // The element's start is set to the current time and the published flag is set. A new
        // session then shows as a change in both, and a switch as neither.
        const double earlier = sim.clock().monotonicNow();
        vemora::setElementStartTime(earlier);
        vemora::MetaDataService::installed()->setHasPublishedElement(true);
        // Less than the whole second after which the switch record's heard element restarts the time itself.
        sim.advance(0.5);
        logged();
        takePosts();

        AudioService::shared().setUrl("https://radio.test/b.mp3");
        AudioService::shared().play();
        // The buttons are disabled before play() returns; everything else is queued.
        EXPECT_EQ(posts, std::vector<Post>{enabled(false)});

        const auto seen = logged();
        // A switch makes one switch_radio record and no analytics event, and it keeps the
        // element's start time and the published flag.
        if (c.isSwitch) {
            EXPECT_EQ(seen.records, std::vector<std::string>{"switch_radio"});
            EXPECT_TRUE(seen.events.empty());
            EXPECT_EQ(vemora::elementStartTime(), earlier) << "a switch keeps the element's start";
            EXPECT_TRUE(vemora::MetaDataService::installed()->hasPublishedElement());
        } else {
            // A new session makes a play_radio record and a play-started event, moves the
            // element's start to the current time, and clears the published flag.
            EXPECT_EQ(seen.records, std::vector<std::string>{"play_radio"});
            EXPECT_EQ(seen.events, std::vector<std::string>{"stream/play-started"});
            EXPECT_EQ(vemora::elementStartTime(), sim.clock().monotonicNow());
            EXPECT_FALSE(vemora::MetaDataService::installed()->hasPublishedElement());
        }
        // The old player is released for good; the new one plays the address.
        if (old) {
            // The old player is disposed exactly once, whichever kind of start replaced it.
            EXPECT_EQ(old->disposeCalls, 1);
        }
        ASSERT_EQ(streamPlayer(), players.lastStreamPlayer());
        EXPECT_EQ(streamPlayer()->playedUrls, std::vector<std::string>{"https://radio.test/b.mp3"});
        EXPECT_TRUE(timingRuns(2)) << "every local start opens a played-total timing";
        // Draining and resetting the radio keeps each case's queued work and player out of the
        // next case.
        sim.drain();
        testing_support::freshRadio();
    }
}

TEST_F(AudioServiceTest, ASwitchOpensTheNewChannelsTimingAndLeavesTheOldOneRunning) {
    // Starting on channel 1 and then starting again on channel 2 while the first stream plays
    // makes the second start a switch.
    vemora::ChannelManager::shared().setCurrentChannel(1);
    startRadio("https://radio.test/a.mp3");
    vemora::ChannelManager::shared().setCurrentChannel(2);
    startRadio("https://radio.test/b.mp3");
    EXPECT_TRUE(timingRuns(1));
    EXPECT_TRUE(timingRuns(2));
    // No "played-total" timing was closed during the whole test, since the log was cleared in
    // SetUp.
    EXPECT_EQ(closedTimings(), 0u);
}

TEST_F(AudioServiceTest, StopEndsTheSessionOnceAndRestoresTheButtonsEachTime) {
    auto player = startRadio();
    // An element published as current; the first stop is expected to clear it.
    vemora::OnairElement element;
    element.title = "On air";
    element.setAsCurrent();
    logged();
    takePosts();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("stop " + std::to_string(round));
        // An element published between the stops stays: only the first stop ends a session.
        if (round == 2) element.setAsCurrent();
        AudioService::shared().stop();
        EXPECT_TRUE(posts.empty()) << "the stop notifications are queued";
        const std::size_t timings = closedTimings();
        const auto seen = logged();
        EXPECT_EQ(seen.events, std::vector<std::string>{"stream/play-stopped"});
        // The first stop ends the session: one stop_radio record, one closed timing, and the
        // current on-air element cleared.
        if (round == 1) {
            EXPECT_EQ(seen.records, std::vector<std::string>{"stop_radio"});
            EXPECT_EQ(timings, 1u);
            EXPECT_EQ(vemora::currentOnairElement(), nullptr);
        } else {
            EXPECT_TRUE(seen.records.empty());
            EXPECT_EQ(timings, 0u);
            ASSERT_NE(vemora::currentOnairElement(), nullptr);
        }
        sim.drain();
        // Every stop posts the full stopped group and clears the player's queue once, so
        // clearQueueCalls equals the round number.
        EXPECT_EQ(takePosts(), stoppedGroup);
        EXPECT_EQ(player->clearQueueCalls, round);
        EXPECT_EQ(AudioService::shared().player(), player) << "a stopped player is kept";
    }
}

// A clip or an episode that starts after the radio was stopped: its stop was recorded then, so the hand-over only
// releases the player, and a stop after it does nothing.
TEST_F(AudioServiceTest, AHandOverOfAStoppedStreamIsSilentAndAStopAfterItDoesNothing) {
    // The radio is stopped and drained before the hand-over, and the closed-timing count is
    // remembered, so that anything the hand-over records or closes would show.
    startRadio();
    AudioService::shared().stop();
    sim.drain();
    logged();
    takePosts();
    const auto closed = closedTimings();
    auto player = streamPlayer();

    // The hand-over disposes of the stopped player and leaves the service without one.
    AudioService::shared().handOver();
    EXPECT_EQ(player->disposeCalls, 1);
    EXPECT_EQ(AudioService::shared().player(), nullptr);
    // With no player left, a further stop and hand-over must post, record, send and close nothing.
    AudioService::shared().stop();
    AudioService::shared().handOver();
    sim.drain();
    EXPECT_TRUE(takePosts().empty());
    EXPECT_EQ(closedTimings(), closed);
    const auto seen = logged();
    EXPECT_TRUE(seen.records.empty());
    EXPECT_TRUE(seen.events.empty());
}

// A channel without a stream the app can play: the listening going on stops as a stop ends it, the player and its
// address are forgotten, and no later play() (a remote control's, an interruption's end) starts anything. A
// stream stopped earlier was recorded then: forgetting it records nothing.
TEST_F(AudioServiceTest, ClearStopsAListeningGoingOnAndLeavesNothingToPlay) {
    // The same clear is run on a stream that is playing and on one that was stopped beforehand.
    for (const bool stoppedBefore : {false, true}) {
        SCOPED_TRACE(stoppedBefore ? "stopped before" : "playing");
        auto player = startRadio();
        if (stoppedBefore) AudioService::shared().stop();
        sim.drain();
        logged();
        takePosts();

        // clear() is drained before reading, because its stop notifications are queued.
        AudioService::shared().clear();
        sim.drain();
        const std::size_t timings = closedTimings();
        const auto seen = logged();
        if (stoppedBefore) {
            EXPECT_TRUE(seen.records.empty());
            EXPECT_TRUE(seen.events.empty());
            EXPECT_EQ(timings, 0u);
            EXPECT_TRUE(takePosts().empty());
        } else {
            EXPECT_EQ(seen.records, std::vector<std::string>{"stop_radio"});
            EXPECT_EQ(seen.events, std::vector<std::string>{"stream/play-stopped"});
            EXPECT_EQ(timings, 1u);
            EXPECT_EQ(takePosts(), stoppedGroup);
        }
        // In both passes the player is disposed once, and the service is left with no player and
        // an empty address.
        EXPECT_EQ(player->disposeCalls, 1);
        EXPECT_EQ(AudioService::shared().player(), nullptr);
        EXPECT_EQ(AudioService::shared().url(), "");

        // The number of players made so far; a play after the clear must not add to it.
        const auto made = players.streamPlayers.size();
        AudioService::shared().play();
        sim.drain();
        EXPECT_EQ(players.streamPlayers.size(), made) << "nothing starts";
        EXPECT_TRUE(logged().records.empty());
        EXPECT_TRUE(takePosts().empty());
        testing_support::freshRadio();
    }
}

TEST_F(AudioServiceTest, TheStreamPlayersStatesDriveTheButtonsAndTheBufferingRecord) {
    // The states are applied to one player in order. The posts and records are those expected
    // after all of them.
    struct Case {
        const char* name;
        std::vector<StreamPlayerState> states;
        std::vector<Post> posts;
        std::vector<std::string> records;
    };
    using S = StreamPlayerState;
    // Buffering is recorded only once the stream has played, and a second buffering in a row adds
    // nothing. An error posts only enabled(true), without the button states.
    const std::vector<Case> cases = {
        {"playing", {S::playing}, playingGroup, {}},
        {"buffering after playing", {S::playing, S::buffering}, playingGroup, {"stream_buffering"}},
        {"buffering at the start", {S::buffering}, {}, {}},
        {"buffering after buffering", {S::playing, S::buffering, S::buffering}, playingGroup, {"stream_buffering"}},
        {"paused and stopped", {S::paused, S::stopped}, {}, {}},
        {"an error enables the buttons", {S::error}, {enabled(true)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts fresh. The play's own posts and records are drained and discarded, so
        // only the state changes are counted.
        testing_support::freshRadio();
        AudioService::shared().setUrl("https://radio.test/b.mp3");
        AudioService::shared().play();
        sim.drain();
        logged();
        takePosts();
        auto player = players.lastStreamPlayer();
        // Each state change must post nothing until the main queue is drained.
        for (auto state : c.states) {
            const auto before = posts.size();
            player->moveTo(state);
            EXPECT_EQ(posts.size(), before) << "reports come through the main queue";
            sim.drain();
        }
        EXPECT_EQ(takePosts(), c.posts);
        EXPECT_EQ(logged().records, c.records);
    }
}

TEST_F(AudioServiceTest, ReportsOfAReplacedOrDestroyedPlayerAreIgnored) {
    auto first = startRadio();
    // A count of 2 that none of the reports below would produce, so any change to it by a stale
    // report would show.
    AudioService::shared().setRetryCount(2);
    // A new start replaces the first player; a late report of it changes nothing.
    AudioService::shared().play();
    auto second = players.lastStreamPlayer();
    ASSERT_NE(first, second);
    sim.drain();
    takePosts();
    logged();

    // The replaced player reports playing, an error, buffering and an unexpected error. None of
    // them may replay, post, record or change the count.
    AudioService::shared().streamPlayerStateChanged(*first, StreamPlayerState::playing, StreamPlayerState::running);
    AudioService::shared().streamPlayerStateChanged(*first, StreamPlayerState::error, StreamPlayerState::playing);
    AudioService::shared().streamPlayerStateChanged(*first, StreamPlayerState::buffering, StreamPlayerState::playing);
    AudioService::shared().streamPlayerUnexpectedError(*first, 3);
    sim.advance(vemora::kLaterReplayDelay);
    EXPECT_EQ(AudioService::shared().retryCount(), 2);
    EXPECT_EQ(players.streamPlayers.size(), 2u) << "no replay";
    EXPECT_TRUE(takePosts().empty());
    EXPECT_TRUE(logged().records.empty());

    // The same after a hand-over.
    AudioService::shared().handOver();
    takePosts();
    logged();
    AudioService::shared().streamPlayerStateChanged(*second, StreamPlayerState::playing, StreamPlayerState::running);
    AudioService::shared().streamPlayerUnexpectedError(*second, 3);
    sim.advance(vemora::kLaterReplayDelay);
    EXPECT_EQ(AudioService::shared().retryCount(), 2);
    EXPECT_EQ(players.streamPlayers.size(), 2u);
    EXPECT_TRUE(takePosts().empty());
}

TEST_F(AudioServiceTest, WhileCastingPlaySilencesThePodcastAndClipAndShowsTheOverlayOnly) {
    // Episode, then clip, then a second episode. Loading the second episode releases the clip, so
    // only a playing podcast is left to silence.
    auto podcast = loadPodcast(/*playing=*/true);
    auto clip = loadClip(/*playing=*/true);
    podcast = loadPodcast(/*playing=*/true, "https://pod.test/e2.mp3");
    ASSERT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr) << "the podcast released the clip";
    // A stream that was playing here when the cast session began.
    auto local = std::make_shared<FakeStreamPlayer>();
    local->moveTo(StreamPlayerState::playing);
    AudioService::shared().setPlayerForTesting(local);
    sim.drain();
    logged();
    takePosts();

    // The top bar saw the session connect: the installed sender says so.
    const auto sender = std::make_shared<shell_testing::FakeCastSender>();
    sender->setIsCasting(true);
    vemora::CastSender::install(sender);
    // With the sender casting, play() stops the podcast, makes no player and leaves the local one
    // untouched. Once drained, it posts only showOnairOverlay with an empty dictionary.
    AudioService::shared().play();
    EXPECT_TRUE(posts.empty()) << "the overlay is shown through the main queue";
    sim.drain();
    EXPECT_EQ(takePosts(), (std::vector<Post>{{"showOnairOverlay", {}}}));
    EXPECT_EQ(vemora::PodcastService::shared().player(), nullptr) << "the playing podcast was stopped";
    EXPECT_TRUE(players.streamPlayers.empty()) << "no player is made";
    EXPECT_EQ(AudioService::shared().player(), local);
    EXPECT_EQ(local->state(), StreamPlayerState::playing) << "the local player is left as it was";
    const auto seen = logged();
    EXPECT_TRUE(seen.records.empty());
    EXPECT_TRUE(seen.events.empty());
}

TEST_F(AudioServiceTest, ACastSenderWithoutAConnectedSessionLeavesTheRadioPlayingHere) {
    // An installed sender that was never set to casting: the stream is played locally as usual.
    vemora::CastSender::install(std::make_shared<shell_testing::FakeCastSender>());
    const auto player = startRadio();
    ASSERT_NE(player, nullptr) << "the stream plays here";
    EXPECT_TRUE(AudioService::shared().isPlaying());
}

TEST_F(AudioServiceTest, TheAddressHandedToThePlayer) {
    // Channel 3 has metadata; channels 1 and 2 do not. Channel 99, used when a case has no
    // channel, is not among them.
    auto withMetadata = usage_log_testing::channel(3, "Kanal C");
    withMetadata.metaContentEnabled = true;
    vemora::ChannelManager::shared().setChannels(
        {usage_log_testing::channel(1, "Kanal A"), usage_log_testing::channel(2, "Kanal B"), withMetadata});
    // url is the stored address, and suffix is the bundle's stream query string, if any. handed is
    // the address expected at the player, or none when no stream is made.
    struct Case {
        const char* name;
        std::optional<std::int64_t> channel;
        std::optional<std::string> url;
        std::optional<std::string> suffix;
        std::optional<std::string> handed;
    };
    // With metadata, the suffix is appended as it stands: "c.mp3?a=1" plus "&x=1" gives
    // "c.mp3?a=1&x=1". Without metadata the suffix is dropped, and without a current channel
    // nothing is handed.
    const std::vector<Case> cases = {
        {"no current channel", std::nullopt, "https://r.test/b.mp3", "?aw_0_1st.skey=1", std::nullopt},
        {"a channel without on-air metadata: as stored", 2, "https://r.test/b.mp3", "?x=1", "https://r.test/b.mp3"},
        {"without metadata, nothing stored: no stream", 2, std::nullopt, "?x=1", std::nullopt},
        {"with metadata: the suffix follows directly", 3, "https://r.test/c.mp3?a=1", "&x=1",
         "https://r.test/c.mp3?a=1&x=1"},
        {"with metadata, nothing stored: the suffix alone is no stream", 3, std::nullopt, "?x=1", std::nullopt},
        {"with metadata and no suffix in the bundle: as stored", 3, "https://r.test/c.mp3", std::nullopt,
         "https://r.test/c.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bundle dictionary is used for each case. The suffix key is present only when the
        // case has a suffix.
        Dictionary info{{"ChannelId", 7}, {"FeedHost", feedHost.url("")}};
        if (c.suffix) info["StreamQueryStringVariables"] = *c.suffix;
        vemora::Configuration::setInfoDictionaryForTesting(info);
        vemora::ChannelManager::shared().setCurrentChannel(c.channel.value_or(99));
        AudioService::shared().setUrl(c.url);
        // The address prepared for logging is the one the player is handed below, or none.
        EXPECT_EQ(AudioService::shared().prepareUrlForLogging(), c.handed);

        AudioService::shared().play();
        if (c.handed) {
            ASSERT_NE(streamPlayer(), nullptr);
            EXPECT_EQ(streamPlayer()->playedUrls, std::vector<std::string>{*c.handed});
        } else {
            EXPECT_EQ(AudioService::shared().player(), nullptr);
        }
        sim.drain();
        // The radio is reset and the posts are discarded, so that each case's player and
        // notifications stay its own.
        testing_support::freshRadio();
        takePosts();
    }
}

TEST_F(AudioServiceTest, APlayThatFindsNoAddressEnablesTheButtonsAgain) {
    auto player = startRadio();
    // Channel 99 is not in the channel list, so the next play finds no address.
    vemora::ChannelManager::shared().setCurrentChannel(99);
    takePosts();
    // The old player is disposed at once, and only enabled(false) is posted before play() returns.
    AudioService::shared().play();
    EXPECT_EQ(player->disposeCalls, 1);
    EXPECT_EQ(AudioService::shared().player(), nullptr);
    EXPECT_EQ(posts, std::vector<Post>{enabled(false)});
    sim.drain();
    // The list is compared without being cleared in between, so the drain adds only enabled(true),
    // which re-enables the buttons.
    EXPECT_EQ(takePosts(), (std::vector<Post>{enabled(false), enabled(true)}));
    AudioService::shared().stop();
    sim.drain();
    // The failed play started no session, so a stop afterwards posts nothing.
    EXPECT_TRUE(takePosts().empty()) << "no session was started";
}

TEST_F(AudioServiceTest, StartingTheRadioReleasesAPlayingPodcastAndAnyClip) {
    struct Case {
        const char* name;
        bool podcastPlays;
    };
    const std::vector<Case> cases = {
        {"podcast playing", true},
        {"podcast paused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto podcast = loadPodcast(c.podcastPlays);
        startRadio();
        // A playing podcast is released, so its player becomes null. A paused one keeps its
        // player. In both cases the rate ends at 0.
        EXPECT_EQ(vemora::PodcastService::shared().player() == nullptr, c.podcastPlays);
        EXPECT_EQ(podcast->rate(), 0.0f);
        testing_support::freshPodcastPlayer();
        testing_support::freshRadio();
    }
    // A clip is the clip until it is released, also while paused or at its end: the radio takes over from it.
    enum class Clip { playing, paused, finished };
    struct ClipCase {
        const char* name;
        Clip clip;
    };
    for (const auto& c : {ClipCase{"clip playing", Clip::playing}, ClipCase{"clip paused", Clip::paused},
                          ClipCase{"clip at its end", Clip::finished}}) {
        SCOPED_TRACE(c.name);
        // The paused case loads the clip without playing it. The finished case plays it and then
        // runs it to its end.
        auto clip = loadClip(c.clip != Clip::paused);
        if (c.clip == Clip::finished) {
            clip->finish();
            sim.drain();
        }
        // The service still counts the clip as playing in all three cases, including paused and
        // finished.
        ASSERT_TRUE(vemora::AudioClipService::shared().audioClipIsPlaying());
        const auto releasesBefore = clipPrints(false);
        startRadio();
        EXPECT_FALSE(vemora::AudioClipService::shared().audioClipPlayer());
        EXPECT_EQ(clip->rate(), 0.0f);
        EXPECT_FALSE(vemora::AudioClipService::shared().isPlaying());
        EXPECT_FALSE(vemora::AudioClipService::shared().audioClipIsPlaying());
        // Exactly one release print per start that finds a clip, measured from the count before
        // the start.
        EXPECT_EQ(clipPrints(false) - releasesBefore, 1u) << "the release is printed once";
        // The channel id that loadClip set to 2 is reset to 0 on release.
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipChannelId(), 0);
        // The clip's address, element and item stay for a later start.
        EXPECT_TRUE(vemora::AudioClipService::shared().audioClipUrl());
        EXPECT_TRUE(vemora::AudioClipService::shared().audioClipElement());
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayerItem(), clip->currentItem());
        // A second start finds no clip: nothing more is released or printed.
        startRadio();
        EXPECT_EQ(clipPrints(false) - releasesBefore, 1u);
        testing_support::freshClipService();
        testing_support::freshRadio();
    }
}

TEST_F(AudioServiceTest, AnalyticsEventsCarryTheChannelsNameAndId) {
    auto& analytics = playback_testing::ProcessAnalytics::shared();
    // Dispatches the tracker's pending hits and waits until none remain. It returns whether that
    // wait succeeded.
    const auto flush = [&] {
        analytics.tracker->dispatch();
        return sim.waitUntil([&] { return analytics.tracker->pendingHitCount() == 0; });
    };
    ASSERT_TRUE(flush());
    // Hits accepted before this point, including those from the launch, are skipped below.
    const auto before = analytics.collector.acceptedHits().size();
    startRadio();
    AudioService::shared().stop();
    ASSERT_TRUE(flush());
    const auto hits = analytics.collector.acceptedHits();
    std::vector<std::string> seen;
    for (std::size_t i = before; i < hits.size(); ++i) {
        const auto& hit = hits[i];
        // Only hits whose ec is "stream" are kept. Each is written as its ea, el and ev values,
        // with "-" for a missing key.
        if (!hit.contains("ec") || hit.at("ec") != "stream") continue;
        seen.push_back(hit.at("ea") + " " + (hit.contains("el") ? hit.at("el") : "-") + " " +
                       (hit.contains("ev") ? hit.at("ev") : "-"));
    }
    // Channel B, with id 2, is current in the fixture, so both the start and the stop carry its
    // name and id.
    EXPECT_EQ(seen, (std::vector<std::string>{"play-started Kanal B 2", "play-stopped Kanal B 2"}));
}

TEST_F(AudioServiceTest, NoAnalyticsWithoutACurrentChannel) {
    // Without a current channel, play() finds no address and makes no player, so a playing player
    // is installed directly.
    vemora::ChannelManager::shared().setCurrentChannel(99);
    AudioService::shared().setUrl("https://radio.test/b.mp3");
    AudioService::shared().play();
    auto player = std::make_shared<FakeStreamPlayer>();
    player->moveTo(StreamPlayerState::playing);
    AudioService::shared().setPlayerForTesting(player);
    sim.drain();
    AudioService::shared().stop();
    // A count of 4 is where the rule gives up, so the error report takes the final-failure path.
    // Even then, no event or record is made without a channel.
    AudioService::shared().setRetryCount(4);
    AudioService::shared().streamPlayerStateChanged(*player, StreamPlayerState::error, StreamPlayerState::stopped);
    sim.drain();
    const auto seen = logged();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_TRUE(seen.records.empty());
}

}  // namespace
