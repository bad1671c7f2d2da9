// Video on real pipelines: the GStreamer media player hands the frames of the fixture videos (plain red,
// 160x96, as a file and as an HLS playlist from the loopback media host) to its frame handler on its own
// thread, and a video view shows them. Sound goes to a synchronised fake sink.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoView.h"
#include "platform/ui/Image.h"
#include "support/EnvironmentValue.h"
#include "support/MediaServer.h"
#include "support/Simulation.h"

using platform::Image;
using platform::MediaPlayer;
using platform::URL;
using testing_support::MediaServer;
using testing_support::Simulation;

namespace {

// The fixture videos' frame size in pixels; the tests require frames to arrive at exactly this
// size, so it must match the fixture files.
constexpr int videoWidth = 160;
constexpr int videoHeight = 96;

// What reached a frame handler, from whichever thread called it.
struct FrameLog {
    // Guards every field below, because the handler runs on the player's thread while the test
    // reads the log from its own.
    std::mutex mutex;
    int count = 0;
    int onMain = 0;
    std::shared_ptr<const Image> last;

    // The handler captures this, so each test clears it or lets the player go before the log is
    // destroyed.
    MediaPlayer::VideoFrameHandler handler() {
        return [this](std::shared_ptr<const Image> frame) {
            std::lock_guard lock(mutex);
            ++count;
            // Counts calls made on the main queue; the tests expect zero, which shows the player
            // calls from its own thread.
            if (platform::DispatchQueue::main().isCurrent()) ++onMain;
            last = std::move(frame);
        };
    }
    int frames() {
        std::lock_guard lock(mutex);
        return count;
    }
};

struct Channels {
    int red, green, blue, alpha;
};

// Reads the middle pixel as 0xAARRGGBB: for 160x96 the index is 48 * 160 + 80 = 7760.
Channels centrePixel(const Image& image) {
    const std::uint32_t pixel =
        image.pixels()[static_cast<std::size_t>(image.pixelHeight() / 2) * image.pixelWidth() + image.pixelWidth() / 2];
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF), static_cast<int>(pixel >> 24)};
}

class VideoPlayback : public ::testing::Test {
protected:
    // Passing nullptr drops any factory set for testing, so make below builds the real player.
    void SetUp() override { MediaPlayer::setFactoryForTesting(nullptr); }

    // Gives null when the server's address for path is not a valid URL, which each test's
    // ASSERT_TRUE catches.
    std::shared_ptr<MediaPlayer> open(const std::string& path) {
        auto url = URL::make(server.url(path));
        return url ? MediaPlayer::make(*url) : nullptr;
    }

    // With sync=true the fake sink plays sound at the clock's pace, so currentTime advances in
    // real time as the waits expect.
    testing_support::EnvironmentValue silent{"VEMORA_AUDIO_SINK", "fakesink sync=true"};
    MediaServer server;
    Simulation sim;
};

}  // namespace

TEST_F(VideoPlayback, FramesOfAVideoReachTheHandlerOnThePlayersThreadWithTheirSizeAndColour) {
    for (const char* path : {"/video.mp4", "/hls-video/playlist.m3u8"}) {
        SCOPED_TRACE(path);
        FrameLog log;
        auto player = open(path);
        ASSERT_TRUE(player);
        player->setVideoFrameHandler(log.handler());
        player->play();
        // Five frames and half a second of play show that frames keep coming, not just one; the
        // whole wait is limited to 5 s.
        ASSERT_TRUE(sim.waitUntil([&] { return log.frames() >= 5 && player->currentTime() >= 0.5; }, 5))
            << "frames " << log.frames() << ", time " << player->currentTime();
        // Clearing the handler first stops the player's thread from changing last while it is
        // checked below, or after log is gone.
        player->setVideoFrameHandler({});

        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.onMain, 0);
        ASSERT_TRUE(log.last);
        EXPECT_EQ(log.last->pixelWidth(), videoWidth);
        EXPECT_EQ(log.last->pixelHeight(), videoHeight);
        EXPECT_EQ(log.last->size(), (platform::Size{videoWidth, videoHeight}));
        // One 32-bit pixel per position: 160 * 96 = 15360.
        ASSERT_EQ(log.last->pixels().size(), static_cast<std::size_t>(videoWidth * videoHeight));
        const Channels centre = centrePixel(*log.last);
        EXPECT_EQ(centre.alpha, 0xFF);
        // The bounds are loose because decoding and colour conversion need not give pure red back.
        EXPECT_GT(centre.red, 200);
        EXPECT_LT(centre.green, 60);
        EXPECT_LT(centre.blue, 60);
    }
}

TEST_F(VideoPlayback, AHandlerSetWhileTheVideoPlaysGetsFramesAndAnEmptyOneStopsThem) {
    auto player = open("/video.mp4");
    ASSERT_TRUE(player);
    player->play();
    ASSERT_TRUE(sim.waitUntil([&] { return player->currentTime() >= 0.3; }, 5));

    FrameLog log;
    player->setVideoFrameHandler(log.handler());
    ASSERT_TRUE(sim.waitUntil([&] { return log.frames() >= 2; }, 5));
    player->setVideoFrameHandler({});
    const int frames = log.frames();
    // After the empty handler, no frame may arrive within 0.4 s, while playback itself goes on.
    EXPECT_FALSE(sim.waitUntil([&] { return log.frames() > frames; }, 0.4));
    EXPECT_GT(player->currentTime(), 0.3) << "the video plays on without a handler";
}

TEST_F(VideoPlayback, AnAudioItemPlaysWithoutFrames) {
    FrameLog log;
    auto player = open("/clip.mp3");
    ASSERT_TRUE(player);
    player->setVideoFrameHandler(log.handler());
    player->play();
    ASSERT_TRUE(sim.waitUntil([&] { return player->currentTime() >= 0.5; }, 5));
    EXPECT_EQ(log.frames(), 0);
}

TEST_F(VideoPlayback, AVideoViewShowsTheNewestFrameOfAnHlsVideo) {
    auto player = open("/hls-video/playlist.m3u8");
    ASSERT_TRUE(player);
    auto view = std::make_shared<platform::VideoView>(platform::Rect{0, 0, 390, 844});
    int shown = 0;
    view->setFrameShownHandler([&] { ++shown; });
    view->setPlayer(player);
    player->play();
    // shown is only changed on the main queue, which sim.waitUntil runs, so the test reads it
    // without a lock.
    ASSERT_TRUE(sim.waitUntil([&] { return shown >= 3; }, 5));
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelWidth(), videoWidth);
    EXPECT_EQ(view->image()->pixelHeight(), videoHeight);
    EXPECT_GT(player->currentTime(), 0.0);
    EXPECT_GT(player->rate(), 0.0f);

    // The player outlives its view: frames keep coming and hand-overs already queued find no view.
    view.reset();
    const double then = player->currentTime();
    // Playback must move on 0.3 s after the view is gone, without a handler left behind.
    EXPECT_TRUE(sim.waitUntil([&] { return player->currentTime() >= then + 0.3; }, 5));
}
