// The news-clip player with scripted players: start, pause by the caller, resume, a new clip in place of a kept
// one, the other players silenced at the start, the button notifications, and clips the list cannot describe.

#include "playback/AudioServiceFixture.h"
#include "support/TestServices.h"

using platform::Dictionary;
using playback_testing::FakeMediaPlayer;
using playback_testing::Post;
using playback_testing::StreamPlayerState;
using vemora::AudioClipService;

namespace {

// Registers a global environment with the test runner for the whole process; the variable exists
// only to run that registration at start-up.
[[maybe_unused]] auto* const analyticsEnvironment =
    ::testing::AddGlobalTestEnvironment(new playback_testing::ProcessAnalyticsEnvironment);

// Builds a post with the given name whose dictionary holds the state under "newButtonState".
Post buttons(const char* name, const char* state) { return {name, Dictionary{{"newButtonState", state}}}; }

// The posts, in order, after a clip starts and queued work is drained: the main playback button is
// enabled and shows "play" while the car-mode and clip buttons show "pause".
const std::vector<Post> clipPlaying = {
    {"togglePlaybackButtonEnabled", Dictionary{{"enabled", true}}},
    buttons("togglePlaybackButton", "play"),
    buttons("toggleCarmodePlaybackButton", "pause"),
    buttons("toggleAudioClipPlaybackButton", "pause"),
};

// After a pause only the clip and car-mode buttons switch, both to "play".
const std::vector<Post> clipPaused = {
    buttons("toggleAudioClipPlaybackButton", "play"),
    buttons("toggleCarmodePlaybackButton", "play"),
};

class AudioClipServiceTest : public playback_testing::PlaybackTest {
protected:
    // What the news list does when the listener taps a row's clip button.
    void tapClip(const std::string& url, const std::string& title = "News at nine") {
        // A tap on a playing clip only pauses it and queues the paused-state posts; element,
        // channel, address and player stay as they were.
        if (AudioClipService::shared().isPlaying()) {
            vemora::AudioClipService::shared().audioClipPlayer()->pause();
            platform::DispatchQueue::main().async([] { AudioClipService::shared().postPausedState(); });
            return;
        }
        // Otherwise the tap describes the clip, a titled element, channel 2 and the address,
        // before calling play, which reads them.
        vemora::Element element;
        element.title = title;
        vemora::AudioClipService::shared().setAudioClipElement(element);
        vemora::AudioClipService::shared().setAudioClipChannelId(2);
        vemora::AudioClipService::shared().setAudioClipUrl(url);
        AudioClipService::shared().play();
    }
};

TEST_F(AudioClipServiceTest, StartPauseAndResumeKeepOnePlayerAndSetTheButtons) {
    log.clear();
    tapClip("https://news.test/c1.mp3");
    ASSERT_EQ(players.mediaPlayers.size(), 1u);
    auto player = players.lastMediaPlayer();
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), player);
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayerItem(), player->currentItem());
    EXPECT_EQ(player->currentItem()->url().absoluteString(), "https://news.test/c1.mp3");
    EXPECT_TRUE(AudioClipService::shared().isPlaying());
    const auto writes = log.writes();
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "\naudioClipIsPlaying: true\n\n"), 1)
        << "the start is printed once, as one item between blank lines";
    // The posts are queued on the main queue, so none arrive until sim.drain runs it.
    EXPECT_TRUE(posts.empty()) << "the playing state is queued";
    sim.drain();
    EXPECT_EQ(takePosts(), clipPlaying);

    // The second tap pauses: the values stay, the clip and car-mode buttons show "play".
    tapClip("https://news.test/c1.mp3");
    sim.drain();
    EXPECT_EQ(takePosts(), clipPaused);
    EXPECT_FALSE(AudioClipService::shared().isPlaying());
    EXPECT_EQ(clipPrints(true), 1u) << "a pause prints nothing";
    EXPECT_EQ(clipPrints(false), 0u) << "a pause prints nothing";
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), player);

    // The third resumes the same player where it stopped.
    player->setTime(12.0);
    tapClip("https://news.test/c1.mp3");
    sim.drain();
    EXPECT_EQ(players.mediaPlayers.size(), 1u);
    // The same player gets a second play call; no new player is made.
    EXPECT_EQ(player->playCalls, 2);
    EXPECT_EQ(player->currentTime(), 12.0);
    EXPECT_TRUE(AudioClipService::shared().isPlaying());
    EXPECT_EQ(clipPrints(true), 2u) << "a resumed clip starts again";
    EXPECT_EQ(takePosts(), clipPlaying);
}

