// The audio manager with scripted players and the audio session's test hooks: the session's set-up and its
// failures, volume records only while the radio plays, interruptions of each player with the resume flags kept
// across repeated "began" reports, the remote-command priorities and the resets; and on a private sound server,
// the mixer's volume as usage records, a call as an interruption, and no server as an activation failure.

#include <cmath>

#include "platform/foundation/JSON.h"
#include "playback/AudioServiceFixture.h"

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioSink.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "playback/AudioManager.h"
#include "playback/PlaybackCoordinator.h"
#include "podcasts/PodcastManager.h"
#include "support/EnvironmentValue.h"
#include "support/MediaPanel.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"

using platform::AudioSession;
using platform::AudioSessionInterruptionType;
using platform::Dictionary;
using platform::EventSubtype;
using platform::EventType;
using playback_testing::FakeMediaPlayer;
using playback_testing::FakeStreamPlayer;
using playback_testing::Post;
using playback_testing::StreamPlayerState;
using vemora::AudioManager;
using Player = vemora::PlaybackCoordinator::Player;
using vemora::AudioService;

namespace {

// Registers the process-wide analytics environment with the test runner while statics are set up,
// before any test runs; the pointer is kept only so that the call is made, and the runner takes
// ownership of the environment.
[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

// The radio address that SetUp hands to the audio service and that showRadioChannel gives as the
// channel's one stream; the interruption tests compare a restarted player's played addresses
// against it.
constexpr const char* kRadioUrl = "https://radio.test/b.mp3";

// How a player stands before a step.
enum class Is { absent, playing, paused, buffering };

// Each test begins with a started manager, a radio address set and an empty log. The helpers below
// arrange the three players (radio, podcast, clip) and read back how they stand.
class AudioManagerTest : public playback_testing::PlaybackTest {
protected:
    // The order matters: the base set-up comes first, then the manager is started so that it
    // observes the session. The address is set so that radio starts have something to open. The
    // drain lets the queued work of all this run, and the log is cleared so that each test sees
    // only its own lines.
    void SetUp() override {
        PlaybackTest::SetUp();
        startManager();
        AudioService::shared().setUrl(kRadioUrl);
        sim.drain();
        log.clear();
    }

    // A fresh manager in place of the one before (its observations go with it), started on the installed
    // session as at launch.
    void startManager() {
        // Replaces the installed manager and only then starts it, so the session set-up and any
        // failure it prints happen inside this call. That is why the session test clears the log
        // just before calling startManager.
        manager = AudioManager::make();
        AudioManager::install(manager);
        manager->start();
    }

    // The manager last started, so that tests can ask it directly, for example whether anything is
    // playing.
    std::shared_ptr<AudioManager> manager;

    // The channel whose stream kRadioUrl is, shown: the radio the panels' Play starts is its stream.
    static void showRadioChannel() {
        // The channel's id and the current channel below must both be 2, or the current channel
        // would not be this one.
        vemora::Channel channel;
        channel.id = 2;
        channel.name = "Kanal B";
        channel.streams = std::vector<vemora::Stream>{{"aac", "low", kRadioUrl}};
        vemora::ChannelManager::shared().setChannels({channel});
        vemora::ChannelManager::shared().setCurrentChannel(2);
    }

    // The radio as a player of its own in `state` (none for absent), as if it had been started earlier.
    std::shared_ptr<FakeStreamPlayer> arrangeRadio(Is state) {
        // Absent means no player at all; the service's player is cleared, and the caller gets
        // nothing to script.
        if (state == Is::absent) {
            AudioService::shared().setPlayerForTesting(nullptr);
            return nullptr;
        }
        auto player = std::make_shared<FakeStreamPlayer>();
        // Only playing is mapped to itself; every other asked state, paused included, leaves the
        // player buffering.
        player->moveTo(state == Is::playing ? StreamPlayerState::playing : StreamPlayerState::buffering);
        AudioService::shared().setPlayerForTesting(player);
        // Drained so that the service's and the manager's reactions to the new player are over
        // before the step under test.
        sim.drain();
        return player;
    }

    // Loads the podcast and the clip as asked; the paused one first, since a start releases a playing other. A
    // podcast's start releases a paused clip as well: a clip asked for beside a playing podcast is not there.
    void arrangePodcastAndClip(Is podcast, Is clip) {
        // Absent players are skipped. A player asked for as playing is loaded started, and one
        // asked for as paused is loaded held.
        const auto load = [&](bool isPodcast, Is state) {
            if (state == Is::absent) return;
            if (isPodcast) {
                loadPodcast(state == Is::playing);
            } else {
                loadClip(state == Is::playing);
            }
        };
        // A paused podcast is loaded first, so the clip that follows cannot release it. Otherwise
        // the clip comes first. For example, with a playing podcast and a paused clip, the clip
        // loads held and the podcast's start then releases it, so standing() reports the clip as
        // none.
        if (podcast == Is::paused) {
            load(true, podcast);
            load(false, clip);
        } else {
            load(false, clip);
            load(true, podcast);
        }
    }

    // Names for the radio states used in standing(); any state not listed reads as "other".
    static std::string name(StreamPlayerState state) {
        switch (state) {
            case StreamPlayerState::running: return "running";
            case StreamPlayerState::playing: return "playing";
            case StreamPlayerState::buffering: return "buffering";
            case StreamPlayerState::stopped: return "stopped";
            case StreamPlayerState::disposed: return "disposed";
            default: return "other";
        }
    }

    // "radio:<state> podcast:<state> clip:<state>", a media player being playing, paused or none.
    std::string standing() const {
        // A media player counts as playing whenever its rate is not zero, so a loaded but held
        // player reads "paused".
        const auto media = [](const std::shared_ptr<platform::MediaPlayer>& player) -> std::string {
            if (!player) return "none";
            return player->rate() != 0 ? "playing" : "paused";
        };
        // Empty when the radio service has no player, shown as "none".
        const auto radio = AudioService::shared().playerState();
        return std::string("radio:") + (radio ? name(*radio) : "none") +
               " podcast:" + media(vemora::PodcastService::shared().player()) +
               " clip:" + media(vemora::AudioClipService::shared().audioClipPlayer());
    }

    // Posts the interruption through the session's test hook and drains, so that the manager's
    // whole reaction is done before the checks.
    void interrupt(AudioSessionInterruptionType type) {
        AudioSession::shared().postInterruptionForTesting(type);
        sim.drain();
    }

    // Counts the log lines that begin with text; rfind from position 0 only matches at the start,
    // so text found later in a line is not counted.
    std::size_t printed(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& line : log.lines()) count += line.rfind(text, 0) == 0 ? 1 : 0;
        return count;
    }
};

// Trace for "the category fails": the category error is armed, so startManager prints the
// four-line error frame. The category is not playback, the session is not active, and an
// interruption ends with no posts, because the manager observes nothing.
TEST_F(AudioManagerTest, TheSessionIsSetUpForPlaybackAndAFailureLeavesTheRestOut) {
    // printed holds the expected log lines; category and active are the expected session state;
    // interruptionsObserved says whether an interruption's end is expected to produce posts.
    struct Case {
        const char* name;
        std::optional<platform::Error> categoryError;
        std::optional<platform::Error> activationError;
        std::vector<std::string> printed;
        bool category;
        bool active;
        bool interruptionsObserved;
    };
    // Two errors that differ in their description: the empty one leaves the frame's third line
    // empty, and the described one puts its text in the frame twice.
    const platform::Error quiet{"session", 1, ""};
    const platform::Error described{"session", 2, "The device is busy"};
    // When the category fails, activation is expected to be left out too (active false). When only
    // activation fails, the category is still expected to be playback.
    const std::vector<Case> cases = {
        {"both succeed", std::nullopt, std::nullopt, {}, true, true, true},
        {"the category fails", quiet, std::nullopt,
         {"--- ERROR ---", "Could not set audio session category", "", "---"}, false, false, false},
        {"the activation fails", std::nullopt, quiet,
         {"--- ERROR ---", "Could not set audio session active", "", "---"}, true, false, false},
        {"a failure with a description prints the description", described, std::nullopt,
         {"--- ERROR ---", "Error:  The device is busy", "The device is busy", "---"}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is rebuilt with the armed failures before startManager, so the start meets
        // them.
        testing_support::freshAudioSession().setFailuresForTesting(c.categoryError, c.activationError);
        log.clear();
        startManager();
        EXPECT_EQ(log.lines(), c.printed);
        EXPECT_EQ(AudioSession::shared().category() == AudioSession::Category::playback, c.category);
        EXPECT_EQ(AudioSession::shared().isActive(), c.active);

        // Old posts are taken first; an ended interruption posts at least activateCarmode when
        // observed, so any post at all shows that observation is on.
        takePosts();
        interrupt(AudioSessionInterruptionType::ended);
        EXPECT_EQ(!takePosts().empty(), c.interruptionsObserved);

        // The volume is watched in every case.
        arrangeRadio(Is::playing);
        // Takes the records so far, so that the next call holds only this step's records.
        logged();
        AudioSession::shared().setOutputVolumeForTesting(0.25f);
        sim.drain();
        EXPECT_EQ(logged().records, std::vector<std::string>{"volume_down"});
        // Disarms the failures on the session in use, so it is left as a fresh one would be.
        AudioSession::shared().setFailuresForTesting(std::nullopt, std::nullopt);
    }
}

// Only a playing radio gives records. The direction comes from comparing the new volume with the
// old one, and equal counts as up.
TEST_F(AudioManagerTest, VolumeChangesAreRecordedOnlyWhileTheRadioPlays) {
    struct Case {
        Is radio;
        float from;
        float to;
        std::vector<std::string> records;
    };
    // Example: 0.5 to 0.5 is not lower, so it is recorded as volume_up. A buffering or absent
    // radio gives no record even for a drop.
    const std::vector<Case> cases = {
        {Is::playing, 0.5f, 0.7f, {"volume_up"}},
        {Is::playing, 0.5f, 0.2f, {"volume_down"}},
        {Is::playing, 0.5f, 0.5f, {"volume_up"}},
        {Is::buffering, 0.5f, 0.2f, {}},
        {Is::absent, 0.5f, 0.2f, {}},
    };
    for (const auto& c : cases) {
        // The starting volume is set with no radio, so that setting it is not itself recorded, and
        // only then is the radio arranged.
        arrangeRadio(Is::absent);
        AudioSession::shared().setOutputVolumeForTesting(c.from);
        sim.drain();
        // Arranged after the starting volume, so only the change to c.to can be recorded.
        arrangeRadio(c.radio);
        logged();
        AudioSession::shared().setOutputVolumeForTesting(c.to);
        sim.drain();
        EXPECT_EQ(logged().records, c.records) << c.from << " -> " << c.to;
    }

    // Another key, or no change dictionary: nothing.
    arrangeRadio(Is::playing);
    logged();
    // The change dictionary alone decides the direction here: new 0.1 below old 0.9 gives
    // volume_down, although the session's own volume is not changed.
    const Dictionary change{{"new", 0.1}, {"old", 0.9}};
    // Another key path and a missing change dictionary must both be passed over without a record.
    AudioManager::shared().observeValue("category", &AudioSession::shared(), &change);
    AudioManager::shared().observeValue("outputVolume", &AudioSession::shared(), nullptr);
    EXPECT_TRUE(logged().records.empty());
    AudioManager::shared().observeValue("outputVolume", &AudioSession::shared(), &change);
    EXPECT_EQ(logged().records, std::vector<std::string>{"volume_down"});
}

// For each case the began report must stop exactly what played and set only that player's resume
// flag. The ended report must start exactly that player again and clear every flag.
TEST_F(AudioManagerTest, AnInterruptionStopsWhatPlaysAndItsEndStartsExactlyThat) {
    struct Case {
        const char* name;
        Is radio;
        Is podcast;
        Is clip;
        std::string during;
        std::string after;
    };
    // A held podcast is expected to set no resume flag, so the end leaves it held.
    const std::vector<Case> cases = {
        {"the radio", Is::playing, Is::absent, Is::absent, "radio:stopped podcast:none clip:none",
         "radio:running podcast:none clip:none"},
        {"a podcast", Is::absent, Is::playing, Is::absent, "radio:none podcast:paused clip:none",
         "radio:none podcast:playing clip:none"},
        {"a clip", Is::absent, Is::absent, Is::playing, "radio:none podcast:none clip:paused",
         "radio:none podcast:none clip:playing"},
        {"a paused podcast stays paused", Is::absent, Is::paused, Is::absent, "radio:none podcast:paused clip:none",
         "radio:none podcast:paused clip:none"},
        {"nothing", Is::absent, Is::absent, Is::absent, "radio:none podcast:none clip:none",
         "radio:none podcast:none clip:none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Podcast and clip are arranged before the radio, as arrangePodcastAndClip expects.
        arrangePodcastAndClip(c.podcast, c.clip);
        // A radio started by the listener, so that its stop ends a listening session.
        if (c.radio == Is::playing) startRadio();
        // Stream players made so far; the end must make exactly one more when the radio played,
        // and none otherwise.
        const auto madeBefore = players.streamPlayers.size();
        logged();
        takePosts();
        // Release prints before the call, so that a paused clip can be told apart from a released
        // one.
        const auto clipReleasesBefore = clipPrints(false);

        // Each report is printed once, and the flags read right after show what the end will
        // resume.
        interrupt(AudioSessionInterruptionType::began);
        EXPECT_EQ(printed("Interruption received: "), 1u);
        EXPECT_EQ(standing(), c.during);
        // The resume flags are expected to match exactly what was playing before the call.
        EXPECT_EQ(AudioManager::shared().restartStream(), c.radio == Is::playing);
        EXPECT_EQ(AudioManager::shared().resumePodcast(), c.podcast == Is::playing);
        EXPECT_EQ(AudioManager::shared().resumeAudioClip(), c.clip == Is::playing);
        const auto began = takePosts();
        // The radio's stop is a full stop, so its usage record is stop_radio.
        if (c.radio == Is::playing) {
            EXPECT_EQ(logged().records, std::vector<std::string>{"stop_radio"}) << "a full stop";
        }
        // A clip paused by the call posts the button states for both the clip view and car mode,
        // each set to "play".
        if (c.clip == Is::playing) {
            EXPECT_EQ(began, (std::vector<Post>{{"toggleAudioClipPlaybackButton", {{"newButtonState", "play"}}},
                                                {"toggleCarmodePlaybackButton", {{"newButtonState", "play"}}}}));
            EXPECT_EQ(clipPrints(false), clipReleasesBefore) << "the clip is paused, not released";
        }
        // Car mode is asked to show itself only at the end, never at the start.
        EXPECT_EQ(std::count(began.begin(), began.end(), Post{"activateCarmode", {}}), 0);
        // Cleared so that the later count of "Interruption received" is of the end's report alone.
        log.clear();

        interrupt(AudioSessionInterruptionType::ended);
        EXPECT_EQ(standing(), c.after);
        // The end is expected to clear all three flags, so a second end resumes nothing.
        EXPECT_FALSE(AudioManager::shared().restartStream());
        EXPECT_FALSE(AudioManager::shared().resumePodcast());
        EXPECT_FALSE(AudioManager::shared().resumeAudioClip());
        // The radio comes back as a new stream player that opens kRadioUrl once.
        if (c.radio == Is::playing) {
            ASSERT_EQ(players.streamPlayers.size(), madeBefore + 1);
            EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{kRadioUrl});
        } else {
            EXPECT_EQ(players.streamPlayers.size(), madeBefore);
        }
        const auto ended = takePosts();
        // activateCarmode is posted once per end, even in the "nothing" case.
        EXPECT_EQ(std::count(ended.begin(), ended.end(), Post{"activateCarmode", {}}), 1);
        EXPECT_EQ(printed("Interruption received: "), 1u);

        log.clear();
        // Fresh radio, podcast and clip services for the next case; the address is set again as in
        // SetUp.
        testing_support::freshRadio();
        AudioService::shared().setUrl(kRadioUrl);
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
        takePosts();
    }
}

// A second began report must neither set nor clear the flags from the first; only an end clears
// them.
TEST_F(AudioManagerTest, FlagsStayAcrossASecondBeganUntilTheEnd) {
    startRadio();
    interrupt(AudioSessionInterruptionType::began);
    ASSERT_TRUE(AudioManager::shared().restartStream());
    // The second report comes while nothing plays: it finds nothing and clears nothing.
    interrupt(AudioSessionInterruptionType::began);
    EXPECT_TRUE(AudioManager::shared().restartStream());
    const auto made = players.streamPlayers.size();
    interrupt(AudioSessionInterruptionType::ended);
    // Exactly one new stream player: the radio starts once.
    EXPECT_EQ(players.streamPlayers.size(), made + 1) << "the radio starts again";
    EXPECT_FALSE(AudioManager::shared().restartStream());

    // A second end finds nothing to resume and still asks car mode to show itself.
    takePosts();
    // With the flags cleared, a second end makes no player but still posts activateCarmode, and
    // nothing else.
    interrupt(AudioSessionInterruptionType::ended);
    EXPECT_EQ(players.streamPlayers.size(), made + 1);
    EXPECT_EQ(takePosts(), (std::vector<Post>{{"activateCarmode", {}}}));
}

// Reports whose type is missing or not one the manager takes as known are printed and nothing
// more. The radio plays on, no flag is set and nothing is posted.
TEST_F(AudioManagerTest, AnInterruptionWithoutAKnownTypeIsOnlyPrinted) {
    arrangeRadio(Is::playing);
    takePosts();
    // The reports are an empty one, a number other than the known types, a string, and a fraction.
    const std::vector<Dictionary> reports = {
        {},
        {{platform::audioSessionInterruptionTypeKey, 2}},
        {{platform::audioSessionInterruptionTypeKey, "1"}},
        {{platform::audioSessionInterruptionTypeKey, 1.5}},
    };
    // Posted straight to the notification center rather than through the session hook, so that
    // these raw payload shapes reach the handler.
    for (const auto& userInfo : reports) {
        vemora::notificationCenter().post(platform::audioSessionInterruptionNotification, &AudioSession::shared(),
                                          userInfo);
    }
    sim.drain();
    EXPECT_EQ(standing(), "radio:playing podcast:none clip:none");
    EXPECT_FALSE(AudioManager::shared().restartStream());
    EXPECT_TRUE(takePosts().empty());
    // One print per report, whether or not its type was known.
    EXPECT_EQ(printed("Interruption received: "), reports.size());
}

// Each command is expected to act on the first player in its priority order, and the standing is
// read right after the call, before any drain.
TEST_F(AudioManagerTest, RemoteCommandsReachThePlayerByPriority) {
    struct Case {
        const char* name;
        EventType type;
        EventSubtype command;
        Is radio;
        Is podcast;
        Is clip;
        std::string after;
    };
    using S = EventSubtype;
    const auto remote = EventType::remoteControl;
    // Play takes a held clip before a held podcast, and a held podcast before the radio. Pause
    // takes the podcast, then the clip, then a playing radio only. Toggle stops what plays,
    // otherwise resumes what is held, otherwise starts the radio. Stop, next track and other event
    // types change nothing.
    const std::vector<Case> cases = {
        {"play: a paused clip goes before a paused podcast", remote, S::remoteControlPlay, Is::absent, Is::paused,
         Is::paused, "radio:none podcast:paused clip:playing"},
        {"play: a paused podcast goes before the radio", remote, S::remoteControlPlay, Is::absent, Is::paused,
         Is::absent, "radio:none podcast:playing clip:none"},
        {"play: otherwise the radio", remote, S::remoteControlPlay, Is::absent, Is::absent, Is::absent,
         "radio:running podcast:none clip:none"},
        // A podcast's start has released the paused clip: the podcast is the one to pause.
        {"pause: the podcast first", remote, S::remoteControlPause, Is::absent, Is::playing, Is::paused,
         "radio:none podcast:paused clip:none"},
        {"pause: then the clip", remote, S::remoteControlPause, Is::playing, Is::paused, Is::playing,
         "radio:playing podcast:paused clip:paused"},
        {"pause: then the radio", remote, S::remoteControlPause, Is::playing, Is::absent, Is::absent,
         "radio:stopped podcast:none clip:none"},
        {"pause: a buffering radio is left", remote, S::remoteControlPause, Is::buffering, Is::absent, Is::absent,
         "radio:buffering podcast:none clip:none"},
        {"toggle: the radio stops", remote, S::remoteControlTogglePlayPause, Is::playing, Is::absent, Is::absent,
         "radio:stopped podcast:none clip:none"},
        {"toggle: a playing podcast pauses", remote, S::remoteControlTogglePlayPause, Is::absent, Is::playing,
         Is::absent, "radio:none podcast:paused clip:none"},
        {"toggle: a playing clip pauses", remote, S::remoteControlTogglePlayPause, Is::absent, Is::absent,
         Is::playing, "radio:none podcast:none clip:paused"},
        {"toggle: nothing plays, the held podcast goes on", remote, S::remoteControlTogglePlayPause, Is::absent,
         Is::paused, Is::absent, "radio:none podcast:playing clip:none"},
        {"toggle: nothing plays, the held clip goes on", remote, S::remoteControlTogglePlayPause, Is::absent,
         Is::paused, Is::paused, "radio:none podcast:paused clip:playing"},
        {"toggle: nothing plays or is held, the radio starts", remote, S::remoteControlTogglePlayPause, Is::absent,
         Is::absent, Is::absent, "radio:running podcast:none clip:none"},
        {"play: the radio that plays is not opened anew", remote, S::remoteControlPlay, Is::playing, Is::absent,
         Is::absent, "radio:playing podcast:none clip:none"},
        {"play: a playing podcast plays on", remote, S::remoteControlPlay, Is::absent, Is::playing, Is::absent,
         "radio:none podcast:playing clip:none"},
        {"stop is ignored", remote, S::remoteControlStop, Is::playing, Is::absent, Is::absent,
         "radio:playing podcast:none clip:none"},
        {"next track is ignored", remote, S::remoteControlNextTrack, Is::absent, Is::paused, Is::absent,
         "radio:none podcast:paused clip:none"},
        {"an event of another type is ignored", EventType::touches, S::remoteControlPlay, Is::absent, Is::absent,
         Is::absent, "radio:none podcast:none clip:none"},
    };
    // Shown once before all cases, so that every case's radio start opens this channel's stream.
    showRadioChannel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrangePodcastAndClip(c.podcast, c.clip);
        arrangeRadio(c.radio);
        takePosts();
        // Handled at once: standing() is read before the drain, so each player change must happen
        // within this call.
        AudioManager::shared().remoteControlReceivedWithEvent(platform::Event{c.type, c.command});
        EXPECT_EQ(standing(), c.after);
        sim.drain();
        // The clip's button posts are expected only when the clip itself was paused, that is when
        // no podcast was playing ahead of it.
        if (c.command == S::remoteControlPause && c.clip == Is::playing && c.podcast != Is::playing) {
            EXPECT_EQ(takePosts(), (std::vector<Post>{{"toggleAudioClipPlaybackButton", {{"newButtonState", "play"}}},
                                                      {"toggleCarmodePlaybackButton", {{"newButtonState", "play"}}}}));
        }

        // Fresh services for the next case, with the address set again as in SetUp.
        testing_support::freshRadio();
        AudioService::shared().setUrl(kRadioUrl);
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
    }
}

// One call must dispose the radio, release both media players, whether playing or held, and save
// the episode's position. It must post nothing and record nothing.
TEST_F(AudioManagerTest, ResettingTheMediaStateSilencesAndReleasesEveryPlayer) {
    // Example: episode 7201 is current, and its player stands at 61 seconds, so after the reset
    // the stored position for 7201 is 61.0.
    vemora::PodcastItem episode;
    episode.id = 7201;
    episode.duration = 900;
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    auto clip = loadClip(/*playing=*/false);
    auto podcast = loadPodcast(/*playing=*/true);
    podcast->setTime(61.0);
    auto radio = arrangeRadio(Is::playing);
    logged();
    takePosts();

    // The checks follow without a drain, so the reset is expected to be synchronous.
    AudioManager::shared().resetMediaState();
    EXPECT_EQ(radio->disposeCalls, 1);
    EXPECT_EQ(AudioService::shared().player(), nullptr);
    EXPECT_EQ(vemora::PodcastService::shared().player(), nullptr);
    EXPECT_EQ(vemora::PodcastManager::shared().playbackPosition(7201), 61.0);
    EXPECT_EQ(podcast->rate(), 0.0f);
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr) << "a paused clip is released too";
    EXPECT_EQ(clip->rate(), 0.0f);
    // A released clip leaves no clip channel, read back as 0.
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipChannelId(), 0);
    EXPECT_EQ(clipPrints(false), 1u) << "the release is printed";
    EXPECT_FALSE(vemora::AppState::shared().podcastPlaybackStarted());
    // Drained before the post check, so that posts queued by the reset would show too.
    sim.drain();
    EXPECT_TRUE(takePosts().empty()) << "no button notification: the app is ending";
    EXPECT_TRUE(logged().records.empty());
}

