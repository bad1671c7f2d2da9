// The audio session: category and activation that can fail, the output volume observed with old and new values on
// the main queue, the interruption posts, and the output route.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "support/Simulation.h"
#include "support/TestServices.h"

using platform::AudioSession;
using platform::AudioSessionInterruptionType;
using platform::AudioSessionPortDescription;
using platform::Dictionary;
using platform::DispatchQueue;
using platform::Error;
using platform::NotificationCenter;
using platform::PostedNotification;
using testing_support::Simulation;

namespace {

// Each test starts and ends with `freshAudioSession()`, so category, activation, injected
// failures, observers, volume and route cannot carry from one test into the next.
class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::freshAudioSession(); }
    void TearDown() override { testing_support::freshAudioSession(); }

    // Work the session queues for the main queue only runs when a test calls `simulation.drain()`;
    // several assertions rely on nothing having arrived before that call.
    Simulation simulation;
};

// Records each key-value callback with its key path, sender, change dictionary and whether it ran
// on the main queue, so tests can check order and thread after draining.
struct VolumeRecorder : platform::KeyValueObserver {
    struct Report {
        std::string keyPath;
        const void* object = nullptr;
        Dictionary change;
        bool onMain = false;
    };
    std::vector<Report> reports;

    void observeValue(const std::string& keyPath, const void* object, const Dictionary* change) override {
        // A null change is stored as an empty dictionary. `onMain` is sampled at delivery time,
        // which is what shows the session dispatched to the main queue.
        reports.push_back({keyPath, object, change ? *change : Dictionary{}, DispatchQueue::main().isCurrent()});
    }
};

// Each code gives a distinct error whose description is "refused N", so a case can confirm that
// the returned error is exactly the one it injected.
Error error(int code) { return Error{"AudioSessionTest", code, "refused " + std::to_string(code)}; }

}  // namespace

