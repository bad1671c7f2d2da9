// The top bar's hand-over of live radio to a cast receiver and back, against a scriptable cast sender, and the
// content container's cast mini controls.

#include <gtest/gtest.h>

#include <algorithm>

#include "TopBarFixture.h"
#include "nowplaying/NowPlayingVC.h"
#include "support/LogCapture.h"
#include "support/Outlets.h"
#include "ui/HexColor.h"
#include "support/Outlets.h"

using namespace platform;
using shell_testing::FakeCastSender;
using vemora::AppState;
using vemora::PlaybackMode;
using vemora::TopBarVC;

namespace {

// The namespace every channel text is expected to be sent on.
constexpr const char* kNamespace = "urn:x-cast:com.vemorahuset.radio.vemora.media";
// The exact texts expected for channels one and two; they are compared as strings, so key order
// and spacing matter.
constexpr const char* kChannelOneText = R"({"id":1,"name":"En"})";
constexpr const char* kChannelTwoText = R"({"id":2,"name":"To"})";

class TopBarCast : public shell_testing::TopBarFixture {
protected:
    // The media information a load of a live stream is expected to carry: the given address and
    // content type, the live stream type, metadata with an empty first field and the fixed second
    // text, and zero duration.
    CastMediaInformation liveMedia(const std::string& url, const std::string& type) const {
        CastMediaInformation media;
        media.contentId = url;
        media.streamType = CastStreamType::Live;
        media.contentType = type;
        media.metadata = CastMediaMetadata{std::nullopt, std::string("Kobler til...")};
        media.streamDuration = 0;
        return media;
    }
    // True when any captured line equals `line` exactly, wherever it appears in the log.
    bool logHas(const testing_support::LogCapture& log, const std::string& line) const {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

class TopBarWithoutCast : public TopBarCast {
protected:
    // The fixture's hook returns false here, so the bar is set up with no cast sender.
    bool withCastSender() const override { return false; }
};

}  // namespace

TEST_F(TopBarCast, ConnectingWhilePlayingStopsTheStreamLoadsTheLowStreamSendsTheTextAndDisablesTheButtonsLater) {
    // Three streams where only the aac low one should reach the receiver: high is passed over, and
    // among the low streams aac beats mp3.
    storeChannels({{"aac", "high", server.url("/stream/1-high")}, {"aac", "low", server.url("/stream/1-low")},
                   {"mp3", "low", server.url("/stream/1-low-mp3")}});
    playChannelOne();
    const auto local = players.lastStreamPlayer();
    // Taken before the session starts, so the end can show that no new local player was made.
    const auto playersBefore = players.streamPlayers.size();

    auto session = cast->start();
    simulation.drain();
    EXPECT_TRUE(cast->isCasting());
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    EXPECT_GE(local->stopCalls, 1);
    // The bar remembers that the hand-over stopped playback; a later disconnect reads this to
    // restart the radio.
    EXPECT_TRUE(bar->audioWasPlaying());
    EXPECT_EQ(bar->playbackMode(), PlaybackMode::remote);
    ASSERT_EQ(session->loads.size(), 1u);
    EXPECT_EQ(session->loads[0], liveMedia(server.url("/stream/1-low"), "audio/aac"));
    EXPECT_EQ(cast->texts, (std::vector<FakeCastSender::SentText>{{kNamespace, kChannelOneText}}));
    // The player's own stop enables the buttons at once; the hand-over disables them half a second later.
    EXPECT_EQ(buttonsEnabled(), std::vector<bool>{true});
    // 0.49 then 0.02 simulated seconds bracket the half-second delay: nothing new just before it,
    // the disabling just after.
    simulation.advance(0.49);
    EXPECT_EQ(buttonsEnabled(), std::vector<bool>{true});
    simulation.advance(0.02);
    EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{true, false}));
    // The receiver plays; the local player is not started again.
    EXPECT_EQ(players.streamPlayers.size(), playersBefore);

