// The content container's mini player: its texts, its button against the players' states, the taps on the strip
// and its slide in and out.

#include <gtest/gtest.h>

#include "app/ProcessValues.h"
#include "feeds/OnairElement.h"
#include "platform/ui/Image.h"
#include "playback/AudioClipService.h"
#include "ContentFixture.h"
#include "support/TestServices.h"

using namespace platform;
using shell_testing::tab;
using vemora::AppState;
using vemora::ContentVC;
using vemora::Tab;

namespace {

// Fixture over ContentFixture with helpers that put an element on air, read the strip's labels and
// button image, and set up the clip and podcast players. Tests post notifications to the content
// controller, then drain or advance the simulated clock before checking.
class MiniPlayer : public shell_testing::ContentFixture {
protected:
    void TearDown() override {
        // Elements made current by putOnAir outlive a test unless cleared here, before the base
        // fixture tears down.
        vemora::clearOnairElements();
        ContentFixture::TearDown();
    }

    // The optionals are moved in unchanged, so a case can tell an empty string from a missing
    // field.
    void putOnAir(std::optional<std::string> title, std::optional<std::string> subtitle) {
        auto element = std::make_shared<vemora::OnairElement>();
        element->title = std::move(title);
        element->subtitle = std::move(subtitle);
        element->setAsCurrent();
    }
    // Holding all three label texts lets a case state the whole strip in one expected value.
    struct Texts {
        std::string title, subtitle, large;
        bool operator==(const Texts&) const = default;
    };
    Texts texts() const {
        // Each call looks every label up by outlet name, so the texts are read as they are at that
        // moment.
        const auto text = [&](const char* name) { return testing_support::outlet<platform::Label>(*content, name)->text(); };
        return {text("miniPlayerTitle"), text("miniPlayerSubtitle"), text("miniPlayerLargeTitle")};
    }
    std::shared_ptr<const Image> buttonImage() const {
        return testing_support::outlet<platform::Button>(*content, "miniPlayerButton")->image(ControlState::Normal);
    }
    void expectImage(const std::string& name) const {
        // Compares image pointers; the streamed name tells which image was expected when the check
        // fails.
        EXPECT_EQ(buttonImage(), Image::named(name)) << "expected " << name;
    }
    enum class Clip { none, playing, paused };
    // A news clip on a scripted player, playing or paused by the listener; none releases the clip there is.
    void arrangeClip(Clip clip) {
        auto& clips = testing_support::screenServices()->clipPlayer();
        // Releasing first means every call starts from no clip, so looped cases do not inherit the
        // previous case's clip.
        clips.releasePlayer();
        if (clip == Clip::none) return;
        vemora::Element element;
        element.title = "Nyheter klokka ni";
        clips.setAudioClipElement(element);
        clips.setAudioClipUrl("https://news.test/c1.mp3");
        clips.play();
        // Paused through the clip's own player rather than the service.
        if (clip == Clip::paused) clips.audioClipPlayer()->pause();
        simulation.drain();
        // An ASSERT inside a void helper only returns from the helper; the calling test goes on
        // after the failure is recorded.
        ASSERT_EQ(clips.isPlaying(), clip == Clip::playing);
    }
    void startEpisode() {
        vemora::PodcastService::shared().setUrl(URL::make("http://127.0.0.1:1/episode.mp3"));
        vemora::PodcastService::shared().play();
        simulation.drain();
        ASSERT_TRUE(vemora::PodcastService::shared().isPlaying());
    }
};

}  // namespace