// Elements are kept only while something truly plays. A buffering radio and a held podcast count
// as nothing playing.
TEST_F(AudioManagerTest, TheElementResetForgetsTheOnairElementsOnlyWhenNothingPlays) {
    struct Case {
        const char* name;
        Is radio;
        Is podcast;
        Is clip;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing plays", Is::absent, Is::absent, Is::absent, false},
        {"the radio plays", Is::playing, Is::absent, Is::absent, true},
        {"the radio buffers", Is::buffering, Is::absent, Is::absent, false},
        {"a podcast plays", Is::absent, Is::playing, Is::absent, true},
        {"only a paused podcast", Is::absent, Is::paused, Is::absent, false},
        {"a clip plays", Is::absent, Is::absent, Is::playing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrangePodcastAndClip(c.podcast, c.clip);
        arrangeRadio(c.radio);
        // Two elements are made current in turn, so that a current and a previous element both
        // exist; both are kept or both forgotten.
        vemora::OnairElement first;
        first.title = "First";
        first.setAsCurrent();
        vemora::OnairElement second;
        second.title = "Second";
        second.setAsCurrent();
        log.clear();

        // The reset prints its verdict as "audioPlaying: true" or "false", which matches whether
        // the elements are kept.
        AudioManager::shared().resetElementState();
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("audioPlaying: ") + (c.kept ? "true" : "false")});
        EXPECT_EQ(vemora::currentOnairElement() != nullptr, c.kept);
        EXPECT_EQ(vemora::previousOnairElement() != nullptr, c.kept);

        testing_support::freshRadio();
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
    }
}

}  // namespace

