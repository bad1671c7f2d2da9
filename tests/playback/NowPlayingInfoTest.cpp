/*
 * Tests how the installed metadata service fills the platform's now-playing dictionary from the
 * current on-air element and from the podcast or clip player. `written()` runs
 * `updateNowPlayingInfo` and reads the dictionary back from the default centre. `makeCurrent` sets
 * an element without publishing it, while `startEpisode` and `startClip` play through the real
 * services and wait for the announcement. Each test then moves the returned scripted player's
 * time, duration or rate, or pauses it, and writes again. `SetUp` and `TearDown` clear the shared
 * podcast player, the current podcast item and the clip service, so no player carries over between
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/OnairElement.h"
#include "feeds/PodcastItem.h"
#include "platform/foundation/URL.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Image.h"
#include "playback/AudioClipService.h"
#include "playback/MetaDataService.h"
#include "playback/MetaDataServiceFixture.h"
#include "podcasts/PodcastManager.h"
#include "podcasts/PodcastService.h"
#include "support/FakePlayers.h"
#include "support/TestServices.h"

using platform::Value;
using vemora::MetaDataService;

namespace {

using Keys = std::vector<std::string>;

// The platform keys are held as strings so the expected key lists can be built, sorted and
// compared with `keysOf` directly.
const std::string kTitle = platform::nowPlayingTitleKey;
const std::string kArtist = platform::nowPlayingArtistKey;
const std::string kArtwork = platform::nowPlayingArtworkKey;
const std::string kElapsed = platform::nowPlayingElapsedTimeKey;
const std::string kDuration = platform::nowPlayingDurationKey;
const std::string kRate = platform::nowPlayingRateKey;
const std::string kPlayingRate = platform::nowPlayingDefaultRateKey;
const std::string kItem = platform::nowPlayingItemIdentifierKey;

class NowPlayingInfoTest : public metadata_testing::MetaDataServiceTest {
protected:
    void SetUp() override {
        MetaDataServiceTest::SetUp();
        // Resetting after the base set-up means each test starts with no podcast player, no
        // current episode and no clip, whatever an earlier test left.
        resetPlayers();
    }
    void TearDown() override {
        // This runs before the base tear-down, so the shared services are cleared while the base
        // fixture's set-up is still in place.
        resetPlayers();
        MetaDataServiceTest::TearDown();
    }

    static void resetPlayers() {
        testing_support::freshPodcastPlayer();
        // `startEpisode` stores its episode on the shared manager, so the current item must be
        // cleared as well as the player.
        vemora::PodcastManager::shared().setCurrentPodcastItem(std::nullopt);
        testing_support::freshClipService();
    }

    // Writes the information now and returns it.
    static platform::Dictionary written() {
        MetaDataService::installed()->updateNowPlayingInfo();
        // An absent dictionary reads as empty, and when nothing is written the previous contents
        // come back unchanged.
        return platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().value_or(platform::Dictionary{});
    }

    static Keys keysOf(const platform::Dictionary& info) {
        Keys keys;
        // Keys come back in the dictionary's own order, so tests sort both sides before comparing.
        for (const auto& [key, value] : info) keys.push_back(key);
        return keys;
    }

    static Keys sorted(Keys keys) {
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Makes the element with this title and subtitle current (nothing is published).
    static void makeCurrent(std::optional<std::string> title, std::optional<std::string> subtitle = std::nullopt) {
        vemora::OnairElement element;
        element.title = std::move(title);
        element.subtitle = std::move(subtitle);
        // A title or subtitle left as nullopt stays unset on the element, which the "no title, no
        // artist" case relies on.
        element.setAsCurrent();
    }

    // Starts an episode on the podcast player (a scripted one) and waits until its element is announced.
    std::shared_ptr<testing_support::FakeMediaPlayer> startEpisode() {
        vemora::PodcastItem episode;
        // Id 41 is what the episode test expects to see as the item identifier "episode/41".
        episode.id = 41;
        episode.title = "Episode 41";
        episode.url = server.url("/episode-41.mp3");
        episode.imageUrl = artwork("/art/podcast.png");
        vemora::PodcastManager::shared().setCurrentPodcastItem(episode);
        vemora::PodcastService::shared().setUrl(platform::URL::make(episode.url));
        publishAndWait([] { vemora::PodcastService::shared().play(); });
        // This is the scripted player created by `play`; callers check it is non-null before using
        // it.
        return players.lastMediaPlayer();
    }

    // Starts a news clip on the clip player (a scripted one) and waits until its element is announced.
    std::shared_ptr<testing_support::FakeMediaPlayer> startClip() {
        vemora::Element element;
        element.title = "Nyheter";
        element.subtitle = "Kl. 12";
        vemora::AudioClipService::shared().setAudioClipElement(element);
        vemora::AudioClipService::shared().setAudioClipUrl(server.url("/clip.mp3"));
        publishAndWait([] { vemora::AudioClipService::shared().play(); });
        return players.lastMediaPlayer();
    }

    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(NowPlayingInfoTest, LiveRadioWritesTitleArtistAndArtworkOnly) {
    // A 2×1 image; the artwork check compares pointers, so the same shared image must come back.
    const auto image = std::make_shared<const platform::Image>(2, 1, 1.0, std::vector<std::uint32_t>{0, 0});
    struct Case {
        const char* name;
        std::optional<std::string> title, subtitle;
        bool withImage;
        Keys keys;
        std::string shownTitle, shownArtist;
    };
    const Case cases[] = {
        {"with artwork", "Sang", "Artist", true, sorted({kTitle, kArtist, kArtwork}), "Sang", "Artist"},
        {"without artwork", "Sang", "Artist", false, sorted({kTitle, kArtist}), "Sang", "Artist"},
        // Missing texts are written empty, so nothing of an earlier element stays.
        {"no title, no artist", std::nullopt, std::nullopt, false, sorted({kTitle, kArtist}), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The centre is seeded with stale values, including a rate. The expected key sets leave
        // the rate out, which shows each write replaces the whole dictionary rather than merging
        // into it.
        platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
            platform::Dictionary{{kTitle, "Old"}, {kArtist, "Old"}, {kRate, 1}});
        makeCurrent(c.title, c.subtitle);
        // The image goes onto the element already made current, after `makeCurrent`.
        if (c.withImage) vemora::currentOnairElement()->setImage(image);
        const auto info = written();
        EXPECT_EQ(sorted(keysOf(info)), c.keys);
        EXPECT_EQ(info.at(kTitle), Value(c.shownTitle));
        EXPECT_EQ(info.at(kArtist), Value(c.shownArtist));
        if (c.withImage) {
            const auto artwork = info.at(kArtwork).asObject<platform::NowPlayingArtwork>();
            ASSERT_TRUE(artwork);
            EXPECT_EQ(artwork->image(), image);
        }
    }
}

TEST_F(NowPlayingInfoTest, WithoutACurrentElementNothingIsWritten) {
    platform::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(platform::Dictionary{{kTitle, "Last"}});
    // With no current element, the earlier dictionary is left exactly as it was.
    EXPECT_EQ(written(), (platform::Dictionary{{kTitle, "Last"}}));
}

TEST_F(NowPlayingInfoTest, TheChannelNameElementShowsTheNameAndAnEmptyArtist) {
    publishAndWait([] { MetaDataService::installed()->setChannelElement(); });
    // The artist is written as an empty string rather than left out.
    EXPECT_EQ(written(), (platform::Dictionary{{kTitle, "Kanal Fem"}, {kArtist, ""}}));
}

TEST_F(NowPlayingInfoTest, AnEpisodeCarriesThePodcastPlayersTimeDurationAndRate) {
    const auto player = startEpisode();
    ASSERT_TRUE(player);
    player->setTime(12.5);

    // The item does not know its duration yet.
    auto info = written();
    EXPECT_EQ(sorted(keysOf(info)), sorted({kTitle, kArtist, kItem, kElapsed, kDuration, kRate, kPlayingRate}));
    EXPECT_EQ(info.at(kTitle), Value("Episode 41"));
    // The identifier depends only on the episode id, so it stays the same across every write for
    // that episode.
    EXPECT_EQ(info.at(kItem), Value("episode/41")) << "one item for the panels from its start to its end";
    EXPECT_EQ(info.at(kArtist), Value(""));
    EXPECT_EQ(info.at(kElapsed), Value(12.5));
    ASSERT_TRUE(info.at(kDuration).isDouble());
    EXPECT_TRUE(std::isnan(*info.at(kDuration).asDouble()));
    EXPECT_EQ(info.at(kRate), Value(1.0));

    player->setDuration(1800);
    player->setRate(1.5f);
    info = written();
    EXPECT_EQ(info.at(kDuration), Value(1800.0));
    EXPECT_EQ(info.at(kRate), Value(1.5));

    // Paused, the episode's own element keeps its time, held.
    vemora::PodcastService::shared().pause();
    info = written();
    EXPECT_EQ(info.at(kElapsed), Value(12.5));
    EXPECT_EQ(info.at(kRate), Value(0.0));
    EXPECT_EQ(info.at(kPlayingRate), Value(1.0)) << "held, it names the speed it plays at";

    // A speed chosen while it is held is named at once; it still does not play.
    vemora::PodcastService::shared().setPlaybackRate(1.5f);
    info = written();
    EXPECT_EQ(info.at(kRate), Value(0.0));
    EXPECT_EQ(info.at(kPlayingRate), Value(1.5));
    vemora::PodcastService::shared().setPlaybackRate(1.0f);

    // The radio's element beside the held episode is live: the episode's length and time are not its own.
    makeCurrent("Sang", "Artist");
    info = written();
    EXPECT_EQ(info.at(kTitle), Value("Sang"));
    EXPECT_EQ(sorted(keysOf(info)), sorted({kTitle, kArtist}));
}

TEST_F(NowPlayingInfoTest, AClipCarriesItsItemsTimeAndTheWholeRateOneWhilePlayingZeroWhilePaused) {
    const auto player = startClip();
    ASSERT_TRUE(player);
    player->setTime(3);
    player->setDuration(30);

    auto info = written();
    // A clip writes neither an item identifier nor a default rate.
    EXPECT_EQ(sorted(keysOf(info)), sorted({kTitle, kArtist, kElapsed, kDuration, kRate}));
    EXPECT_EQ(info.at(kTitle), Value("Nyheter"));
    EXPECT_EQ(info.at(kArtist), Value("Kl. 12"));
    EXPECT_EQ(info.at(kElapsed), Value(3.0));
    EXPECT_EQ(info.at(kDuration), Value(30.0));
    // The clip's rate is the integer 1, not the double 1.0 that an episode writes.
    EXPECT_EQ(info.at(kRate), Value(1));

    // A paused clip player left in place gives its timing to any element written, held at rate 0.
    player->pause();
    // Even the live radio element picks up the paused clip's elapsed time of 3.0 and a rate of 0.
    makeCurrent("Sang", "Artist");
    info = written();
    EXPECT_EQ(info.at(kElapsed), Value(3.0));
    EXPECT_EQ(info.at(kRate), Value(0));
}

TEST_F(NowPlayingInfoTest, ALoadedPodcastPlayerComesBeforeTheClipPlayer) {
    const auto clip = startClip();
    clip->setTime(3);
    clip->pause();
    // The clip started first and is paused. The episode started later, so its element is current,
    // and its paused player supplies time 40 and rate 0.0.
    const auto episode = startEpisode();
    ASSERT_NE(clip, episode);
    episode->setTime(40);
    vemora::PodcastService::shared().pause();

    const auto info = written();
    EXPECT_EQ(info.at(kTitle), Value("Episode 41"));
    EXPECT_EQ(info.at(kElapsed), Value(40.0));
    EXPECT_EQ(info.at(kRate), Value(0.0));
}

// A clip started beside a held episode is the latest start: its element and its player's time go together,
// playing or paused, and the episode's own element brings back the episode's time.
TEST_F(NowPlayingInfoTest, AClipStartedBesideAHeldEpisodeCarriesItsOwnTime) {
    const auto episode = startEpisode();
    episode->setTime(40);
    vemora::PodcastService::shared().pause();
    const auto clip = startClip();
    ASSERT_NE(clip, episode);
    // The paused episode's player is still present while the clip plays.
    ASSERT_TRUE(vemora::PodcastService::shared().player()) << "the paused episode is held";
    clip->setTime(3);
    clip->setDuration(30);

    auto info = written();
    EXPECT_EQ(info.at(kTitle), Value("Nyheter"));
    EXPECT_EQ(info.at(kElapsed), Value(3.0));
    EXPECT_EQ(info.at(kDuration), Value(30.0));
    EXPECT_EQ(info.at(kRate), Value(1));

    clip->pause();
    info = written();
    EXPECT_EQ(info.at(kElapsed), Value(3.0));
    EXPECT_EQ(info.at(kRate), Value(0));

    // Making the current episode's element current again brings back its held time of 40 and rate
    // 0.0.
    MetaDataService::installed()->setPodcastElement(*vemora::PodcastManager::shared().currentPodcastItem());
    info = written();
    EXPECT_EQ(info.at(kTitle), Value("Episode 41"));
    EXPECT_EQ(info.at(kElapsed), Value(40.0));
    EXPECT_EQ(info.at(kRate), Value(0.0));
}

TEST_F(NowPlayingInfoTest, AnEpisodeBecomesTheCurrentElementWithItsTitleAndArtwork) {
    vemora::PodcastItem episode;
    episode.title = "Episode 7";
    episode.imageUrl = artwork("/art/podcast.png");
    // The artwork address is served, so the element's image can load before `publishAndWait`
    // returns.
    server.serveFixture("/art/podcast.png", "images/halves.png", 200, "image/png");
    publishAndWait([&] { MetaDataService::installed()->setPodcastElement(episode); });

    const auto current = vemora::currentOnairElement();
    EXPECT_EQ(current->title, "Episode 7");
    EXPECT_EQ(current->imageUrl, artwork("/art/podcast.png"));
    EXPECT_FALSE(current->subtitle);
    EXPECT_FALSE(current->type);
    ASSERT_TRUE(current->image());
    const auto info = platform::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->at(kTitle), Value("Episode 7"));
    // The artwork in the dictionary holds the very image the element loaded.
    EXPECT_EQ(info->at(kArtwork).asObject<platform::NowPlayingArtwork>()->image(), current->image());

    // The episode's image address is used even when empty: no default image stands in.
    episode.imageUrl = "";
    const std::size_t before = server.requestCount();
    publishAndWait([&] { MetaDataService::installed()->setPodcastElement(episode); });
    // An unchanged request count shows that the empty address led to no fetch at all.
    EXPECT_EQ(server.requestCount(), before);
}