TEST_F(MiniPlayer, TextsFollowTheElementOnAir) {
    struct Case {
        const char* name;
        std::optional<std::string> title, subtitle;
        Clip clip;
        Texts shown;
    };
    // An empty subtitle puts the title in the large label alone, a missing one shows the two-line
    // title, and any clip, playing or paused, replaces the element's texts with the clip hint.
    const Case cases[] = {
        {"empty subtitle: the large title only", "Nyheter", "", Clip::none, {"", "", "Nyheter"}},
        {"no subtitle: two lines", "Sang", std::nullopt, Clip::none, {"Sang", "", ""}},
        {"both", "Sang", "Artist", Clip::none, {"Sang", "Artist", ""}},
        {"no title", std::nullopt, "", Clip::none, {"", "", ""}},
        // A paused clip is still the clip until its player is released: its hint shows.
        {"a paused clip", "Sang", "Artist", Clip::paused, {"", "", ContentVC::kAudioClipHint}},
        {"a clip plays", "Sang", "Artist", Clip::playing, {"", "", ContentVC::kAudioClipHint}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrangeClip(c.clip);
        putOnAir(c.title, c.subtitle);
        // Posting updateMiniPlayer refreshes the labels from the clip and element set just before.
        vemora::notificationCenter().post("updateMiniPlayer");
        EXPECT_EQ(texts(), c.shown);
    }
    // Without an element the texts stay.
    vemora::clearOnairElements();
    // The last case left a playing clip, so the hint remains after the elements are cleared; only
    // clearMiniPlayer empties all three labels.
    vemora::notificationCenter().post("updateMiniPlayer");
    EXPECT_EQ(texts(), (Texts{"", "", ContentVC::kAudioClipHint}));
    vemora::notificationCenter().post("clearMiniPlayer");
    EXPECT_EQ(texts(), (Texts{}));
}

TEST_F(MiniPlayer, KeepingTheStripVisibleIsRefusedOnTheNowPlayingPage) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio"), tab("News", "Nyheter", "http://127.0.0.1:1/n", true)});
    // The stored channel opens on its first tab, NowPlaying, where constraining the strip visible
    // does not show it.
    vemora::notificationCenter().post("setChannel", nullptr, Dictionary{{"channelId", 1}});
    simulation.drain();
    ASSERT_TRUE(content->currentTabIsNowPlaying());
    auto& center = vemora::notificationCenter();
    center.post("constrainMiniPlayerVisible", nullptr, Dictionary{{"constrainVisible", true}});
    EXPECT_FALSE(stripOnScreen());

    // The page menu's callback for index 1, the News tab; there the constraint flag shows and
    // hides the strip.
    content->didMoveToPage(content->pageMenu()->controllerArray().at(1), 1);
    simulation.drain();
    EXPECT_TRUE(stripOnScreen());
    center.post("constrainMiniPlayerVisible", nullptr, Dictionary{{"constrainVisible", false}});
    EXPECT_FALSE(stripOnScreen());
    center.post("constrainMiniPlayerVisible", nullptr, Dictionary{{"constrainVisible", true}});
    EXPECT_TRUE(stripOnScreen());
    // The string "false" is not taken as the boolean false, so the strip stays shown.
    center.post("constrainMiniPlayerVisible", nullptr, Dictionary{{"constrainVisible", "false"}});
    EXPECT_TRUE(stripOnScreen());
    center.post("hideMiniPlayer");
    EXPECT_FALSE(stripOnScreen());
    // hideMiniPlayer resets the constraint flag as well as hiding the strip.
    EXPECT_FALSE(content->constrainMiniPlayerVisible());
}

