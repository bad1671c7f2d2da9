// The cast screens on the loopback receiver: the cast button's chooser lists the devices and starts a session,
// offers to disconnect once connected and takes the style's colours; the mini controls are active exactly while
// the session has media; both follow what the receiver reports it plays and how; the expanded controls fill the
// screen and close, also when their session ends.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/castcontrols/CastControls.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "support/Simulation.h"
#include "support/standins/CastReceiver.h"

using namespace platform;
using testing_support::CastReceiver;
using testing_support::Simulation;

namespace {

// Collects the action titles in sheet order, so comparing the vector checks their order too,
// including the trailing cancel action.
std::vector<std::string> titles(const AlertController& sheet) {
    std::vector<std::string> all;
    for (const auto& action : sheet.actions()) all.push_back(action.title);
    return all;
}

// Records every delegate call in order; the tests compare the whole vector, so a missing or
// repeated call fails as well as a wrong value.
struct Appearances : CastMiniControlsDelegate {
    std::vector<bool> told;
    void castMiniControlsShouldAppear(CastMiniControlsViewController&, bool shouldAppear) override {
        told.push_back(shouldAppear);
    }
};

class CastControlsTest : public ::testing::Test {
protected:
    // The receiver starts before the options are built because device() reads its port. The root
    // is made key and visible so that the chooser and the expanded controls have a presenter. With
    // network discovery off, the chooser lists exactly these two devices, in this order; the
    // second one, at port 1, is only listed and never connected.
    void SetUp() override {
        receiver.start();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        CastOptions options;
        options.receiverApplicationId = "A1B2C3D4";
        options.discoverOnNetwork = false;
        options.devices = {device(), {"office", "Kontor", "127.0.0.1", 1}};
        context = CastContext::setUp(options);
        // An ASSERT in SetUp ends this test before its body runs if the context could not be set
        // up.
        ASSERT_NE(context, nullptr);
    }
    // Applying a default style undoes the colour change made in the first test, so it cannot leak
    // into later tests; the context is shut down before its receiver goes away.
    void TearDown() override {
        CastStyle{}.apply();
        CastContext::shutDown();
        receiver.stop();
    }
    // Built from the receiver's port each time, so it compares equal to the device that the
    // session reports after the loopback entry is chosen.
    CastDevice device() const { return {"loopback", "Loopback", "127.0.0.1", receiver.port()}; }
    // Returns what waitUntil returns, so a session that never connects shows up as a failed ASSERT
    // rather than a hang.
    bool connected() {
        return simulation.waitUntil([&] { return context->sessionManager().hasConnectedCastSession(); });
    }
    // Searches everything the receiver has received so far, so any earlier message of that type
    // also counts.
    bool receiverHas(const std::string& type) {
        return simulation.waitUntil([&] {
            for (const auto& entry : receiver.received()) {
                if (entry.type == type) return true;
            }
            return false;
        });
    }
    // The title set here is what the mini and expanded title labels are expected to show once the
    // receiver has the media. Because this helper returns void, a failed ASSERT here ends only the
    // helper; the calling test goes on.
    void loadLiveMedia() {
        CastMediaInformation media;
        media.contentId = "http://127.0.0.1:1/low.mp3";
        media.streamType = CastStreamType::Live;
        media.contentType = "audio/mp3";
        media.metadata = CastMediaMetadata{std::nullopt, "Kobler til..."};
        ASSERT_TRUE(context->sessionManager().currentCastSession()->remoteMediaClient()->loadMedia(media));
    }

