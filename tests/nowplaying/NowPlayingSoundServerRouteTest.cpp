// The radio page's route button and label on a private sound server: the app's sound moved to a network
// receiver and back, and the button's output picker.

#include "NowPlayingTesting.h"
#include "platform/media/OutputPicker.h"
#include "platform/ui/AlertController.h"
#include "support/PulseServer.h"
#include "support/TestServices.h"
#include "ui/HexColor.h"

using now_playing_testing::NowPlayingTest;
using platform::AudioSession;
using platform::Color;
using testing_support::PulseServer;

namespace {

// The page on a session of the private sound server: the session is installed first, then the page that
// observes it is made.
class NowPlayingOnSoundServerTest : public NowPlayingTest {
protected:
    void SetUp() override {
        server = PulseServer::shared();
        if (!server) GTEST_SKIP() << "No private sound server: " << PulseServer::unavailableReason();
        testing_support::freshAudioSession(AudioSession::Backend::soundServer);
        page = std::make_shared<vemora::NowPlayingVC>(testing_support::screenServices());
        NowPlayingTest::SetUp();
    }

    PulseServer* server = nullptr;
};

}  // namespace

TEST_F(NowPlayingOnSoundServerTest,
       OnASoundServerTheLabelNamesTheNetworkReceiverTheSoundIsMovedToAndTheButtonTurnsBlue) {
    ASSERT_EQ(AudioSession::shared().setActive(true), std::nullopt);
    const auto receiver = server->addReceiver("Stue");
    ASSERT_NE(receiver, nullptr);
    auto stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    sim.drain();

    server->moveOwnStreamsTo(receiver->name());
    ASSERT_TRUE(sim.waitUntil([&] { return page->route().airPlayDeviceLabel()->text() == "Stue"; }));
    EXPECT_EQ(page->route().volumeView()->tintColor(), vemora::colorFromHex("#007AFF"));

    server->moveOwnStreamsTo("first");
    ASSERT_TRUE(sim.waitUntil([&] { return page->route().volumeView()->tintColor() == Color::black(); }));
    EXPECT_EQ(page->route().airPlayDeviceLabel()->text(), "");
}

TEST_F(NowPlayingTest, TheRouteButtonOpensTheOutputPickerOverThePage) {
    tap(*page->route().volumeView());
    sim.drain();
    const auto sheet = std::dynamic_pointer_cast<platform::AlertController>(page->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), std::optional<std::string>(platform::outputPickerTitle));
    EXPECT_EQ(sheet->preferredStyle(), platform::AlertController::Style::ActionSheet);
    ASSERT_TRUE(sheet->tapAction(platform::outputPickerCancel));
    sim.advance(1);
    EXPECT_FALSE(page->presentedViewController());
}