    // The first status brings up the expanded controls; later ones do not.
    session->reportStatus(session->loads[0]);
    // The first status presents the expanded controls once and records the reported media as the
    // bar's media information.
    EXPECT_EQ(cast->expandedControlsPresented, 1);
    EXPECT_EQ(bar->mediaInfo(), session->loads[0]);
    session->reportStatus(session->loads[0]);
    // A repeated status leaves the counter at one.
    EXPECT_EQ(cast->expandedControlsPresented, 1);
}

TEST_F(TopBarCast, TheFirstStatusWhileTheSplashShowsBringsUpNoControls) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    auto session = cast->start();
    // The flag is set only around the first status report, so it is that report that presents no
    // controls.
    AppState::shared().setIsShowingSplashScreen(true);
    session->reportStatus(session->loads.at(0));
    AppState::shared().setIsShowingSplashScreen(false);
    EXPECT_EQ(cast->expandedControlsPresented, 0);
    EXPECT_TRUE(bar->mediaInfo());
    // A status without media clears the bar's media information.
    session->reportStatus(std::nullopt);
    EXPECT_FALSE(bar->mediaInfo());
}

TEST_F(TopBarCast, WhatTheReceiverGetsFollowsTheChannelsStreams) {
    struct Case {
        const char* name;
        std::vector<vemora::Stream> streams;
        std::optional<CastMediaInformation> load;
    };
    // The receiver is only ever loaded with a low stream. With aac medium and mp3 low, the mp3
    // stream is loaded as audio/mp3. Without a low stream nothing is loaded, but the channel text
    // is still sent.
    const std::vector<Case> cases{
        {"connecting while idle", {{"aac", "low", "http://radio.example/1-low.aac"}},
         liveMedia("http://radio.example/1-low.aac", "audio/aac")},
        {"aac medium, mp3 low", {{"aac", "medium", "http://radio.example/1-medium.aac"}, {"mp3", "low", "http://radio.example/1-low.mp3"}},
         liveMedia("http://radio.example/1-low.mp3", "audio/mp3")},
        {"no low stream: the text only", {{"aac", "high", "http://radio.example/1-high.aac"}}, std::nullopt},
        {"no streams: the text only", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeChannels(c.streams);
        switchTo(1);
        auto session = cast->start();
        simulation.advance(1.0);
        // Connecting while idle stops nothing, so there is no hand-over to remember and no enabled
        // state is recorded.
        EXPECT_FALSE(bar->audioWasPlaying());
        EXPECT_EQ(buttonsEnabled(), std::vector<bool>{}) << "nothing stopped, nothing disabled";
        if (c.load) {
            EXPECT_EQ(session->loads, std::vector<CastMediaInformation>{*c.load});
        } else {
            EXPECT_TRUE(session->loads.empty());
        }
        EXPECT_EQ(cast->texts, (std::vector<FakeCastSender::SentText>{{kNamespace, kChannelOneText}}));
        // Ending the session records one enabled state. The texts and posts are then cleared, so
        // the next case starts from empty records.
        cast->end(std::nullopt);
        cast->texts.clear();
        EXPECT_EQ(buttonsEnabled(), std::vector<bool>{true});
        clearPosts();
    }
}

TEST_F(TopBarCast, ASwitchWhileCastingLoadsTheLastReportedMediaAndSendsTheNewChannelsText) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    auto session = cast->start();
    auto reported = session->loads.at(0);
    // Changed metadata tells a reload with the reported media apart from a fresh load built from
    // the stream.
    reported.metadata = CastMediaMetadata{std::string("Morgen"), std::string("Nyheter")};
    session->reportStatus(reported);
    const auto playersBefore = players.streamPlayers.size();

    // A switch while casting reloads the last reported media as it was reported, with its
    // metadata, rather than a new live-stream load.
    switchTo(2, true);
    // The switch is told twice (by the container and by the catalogue); each time the same two messages go.
    ASSERT_GE(session->loads.size(), 2u);
    ASSERT_EQ(cast->texts.size(), session->loads.size());
    // Index 0 is the connect's own load and channel-one text, so the switch's messages start at 1.
    for (std::size_t i = 1; i < session->loads.size(); ++i) {
        EXPECT_EQ(session->loads[i], reported);
        EXPECT_EQ(cast->texts[i], (FakeCastSender::SentText{kNamespace, kChannelTwoText}));
    }
    EXPECT_EQ(players.streamPlayers.size(), playersBefore) << "nothing plays here while casting";
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
}

