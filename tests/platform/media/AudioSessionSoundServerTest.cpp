// The audio session on a private sound server: activation, the route by the output's description and kind, the
// volume from the mixer reported once per change, the server's requests to pause music for a call as
// interruptions, the output picker moving the app's streams; and activation without a server.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/AudioSessionTesting.h"
#include "platform/media/AudioSink.h"
#include "platform/media/OutputPicker.h"
#include "platform/ui/AlertController.h"
#include "support/EnvironmentValue.h"
#include "support/PulseServer.h"
#include "support/Simulation.h"
#include "support/TempFolder.h"
#include "support/TestServices.h"

using platform::AudioSession;
using platform::AudioSessionOutput;
using platform::AudioSessionPortDescription;
using platform::Dictionary;
using platform::DispatchQueue;
using platform::NotificationCenter;
using platform::PostedNotification;
using testing_support::EnvironmentValue;
using testing_support::PulseServer;
using testing_support::Simulation;
using testing_support::TempFolder;

namespace {

// "old -> new" of each report, with "(off the main queue)" where it came elsewhere.
struct VolumeRecorder : platform::KeyValueObserver {
    // Each change makes one entry, so the test checks both the values reported and that each
    // change is reported only once.
    std::vector<std::string> reports;
    void observeValue(const std::string&, const void*, const Dictionary* change) override {
        const auto text = [](std::optional<double> value) {
            // Casting to float before to_string gives six decimals, e.g. 0.4 becomes "0.400000",
            // and the first five characters give "0.400". A missing key gives "none".
            return value ? std::to_string(static_cast<float>(*value)).substr(0, 5) : std::string("none");
        };
        // Reports that arrive off the main queue are tagged, so the expected strings, which carry
        // no tag, also require delivery on the main queue.
        reports.push_back(text(platform::numberValue(*change, "old")) + " -> " +
                          text(platform::numberValue(*change, "new")) +
                          (DispatchQueue::main().isCurrent() ? "" : " (off the main queue)"));
    }
};

// The session's posts of one name, in order.
class PostRecorder {
public:
    // Only posts whose sender is the shared session and whose name matches are recorded, and only
    // their userInfo is kept.
    explicit PostRecorder(const char* name) {
        NotificationCenter::defaultCenter().addObserver(
            owner_, [this](const PostedNotification& posted) { posts.push_back(posted.userInfo); }, name,
            &AudioSession::shared());
    }
    // Removing the observer by its owner token stops any later post from reaching a lambda whose
    // captured this no longer exists.
    ~PostRecorder() { NotificationCenter::defaultCenter().removeObserver(owner_); }
    std::vector<Dictionary> posts;

private:
    std::shared_ptr<int> owner_ = std::make_shared<int>(0);
};

class AudioSessionSoundServerTest : public ::testing::Test {
protected:
    // A test is skipped when no private sound server is running. Otherwise the default sink is
    // reset to "first" at 100 %, so every test starts on "First output" at volume 1.0. Then a
    // fresh session on the sound-server backend is activated, and activation must return no error.
    void SetUp() override {
        server = PulseServer::shared();
        if (!server) GTEST_SKIP() << "No private sound server: " << PulseServer::unavailableReason();
        server->pactl({"set-default-sink", "first"});
        server->pactl({"set-sink-volume", "first", "100%"});
        testing_support::freshAudioSession(AudioSession::Backend::soundServer);
        ASSERT_EQ(AudioSession::shared().setActive(true), std::nullopt);
    }
    // The session is reset to its default backend, so the next test does not inherit the
    // sound-server one.
    void TearDown() override { testing_support::freshAudioSession(); }

    // Returns an empty string when the route has no outputs, so the wait conditions can compare it
    // safely.
    std::string routeName() const {
        const auto route = AudioSession::shared().currentRouteOutputs();
        return route.empty() ? "" : route[0].portName;
    }

    Simulation simulation;
    PulseServer* server = nullptr;
};

}  // namespace

TEST_F(AudioSessionSoundServerTest, ActivationConnectsTheRouteIsTheAppsOutputByItsDescriptionAndPlayersUseTheServer) {
    auto& session = AudioSession::shared();
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.hasSoundServer());
    // The port name is the output's description ("First output"), not its sink name ("first"). The
    // outputs list both sinks and marks only the default as current.
    EXPECT_EQ(session.currentRouteOutputs(),
              (std::vector<AudioSessionPortDescription>{{platform::audioSessionPortSpeaker, "First output"}}));
    EXPECT_EQ(session.outputs(), (std::vector<AudioSessionOutput>{
                                     {"first", "First output", platform::audioSessionPortSpeaker, true},
                                     {"second", "Second output", platform::audioSessionPortSpeaker, false}}));
    EXPECT_FLOAT_EQ(session.outputVolume(), 1.0f);
    EXPECT_EQ(platform::audioSinkDescription().rfind("pulsesink ", 0), 0u) << platform::audioSinkDescription();

    // The players' streams carry what the server routes and pauses them by, and the app's name and icon.
    auto stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    const auto properties = server->ownStreamProperties();
    for (const char* line : {"media.role = \"music\"", "application.name = \"Vemora\"",
                             "application.icon_name = \"vemora\""}) {
        EXPECT_NE(properties.find(line), std::string::npos) << line << " in\n" << properties;
    }
}