// The injected category and activation errors are independent: a refused `setCategory` leaves the
// category unset, a refused `setActive` leaves the session inactive, and neither blocks the other
// call.
TEST_F(AudioSessionTest, CategoryAndActivationFailIndependentlyAndLeaveTheStateAsItWas) {
    struct Case {
        const char* name;
        std::optional<Error> categoryError;
        std::optional<Error> activationError;
    };
    const std::vector<Case> cases = {
        {"both succeed", std::nullopt, std::nullopt},
        {"category refused", error(1), std::nullopt},
        {"activation refused", std::nullopt, error(2)},
        {"both refused", error(3), error(4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh session, or an earlier case's category or activation could make
        // a failure look like success.
        auto& session = testing_support::freshAudioSession();
        session.setFailuresForTesting(c.categoryError, c.activationError);

        const auto categoryResult = session.setCategory(AudioSession::Category::playback);
        const auto activationResult = session.setActive(true);

        // A call's result is an optional error, and a present value means it failed; the ASSERT
        // stops before `categoryResult` is dereferenced when no error came back.
        ASSERT_EQ(categoryResult.has_value(), c.categoryError.has_value());
        if (c.categoryError) {
            EXPECT_EQ(categoryResult->code, c.categoryError->code);
            EXPECT_EQ(categoryResult->localizedDescription(), c.categoryError->description);
            EXPECT_EQ(session.category(), std::nullopt);
        } else {
            EXPECT_EQ(session.category(), AudioSession::Category::playback);
        }
        ASSERT_EQ(activationResult.has_value(), c.activationError.has_value());
        if (c.activationError) {
            EXPECT_EQ(activationResult->code, c.activationError->code);
        }
        // In "both refused", activation is still attempted after the category failure, and only
        // its own injected error decides `isActive`.
        EXPECT_EQ(session.isActive(), !c.activationError.has_value());

        // Once the failures are gone the same calls succeed.
        session.setFailuresForTesting(std::nullopt, std::nullopt);
        // After the failures are cleared, a different category must be accepted, which shows the
        // earlier refusals left nothing stuck.
        EXPECT_EQ(session.setCategory(AudioSession::Category::ambient), std::nullopt);
        EXPECT_EQ(session.setActive(true), std::nullopt);
        EXPECT_EQ(session.category(), AudioSession::Category::ambient);
        EXPECT_TRUE(session.isActive());
    }
}

// A refused `setActive(false)` must not clear the flag, so the session stays active just as a
// refused activation leaves it inactive.
TEST_F(AudioSessionTest, AFailedDeactivationKeepsTheSessionActive) {
    auto& session = AudioSession::shared();
    ASSERT_EQ(session.setActive(true), std::nullopt);
    session.setFailuresForTesting(std::nullopt, error(5));
    ASSERT_TRUE(session.setActive(false).has_value());
    EXPECT_TRUE(session.isActive());
}

// Every set produces one report for `outputVolume` observers, carrying "old" and "new" as doubles
// and delivered on the main queue after draining; an observer of "category" receives nothing.
TEST_F(AudioSessionTest, VolumeChangesReachOutputVolumeObserversOnTheMainQueueWithOldAndNewValues) {
    auto& session = AudioSession::shared();
    auto volume = std::make_shared<VolumeRecorder>();
    auto otherKey = std::make_shared<VolumeRecorder>();
    session.addObserver(volume, "outputVolume");
    session.addObserver(otherKey, "category");
    // The starting volume of 1.0 is the first step's expected old value.
    EXPECT_FLOAT_EQ(session.outputVolume(), 1.0f);

    // Each set is reported, an unchanged value included; out-of-range values are kept within 0...1 and a value
    // that is no number changes nothing.
    struct Step {
        float set;
        double expectedOld;
        double expectedNew;
    };
    // Traced: 1.0→0.5; 0.5→0.5, still reported; 0.5→0.75; 1.5 is kept at 1.0 with old 0.75; then
    // -0.25 is kept at 0.0 with old 1.0. The old value is the stored one, not the one last
    // requested.
    const std::vector<Step> steps = {
        {0.5f, 1.0, 0.5}, {0.5f, 0.5, 0.5}, {0.75f, 0.5, 0.75}, {1.5f, 0.75, 1.0}, {-0.25f, 1.0, 0.0},
    };
    for (const auto& step : steps) session.setOutputVolumeForTesting(step.set);
    // The NaN set produces no report and leaves the volume at 0.0, which is why the report count
    // must equal `steps.size()` and not one more.
    session.setOutputVolumeForTesting(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(session.outputVolume(), 0.0f);
    EXPECT_TRUE(volume->reports.empty()) << "reports are queued, never made on the setter's stack";

    simulation.drain();
    ASSERT_EQ(volume->reports.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& report = volume->reports[i];
        EXPECT_EQ(report.keyPath, "outputVolume");
        EXPECT_EQ(report.object, &session);
        EXPECT_TRUE(report.onMain);
        // The change holds exactly the keys "old" and "new", with nothing else.
        ASSERT_EQ(report.change.size(), 2u);
        ASSERT_TRUE(report.change.at("old").isDouble());
        ASSERT_TRUE(report.change.at("new").isDouble());
        EXPECT_DOUBLE_EQ(*report.change.at("old").asDouble(), steps[i].expectedOld);
        EXPECT_DOUBLE_EQ(*report.change.at("new").asDouble(), steps[i].expectedNew);
    }
    EXPECT_TRUE(otherKey->reports.empty());
}

// The session must not keep observers alive. One observer is released after the first change has
// been queued but before it is delivered, and the survivor must still receive both reports.
TEST_F(AudioSessionTest, ObserversAreHeldWeakly) {
    auto& session = AudioSession::shared();
    auto kept = std::make_shared<VolumeRecorder>();
    auto dropped = std::make_shared<VolumeRecorder>();
    std::weak_ptr<VolumeRecorder> droppedWeak = dropped;
    session.addObserver(kept, "outputVolume");
    session.addObserver(dropped, "outputVolume");

    // Gone before the change, and gone between the change and its delivery.
    session.setOutputVolumeForTesting(0.4f);
    dropped.reset();
    EXPECT_TRUE(droppedWeak.expired()) << "the session keeps no strong reference";
    session.setOutputVolumeForTesting(0.3f);
    simulation.drain();
    EXPECT_EQ(kept->reports.size(), 2u);
}

// An interruption is posted later on the main queue, with the session as sender and `userInfo`
// holding the type as a whole number (began 1, ended 0) and option 0.
TEST_F(AudioSessionTest, InterruptionsArePostedOnTheMainQueueWithTheSessionAsSenderAndWholeNumbers) {
    struct Case {
        AudioSessionInterruptionType type;
        std::int64_t expectedType;
    };
    const std::vector<Case> cases = {{AudioSessionInterruptionType::began, 1}, {AudioSessionInterruptionType::ended, 0}};
    auto& session = AudioSession::shared();
    // `owner` is the token the registration is keyed to. `removeObserver(owner)` at the end
    // unregisters the lambda, which captures this test's local vectors by reference.
    auto owner = std::make_shared<int>(0);
    std::vector<PostedNotification> posts;
    std::vector<bool> onMain;
    NotificationCenter::defaultCenter().addObserver(
        owner,
        [&](const PostedNotification& n) {
            posts.push_back(n);
            onMain.push_back(DispatchQueue::main().isCurrent());
        },
        platform::audioSessionInterruptionNotification, &session);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedType);
        // Cleared per case so each case sees exactly its own single post.
        posts.clear();
        onMain.clear();
        session.postInterruptionForTesting(c.type);
        EXPECT_TRUE(posts.empty()) << "posted later, on the main queue";
        simulation.drain();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_TRUE(onMain[0]);
        EXPECT_EQ(posts[0].name, platform::audioSessionInterruptionNotification);
        EXPECT_EQ(posts[0].object, &session);
        EXPECT_EQ(posts[0].userInfo, (Dictionary{{platform::audioSessionInterruptionTypeKey, c.expectedType},
                                                 {platform::audioSessionInterruptionOptionKey, 0}}));
        // Checked apart from the dictionary comparison: the type value must be stored as an
        // integer.
        EXPECT_TRUE(posts[0].userInfo.at(platform::audioSessionInterruptionTypeKey).isInt());
    }
    NotificationCenter::defaultCenter().removeObserver(owner);
}

// With no test route, the outputs are one speaker port with a name. Setting or clearing a test
// route changes `currentRouteOutputs` immediately, but the route-change post arrives only on
// drain, once per change.
TEST_F(AudioSessionTest, TheRouteIsTheDefaultOutputUnlessATestSetsOneAndEveryChangeIsPosted) {
    auto& session = AudioSession::shared();
    const auto isDefault = [](const std::vector<AudioSessionPortDescription>& outputs) {
        return outputs.size() == 1 && outputs[0].portType == platform::audioSessionPortSpeaker &&
               !outputs[0].portName.empty();
    };
    EXPECT_TRUE(isDefault(session.currentRouteOutputs()));

    auto owner = std::make_shared<int>(0);
    int changes = 0;
    NotificationCenter::defaultCenter().addObserver(
        owner, [&](const PostedNotification&) { ++changes; }, platform::audioSessionRouteChangeNotification,
        &session);

    session.setRouteOutputsForTesting(std::vector<AudioSessionPortDescription>{
        {platform::audioSessionPortAirPlay, "Living room"}, {platform::audioSessionPortHeadphones, "Headset"}});
    // The new route is readable before draining, while its notification is still pending.
    const auto outputs = session.currentRouteOutputs();
    ASSERT_EQ(outputs.size(), 2u);
    // The port type constants are compared against their plain string values here.
    EXPECT_EQ(outputs[0].portType, "AirPlay");
    EXPECT_EQ(outputs[0].portName, "Living room");
    EXPECT_EQ(outputs[1].portType, "Headphones");
    EXPECT_EQ(changes, 0);
    simulation.drain();
    EXPECT_EQ(changes, 1);

    // Passing nullopt clears the test route, which counts as a change of its own: the counter
    // reaches 2 and the default speaker output returns.
    session.setRouteOutputsForTesting(std::nullopt);
    simulation.drain();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(isDefault(session.currentRouteOutputs()));
    NotificationCenter::defaultCenter().removeObserver(owner);
}

// Every kind of state is changed before the reset. The fresh session must have no category, be
// inactive, have volume 1.0, have a one-output route, have no failures and have no observers.
TEST_F(AudioSessionTest, AFreshSessionForgetsStateFailuresObserversAndTheRoute) {
    auto& used = AudioSession::shared();
    auto observer = std::make_shared<VolumeRecorder>();
    used.addObserver(observer, "outputVolume");
    used.setCategory(AudioSession::Category::playback);
    used.setActive(true);
    used.setOutputVolumeForTesting(0.2f);
    used.setFailuresForTesting(error(1), error(2));
    // An empty route is set so that the single output seen after the reset can only come from the
    // reset.
    used.setRouteOutputsForTesting(std::vector<AudioSessionPortDescription>{});
    simulation.drain();
    // Reports from the setup phase are discarded, so any report seen later would have come after
    // the reset.
    observer->reports.clear();

    auto& session = testing_support::freshAudioSession();
    EXPECT_EQ(session.category(), std::nullopt);
    EXPECT_FALSE(session.isActive());
    EXPECT_FLOAT_EQ(session.outputVolume(), 1.0f);
    EXPECT_EQ(session.currentRouteOutputs().size(), 1u);
    // `error(1)` was injected for category before the reset, so success here shows injected
    // failures are forgotten.
    EXPECT_EQ(session.setCategory(AudioSession::Category::playback), std::nullopt);
    session.setOutputVolumeForTesting(0.6f);
    simulation.drain();
    // The old observer was registered on the previous session, so a report here would mean
    // observers survived the reset.
    EXPECT_TRUE(observer->reports.empty());
}

// Facts showing network sending (a RAOP sink module, the network flag, a raop or tunnel property,
// a tunnel module) give the network-receiver port type. Otherwise, as the cases show, the active
// port number decides, then the form factor or bus, and the default is "Speaker".
TEST(AudioSessionPortType, NetworkReceiversAreAirPlayAndOtherOutputsGoByTheirActivePortOrFormFactor) {
    using Facts = platform::AudioSessionOutputFacts;
    // PA_DEVICE_PORT_TYPE_* of the sound server.
    constexpr int speakerPort = 2;
    constexpr int headphonesPort = 3;
    constexpr int hdmiPort = 10;
    struct Case {
        const char* name;
        Facts facts;
        std::string portType;
    };
    // The last case has "raop" in its name but uses the null-sink module and no network facts, so
    // the name alone does not make it a network receiver.
    const std::vector<Case> cases = {
        {"an RAOP output of PulseAudio", {"raop_client.stue", "module-raop-sink.c", true, {}, "network-output", 0},
         "AirPlay"},
        {"an RAOP output of PipeWire", {"raop_sink.stue.local", "", false, {{"raop.ip", "192.0.2.7"}}, "", 0},
         "AirPlay"},
        {"a tunnel to another machine", {"tunnel.kitchen.local", "module-tunnel-sink-new.c", false, {}, "", 0},
         "AirPlay"},
        {"a tunnel named otherwise", {"remote", "", false, {{"tunnel.remote.server", "kitchen"}}, "", 0}, "AirPlay"},
        {"any output the server marks as sending over the network", {"x", "module-x.c", true, {}, "", 0}, "AirPlay"},
        {"headphones plugged in", {"alsa_output.pci", "module-alsa-card.c", false, {}, "analog-output-headphones",
                                   headphonesPort}, "Headphones"},
        {"the built-in speaker", {"alsa_output.pci", "module-alsa-card.c", false, {}, "analog-output-speaker",
                                  speakerPort}, "Speaker"},
        {"a screen over HDMI", {"alsa_output.hdmi", "module-alsa-card.c", false, {}, "hdmi-output-0", hdmiPort},
         "HDMI"},
        {"headphones known by their form factor", {"bluez_sink.x", "", false, {{"device.form_factor", "headphones"}},
                                                   "", 0}, "Headphones"},
        {"a wireless headset by its bus", {"bluez_sink.y", "", false, {{"device.bus", "bluetooth"}}, "", 0},
         "BluetoothA2DPOutput"},
        {"nothing to tell", {"first", "module-null-sink.c", false, {{"device.description", "First"}}, "", 0},
         "Speaker"},
        {"a name that only mentions a receiver", {"my_raop", "module-null-sink.c", false, {}, "", 0}, "Speaker"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::audioSessionPortType(c.facts), c.portType) << c.name;
    }
}