TEST_F(TopBarCast, DisconnectingRestartsTheLocalStreamOnlyWhenAHandOverHadStoppedOne) {
    // Never stopped: nothing starts, the buttons are enabled.
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    cast->start();
    // Counted before the end, to show that a session that stopped nothing restarts nothing.
    const auto idlePlayers = players.streamPlayers.size();
    cast->end(std::nullopt);
    simulation.drain();
    EXPECT_EQ(bar->playbackMode(), PlaybackMode::local);
    EXPECT_FALSE(cast->isCasting());
    EXPECT_EQ(players.streamPlayers.size(), idlePlayers);
    EXPECT_EQ(buttonsEnabled(), std::vector<bool>{true});
    // The end also drops the bar's session.
    EXPECT_EQ(bar->castSession(), nullptr);

    // Stopped by a hand-over: the stream starts again, and so after every later session that stops it too.
    playChannelOne();
    // The address the local player played, compared with what each hand-back plays.
    const std::string playedUrl = players.lastStreamPlayer()->playedUrls.back();
    // Two rounds show the hand-over is remembered again by every session that stops the radio, not
    // just the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        cast->start();
        simulation.advance(1.0);
        EXPECT_TRUE(bar->audioWasPlaying());
        const auto before = players.streamPlayers.size();
        cast->end(std::nullopt);
        simulation.drain();
        // Each hand-back makes exactly one new stream player, playing the same address as before.
        ASSERT_EQ(players.streamPlayers.size(), before + 1);
        EXPECT_EQ(players.lastStreamPlayer()->playedUrls.back(), playedUrl);
        EXPECT_FALSE(bar->audioWasPlaying()) << "used up by the hand-back";
        EXPECT_TRUE(cast->session == nullptr);
        // The new player is moved to playing, so the next round's session finds the radio playing
        // and stops it again.
        players.lastStreamPlayer()->moveTo(platform::StreamPlayerState::playing);
        simulation.drain();
        clearPosts();
    }

    // Stopped by the listener between sessions: the next session's end starts nothing, nor does a failed start.
    vemora::AudioService::shared().stop();
    simulation.drain();
    const auto stoppedPlayers = players.streamPlayers.size();
    cast->start();
    cast->end(std::nullopt);
    cast->failToStart(Error{"cast", 2, ""});
    simulation.drain();
    EXPECT_EQ(players.streamPlayers.size(), stoppedPlayers);
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());
    // Three enabled states: the stop's, the end's and the failed start's.
    EXPECT_EQ(buttonsEnabled(), (std::vector<bool>{true, true, true})) << "the stop's own, then each hand-back's";
}

TEST_F(TopBarCast, ChoosingAPodcastEndsTheSessionAndTheRadioComesBack) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    playChannelOne();
    cast->start();
    simulation.advance(1.0);
    const auto before = players.streamPlayers.size();
    // Choosing a podcast ends the session exactly once and returns to local playback, with one new
    // player for the radio.
    choosePodcast();
    EXPECT_EQ(cast->endCalls, 1);
    EXPECT_FALSE(cast->isCasting());
    EXPECT_EQ(bar->playbackMode(), PlaybackMode::local);
    EXPECT_EQ(players.streamPlayers.size(), before + 1);
}

TEST_F(TopBarCast, ASecondStartWithoutAnEndOnlyPrints) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    auto session = cast->start();
    testing_support::LogCapture log;
    // A resume reported on every listener while a session is already running loads and sends
    // nothing more; it only prints the two lines below.
    cast->each([&](vemora::CastSessionListener& listener) { listener.sessionDidResume(session->description()); });
    EXPECT_EQ(session->loads.size(), 1u);
    EXPECT_EQ(cast->texts.size(), 1u);
    // The media information is nil because no status has been reported yet.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"MediaViewController: sessionManager didResumeSession <session Stue>",
                                                     "switchToRemotePlayback; mediaInfo is nil"}));
}