namespace {

// With no address chosen, Play and toggle must not open a stream. They must set the autostart flag
// and ask the container to play the radio.
TEST_F(AudioManagerTest, PlayBeforeAnyChannelWasStartedStartsTheCurrentChannelAsThePlayButtonDoes) {
    // (A current channel without a stream could not be played: its Play does nothing, see UnplayableChannelTest.)
    showRadioChannel();
    for (const auto command : {EventSubtype::remoteControlPlay, EventSubtype::remoteControlTogglePlayPause}) {
        SCOPED_TRACE(static_cast<int>(command));
        // No radio address, as before any channel was started.
        AudioService::shared().setUrl(std::nullopt);
        std::vector<Post> seen;
        // A local observer catches the autostart post; its token is removed after the command, so
        // later cases do not add to seen.
        auto token = vemora::addNotificationObserver("updateAutostartRadioFlag", nullptr, nullptr,
                                                     [&](const auto& n) { seen.push_back({n.name, n.userInfo}); });
        takePosts();
        AudioManager::shared().remoteControlReceivedWithEvent(platform::Event{EventType::remoteControl, command});
        sim.drain();
        vemora::notificationCenter().removeObserver(token);
        EXPECT_EQ(seen, (std::vector<Post>{{"updateAutostartRadioFlag", {{"autostart", true}}}}));
        EXPECT_EQ(takePosts(), (std::vector<Post>{{"playRadio", {}}})) << "the container picks the stream";
        EXPECT_TRUE(players.streamPlayers.empty()) << "no address is opened before one is chosen";
        EXPECT_TRUE(logged().records.empty());
    }
}

// The center's playback state follows whichever player the panels name: playing, paused when an
// episode is held, and stopped when the radio stops or fails.
TEST_F(AudioManagerTest, TheDesktopPanelsAreToldWhetherTheAppPlaysIsPausedOrIsStopped) {
    using State = platform::NowPlayingPlaybackState;
    // A fresh center reads stopped before anything has been started.
    auto& center = testing_support::freshNowPlayingInfoCenter();
    EXPECT_EQ(center.playbackState(), State::stopped) << "never started";
    showRadioChannel();

    auto radio = startRadio();
    EXPECT_EQ(center.playbackState(), State::playing) << "the radio plays";
    AudioService::shared().stop();
    sim.drain();
    EXPECT_EQ(center.playbackState(), State::stopped) << "the radio stopped";

    // The radio fails for good: the retry rule spent, it is stopped.
    AudioService::shared().play();
    // Three opens fail in turn, each followed by a wait for the replay; after that the radio is
    // expected to stay stopped.
    for (int open = 0; open < 3; ++open) failAndWaitForReplay(players.lastStreamPlayer());
    EXPECT_EQ(center.playbackState(), State::stopped);
    startRadio();
    EXPECT_EQ(center.playbackState(), State::playing);

    loadPodcast(/*playing=*/true);
    EXPECT_EQ(center.playbackState(), State::playing) << "an episode plays";
    vemora::PodcastService::shared().pause();
    sim.drain();
    EXPECT_EQ(center.playbackState(), State::paused) << "an episode is held";
    vemora::PodcastService::shared().play();
    sim.drain();
    EXPECT_EQ(center.playbackState(), State::playing);

    // Sends a remote command and drains, so that the center has been updated before the check.
    const auto remote = [&](EventSubtype command) {
        AudioManager::shared().remoteControlReceivedWithEvent(platform::Event{EventType::remoteControl, command});
        sim.drain();
    };
    remote(EventSubtype::remoteControlTogglePlayPause);
    EXPECT_EQ(center.playbackState(), State::paused) << "the panel's play/pause paused the episode";
    remote(EventSubtype::remoteControlTogglePlayPause);
    EXPECT_EQ(center.playbackState(), State::playing) << "and resumed it";
    vemora::PodcastService::shared().pause();
    sim.drain();

    // The radio started beside the held episode is what the panels name from then on, also once stopped: their
    // Play starts it again, not the episode.
    startRadio();
    EXPECT_EQ(center.playbackState(), State::playing) << "the radio took over";
    ASSERT_TRUE(vemora::PodcastService::shared().player()) << "the paused episode is kept";
    remote(EventSubtype::remoteControlPause);
    EXPECT_EQ(center.playbackState(), State::stopped) << "the radio stopped, beside a held episode";
    const auto streams = players.streamPlayers.size();
    // Play must start the radio again as one new stream player and leave the episode held.
    remote(EventSubtype::remoteControlPlay);
    EXPECT_EQ(players.streamPlayers.size(), streams + 1) << "Play starts the radio the panel names";
    EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());
    testing_support::freshNowPlayingInfoCenter();
}

