// The video view with a scripted player: frames arrive on another thread and show on the main queue, newest
// first, only from the view's current player.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "VideoTesting.h"
#include "platform/media/VideoView.h"
#include "support/Simulation.h"

using platform::Rect;
using platform::VideoView;
using testing_support::Simulation;
using video_testing::makeFramingPlayer;
using video_testing::solidFrame;

namespace {

constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t green = 0xFF00FF00;
constexpr std::uint32_t blue = 0xFF0000FF;

// Sends frames from a thread of its own, as the player's streaming thread does, and waits for it.
template <class Player, class... Frames>
void sendFromAnotherThread(Player& player, Frames... frames) {
    std::thread([&player, frames...] { (player.sendFrame(frames), ...); }).join();
}

}  // namespace

TEST(VideoView, FramesShowOnTheMainQueueAndABurstShowsOnlyItsNewest) {
    Simulation sim;
    auto view = std::make_shared<VideoView>(Rect{0, 0, 390, 844});
    int shown = 0;
    view->setFrameShownHandler([&] { ++shown; });
    auto player = makeFramingPlayer();
    view->setPlayer(player);
    ASSERT_TRUE(player->hasHandler());

    auto first = solidFrame(160, 96, red);
    auto second = solidFrame(160, 96, green);
    sendFromAnotherThread(*player, first, second);
    EXPECT_EQ(view->image(), nullptr) << "nothing changes off the main queue";
    EXPECT_EQ(sim.drain(), 1u) << "one hand-over for the burst";
    EXPECT_EQ(view->image(), second);
    EXPECT_EQ(shown, 1);

    auto third = solidFrame(160, 96, blue);
    sendFromAnotherThread(*player, third);
    sim.drain();
    EXPECT_EQ(view->image(), third);
    EXPECT_EQ(shown, 2);

    // The frame is fitted whole on black: a 5:3 frame on a tall screen fills the width, centred.
    EXPECT_EQ(view->imageRect(), (Rect{0, (844 - 234) / 2.0, 390, 234}));
    ASSERT_TRUE(view->backgroundColor());
    EXPECT_EQ(*view->backgroundColor(), (platform::Color{0, 0, 0, 1}));
}

TEST(VideoView, OnlyTheCurrentPlayersFramesShowAndTheLastFrameStaysWithoutAPlayer) {
    Simulation sim;
    auto view = std::make_shared<VideoView>(Rect{0, 0, 320, 180});
    auto before = makeFramingPlayer();
    auto after = makeFramingPlayer();
    view->setPlayer(before);

    sendFromAnotherThread(*before, solidFrame(16, 9, red));  // on its way when the player changes
    view->setPlayer(after);
    EXPECT_FALSE(before->hasHandler()) << "the old player's frames are no longer asked for";
    EXPECT_TRUE(after->hasHandler());
    sim.drain();
    EXPECT_EQ(view->image(), nullptr) << "a frame of the old player is not shown";

    auto current = solidFrame(16, 9, green);
    sendFromAnotherThread(*after, current);
    sim.drain();
    EXPECT_EQ(view->image(), current);

    const int changes = after->handlerChanges();
    view->setPlayer(after);
    EXPECT_EQ(after->handlerChanges(), changes) << "the same player again changes nothing";

    view->setPlayer(nullptr);
    EXPECT_FALSE(after->hasHandler());
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_EQ(view->image(), current) << "the last frame stays until it is cleared";
}

TEST(VideoView, AViewThatIsGoneLetsGoOfItsPlayerAndIgnoresFramesOnTheirWay) {
    Simulation sim;
    auto player = makeFramingPlayer();
    {
        auto view = std::make_shared<VideoView>(Rect{0, 0, 320, 180});
        view->setPlayer(player);
        sendFromAnotherThread(*player, solidFrame(16, 9, red));
    }
    EXPECT_FALSE(player->hasHandler());
    EXPECT_EQ(sim.drain(), 1u) << "the queued hand-over runs and finds no view";
    sendFromAnotherThread(*player, solidFrame(16, 9, red));
    EXPECT_EQ(sim.drain(), 0u);
}