TEST_F(TopBarCast, PrintsTheStateAndEverySessionEventAsTheLogExpects) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    switchTo(1);
    testing_support::LogCapture log;
    auto session = cast->start();
    EXPECT_TRUE(logHas(log, "isCasting: true"));
    EXPECT_TRUE(logHas(log, "MediaViewController: sessionManager didStartSession <session Stue>"));
    EXPECT_TRUE(logHas(log, "switchToRemotePlayback; mediaInfo is nil"));
    session->reportStatus(session->loads.at(0));

    log.clear();
    cast->end(Error{"cast", 7, ""});
    // An end with an error prints exactly these lines in this order, with nothing between them.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"isCasting: false", "--- ERROR ---", "Session ended with error", "",
                                                     "---", "switchToLocalPlayback()"}));

    log.clear();
    // start(true) resumes a session, so the resume line is printed, this time with the media
    // information recorded from the earlier status.
    cast->start(true);
    EXPECT_TRUE(logHas(log, "MediaViewController: sessionManager didResumeSession <session Stue>"));
    EXPECT_TRUE(logHas(log, "switchToRemotePlayback; mediaInfo is " + bar->mediaInfo()->description()));

    log.clear();
    cast->failToStart(Error{"cast", 2, ""});
    EXPECT_TRUE(logHas(log, "Failed to start a session"));
    EXPECT_TRUE(logHas(log, "switchToLocalPlayback()"));

    log.clear();
    vemora::notificationCenter().post("StopCastingNotification");
    // Stopping with no session prints only the casting state.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"isCasting: false"});
}

TEST_F(TopBarCast, TheRadioPageSaysWhereTheRadioPlaysAndOffersNoPlayUntilTheSessionEnds) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    playChannelOne();
    // Read again on each call, because a channel switch builds a new page.
    const auto page = [&] { return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage()); };
    ASSERT_TRUE(page());
    // The page shows the remote device: the overlay is visible at full opacity, the label names
    // the device and the playback button is disabled.
    const auto plays = [&](const std::shared_ptr<vemora::NowPlayingVC>& shown) {
        return !shown->overlay().overlayWrapper()->isHidden() && shown->overlay().overlayWrapper()->alpha() == 1 &&
               testing_support::outlet<platform::Label>(*shown, "overlayLabel")->text() == "Spilles av på Stue" &&
               !testing_support::outlet<platform::Button>(*shown, "playbackButton")->isEnabled();
    };

    cast->start();
    simulation.drain();
    EXPECT_EQ(cast->remotePlaybackDevice(), "Stue");
    EXPECT_TRUE(plays(page())) << "at once, not after the overlay's delay";
    // Nothing the radio's own posts say replaces it, and a tap on it starts nothing.
    vemora::notificationCenter().post("setOverlayLabelText", nullptr, {{"neverStarted", true}});
    page()->overlay().onairOverlayTapHandler();
    simulation.drain();
    EXPECT_TRUE(plays(page()));
    EXPECT_FALSE(vemora::AudioService::shared().isPlaying());

    // A channel switch builds a new page: it says the same.
    switchTo(2);
    ASSERT_TRUE(page());
    EXPECT_TRUE(plays(page()));
    // The page's reset and clear posts must not remove the remote text either.
    vemora::notificationCenter().post("resetView");
    vemora::notificationCenter().post("clearOnairOverlay");
    simulation.drain();
    EXPECT_TRUE(plays(page()));

    // The end: the radio plays here again, the page offers play again.
    cast->end(std::nullopt);
    simulation.drain();
    EXPECT_FALSE(cast->remotePlaybackDevice());
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*page(), "playbackButton")->isEnabled());
    EXPECT_NE(testing_support::outlet<platform::Label>(*page(), "overlayLabel")->text(), "Spilles av på Stue");
    // Either the radio already plays or a new player was made for it; both show that the end
    // handed playback back.
    EXPECT_TRUE(vemora::AudioService::shared().isPlaying() || players.streamPlayers.size() > 1);
}