TEST_F(AudioSessionSoundServerTest, AVolumeChangeOfTheAppsOutputInTheMixerReachesTheObserverOnce) {
    auto observer = std::make_shared<VolumeRecorder>();
    AudioSession::shared().addObserver(observer, "outputVolume");

    ASSERT_EQ(server->pactl({"set-sink-volume", "first", "40%"}).status, 0);
    // Each change is waited for before the next one, so that changes made close together are not
    // merged into one report.
    simulation.waitUntil([&] { return !observer->reports.empty(); });
    // Another output's volume is not the app's; a mixer above 100 % counts as full.
    server->pactl({"set-sink-volume", "second", "20%"});
    // The change to "second" must give no report, and 130 % is reported as 1.000. That makes three
    // reports in all, for three changes of "first".
    server->pactl({"set-sink-volume", "first", "130%"});
    simulation.waitUntil([&] { return observer->reports.size() >= 2; });
    server->pactl({"set-sink-volume", "first", "60%"});
    simulation.waitUntil([&] { return observer->reports.size() >= 3; });
    simulation.drain();

    EXPECT_EQ(observer->reports, (std::vector<std::string>{"1.000 -> 0.400", "0.400 -> 1.000", "1.000 -> 0.600"}));
    EXPECT_FLOAT_EQ(AudioSession::shared().outputVolume(), 0.6f);
}

TEST_F(AudioSessionSoundServerTest, TheRouteFollowsTheAppsOutputAndANetworkReceiverIsAnAirPlayPort) {
    // A receiver added by name is reported as an AirPlay port, and that name is used as its port
    // name.
    PostRecorder changes(platform::audioSessionRouteChangeNotification);
    const auto receiver = server->addReceiver("Stue");
    ASSERT_NE(receiver, nullptr);
    auto stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    // Draining and clearing the posts drops the route changes caused by setting up, so each wait
    // below needs a post from its own move.
    simulation.drain();
    changes.posts.clear();

    server->moveOwnStreamsTo(receiver->name());
    ASSERT_TRUE(simulation.waitUntil([&] { return routeName() == "Stue" && !changes.posts.empty(); }));
    EXPECT_EQ(AudioSession::shared().currentRouteOutputs(),
              (std::vector<AudioSessionPortDescription>{{platform::audioSessionPortAirPlay, "Stue"}}));

    changes.posts.clear();
    server->moveOwnStreamsTo("first");
    ASSERT_TRUE(simulation.waitUntil([&] { return routeName() == "First output" && !changes.posts.empty(); }));
    EXPECT_EQ(AudioSession::shared().currentRouteOutputs()[0].portType, platform::audioSessionPortSpeaker);

    // Streams on the default output follow a new default, and so does the route.
    changes.posts.clear();
    // The app's streams are on the default sink, so changing the default moves them, and the route
    // and its notification follow.
    server->pactl({"set-default-sink", "second"});
    ASSERT_TRUE(simulation.waitUntil([&] { return routeName() == "Second output" && !changes.posts.empty(); }));
}

TEST_F(AudioSessionSoundServerTest, AfterAMixerMovedThePlayersStreamTheAppsNextStreamsPlayThereToo) {
    PostRecorder changes(platform::audioSessionRouteChangeNotification);
    auto stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());

    // Only the players' streams are moved. The session takes their new sink as its preferred
    // output, so the next stream the app starts also plays on "second".
    server->moveOwnStreamsTo("second", /*playersOnly=*/true);
    ASSERT_TRUE(simulation.waitUntil([&] { return routeName() == "Second output"; }));
    // The radio stops (an interruption, a channel change) and starts again.
    stream.reset();
    EXPECT_EQ(server->waitForOwnStreamsOn("second"), "second");
    EXPECT_EQ(AudioSession::shared().preferredOutput(), "second");
    stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    EXPECT_EQ(server->waitForOwnStreamsOn("second"), "second");
    simulation.drain();
    EXPECT_EQ(routeName(), "Second output");
}