TEST_F(MiniPlayer, TheButtonShowsWhatAPressWillDo) {
    storeChannel(std::vector<Tab>{tab("NowPlaying", "Radio")});
    auto& center = vemora::notificationCenter();

    // The players' states, queued.
    for (const auto& [state, image] : {std::pair{"pause", "pauseMini"}, {"stop", "stopMini"}, {"play", "playMini"}}) {
        center.post("togglePlaybackButton", nullptr, Dictionary{{"newButtonState", state}});
        simulation.drain();
        expectImage(image);
    }
    // A number is not one of the state names, and playMini stays from the last step.
    center.post("togglePlaybackButton", nullptr, Dictionary{{"newButtonState", 3}});
    simulation.drain();
    expectImage("playMini");
    center.post("togglePlaybackButtonEnabled", nullptr, Dictionary{{"enabled", false}});
    EXPECT_FALSE(testing_support::outlet<platform::Button>(*content, "miniPlayerButton")->isUserInteractionEnabled());
    center.post("togglePlaybackButtonEnabled", nullptr, Dictionary{{"enabled", true}});
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*content, "miniPlayerButton")->isUserInteractionEnabled());

    // The stream: a press starts it, the next stops it; the image changes at once.
    content->setChannel(std::nullopt);
    simulation.drain();
    // Clearing posts lets the counts below see only what the tap posts.
    clearPosts();
    // The tap changes the image before any drain; the stream player exists only after draining.
    content->miniPlayerPlaybackButtonTapped();
    expectImage("stopMini");
    EXPECT_TRUE(content->autostartRadio());
    EXPECT_EQ(postCount("clearOnairOverlay"), 1u);
    simulation.drain();
    auto player = players.lastStreamPlayer();
    ASSERT_TRUE(player);
    // The scripted stream player is moved to playing by hand, so the service reports playing and
    // the refresh keeps stopMini.
    player->moveTo(StreamPlayerState::playing);
    simulation.drain();
    ASSERT_TRUE(vemora::AudioService::shared().isPlaying());
    content->togglePlaybackButtonByPlayState();
    simulation.drain();
    expectImage("stopMini");

    // A tap while the stream plays shows playMini at once, posts showOnairOverlay, and the stream
    // stops after the drain.
    content->miniPlayerPlaybackButtonTapped();
    expectImage("playMini");
    EXPECT_EQ(postCount("showOnairOverlay"), 1u);
    simulation.drain();
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());

    // An episode: a press pauses it; with the podcast player empty a press asks it to play.
    AppState::shared().setAudioType(vemora::AudioType::podcast);
    // With the audio type podcast, the button follows the podcast service: a playing episode shows
    // pauseMini and a tap pauses it.
    startEpisode();
    content->togglePlaybackButtonByPlayState();
    simulation.drain();
    expectImage("pauseMini");
    content->miniPlayerPlaybackButtonTapped();
    expectImage("playMini");
    EXPECT_FALSE(vemora::PodcastService::shared().isPlaying());

    testing_support::freshPodcastPlayer();
    content->miniPlayerPlaybackButtonTapped();
    // With nothing loaded, the tap still shows pauseMini, as for a play request.
    expectImage("pauseMini");
}

