// The now-playing store, replaced whole on each set, and the remote commands handed to the app on the main queue.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Image.h"
#include "support/Simulation.h"
#include "support/TestServices.h"

using platform::Dictionary;
using platform::DispatchQueue;
using platform::Event;
using platform::EventSubtype;
using platform::EventType;
using platform::NowPlayingArtwork;
using platform::NowPlayingInfoCenter;
using platform::RemoteCommandCenter;
using platform::Value;
using testing_support::Simulation;

// Starts from a reset store, which holds no information at all: nullopt, not an empty dictionary.
TEST(NowPlayingInfoCenterTest, EachSetReplacesEverythingSetBefore) {
    auto& center = testing_support::freshNowPlayingInfoCenter();
    EXPECT_EQ(center.nowPlayingInfo(), std::nullopt);

    // A one-by-one image whose shared pointer is compared later, so the artwork must come back as
    // the very same image object.
    auto image = std::make_shared<platform::Image>(1, 1, 1.0, std::vector<std::uint32_t>{0xff00ff00u});
    const Dictionary podcast{{platform::nowPlayingTitleKey, "Episode 12"},
                             {platform::nowPlayingArtistKey, ""},
                             {platform::nowPlayingArtworkKey, Value::object(std::make_shared<NowPlayingArtwork>(image))},
                             {platform::nowPlayingElapsedTimeKey, 12.5},
                             {platform::nowPlayingDurationKey, 1800.0},
                             {platform::nowPlayingRateKey, 1.0}};
    // The podcast dictionary mixes strings, an empty string, an object value and doubles, so the
    // equality below checks that every kind of value is kept.
    center.setNowPlayingInfo(podcast);
    ASSERT_TRUE(center.nowPlayingInfo().has_value());
    EXPECT_EQ(*center.nowPlayingInfo(), podcast);
    // The artwork value is read back through asObject. A null result would mean the stored object
    // is not a NowPlayingArtwork.
    const auto artwork = (*center.nowPlayingInfo())[platform::nowPlayingArtworkKey].asObject<NowPlayingArtwork>();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->image(), image);

    // A radio element after the podcast: none of the podcast's keys stay behind.
    const Dictionary radio{{platform::nowPlayingTitleKey, "Morning show"}, {platform::nowPlayingArtistKey, "Host"}};
    // The radio dictionary has none of the podcast's timing or artwork keys. Equality with it
    // alone shows the set replaced the store rather than merging into it.
    center.setNowPlayingInfo(radio);
    EXPECT_EQ(center.nowPlayingInfo(), radio);

    // An empty dictionary is kept as an empty dictionary. Only nullopt clears the store back to
    // having no information.
    center.setNowPlayingInfo(Dictionary{});
    EXPECT_EQ(center.nowPlayingInfo(), Dictionary{});
    center.setNowPlayingInfo(std::nullopt);
    EXPECT_EQ(center.nowPlayingInfo(), std::nullopt);
}

namespace {

class RemoteCommandCenterTest : public ::testing::Test {
protected:
    // Resets the shared centre first, so no handler or receiving flag from an earlier test is in
    // effect. Then it records each delivered event and whether it ran on the main queue.
    void SetUp() override {
        testing_support::freshRemoteCommandCenter();
        RemoteCommandCenter::shared().setHandler([this](const Event& event) {
            received.push_back(event);
            onMain.push_back(DispatchQueue::main().isCurrent());
        });
    }
    // Resets again after each test, so the handler that captures this fixture is gone before the
    // fixture is destroyed.
    void TearDown() override { testing_support::freshRemoteCommandCenter(); }

    // Runs the main queue. Nothing sent reaches the handler until drain is called.
    Simulation simulation;
    std::vector<Event> received;
    std::vector<bool> onMain;
};

}  // namespace

TEST_F(RemoteCommandCenterTest, EventsReachTheHandlerOnTheMainQueueInOrder) {
    auto& commands = RemoteCommandCenter::shared();
    commands.beginReceivingRemoteControlEvents();
    EXPECT_TRUE(commands.isReceiving());
    const std::vector<EventSubtype> sent = {EventSubtype::remoteControlTogglePlayPause, EventSubtype::remoteControlPlay,
                                            EventSubtype::remoteControlPause, EventSubtype::remoteControlStop};
    for (auto subtype : sent) commands.send(Event{EventType::remoteControl, subtype});
    // Nothing has been received yet because send only queues delivery on the main queue.
    EXPECT_TRUE(received.empty()) << "the handler runs later, from the main queue";

    // Draining runs the queued deliveries. Their order must match the order they were sent, each
    // on the main queue.
    simulation.drain();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].type, EventType::remoteControl);
        EXPECT_EQ(received[i].subtype, sent[i]);
        EXPECT_TRUE(onMain[i]);
    }
    // Pins the enum's numeric value, so a renumbering of the subtypes fails here.
    EXPECT_EQ(static_cast<int>(EventSubtype::remoteControlTogglePlayPause), 103);
}

TEST_F(RemoteCommandCenterTest, EventsAreDroppedWhileReceivingIsOff) {
    struct Case {
        const char* name;
        bool receivingWhenSent;
        bool receivingWhenDelivered;
        bool delivered;
    };
    // Receiving is checked both when an event is sent and when it is delivered. Only an event with
    // receiving on at both moments reaches the handler, as the two middle cases show.
    const std::vector<Case> cases = {
        {"on throughout", true, true, true},
        {"off when sent, on before delivery", false, true, false},
        {"on when sent, off before delivery", true, false, false},
        {"off throughout", false, false, false},
    };
    auto& commands = RemoteCommandCenter::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what earlier cases received, so each case counts only its own event.
        received.clear();
        // Sets the receiving state before the send: this is the state checked when the event is
        // sent.
        c.receivingWhenSent ? commands.beginReceivingRemoteControlEvents() : commands.endReceivingRemoteControlEvents();
        commands.send(Event{EventType::remoteControl, EventSubtype::remoteControlPlay});
        // Changes the state after the send but before the drain. This is the state in force when
        // the queued event would be delivered.
        c.receivingWhenDelivered ? commands.beginReceivingRemoteControlEvents()
                                 : commands.endReceivingRemoteControlEvents();
        simulation.drain();
        EXPECT_EQ(received.size(), c.delivered ? 1u : 0u);
    }
}

TEST_F(RemoteCommandCenterTest, AFreshCentreHasNoHandlerAndDoesNotReceive) {
    // Turns receiving on in the old centre, so the check below shows that a reset clears it.
    RemoteCommandCenter::shared().beginReceivingRemoteControlEvents();
    auto& commands = testing_support::freshRemoteCommandCenter();
    EXPECT_FALSE(commands.isReceiving());
    // Even with receiving turned back on, the reset centre has no handler, so the fixture's
    // recorder hears nothing after the drain.
    commands.beginReceivingRemoteControlEvents();
    commands.send(Event{EventType::remoteControl, EventSubtype::remoteControlPause});
    simulation.drain();
    EXPECT_TRUE(received.empty());
}
