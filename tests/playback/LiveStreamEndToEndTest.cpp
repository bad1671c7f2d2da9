// The live radio from end to end: the radio service plays a loopback ICY stream through the real stream player
// and GStreamer (into a synchronised fakesink), the stream's metadata becomes the published on-air element, and
// a broadcaster that goes down for a few seconds is heard again once it is back (the player reopens the stream
// itself, so the radio sees no failure), and a server that dies for good is reopened by the player until its
// reopenings are spent, then replayed by the retry rule, 1 s and then 2 s after each failure, until the service
// gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "feeds/OnairElement.h"
#include "platform/media/StreamPlayer.h"
#include "playback/AudioService.h"
#include "playback/LiveStreamFixture.h"
#include "support/IcyServer.h"
#include "support/ProcessThreads.h"

namespace {

using platform::StreamPlayerState;
using testing_support::IcyServer;

std::optional<std::string> currentTitle() {
    auto element = vemora::currentOnairElement();
    return element ? element->title : std::nullopt;
}

using LiveStreamEndToEndTest = metadata_testing::LiveStreamTest;

TEST_F(LiveStreamEndToEndTest, PlaysPublishesTheStreamsElementsComesBackAfterAnOutageAndReplaysADeadServer) {
    // A block every half second of audio; the first one after the opening second.
    IcyServer icy({IcyServer::Format::mp3, 4000, 1.0, 1.0});
    icy.setMetadata("", R"({"metaContentId":1,"title":"Morning show","artist":"Vemora"})");
    auto& radio = vemora::AudioService::shared();
    radio.setUrl(icy.url());
    radio.play();

    ASSERT_TRUE(sim.waitUntil([&] { return radio.isPlaying() && currentTitle() == "Morning show"; }, 8.0));
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(radio.retryCount(), 0);
    icy.setMetadata("", R"({"metaContentId":2,"title":"News at nine","artist":"Vemora"})");
    ASSERT_TRUE(sim.waitUntil([&] { return currentTitle() == "News at nine"; }, 5.0));
    // Every block publishes its element again and asks for its artwork, which this server does not have: after
    // two downloads in a row the next waits for its turn, at a listener's pace.
    sim.advance(6.0);
    ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") >= 2; }, 5.0))
        << "every published element is announced";
    ASSERT_TRUE(vemora::previousOnairElement());
    EXPECT_EQ(vemora::previousOnairElement()->title, "Morning show");
    // A block whose last field has no closing ";", padded with NULs as every block is.
    icy.setRawMetadata(R"(StreamTitle='';StreamUrl='{"metaContentId":3,"title":"Blåbær på øya"}')");
    ASSERT_TRUE(sim.waitUntil([&] { return currentTitle() == "Blåbær på øya"; }, 5.0));
    ASSERT_GE(icy.requestCount(), 1u);
    EXPECT_EQ(icy.requests().front().header("Icy-MetaData"), "1");

    // The broadcaster goes down and is back a few seconds later: the player reopens the stream on its own (the
    // first reopenings are refused), and the radio the listener left playing plays on with the same player; the
    // radio records no failure and replays nothing.
    log.clear();
    icy.stop();
    ASSERT_TRUE(sim.waitUntil([&] { return logged(reopeningLine(1)); }, 10.0));
    for (std::size_t n = 1; n <= 2; ++n) {
        sim.advance(reopenDelay(n));
        ASSERT_TRUE(sim.waitUntil([&] { return logged(reopeningLine(n + 1)); }, 10.0)) << "reopening " << n;
    }
    icy.restart();
    icy.setMetadata("", R"({"metaContentId":4,"title":"Back on air","artist":"Vemora"})");
    ASSERT_TRUE(reopenUntilBack(3));
    sim.advance(6.0);
    ASSERT_TRUE(sim.waitUntil([&] { return radio.isPlaying() && currentTitle() == "Back on air"; }, 8.0));
    EXPECT_EQ(playersMade, 1) << "no replay";
    EXPECT_EQ(radio.retryCount(), 0);
    EXPECT_FALSE(radio.replayPending());
    EXPECT_FALSE(logged("unexpected error")) << log.text();
    // The reopened stream lasts: a later drop has every reopening again.
    sim.advance(platform::StreamPlayerTimeouts{}.recoveredSeconds);

    // The server dies for good: the player's reopenings are all refused, then the dropped stream and two refused
    // replays, 1 s and then 2 s after the failure before, and the service gives up.
    log.clear();
    icy.stop();
    for (std::size_t n = 1; n <= reopenings(); ++n) {
        ASSERT_TRUE(sim.waitUntil([&] { return logged(reopeningLine(n)); }, 10.0)) << "reopening " << n;
        EXPECT_FALSE(radio.replayPending()) << "no failure while the player reopens";
        sim.advance(reopenDelay(n));
    }
    // A replay's refusal comes from the player's thread, so it can land while the clock is anywhere in the last
    // step of the advance that opened it: the checks leave that step's room.
    for (const double wait : {vemora::kFirstReplayDelay, vemora::kLaterReplayDelay}) {
        ASSERT_TRUE(sim.waitUntil([&] { return radio.replayPending(); }, 10.0));
        const int made = playersMade;
        sim.advance(wait - 0.5);
        EXPECT_EQ(playersMade, made) << "not before its time";
        sim.advance(0.75);
        EXPECT_EQ(playersMade, made + 1);
    }
    ASSERT_TRUE(sim.waitUntil([&] {
        return radio.retryCount() > radio.maxRetryCount() && radio.playerState() == StreamPlayerState::error;
    }, 10.0));
    sim.drain();
    EXPECT_EQ(playersMade, 3) << "opened three times in all";
    EXPECT_EQ(radio.retryCount(), 4);
    EXPECT_FALSE(radio.isPlaying());

    radio.handOver();
    EXPECT_FALSE(radio.player());
    ASSERT_TRUE(sim.waitUntil([] { return testing_support::processThreadCount("stream player") == 0; }, 3.0)) << "no player thread is left";
}

}  // namespace