TEST_F(MiniPlayer, ATapOnTheStripGoesToThePlayerPage) {
    storeChannel(std::vector<Tab>{tab("News", "Nyheter", "http://127.0.0.1:1/n", true), tab("History", "Spilt"),
                                  tab("NowPlaying", "Radio")});
    storePodcasts();
    auto& center = vemora::notificationCenter();
    // The tabs run News, History, NowPlaying, so the now-playing page is index 2.
    center.post("setChannel", nullptr, Dictionary{{"channelId", 1}, {"autostart", false}});
    simulation.drain();
    ASSERT_EQ(content->pageMenu()->currentPageIndex(), 2);

    // Channel mode: from a list page to the now-playing page, wherever it is, and the follow-up 0.4 s later.
    content->pageMenu()->moveToPage(0, true);
    // A second of simulated time lets the animated move finish before the tap.
    simulation.advance(1.0);
    clearPosts();
    content->miniPlayerTapHandler();
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 2);
    // Nothing is posted at 0.3 s; the extra 0.1 s reaches the 0.4 s delay, after which both notes
    // arrive in this order.
    simulation.advance(0.3);
    EXPECT_EQ(postCount("toggleMiniPlayer"), 0u);
    simulation.advance(0.1);
    EXPECT_EQ(postedNames({"toggleMiniPlayer", "toggleNowPlayingControls"}),
              (std::vector<std::string>{"toggleMiniPlayer", "toggleNowPlayingControls"}));

    // Podcast pages with the stream as the audio: the channel's pages come back, the radio as asked before.
    center.post("setPodcast", nullptr, Dictionary{{"podcastId", 12}});
    simulation.advance(1.0);
    // The autostart flag set here decides what the tap does; the stream player found below shows
    // the radio was started.
    content->updateAutostartRadioFlag(
        vemora::notes::payloadOf<vemora::notes::UpdateAutostartRadioFlag>({{"autostart", true}}));
    content->miniPlayerTapHandler();
    simulation.drain();
    EXPECT_EQ(AppState::shared().contentType(), vemora::ContentType::channel);
    EXPECT_EQ(content->pageMenu()->controllerArray().size(), 3u);
    EXPECT_TRUE(players.lastStreamPlayer());

    // Podcast pages with an episode: the player page.
    center.post("setPodcast", nullptr, Dictionary{{"podcastId", 12}});
    simulation.advance(1.0);
    AppState::shared().setAudioType(vemora::AudioType::podcast);
    clearPosts();
    content->miniPlayerTapHandler();
    // With the audio type podcast, the same tap stays on the podcast pages and moves to the player
    // page at index 0.
    EXPECT_EQ(content->pageMenu()->currentPageIndex(), 0);
    simulation.advance(0.4);
    EXPECT_EQ(lastValue("toggleMiniPlayer", "show"), Value(false));
}

TEST_F(MiniPlayer, ItSlidesInAndOutAfterAShortDelay) {
    simulation.drain();
    // A reference to the outlet, so the frames read below follow its later changes.
    const auto& strip = *testing_support::outlet(*content, "miniPlayer");
    const double height = content->view()->bounds().height();
    const double now = simulation.clock().monotonicNow();

    content->toggleMiniPlayerVisibilityWithShow(true);
    EXPECT_TRUE(stripOnScreen());
    // The model frame is final at once, with its bottom at the view's height.
    EXPECT_DOUBLE_EQ(strip.frame().maxY(), height);
    // Still below the edge during the delay, then on its way, then in place at 0.5 s.
    EXPECT_DOUBLE_EQ(strip.presentationFrame(now + 0.05).minY(), height);
    const double midway = strip.presentationFrame(now + 0.3).minY();
    EXPECT_LT(midway, height);
    EXPECT_GT(midway, height - vemora::miniPlayerHeight);
    EXPECT_FALSE(strip.isAnimating(now + 0.51));

    simulation.advance(1.0);
    const double later = simulation.clock().monotonicNow();
    content->toggleMiniPlayerVisibilityWithShow(false);
    EXPECT_FALSE(stripOnScreen());
    // Hiding runs the other way: still fully in place at 0.05 s, moving at 0.35 s, and finished by
    // 0.41 s.
    EXPECT_DOUBLE_EQ(strip.presentationFrame(later + 0.05).minY(), height - vemora::miniPlayerHeight);
    EXPECT_TRUE(strip.isAnimating(later + 0.35));
    EXPECT_FALSE(strip.isAnimating(later + 0.41));

    // Without a dictionary only the frame drops, until the next layout pass.
    content->toggleMiniPlayerVisibilityWithShow(true);
    simulation.advance(1.0);
    // A toggleMiniPlayer without a dictionary moves the frame below the edge but leaves the
    // constraint flag and the on-screen state set.
    vemora::notificationCenter().post("toggleMiniPlayer");
    EXPECT_DOUBLE_EQ(strip.frame().minY(), height);
    EXPECT_TRUE(content->constrainMiniPlayerVisible());
    EXPECT_TRUE(stripOnScreen());
    // With a visible key the note keeps the strip on screen.
    vemora::notificationCenter().post("toggleMiniPlayer", nullptr, Dictionary{{"visible", true}});
    EXPECT_TRUE(stripOnScreen());
}