TEST_F(AudioSessionSoundServerTest, ThePickerListsTheOutputsAndMovesThePlayingStreamsToTheChosenOne) {
    PostRecorder changes(platform::audioSessionRouteChangeNotification);
    auto stream = PulseServer::playOwnStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    simulation.drain();
    changes.posts.clear();

    // The current output is marked with a check mark, and "Avbryt" comes last. After a choice the
    // mark moves to that output, as the picker made after the move shows.
    const auto sheet = platform::OutputPicker::make();
    EXPECT_EQ(sheet->alertTitle(), std::optional<std::string>("Lydutgang"));
    std::vector<std::string> titles;
    for (const auto& action : sheet->actions()) titles.push_back(action.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"\u2713 First output", "Second output", "Avbryt"}));

    ASSERT_TRUE(sheet->tapAction("Second output"));
    ASSERT_TRUE(simulation.waitUntil([&] { return routeName() == "Second output" && !changes.posts.empty(); }));
    EXPECT_EQ(server->waitForOwnStreamsOn("second"), "second");
    EXPECT_EQ(AudioSession::shared().preferredOutput(), "second");

    // A stream started afterwards plays there too.
    auto later = PulseServer::playOwnStream();
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(server->waitUntilOwnStreamsRun());
    EXPECT_EQ(server->waitForOwnStreamsOn("second"), "second");
    const auto again = platform::OutputPicker::make();
    EXPECT_EQ(again->actions()[1].title, "\u2713 Second output");
}

// However short the call, its end is told: a call that ends once the session's hold has reached the server (the
// server asks the held stream to go on), and one that ends before the hold gets there (the server then only lifts
// its mute of the stream, which it still finds running).
TEST_F(AudioSessionSoundServerTest, ACallPausesTheAppsMusicAsAnInterruptionAndItsEndLetsItResume) {
    using platform::audioSessionInterruptionOptionKey;
    using platform::audioSessionInterruptionTypeKey;
    // Two rounds, one for each order of call end and hold. The before-hold hook ends the phone
    // streams just before the session's hold is sent, and it is cleared after each round so that
    // it cannot fire later.
    for (const bool endsBeforeTheHold : {false, true}) {
        SCOPED_TRACE(endsBeforeTheHold ? "a call that ends before the hold reaches the server"
                                       : "a call that ends after the hold reached the server");
        PostRecorder interruptions(platform::audioSessionInterruptionNotification);
        auto stream = PulseServer::playOwnStream();
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(server->waitUntilOwnStreamsRun());
        if (endsBeforeTheHold) {
            platform::setAudioSessionBeforeHoldForTesting([this] { server->endStreamsOf("phone"); });
        }

        auto call = server->play("phone", 30);
        ASSERT_NE(call, nullptr);
        // The first interruption post is the begin, with type 1 and no options.
        ASSERT_TRUE(simulation.waitUntil([&] { return !interruptions.posts.empty(); }));
        if (!endsBeforeTheHold) {
            ASSERT_TRUE(server->waitUntilSessionStreamHeld());
            call->stop();
        }
        // Both orders must end with a second post: type 0 with the should-resume option.
        EXPECT_TRUE(simulation.waitUntil([&] { return interruptions.posts.size() >= 2; }));
        platform::setAudioSessionBeforeHoldForTesting({});
        simulation.drain();

        EXPECT_EQ(interruptions.posts,
                  (std::vector<Dictionary>{
                      {{audioSessionInterruptionTypeKey, 1}, {audioSessionInterruptionOptionKey, 0}},
                      {{audioSessionInterruptionTypeKey, 0},
                       {audioSessionInterruptionOptionKey, platform::audioSessionInterruptionOptionShouldResume}}}));
        // The music goes on: the session's stream runs again beside the player's.
        EXPECT_TRUE(server->waitUntilOwnStreamsRun());
    }
}

TEST(AudioSessionWithoutSoundServer, ActivationFailsWithTheReasonAndPlayersFallBackToTheSilentSink) {
    Simulation simulation;
    TempFolder folder;
    // The server address is a socket path inside an empty temporary folder, so activation finds no
    // server there.
    EnvironmentValue address("PULSE_SERVER", ("unix:" + (folder / "no-server").string()).c_str());
    EnvironmentValue sink("VEMORA_AUDIO_SINK", nullptr);
    auto& session = testing_support::freshAudioSession(AudioSession::Backend::soundServer);

    // Activation fails with an error whose description starts with a fixed prefix. The session
    // stays inactive, lists no outputs and reports a single "Default output" speaker route.
    const auto error = session.setActive(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description.rfind("The sound server cannot be reached: ", 0), 0u) << error->description;
    EXPECT_FALSE(session.isActive());
    EXPECT_FALSE(session.hasSoundServer());
    EXPECT_TRUE(session.outputs().empty());
    EXPECT_EQ(session.currentRouteOutputs(),
              (std::vector<AudioSessionPortDescription>{{platform::audioSessionPortSpeaker, "Default output"}}));
    // With output facts read from a folder that holds no devices, the sink falls back to "fakesink
    // sync=true".
    EXPECT_EQ(platform::audioSinkDescription(platform::currentAudioOutputFacts(folder / "no-devices")),
              "fakesink sync=true");

    // The picker says there is nothing to choose.
    const auto sheet = platform::OutputPicker::make();
    EXPECT_EQ(sheet->message(), std::optional<std::string>("Ingen lydtjener er tilgjengelig."));
    ASSERT_EQ(sheet->actions().size(), 1u);
    EXPECT_EQ(sheet->actions()[0].title, "Avbryt");
    // Done by hand, because this test has no fixture TearDown to reset the session.
    testing_support::freshAudioSession();
}
