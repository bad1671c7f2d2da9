// The live radio from end to end: the radio service plays a loopback ICY stream through the real stream player
// and GStreamer (into a synchronised fakesink), the stream's metadata becomes the published on-air element, and
// a server that dies is replayed by the retry rule until the service gives up.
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
    ASSERT_TRUE(sim.waitUntil([&] { return count("updateNowPlaying") >= 2; }, 5.0))
        << "every published element is announced";
    ASSERT_TRUE(vemora::previousOnairElement());
    EXPECT_EQ(vemora::previousOnairElement()->title, "Morning show");
    ASSERT_GE(icy.requestCount(), 1u);
    EXPECT_EQ(icy.requests().front().header("Icy-MetaData"), "1");

    // The server dies: the dropped stream and two refused reopenings, then the service gives up.
    icy.stop();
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