// A call must show the held player as paused, with rate 0 and its elapsed time frozen, and its end
// must show it playing at rate 1 again.
TEST_F(AudioManagerTest, ACallShowsAHeldEpisodeOrClipPausedOnTheDesktopPanelsUntilItEnds) {
    using State = platform::NowPlayingPlaybackState;
    // A value of the now-playing information as a number; missing when it is not written.
    const auto shown = [](const char* key) -> std::optional<double> {
        // Empty when no now-playing information is written, or when the key has no number.
        const auto info = platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        return info ? platform::numberValue(*info, key) : std::nullopt;
    };
    vemora::PodcastItem episode;
    episode.id = 7;
    episode.title = "Episode 7";
    episode.duration = 1800;
    // The current episode is set once, before the loop, and cleared after it.
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    for (const bool podcast : {true, false}) {
        SCOPED_TRACE(podcast ? "an episode" : "a news clip");
        auto& center = testing_support::freshNowPlayingInfoCenter();
        const auto player = podcast ? loadPodcast(/*playing=*/true) : loadClip(/*playing=*/true);
        ASSERT_NE(player, nullptr);
        // The elapsed time at the call is expected to be this 42 seconds.
        player->setTime(42);
        ASSERT_EQ(center.playbackState(), State::playing);
        ASSERT_EQ(shown(platform::nowPlayingRateKey), 1.0);

        interrupt(AudioSessionInterruptionType::began);
        EXPECT_EQ(center.playbackState(), State::paused);
        EXPECT_EQ(shown(platform::nowPlayingRateKey), 0.0) << "held, its time does not run on";
        EXPECT_EQ(shown(platform::nowPlayingElapsedTimeKey), 42.0);

        interrupt(AudioSessionInterruptionType::ended);
        EXPECT_EQ(center.playbackState(), State::playing);
        EXPECT_EQ(shown(platform::nowPlayingRateKey), 1.0);

        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
        takePosts();
    }
    // The current episode is cleared and the center renewed, so later tests start without them.
    vemora::PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
    testing_support::freshNowPlayingInfoCenter();
}