TEST_F(TopBarCast, TheCastStylesTakeTheMainChannelsColourOnEveryChannelSwitch) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    // Cleared first, so only the styles applied during this switch are checked.
    cast->styles.clear();
    switchTo(2);
    ASSERT_FALSE(cast->styles.empty());
    // Every style applied during the switch is set to this same colour.
    for (const auto& style : cast->styles) EXPECT_EQ(style, std::optional(vemora::colorFromHex("#d7263d")));
}

TEST_F(TopBarCast, TheCastMiniControlsTakeTheirMinimumHeightWhileActiveOverAThirdOfASecond) {
    auto controls = cast->miniControls;
    ASSERT_TRUE(controls);
    // The mini controls' controller is a child of the content container.
    EXPECT_EQ(controls->controller->parent(), content);
    EXPECT_EQ(testing_support::namedConstraint(*content, "castMiniPlayerHeightConstraint")->constant(), 0);
    // A strip put out of sight lies below the controls' top edge: the controls cover it.
    const auto& subviews = content->view()->subviews();
    const auto position = [&](const std::shared_ptr<View>& view) { return std::find(subviews.begin(), subviews.end(), view); };
    // Later subviews lie above earlier ones, so the cast strip, placed after the mini player,
    // covers it.
    EXPECT_GT(position(testing_support::outlet(*content, "castMiniPlayer")), position(testing_support::outlet(*content, "miniPlayer")));

    // Layout is done first, so the bounds and the expected bottom edge are final.
    window->layoutIfNeeded();
    const double bottom = content->view()->bounds().height();
    // Taken before activation, so the presentation-frame times count from the start of the
    // animation.
    const double now = simulation.clock().monotonicNow();
    controls->setActive(true);
    // The constant jumps to 48 at once; the model frame reports the final height while the
    // presentation frame animates.
    EXPECT_EQ(testing_support::namedConstraint(*content, "castMiniPlayerHeightConstraint")->constant(), 48);
    const auto& container = *testing_support::outlet(*content, "castMiniPlayer");
    EXPECT_DOUBLE_EQ(container.frame().height(), 48);
    EXPECT_DOUBLE_EQ(container.frame().maxY(), bottom);
    // 0.15 s in, the shown height lies strictly between 0 and 48.
    const double midway = container.presentationFrame(now + 0.15).height();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 48);
    // Still animating at 0.29 s and finished at 0.31 s, so the animation lasts about 0.3 s.
    EXPECT_TRUE(container.isAnimating(now + 0.29));
    EXPECT_FALSE(container.isAnimating(now + 0.31));
    simulation.advance(1.0);

    controls->setActive(false);
    EXPECT_EQ(testing_support::namedConstraint(*content, "castMiniPlayerHeightConstraint")->constant(), 0);
    // 0.35 s covers the collapse animation, after which the strip has zero height.
    simulation.advance(0.35);
    EXPECT_DOUBLE_EQ(testing_support::outlet(*content, "castMiniPlayer")->frame().height(), 0);
}

TEST_F(TopBarWithoutCast, WithoutACastContextNothingIsSentAndStoppingOnlyPrintsThatNothingCasts) {
    storeChannels({{"aac", "low", server.url("/stream/1-low")}});
    // With no cast sender, the cast button is hidden from the start.
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden()) << "nothing to cast to";
    playChannelOne();
    simulation.drain();
    EXPECT_TRUE(testing_support::outlet<platform::Button>(*bar, "castButton")->isHidden()) << "the channel switch does not show it";
    EXPECT_FALSE(bar->sessionManager());
    EXPECT_FALSE(bar->castChannel());
    // No cast session manager, channel or mini player controller exists, and the strip keeps zero
    // height.
    EXPECT_FALSE(content->castMiniPlayerViewController());
    EXPECT_EQ(testing_support::namedConstraint(*content, "castMiniPlayerHeightConstraint")->constant(), 0);
    testing_support::LogCapture log;
    vemora::notificationCenter().post("StopCastingNotification");
    EXPECT_FALSE(vemora::CastSender::shared());
    // The stop post only prints that nothing casts, and the local radio keeps playing.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"isCasting: false"});
    EXPECT_TRUE(vemora::AudioService::shared().isPlaying());
}