TEST_F(AudioClipServiceTest, AKeptPlayerIsReusedForItsOwnClipAndReplacedForAnother) {
    struct Case {
        const char* name;
        bool finished;  // paused otherwise
        std::string next;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"paused, the same clip again", false, "https://news.test/c1.mp3", false},
        {"finished, the same clip again", true, "https://news.test/c1.mp3", false},
        {"paused, another clip", false, "https://news.test/c2.mp3", true},
        {"finished, another clip", true, "https://news.test/c2.mp3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh clip service and an empty player list so the counts begin
        // at zero.
        testing_support::freshClipService();
        players.mediaPlayers.clear();
        tapClip("https://news.test/c1.mp3");
        auto first = players.lastMediaPlayer();
        // Either ending of the first clip, finished after a 30-second duration or paused, leaves
        // its player kept by the service.
        if (c.finished) {
            first->setDuration(30);
            first->finish();
        } else {
            first->pause();
        }
        sim.drain();
        takePosts();

        tapClip(c.next, "Next");
        sim.drain();
        // A different address makes a new player and leaves the old one at rate 0; the same
        // address reuses the kept player.
        EXPECT_EQ(players.mediaPlayers.size(), c.replaced ? 2u : 1u);
        auto now = vemora::AudioClipService::shared().audioClipPlayer();
        EXPECT_EQ(now == first, !c.replaced);
        EXPECT_EQ(now->currentItem()->url().absoluteString(), c.next);
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayerItem(), now->currentItem());
        if (c.replaced) {
            EXPECT_EQ(first->rate(), 0.0f) << "the old clip is silent";
        }
        EXPECT_EQ(takePosts(), clipPlaying);
    }
}

TEST_F(AudioClipServiceTest, StartingAClipEndsTheRadiosListeningAndLeavesItsButtonsToTheClip) {
    // logged() and takePosts() discard what the radio's start recorded, so the checks below see
    // only the clip's effects.
    auto radio = startRadio();
    logged();
    takePosts();
    tapClip("https://news.test/c1.mp3");
    // Starting the clip disposes of the radio player once and clears the audio service's player.
    EXPECT_EQ(radio->disposeCalls, 1);
    EXPECT_EQ(vemora::AudioService::shared().player(), nullptr);
    sim.drain();
    EXPECT_EQ(takePosts(), clipPlaying) << "only the clip's playing state, which shows the radio as stopped";
    EXPECT_EQ(closedTimings(), 1u);
    EXPECT_FALSE(timingRuns(2));
    const auto seen = logged();
    // The radio's stop shows up as exactly one record and one event.
    EXPECT_EQ(seen.records, std::vector<std::string>{"stop_radio"});
    EXPECT_EQ(seen.events, std::vector<std::string>{"stream/play-stopped"});
}

TEST_F(AudioClipServiceTest, StartingAClipStopsAPlayingPodcastAndLeavesAPausedOne) {
    vemora::PodcastItem episode;
    episode.id = 7101;
    episode.duration = 600;
    // The current podcast item lets a stop save its position under id 7101.
    vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
    for (bool podcastPlays : {true, false}) {
        SCOPED_TRACE(podcastPlays ? "podcast playing" : "podcast paused");
        auto podcast = loadPodcast(podcastPlays);
        podcast->setTime(42.5);
        tapClip("https://news.test/c1.mp3");
        // A playing podcast is stopped and its player cleared; a paused one keeps its player.
        EXPECT_EQ(vemora::PodcastService::shared().player() == nullptr, podcastPlays);
        if (podcastPlays) {
            // The stop saves the position of 42.5 seconds and clears the started flag.
            EXPECT_EQ(vemora::PodcastManager::shared().playbackPosition(7101), 42.5) << "stop saved the position";
            EXPECT_FALSE(vemora::AppState::shared().podcastPlaybackStarted());
        }
        EXPECT_EQ(podcast->rate(), 0.0f);
        sim.drain();
        // Both services are reset so the next case starts from nothing.
        testing_support::freshPodcastPlayer();
        testing_support::freshClipService();
    }
}