// An episode or a clip that stops by itself (its end, an item that cannot be played) keeps its player: the panels
// show it held, also when no page is there to answer its end with the buttons' posts.
TEST_F(AudioManagerTest, AnEpisodeOrClipThatStopsByItselfShowsPausedOnTheDesktopPanels) {
    using State = platform::NowPlayingPlaybackState;
    // ends chooses between the item's end and its failure.
    struct Case {
        const char* name;
        bool podcast;
        bool ends;  // else the item fails
    };
    const std::vector<Case> cases = {
        {"a news clip plays to its end", false, true},
        {"a news clip cannot be played", false, false},
        {"an episode plays to its end", true, true},
        {"an episode cannot be played", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& center = testing_support::freshNowPlayingInfoCenter();
        const auto player = c.podcast ? loadPodcast(/*playing=*/true) : loadClip(/*playing=*/true);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(center.playbackState(), State::playing);

        if (c.ends) {
            player->finish();
        } else {
            player->fail();
        }
        sim.drain();
        // Nothing counts as playing, yet the panels show the item paused, because its player is
        // kept.
        EXPECT_FALSE(manager->isAnythingPlaying());
        EXPECT_EQ(center.playbackState(), State::paused);

        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
        takePosts();
        log.clear();
    }
    testing_support::freshNowPlayingInfoCenter();
}

// What a desktop panel reads of an episode or a clip, on the manual clock: nothing moves before the item has
// loaded; from its load the position runs on from its player's time at its rate, and the length is given; a
// pause, a seek, a call and the end show where the player is.
TEST_F(AudioManagerTest, TheDesktopPanelShowsAnEpisodeOrClipsTimeAsItsPlayerHasIt) {
    // Skipped when the panel's session bus cannot be started.
    testing_support::MediaPanel panel;
    if (!panel.available()) GTEST_SKIP() << "dbus-daemon is not installed: no session bus for a panel";
    // Media players start unloaded, so the phase before the load can be checked: no position
    // movement and no length.
    players.mediaStartsUnloaded = true;
    struct Case {
        const char* name;
        bool podcast;
        std::string title;
    };
    const Case cases[] = {{"an episode", true, "Episode 7"}, {"a news clip", false, "News at nine"}};
    vemora::PodcastItem episode;
    episode.id = 7;
    episode.title = "Episode 7";
    episode.duration = 1800;
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    const auto pause = [](bool podcast) {
        vemora::PlaybackCoordinator::installed()->pause(podcast ? Player::podcast : Player::clip);
    };
    const auto resume = [](bool podcast) {
        vemora::PlaybackCoordinator::installed()->play(podcast ? Player::podcast : Player::clip);
    };
    // Rounds to tenths and gives -1 for a missing value; example: 302.04 reads 302.0.
    const auto seconds = [](std::optional<double> value) { return value ? std::round(*value * 10) / 10 : -1.0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& center = testing_support::freshNowPlayingInfoCenter();
        ASSERT_TRUE(center.startExporting());
        const auto player = c.podcast ? loadPodcast(/*playing=*/true) : loadClip(/*playing=*/true);
        ASSERT_NE(player, nullptr);
        sim.drain();
        panel.catchUp();
        ASSERT_EQ(panel.title(), c.title);
        EXPECT_EQ(panel.playbackStatus(), "Playing");
        // Three seconds pass before the load, yet the position stays 0.
        sim.clock().advance(3);
        EXPECT_EQ(seconds(panel.position()), 0.0) << "not loaded yet: nothing has played";
        EXPECT_FALSE(panel.length());

        // Loading with a length of 600 starts the run; 10 seconds on, the position reads 10.0.
        player->load(600);
        sim.drain();
        panel.catchUp();
        sim.clock().advance(10);
        EXPECT_EQ(seconds(panel.position()), 10.0) << "it plays on from its load";
        EXPECT_EQ(seconds(panel.length()), 600.0);

        // The player's time is set to 10 before the pause, so 30 seconds later the held position
        // still reads 10.
        player->setTime(10);
        pause(c.podcast);
        sim.drain();
        panel.catchUp();
        sim.clock().advance(30);
        EXPECT_EQ(panel.playbackStatus(), "Paused");
        EXPECT_EQ(seconds(panel.position()), 10.0) << "held where it paused";

        resume(c.podcast);
        sim.drain();
        // A seek to 300 is reported as a time jump; 2 seconds on, the position is 300 + 2 = 302.
        player->setTime(300);
        player->reportTimeJump();
        sim.drain();
        panel.catchUp();
        sim.clock().advance(2);
        EXPECT_EQ(panel.playbackStatus(), "Playing");
        EXPECT_EQ(seconds(panel.position()), 302.0) << "on from where the seek took it";

        // Held at 302 through 20 seconds of the call; after its end, 4 seconds give 302 + 4 = 306.
        player->setTime(302);
        interrupt(AudioSessionInterruptionType::began);
        panel.catchUp();
        sim.clock().advance(20);
        EXPECT_EQ(panel.playbackStatus(), "Paused");
        EXPECT_EQ(seconds(panel.position()), 302.0) << "held by the call";
        interrupt(AudioSessionInterruptionType::ended);
        panel.catchUp();
        sim.clock().advance(4);
        EXPECT_EQ(panel.playbackStatus(), "Playing");
        EXPECT_EQ(seconds(panel.position()), 306.0) << "on after the call";

        // At the item's end the panel shows it paused, with the position at the full length of
        // 600.
        player->finish();
        sim.drain();
        panel.catchUp();
        sim.clock().advance(5);
        EXPECT_EQ(panel.playbackStatus(), "Paused");
        EXPECT_EQ(seconds(panel.position()), 600.0) << "at its end";
        EXPECT_EQ(seconds(panel.length()), 600.0);

        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
        sim.drain();
        takePosts();
        log.clear();
    }
    vemora::PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
    testing_support::freshNowPlayingInfoCenter();
}

}  // namespace