    Simulation simulation;
    CastReceiver receiver;
    CastContext* context = nullptr;
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
};

TEST_F(CastControlsTest, ButtonOpensTheChooserWhoseChoiceStartsASessionAndThenOffersToDisconnect) {
    auto button = std::make_shared<CastButton>();
    button->setPresenter(root);
    button->sendActions(ControlEvent::TouchUpInside);
    // One simulated step lets the presentation take place before the presented controller is read.
    simulation.advance(1);
    auto chooser = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
    ASSERT_TRUE(chooser) << "the cast button presents the chooser";
    EXPECT_EQ(chooser->alertTitle(), "Spill av på");
    EXPECT_EQ(titles(*chooser), (std::vector<std::string>{"Loopback", "Kontor", "Avbryt"}));
    // Choosing a device is expected to dismiss the chooser and start a session with that device.
    ASSERT_TRUE(chooser->tapAction("Loopback"));
    simulation.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_TRUE(connected());
    EXPECT_EQ(context->sessionManager().currentCastSession()->device(), device());

    // The colour is set and applied after the session starts but before the second tap, so the
    // disconnect sheet built next must pick it up for every one of its buttons.
    CastStyle::shared().deviceChooserButtonTextColor = Color{0.8, 0.1, 0.2, 1};
    CastStyle::shared().apply();
    button->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1);
    chooser = std::dynamic_pointer_cast<AlertController>(root->presentedViewController());
    ASSERT_TRUE(chooser);
    // Once connected, the same button shows a sheet titled with the device's name that offers only
    // disconnect and cancel.
    EXPECT_EQ(chooser->alertTitle(), "Loopback");
    EXPECT_EQ(titles(*chooser), (std::vector<std::string>{"Koble fra", "Avbryt"}));
    for (std::size_t i = 0; i < chooser->actions().size(); ++i) {
        EXPECT_EQ(chooser->buttonForAction(i)->currentTitleColor(), (Color{0.8, 0.1, 0.2, 1})) << "button " << i;
    }
    // Disconnecting clears the current session locally and must also reach the receiver as a STOP
    // message.
    ASSERT_TRUE(chooser->tapAction("Koble fra"));
    simulation.advance(1);
    EXPECT_EQ(context->sessionManager().currentCastSession(), nullptr);
    EXPECT_TRUE(receiverHas("STOP"));
}

TEST_F(CastControlsTest, ChooserSaysSoWhenThereIsNoDevice) {
    // The context from SetUp is replaced with one that has no devices; the chooser is built
    // directly, without a button or presentation, and then holds only the cancel action and a
    // message.
    CastContext::shutDown();
    CastOptions options;
    options.receiverApplicationId = "A1B2C3D4";
    options.discoverOnNetwork = false;
    context = CastContext::setUp(options);
    auto chooser = makeCastDeviceChooser(*context);
    EXPECT_EQ(chooser->message(), "Ingen enheter funnet");
    EXPECT_EQ(titles(*chooser), (std::vector<std::string>{"Avbryt"}));
}

TEST_F(CastControlsTest, MiniControlsAreActiveExactlyWhileTheSessionHasMedia) {
    auto controls = std::make_shared<CastMiniControlsViewController>(*context);
    auto delegate = std::make_shared<Appearances>();
    auto& appearances = delegate->told;
    controls->setDelegate(delegate);
    // Loading the view gives the controls their minimum height of 48, yet they stay inactive
    // without a session.
    controls->loadViewIfNeeded();
    EXPECT_EQ(controls->minHeight(), 48);
    EXPECT_FALSE(controls->active());

    ASSERT_TRUE(context->sessionManager().startSession(device()));
    ASSERT_TRUE(connected());
    // A session without media keeps the controls inactive and does not call the delegate at all,
    // while the device label already shows the connected text.
    EXPECT_FALSE(controls->active()) << "connected without media";
    EXPECT_TRUE(appearances.empty());
    EXPECT_EQ(controls->deviceLabel()->text(), "Koblet til Loopback");

    loadLiveMedia();
    ASSERT_TRUE(simulation.waitUntil([&] { return controls->active(); }));
    EXPECT_EQ(appearances, (std::vector<bool>{true}));
    EXPECT_EQ(controls->titleLabel()->text(), "Kobler til...");

    // No simulated time passes between the tap and the checks, so deactivation and the delegate
    // call happen within the tap itself; only the STOP message is waited for.
    controls->stopButton()->sendActions(ControlEvent::TouchUpInside);
    EXPECT_FALSE(controls->active());
    EXPECT_EQ(appearances, (std::vector<bool>{true, false}));
    EXPECT_TRUE(receiverHas("STOP"));
}

TEST_F(CastControlsTest, ExpandedControlsFillTheScreenAndClose) {
    ASSERT_TRUE(context->sessionManager().startSession(device()));
    ASSERT_TRUE(connected());
    loadLiveMedia();
    ASSERT_TRUE(receiverHas("LOAD"));
    // Waiting for LOAD first means the receiver already has the media when the expanded controls
    // are presented on the window's root.
    ASSERT_TRUE(CastExpandedControlsViewController::presentDefault(*context));
    simulation.advance(1);
    auto expanded = std::dynamic_pointer_cast<CastExpandedControlsViewController>(root->presentedViewController());
    ASSERT_TRUE(expanded);
    // The expanded view must take the whole window, here 390 by 844.
    EXPECT_EQ(expanded->view()->frame(), window->bounds());
    ASSERT_TRUE(simulation.waitUntil([&] { return expanded->titleLabel()->text() == "Kobler til..."; }));
    EXPECT_EQ(expanded->deviceLabel()->text(), "Spiller på Loopback");
    // Closing dismisses the screen after one step but must leave the session connected.
    expanded->closeButton()->sendActions(ControlEvent::TouchUpInside);
    simulation.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(context->sessionManager().hasConnectedCastSession()) << "closing the screen keeps casting";
}

