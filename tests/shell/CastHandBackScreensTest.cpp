// Handing the radio to a cast device and back in the screens as the program builds them: the program's cast
// sender over the platform's cast session, a loopback receiver, the top bar's cast button and the device
// chooser, the radio page's play button. The radio comes back at the end of a session only when that session's
// hand-over stopped it.

#include <gtest/gtest.h>

#include "ProgramScreensFixture.h"
#include "composition/PlatformCastSender.h"
#include "nowplaying/NowPlayingVC.h"
#include "platform/castcontrols/CastControls.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "playback/AudioService.h"
#include "shell/ContentVC.h"
#include "shell/TopBarVC.h"
#include "support/FakePlayers.h"
#include "support/Outlets.h"
#include "support/ProcessAnalytics.h"
#include "support/standins/CastReceiver.h"

using namespace platform;
using vemora::PlaybackMode;

namespace {

constexpr const char* kDevice = "Stue";

class CastHandBackScreens : public shell_testing::ListenerStartFixture {
protected:
    void SetUp() override {
        ListenerStartFixture::SetUp();
        receiver.start();
        // The cast step of the launch as the program takes it, with the loopback device only.
        CastOptions options;
        options.receiverApplicationId = "5E0D3A7C";
        options.discoverOnNetwork = false;
        options.devices = {{"stue", kDevice, "127.0.0.1", receiver.port()}};
        auto* context = CastContext::setUp(options);
        ASSERT_TRUE(context);
        vemora::CastSender::install(vemora::makePlatformCastSender(*context));

        UserDefaults::standard().set(vemora::ContentVC::kDisclaimerApprovedKey, true);
        UserDefaults::standard().set(vemora::ContentVC::kDisclaimerVersionKey, 1.0);
        serveDemoFeeds();
        start();
        ASSERT_TRUE(settle([&] { return content->appIsReady(); }));
        simulation.advance(1.0);
        ASSERT_TRUE(page());
    }

    void TearDown() override {
        ListenerStartFixture::TearDown();
        CastContext::shutDown();
        vemora::CastSender::install(nullptr);
        receiver.stop();
    }

    std::shared_ptr<vemora::NowPlayingVC> page() const {
        return std::dynamic_pointer_cast<vemora::NowPlayingVC>(content->currentPage());
    }
    std::shared_ptr<vemora::TopBarVC> bar() const { return content->topBar(); }
    bool radioPlays() const { return vemora::AudioService::shared().isPlaying(); }

    // The radio page's play button, and the new stream reporting that it plays.
    void playRadio() {
        const auto before = players.streamPlayers.size();
        tap(*testing_support::outlet<Button>(*page(), "playbackButton"));
        ASSERT_EQ(players.streamPlayers.size(), before + 1) << "a new stream";
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.advance(1.0);
        ASSERT_TRUE(radioPlays());
    }
    void stopRadio() {
        tap(*testing_support::outlet<Button>(*page(), "playbackButton"));
        ASSERT_FALSE(radioPlays());
    }

    // The cast button's chooser, and `choice` in it.
    void choose(const std::string& choice) {
        tap(*testing_support::outlet<Button>(*bar(), "castButton"));
        const auto chooser = alert();
        ASSERT_TRUE(chooser) << "the device chooser";
        ASSERT_TRUE(chooser->tapAction(choice)) << choice;
        simulation.advance(1.0);
    }
    void castToTheDevice() {
        choose(kDevice);
        ASSERT_TRUE(simulation.waitUntil([&] { return bar()->playbackMode() == PlaybackMode::remote; }));
        ASSERT_TRUE(simulation.waitUntil([&] { return content->castMiniPlayerViewController()->active(); }))
            << "the receiver reports what it plays";
        simulation.advance(1.0);
        ASSERT_FALSE(radioPlays()) << "nothing plays here while the device plays";
        // The expanded controls that the first report brings up are closed, as the listener closes them.
        if (auto expanded = std::dynamic_pointer_cast<CastExpandedControlsViewController>(topPresented())) {
            tap(*expanded->closeButton());
        }
        ASSERT_EQ(topPresented(), main);
    }
    void endTheSession() {
        choose("Koble fra");
        ASSERT_TRUE(simulation.waitUntil([&] { return bar()->playbackMode() == PlaybackMode::local; }));
        simulation.advance(1.0);
    }

    testing_support::CastReceiver receiver;
    testing_support::FakePlayers players;
};

}  // namespace

TEST_F(CastHandBackScreens, TheEndOfASessionBringsTheRadioBackOnlyWhenThatSessionsHandOverStoppedIt) {
    // Playing when the session starts: it plays here again at its end, on a new stream of the same address.
    playRadio();
    const auto address = players.lastStreamPlayer()->playedUrls.back();
    castToTheDevice();
    auto streams = players.streamPlayers.size();
    endTheSession();
    ASSERT_EQ(players.streamPlayers.size(), streams + 1);
    EXPECT_EQ(players.lastStreamPlayer()->playedUrls.back(), address);
    players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
    simulation.advance(1.0);
    ASSERT_TRUE(radioPlays());

    struct Case {
        const char* what;
        // Starts a session and ends it, or has it fail to start.
        std::function<void()> session;
    };
    const Case cases[] = {
        {"a session started while nothing plays",
         [&] {
             castToTheDevice();
             endTheSession();
         }},
        {"a session that fails to start",
         [&] {
             receiver.setRefuseLaunch(true);
             choose(kDevice);
             ASSERT_TRUE(simulation.waitUntil([&] { return !CastContext::shared()->sessionManager().currentCastSession(); }))
                 << "the launch refused";
             simulation.advance(1.0);
             receiver.setRefuseLaunch(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The listener stops the radio between the sessions: nothing starts it again.
        stopRadio();
        streams = players.streamPlayers.size();
        c.session();
        EXPECT_EQ(players.streamPlayers.size(), streams) << "no new stream";
        EXPECT_FALSE(radioPlays());
        EXPECT_TRUE(testing_support::outlet<Button>(*page(), "playbackButton")->isEnabled());

        // Playing again, a session's hand-over stops it, and its end brings it back.
        playRadio();
        castToTheDevice();
        streams = players.streamPlayers.size();
        endTheSession();
        ASSERT_EQ(players.streamPlayers.size(), streams + 1);
        players.lastStreamPlayer()->moveTo(StreamPlayerState::playing);
        simulation.advance(1.0);
        EXPECT_TRUE(radioPlays());
    }
}