namespace {

// The same manager on a private sound server: the mixer, a call and the server's answers are real.
class AudioManagerOnSoundServerTest : public AudioManagerTest {
protected:
    // The base set-up runs first, then the test is skipped without a server. The sink is set to
    // 100% so that mixer changes start from a known level, and the manager is restarted on a
    // session that uses the server.
    void SetUp() override {
        AudioManagerTest::SetUp();
        server = testing_support::PulseServer::shared();
        if (!server) GTEST_SKIP() << "No private sound server: " << testing_support::PulseServer::unavailableReason();
        server->pactl({"set-sink-volume", "first", "100%"});
        testing_support::freshAudioSession(AudioSession::Backend::soundServer);
        startManager();
        ASSERT_TRUE(AudioSession::shared().hasSoundServer());
        sim.drain();
        log.clear();
    }

    // Taken from PulseServer::shared; null until set up.
    testing_support::PulseServer* server = nullptr;
};

}  // namespace

// Trace: the mixer goes to 40% and then 50%, which gives volume_down with 0.4 and then volume_up
// with 0.5, one record per change.
TEST_F(AudioManagerOnSoundServerTest, AVolumeChangeInTheMixerWhileTheRadioPlaysIsOneUsageRecord) {
    startRadio();
    logged();
    // Takes the records handed on so far, so that the later call holds only this test's records.
    handed();
    ASSERT_EQ(server->pactl({"set-sink-volume", "first", "40%"}).status, 0);
    // Waits until the session has seen the drop below one half.
    ASSERT_TRUE(sim.waitUntil([&] { return AudioSession::shared().outputVolume() < 0.5f; }));
    // A second change is the sign that every report of the first has come in.
    server->pactl({"set-sink-volume", "first", "50%"});
    ASSERT_TRUE(sim.waitUntil([&] { return AudioSession::shared().outputVolume() > 0.45f; }));
    sim.drain();

    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& record : handed()) {
        // Only records with a volume field count, each kept as its action and the volume's JSON
        // text.
        if (record.contains("volume")) records.emplace_back(record.value("action", ""), record["volume"].dump());
    }
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::string>>{{"volume_down", "0.4"}, {"volume_up", "0.5"}}));
}

