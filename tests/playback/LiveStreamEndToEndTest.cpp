// The live radio from end to end: the radio service plays a loopback ICY stream through the real stream player
// and GStreamer (into a synchronised fakesink), the stream's metadata becomes the published on-air element, and
// a server that dies is replayed by the retry rule, 1 s and then 2 s after each failure, until the service gives up.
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

TEST_F(LiveStreamEndToEndTest, PlaysPublishesTheStreamsElementsAndReplaysADeadServerThreeTimes) {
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

    // The server dies: the dropped stream and two refused reopenings, 1 s and then 2 s after the failure before,
    // then the service gives up. A reopening's refusal comes from the player's thread, so it can land while the
    // clock is anywhere in the last step of the advance that opened it: the checks leave that step's room.
    icy.stop();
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

    radio.destroy();
    EXPECT_FALSE(radio.player());
    ASSERT_TRUE(sim.waitUntil([] { return testing_support::processThreadCount("stream player") == 0; }, 3.0)) << "no player thread is left";
}

}  // namespace