TEST_F(AudioClipServiceTest, AClipTheListCannotDescribeMakesNoPlayerAndLeavesTheRadioPlaying) {
    struct Case {
        const char* name;
        bool withElement;
        std::optional<std::string> url;
    };
    // Each case lacks an element or has an address the service rejects: missing, empty, not a URL,
    // relative, a file or ftp scheme, or https without a host.
    const std::vector<Case> cases = {
        {"no element", false, "https://news.test/c1.mp3"},
        {"no address", true, std::nullopt},
        {"an empty address", true, ""},
        {"text that is no URL", true, "news at nine.mp3"},
        {"a reference without a scheme", true, "/clips/c1.mp3"},
        {"a file on this computer", true, "file:///etc/passwd"},
        {"another scheme", true, "ftp://news.test/c1.mp3"},
        {"a web scheme without a host", true, "https:///c1.mp3"},
    };
    // The radio starts once before the cases and must still be playing after each.
    auto radio = startRadio();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        takePosts();
        log.clear();
        testing_support::freshClipService();
        if (c.withElement) {
            vemora::Element element;
            element.title = "News";
            vemora::AudioClipService::shared().setAudioClipElement(element);
        }
        vemora::AudioClipService::shared().setAudioClipUrl(c.url);
        AudioClipService::shared().play();
        sim.drain();
        EXPECT_TRUE(players.mediaPlayers.empty());
        EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr);
        EXPECT_FALSE(AudioClipService::shared().isPlaying());
        EXPECT_EQ(clipPrints(true), 0u) << "nothing started";
        EXPECT_EQ(radio->state(), StreamPlayerState::playing);
        // A rejected clip still posts the paused state, so the clip buttons show "play".
        EXPECT_EQ(takePosts(), clipPaused) << "the clip buttons show that no clip plays";
    }
}

TEST_F(AudioClipServiceTest, PlayingMeansAPlayerWithAnItemAndARate) {
    struct Case {
        const char* name;
        void (*change)(FakeMediaPlayer&);
        bool playing;
    };
    // isPlaying needs a player, a current item and a non-zero rate: paused, finished or itemless
    // players are not playing, while rate 0.5 counts as playing.
    const std::vector<Case> cases = {
        {"playing", [](FakeMediaPlayer&) {}, true},
        {"paused", [](FakeMediaPlayer& p) { p.pause(); }, false},
        {"finished", [](FakeMediaPlayer& p) { p.finish(); }, false},
        {"without an item", [](FakeMediaPlayer& p) { p.dropItem(); }, false},
        {"at half speed", [](FakeMediaPlayer& p) { p.setRate(0.5f); }, true},
    };
    // With no player at all, isPlaying is false.
    EXPECT_FALSE(AudioClipService::shared().isPlaying()) << "no player";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::freshClipService();
        tapClip("https://news.test/c1.mp3");
        c.change(*players.lastMediaPlayer());
        EXPECT_EQ(AudioClipService::shared().isPlaying(), c.playing);
        sim.drain();
    }
}

TEST_F(AudioClipServiceTest, ReleasingSilencesTheClipAndKeepsItsAddressElementAndItem) {
    tapClip("https://news.test/c1.mp3");
    auto player = players.lastMediaPlayer();
    sim.drain();
    // releasePlayer silences and drops the player and resets the channel id to 0, but keeps the
    // address, element and item.
    AudioClipService::shared().releasePlayer();
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayer(), nullptr);
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipChannelId(), 0);
    EXPECT_FALSE(AudioClipService::shared().isPlaying());
    EXPECT_EQ(clipPrints(false), 1u) << "the release is printed";
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipUrl(), "https://news.test/c1.mp3");
    EXPECT_TRUE(vemora::AudioClipService::shared().audioClipElement());
    EXPECT_EQ(vemora::AudioClipService::shared().audioClipPlayerItem(), player->currentItem());

    // The next start makes a new player from the kept address.
    AudioClipService::shared().play();
    EXPECT_EQ(players.mediaPlayers.size(), 2u);
    EXPECT_TRUE(AudioClipService::shared().isPlaying());
}

}  // namespace