// A call on the server must stop the radio and set the restart flag; the call's end must start one
// new player on kRadioUrl.
TEST_F(AudioManagerOnSoundServerTest, ACallStopsTheRadioAndItsEndStartsItAgain) {
    // The radio's stream on the server, as the stream player makes it.
    auto stream = testing_support::PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    startRadio();
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    const auto madeBefore = players.streamPlayers.size();
    logged();

    auto call = server->play("phone", 30);
    ASSERT_NE(call, nullptr);
    // Waits for the manager to react to the server's interruption, seen as the restart flag being
    // set.
    ASSERT_TRUE(sim.waitUntil([] { return AudioManager::shared().restartStream(); }));
    EXPECT_EQ(standing(), "radio:stopped podcast:none clip:none");
    EXPECT_EQ(logged().records, std::vector<std::string>{"stop_radio"});

    call->stop();
    // Waits for the end to be handled, seen as the flag being cleared.
    ASSERT_TRUE(sim.waitUntil([] { return !AudioManager::shared().restartStream(); }));
    EXPECT_EQ(standing(), "radio:running podcast:none clip:none");
    ASSERT_EQ(players.streamPlayers.size(), madeBefore + 1);
    EXPECT_EQ(players.lastStreamPlayer()->playedUrls, std::vector<std::string>{kRadioUrl});
}