TEST_F(CastControlsTest, BothControlsFollowTheReceiversMediaStatusAndTheExpandedOnesCloseWithTheSession) {
    auto mini = std::make_shared<CastMiniControlsViewController>(*context);
    mini->loadViewIfNeeded();
    ASSERT_TRUE(context->sessionManager().startSession(device()));
    ASSERT_TRUE(connected());
    loadLiveMedia();
    // The mini controls are loaded before the session starts, so they have to pick up the media as
    // it arrives.
    ASSERT_TRUE(simulation.waitUntil([&] { return mini->titleLabel()->text() == "Kobler til..."; }));
    ASSERT_TRUE(CastExpandedControlsViewController::presentDefault(*context));
    simulation.advance(1);
    auto expanded = std::dynamic_pointer_cast<CastExpandedControlsViewController>(root->presentedViewController());
    ASSERT_TRUE(expanded);

    // The receiver reports on its own what it plays and how; both screens follow.
    struct Step {
        // For each player state, the receiver's report and the label texts that both screens must
        // show; title is what the receiver sends and titleText what is shown.
        const char* state;
        std::optional<std::string> title;
        std::string titleText;
        std::string deviceText;
    };
    const Step steps[] = {
        {"PLAYING", "P1 Vemora", "P1 Vemora", "Spiller på Loopback"},
        {"PAUSED", "P1 Vemora", "P1 Vemora", "Pause på Loopback"},
        {"BUFFERING", "P2 Vemora", "P2 Vemora", "Laster inn på Loopback"},
        {"IDLE", std::nullopt, "http://127.0.0.1:1/p2.mp3", "Koblet til Loopback"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        Json metadata = {{"metadataType", 0}};
        if (step.title) metadata["title"] = *step.title;
        // Only the P1 title is paired with the p1 URL; every other step, including the untitled
        // IDLE one, reports the p2 URL, which the IDLE step then expects as its title text.
        receiver.reportMedia({{"contentId", step.title == std::optional<std::string>("P1 Vemora")
                                                 ? "http://127.0.0.1:1/p1.mp3"
                                                 : "http://127.0.0.1:1/p2.mp3"},
                              {"streamType", "LIVE"},
                              {"contentType", "audio/mp3"},
                              {"metadata", metadata}},
                             step.state);
        // The mini controls are waited on and the expanded ones checked right after, so both must
        // update from the same status report.
        ASSERT_TRUE(simulation.waitUntil([&] {
            return mini->deviceLabel()->text() == step.deviceText && mini->titleLabel()->text() == step.titleText;
        })) << mini->deviceLabel()->text() << " / " << mini->titleLabel()->text();
        EXPECT_EQ(expanded->deviceLabel()->text(), step.deviceText);
        EXPECT_EQ(expanded->titleLabel()->text(), step.titleText);
    }

    // The receiver's end of the session (the application stopped elsewhere, the device gone) closes them too.
    receiver.dropConnections();
    // Dropping the connections from the receiver side must end the session locally; one more step
    // then lets the expanded controls dismiss themselves.
    ASSERT_TRUE(simulation.waitUntil([&] { return !context->sessionManager().currentCastSession(); }));
    simulation.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr) << "no blank controls stay up";
    EXPECT_FALSE(mini->active());
}

TEST_F(CastControlsTest, TheDeviceTextSaysWhereAndHowItPlays) {
    // One status is reused across the cases, and only its player state changes between them.
    CastMediaStatus status;
    const struct {
        bool connecting;
        const char* state;
        const char* text;
    } cases[] = {
        {true, "", "Kobler til Stue"},          {false, "", "Koblet til Stue"},
        {false, "PLAYING", "Spiller på Stue"},  {false, "PAUSED", "Pause på Stue"},
        {false, "BUFFERING", "Laster inn på Stue"}, {false, "IDLE", "Koblet til Stue"},
    };
    for (const auto& c : cases) {
        status.playerState = c.state;
        EXPECT_EQ(castDeviceStateText("Stue", c.connecting, status), c.text) << c.state;
    }
    EXPECT_EQ(castDeviceStateText("Stue", false, std::nullopt), "Koblet til Stue");
}

}  // namespace