// No reachable server must give exactly one notice line that names the sink, with no error frame,
// and leave the session inactive.
TEST_F(AudioManagerTest, WithoutASoundServerTheSessionIsNotActivatedAndOneNoticeSaysWhereTheSoundGoes) {
    testing_support::TempFolder folder;
    // The server address points at a socket path inside an empty temporary folder, so no server
    // answers.
    testing_support::EnvironmentValue address("PULSE_SERVER", ("unix:" + (folder / "none").string()).c_str());
    testing_support::freshAudioSession(AudioSession::Backend::soundServer);
    log.clear();
    startManager();
    const auto lines = log.lines();
    // A desktop without a sound server is a setup like any other: one notice, no error frame.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("Notice: The sound server cannot be reached: ")) << lines[0];
    EXPECT_NE(lines[0].find(". Without a sound server the sound "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(platform::audioSinkDescription()), std::string::npos) << "names the sink: " << lines[0];
    EXPECT_TRUE(lines[0].ends_with("the output picker are off.")) << lines[0];
    EXPECT_FALSE(AudioSession::shared().isActive());
    // The sink description for a folder without devices is expected to be exactly this text.
    EXPECT_EQ(platform::audioSinkDescription(platform::currentAudioOutputFacts(folder / "no-devices")),
              "fakesink sync=true");
}
