// The cast sender against the loopback receiver: the messages of a session in their order, the media load and
// custom text, the heartbeat, a launch refused, a receiver that falls silent or drops the connection, and STOP.
// Real I/O is waited for with a real-time bound; heartbeat and time-outs run on the manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/cast/CastContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"
#include "support/standins/CastReceiver.h"

using platform::CastChannel;
using platform::CastContext;
using platform::CastDevice;
using platform::CastErrorCode;
using platform::CastMediaInformation;
using platform::CastMediaMetadata;
using platform::CastMediaStatus;
using platform::CastOptions;
using platform::CastSession;
using platform::CastState;
using platform::CastStreamType;
using platform::Error;
using platform::NotificationCenter;
using platform::RemoteMediaClient;
using platform::SessionManager;
using testing_support::CastReceiver;
using testing_support::LogCapture;
using testing_support::Simulation;

namespace {

// The application the receiver is asked to launch. The LAUNCH payload must carry it as "appId",
// and setApplicationRunning uses it to make the receiver report it as already running.
constexpr const char* kApplicationId = "A1B2C3D4";
// The custom namespace for the app's own channel; its messages show in the receiver's sequence as
// "<namespace> text".
constexpr const char* kChannelNamespace = "urn:x-cast:com.vemorahuset.radio.vemora.media";

// Words for the "state ..." events the recorder logs. "?" is returned only for a value outside the
// three cases.
const char* stateName(CastState state) {
    switch (state) {
        case CastState::NotConnected: return "not connected";
        case CastState::Connecting: return "connecting";
        case CastState::Connected: return "connected";
    }
    return "?";
}

// Everything the app would hear, in one list: cast states, session callbacks and media statuses.
class Recorder : public platform::SessionManagerListener, public platform::RemoteMediaClientListener {
public:
    // Events in order of arrival, including the state changes pushed by the observer set up in
    // SetUp. Tests can therefore compare whole orderings of states and callbacks.
    std::vector<std::string> events;
    // The error of the last end or failed start. A clean end resets it to nullopt.
    std::optional<Error> error;
    std::optional<CastMediaStatus> status;

    void sessionManagerDidStartSession(SessionManager&, CastSession&) override { events.push_back("started"); }
    void sessionManagerDidResumeSession(SessionManager&, CastSession&) override { events.push_back("resumed"); }
    void sessionManagerDidEndSession(SessionManager&, CastSession&, const std::optional<Error>& e) override {
        events.push_back(e ? "ended with error" : "ended");
        error = e;
    }
    void sessionManagerDidFailToStartSession(SessionManager&, CastSession&, const Error& e) override {
        events.push_back("failed to start");
        error = e;
    }
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const std::optional<CastMediaStatus>& s) override {
        events.push_back("media status");
        status = s;
    }
    // Finds the event anywhere in the list, not only at its end.
    bool heard(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

// The live stream that the LOAD test sends and expects back in the status. The title is nullopt,
// so the LOAD must leave "title" out, and the duration is 0.
CastMediaInformation liveMedia() {
    CastMediaInformation media;
    media.contentId = "http://127.0.0.1:9/radio/low.mp3";
    media.streamType = CastStreamType::Live;
    media.contentType = "audio/mp3";
    media.metadata = CastMediaMetadata{std::nullopt, "Kobler til..."};
    media.streamDuration = 0;
    return media;
}

class CastSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The receiver starts first because device() reads its port, and that port goes into the
        // options below.
        receiver.start();
        CastOptions options;
        options.receiverApplicationId = kApplicationId;
        // With discovery off, the only device the context knows is the loopback receiver.
        options.discoverOnNetwork = false;
        options.devices = {device()};
        // setUp yields null when no receiver application is given (see the next test), hence the
        // assertion.
        context = CastContext::setUp(options);
        ASSERT_NE(context, nullptr);
        context->sessionManager().addListener(recorder);
        // The observer reads castState() at the moment of each notification, so the recorded
        // "state ..." entries sit between the session callbacks exactly where the changes
        // happened.
        NotificationCenter::defaultCenter().addObserver(
            recorder,
            [this](const auto& notification) {
                EXPECT_EQ(notification.object, context) << "the context is the sender";
                recorder->events.push_back(std::string("state ") + stateName(context->castState()));
            },
            std::string(platform::kCastStateDidChangeNotification));
    }
    void TearDown() override {
        // The context is shut down before the receiver stops, so the shared context does not carry
        // over into the next test.
        CastContext::shutDown();
        receiver.stop();
    }

    CastDevice device() const { return CastDevice{"loopback", "Loopback", "127.0.0.1", receiver.port()}; }

    // Waits on the simulation until the recorder has heard the event. It returns false when the
    // real-time bound runs out.
    bool waitFor(const std::string& event) {
        return simulation.waitUntil([&] { return recorder->heard(event); });
    }
    // Starts a session and waits until it is on.
    std::shared_ptr<CastSession> connect(const char* event = "started") {
        EXPECT_TRUE(context->sessionManager().startSession(device()));
        // On a failure, the events heard so far are printed to show where the session stopped.
        EXPECT_TRUE(waitFor(event)) << testing::PrintToString(recorder->events);
        return context->sessionManager().currentCastSession();
    }

    // Members are built in this order and destroyed in reverse, so the simulation exists before
    // the receiver and the context and outlives both.
    Simulation simulation;
    CastReceiver receiver;
    CastContext* context = nullptr;
    // Held by shared_ptr because the session manager, the media client and the notification centre
    // all take the recorder as a shared listener.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(CastSessionTest, ContextExistsOnlyWithAReceiverApplication) {
    // Drops the context made in SetUp. setUp then gets options without a receiverApplicationId,
    // returns null, and leaves no shared context behind.
    CastContext::shutDown();
    CastOptions options;
    options.discoverOnNetwork = false;
    EXPECT_EQ(CastContext::setUp(options), nullptr);
    EXPECT_EQ(CastContext::shared(), nullptr);
}

TEST_F(CastSessionTest, SessionLaunchesLoadsSendsTextAndStops) {
    auto session = connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->connectionState(), platform::CastConnectionState::Connected);
    EXPECT_EQ(context->castState(), CastState::Connected);
    ASSERT_NE(session->remoteMediaClient(), nullptr);
    session->remoteMediaClient()->addListener(recorder);

    // The channel is added before the load, and its text is sent after it, so the text is the last
    // of the six messages.
    auto channel = std::make_shared<CastChannel>(kChannelNamespace);
    ASSERT_TRUE(session->addChannel(channel));
    EXPECT_TRUE(session->remoteMediaClient()->loadMedia(liveMedia()));
    EXPECT_TRUE(channel->sendTextMessage(R"({"id":1,"name":"Vemora P1"})"));
    ASSERT_TRUE(waitFor("media status"));

    // CONNECT and GET_STATUS go to the platform receiver, then LAUNCH starts the app. The second
    // CONNECT opens the launched app's transport, which then gets the LOAD and the custom text.
    const std::vector<std::string> expected = {
        "com.google.cast.tp.connection CONNECT", "com.google.cast.receiver GET_STATUS",
        "com.google.cast.receiver LAUNCH",       "com.google.cast.tp.connection CONNECT",
        "com.google.cast.media LOAD",            "com.vemorahuset.radio.vemora.media text",
    };
    // Waits for all six messages, because the media status can arrive before the receiver has
    // recorded the text sent after the load.
    ASSERT_TRUE(receiver.waitFor([](const auto& received) { return received.size() >= 6; }));
    EXPECT_EQ(receiver.sequence(), expected);

    const auto received = receiver.received();
    // "receiver-0" is the platform endpoint, "web-1" the transport of the launched app, and
    // "session-1" the session id the receiver gave out.
    EXPECT_EQ(received[0].message.destinationId, "receiver-0");
    EXPECT_EQ(received[2].payload["appId"], kApplicationId);
    EXPECT_EQ(received[3].message.destinationId, "web-1") << "the second CONNECT goes to the application's transport";
    const auto& load = received[4].payload;
    EXPECT_EQ(received[4].message.destinationId, "web-1");
    EXPECT_EQ(load["sessionId"], "session-1");
    EXPECT_EQ(load["media"]["contentId"], "http://127.0.0.1:9/radio/low.mp3");
    EXPECT_EQ(load["media"]["streamType"], "LIVE");
    EXPECT_EQ(load["media"]["contentType"], "audio/mp3");
    EXPECT_EQ(load["media"]["metadata"]["metadataType"], 0);
    EXPECT_EQ(load["media"]["metadata"]["subtitle"], "Kobler til...");
    // metadataType 0 carries only the subtitle, because liveMedia leaves the title unset.
    EXPECT_FALSE(load["media"]["metadata"].contains("title"));
    EXPECT_EQ(load["media"]["duration"], 0);
    EXPECT_FALSE(load["media"].contains("customData"));
    EXPECT_EQ(received[5].message.payloadUtf8, R"({"id":1,"name":"Vemora P1"})");

    ASSERT_TRUE(recorder->status && recorder->status->mediaInformation);
    EXPECT_EQ(*recorder->status->mediaInformation, liveMedia()) << "the status carries the loaded media back";
    EXPECT_EQ(recorder->status->playerState, "PLAYING");

    // Clears both records so the checks below see only what ending the session produces.
    receiver.clearReceived();
    recorder->events.clear();
    EXPECT_TRUE(context->sessionManager().endSessionAndStopCasting(true));
    // Both events are present as soon as endSessionAndStopCasting returns, without waiting, and
    // "state not connected" comes before "ended".
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"state not connected", "ended"}));
    EXPECT_EQ(context->sessionManager().currentCastSession(), nullptr);
    // STOP travels over real I/O, so the test waits for it rather than expecting it at once.
    ASSERT_TRUE(receiver.waitFor([](const auto& received) {
        return std::any_of(received.begin(), received.end(), [](const auto& r) { return r.type == "STOP"; });
    }));
    const auto stop = receiver.received();
    // After clearReceived, STOP is the first message the receiver records, and it names the
    // session being stopped.
    EXPECT_EQ(stop[0].type, "STOP");
    EXPECT_EQ(stop[0].payload["sessionId"], "session-1");
    EXPECT_FALSE(receiver.runningApplication()) << "the receiver application was stopped";
    EXPECT_FALSE(channel->sendTextMessage("after the end")) << "a channel of an ended session sends nothing";
}

TEST_F(CastSessionTest, StateGoesThroughConnectingAndAnApplicationAlreadyRunningIsResumed) {
    // With the application already running, the sender resumes it: "resumed" replaces "started"
    // and no LAUNCH is sent.
    receiver.setApplicationRunning(kApplicationId);
    auto session = connect("resumed");
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"state connecting", "state connected", "resumed"}));
    EXPECT_EQ(session->sessionId(), "session-1");
    const auto steps = receiver.sequence();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "com.google.cast.receiver LAUNCH"), 0);
    // A second start is refused while a session is current.
    EXPECT_FALSE(context->sessionManager().startSession(device())) << "one session at a time";
}

TEST_F(CastSessionTest, HeartbeatKeepsAnAnsweringDeviceAndPingsEveryFiveSeconds) {
    auto session = connect();
    // Each 5 s advance of the manual clock must bring exactly one more PING, so after beat n the
    // receiver has counted n of them.
    for (int beat = 1; beat <= 4; ++beat) {
        simulation.advance(5);
        // Read after the advance, so a lastHeard at or past this time proves the PONG of this beat
        // was handled.
        const double now = simulation.clock().monotonicNow();
        ASSERT_TRUE(receiver.waitFor([beat](const auto& received) {
            return std::count_if(received.begin(), received.end(), [](const auto& r) { return r.type == "PING"; }) ==
                   beat;
        })) << "beat " << beat;
        ASSERT_TRUE(simulation.waitUntil([&] { return session->lastHeard() >= now; })) << "the PONG of beat " << beat;
    }
    EXPECT_EQ(session->connectionState(), platform::CastConnectionState::Connected);
    // Four beats make 20 s on the clock, and no end or failure has been recorded since the start.
    EXPECT_EQ(recorder->events.back(), "started") << "twenty seconds with answers, and the session is still on";
    for (const auto& entry : receiver.received()) {
        if (entry.type != "PING") continue;
        // Pings use the heartbeat namespace and go to the platform receiver, not to the app's
        // transport.
        EXPECT_EQ(entry.message.nameSpace, "urn:x-cast:com.google.cast.tp.heartbeat");
        EXPECT_EQ(entry.message.destinationId, "receiver-0");
    }
}

TEST_F(CastSessionTest, LaunchRefusedOrNeverAnsweredFailsToStart) {
    struct Case {
        const char* what;
        bool refuse;
        CastErrorCode code;
    };
    // A refused launch fails at once with LaunchFailed. An ignored launch fails with
    // LaunchTimedOut only once the clock reaches 20 s.
    for (const Case& c : {Case{"refused", true, CastErrorCode::LaunchFailed},
                          Case{"never answered", false, CastErrorCode::LaunchTimedOut}}) {
        SCOPED_TRACE(c.what);
        recorder->events.clear();
        // Both flags are set on every round, so the second round undoes the first round's refusal.
        receiver.setRefuseLaunch(c.refuse);
        receiver.setIgnoreLaunch(!c.refuse);
        LogCapture log;
        ASSERT_TRUE(context->sessionManager().startSession(device()));
        if (!c.refuse) {
            // The device answers its heartbeats all along; only the launch stays unanswered, for 20 s.
            auto session = context->sessionManager().currentCastSession();
            // Waits for CONNECT, GET_STATUS and LAUNCH, so the launch is pending before the clock
            // moves.
            ASSERT_TRUE(simulation.waitUntil([&] { return receiver.sequence().size() >= 3; }));
            // Heartbeats answered every 5 s show that the device is not silent: only the launch is
            // left waiting.
            for (int beat = 1; beat <= 3; ++beat) {
                simulation.advance(5);
                const double now = simulation.clock().monotonicNow();
                ASSERT_TRUE(simulation.waitUntil([&] { return session->lastHeard() >= now; })) << "beat " << beat;
            }
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"state connecting"})) << "15 s: still launching";
            // This fourth 5 s step brings the launch to its 20 s and makes it fail.
            simulation.advance(5);
        }
        ASSERT_TRUE(waitFor("failed to start")) << testing::PrintToString(recorder->events);
        // The state falls back to not connected before the failure callback, and no "started"
        // comes between them.
        EXPECT_EQ(recorder->events,
                  (std::vector<std::string>{"state connecting", "state not connected", "failed to start"}));
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->code, static_cast<int>(c.code));
        EXPECT_EQ(context->sessionManager().currentCastSession(), nullptr);
    }
}

TEST_F(CastSessionTest, StartFailsWhenNothingListensOrTheLaunchNeverComes) {
    struct Case {
        const char* what;
        bool stopReceiver;
        double advance;
        CastErrorCode code;
    };
    // A silent receiver fails the start after 10 s with Silent. A stopped receiver refuses the
    // connection, so ConnectionFailed comes without moving the clock.
    for (const Case& c : {Case{"no answer to the launch", false, 10, CastErrorCode::Silent},
                          Case{"nothing listens", true, 0, CastErrorCode::ConnectionFailed}}) {
        SCOPED_TRACE(c.what);
        recorder->events.clear();
        if (c.stopReceiver) {
            receiver.stop();
        } else {
            receiver.setSilent(true);
        }
        LogCapture log;
        ASSERT_TRUE(context->sessionManager().startSession(device()));
        if (c.advance > 0) {
            // Waits until the first two messages have reached the receiver before moving the
            // clock, so the session is already talking when the silence begins.
            ASSERT_TRUE(simulation.waitUntil([&] { return receiver.received().size() >= 2; }));
            simulation.advance(c.advance);
        }
        ASSERT_TRUE(waitFor("failed to start")) << testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->error->code, static_cast<int>(c.code));
        EXPECT_EQ(recorder->events.back(), "failed to start");
        // The second-to-last event is the fall back to not connected, just before the failure.
        EXPECT_EQ(recorder->events[recorder->events.size() - 2], "state not connected");
    }
}

TEST_F(CastSessionTest, SilentOrDroppedReceiverEndsTheSessionWithAnErrorAfterNotConnected) {
    struct Case {
        const char* what;
        bool silent;
        CastErrorCode code;
    };
    for (const Case& c : {Case{"silent", true, CastErrorCode::Silent},
                          Case{"dropped", false, CastErrorCode::ConnectionLost}}) {
        SCOPED_TRACE(c.what);
        recorder->events.clear();
        // Undoes the silence left by the first round before reconnecting.
        receiver.setSilent(false);
        // The second time round the application still runs on the receiver from the first.
        auto session = connect(c.silent ? "started" : "resumed");
        // Forgets the connect events so that only what the end produces is compared.
        recorder->events.clear();
        LogCapture log;
        if (c.silent) {
            receiver.setSilent(true);
            // 9.9 s, then 0.1 s more, brackets the 10 s of silence allowed: nothing happens before
            // it and the session ends at it.
            simulation.advance(9.9);
            EXPECT_TRUE(recorder->events.empty()) << "still within the silence allowed";
            simulation.advance(0.1);
        } else {
            // A dropped connection ends the session at once with ConnectionLost, with no time-out
            // involved.
            receiver.dropConnections();
        }
        ASSERT_TRUE(waitFor("ended with error")) << testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"state not connected", "ended with error"}));
        EXPECT_EQ(recorder->error->code, static_cast<int>(c.code));
        EXPECT_EQ(context->castState(), CastState::NotConnected);
        // The log line names the device by its friendly name, "Loopback".
        EXPECT_NE(log.text().find("Cast: the session with Loopback ended: "), std::string::npos);
    }
}

TEST_F(CastSessionTest, SendsWithoutAConnectedSessionFailQuietly) {
    LogCapture log;
    auto channel = std::make_shared<CastChannel>(kChannelNamespace);
    Error error;
    // Before any session exists, the send fails and fills the given error with NotConnected.
    EXPECT_FALSE(channel->sendTextMessage("{}", &error));
    EXPECT_EQ(error.code, static_cast<int>(CastErrorCode::NotConnected));
    ASSERT_TRUE(context->sessionManager().startSession(device()));
    auto session = context->sessionManager().currentCastSession();
    ASSERT_TRUE(session->addChannel(channel));
    // A session still connecting has no remote media client yet and sends nothing, and none of
    // these refusals writes to the log.
    EXPECT_FALSE(channel->sendTextMessage("{}")) << "not while the session is still connecting";
    EXPECT_EQ(session->remoteMediaClient(), nullptr);
    EXPECT_TRUE(log.text().empty());
    ASSERT_TRUE(waitFor("started"));
    EXPECT_TRUE(channel->sendTextMessage("{}"));
}

}  // namespace

namespace {

// Kept entries need a host and an optional numeric port, defaulting to 8009; the id is "host:port"
// and the name falls back to the host. Four entries are left out, each with a log line: one
// without a host, one with a port beyond 65535, one with the port as a string, and one that is a
// bare string.
TEST(CastOptionsTest, DeploymentSettingsNameTheApplicationAndTheDevices) {
    using platform::Array;
    using platform::Dictionary;
    using platform::Value;
    LogCapture log;
    const Dictionary info = {
        {"ReceiverApplicationID", Value("A1B2C3D4")},
        {"CastDevices", Value(Array{
                            Value(Dictionary{{"host", Value("127.0.0.1")}, {"port", Value(18556)},
                                             {"name", Value("Demo-mottaker")}}),
                            Value(Dictionary{{"host", Value("10.0.0.5")}}),
                            Value(Dictionary{{"name", Value("No host")}}),
                            Value(Dictionary{{"host", Value("10.0.0.6")}, {"port", Value(70000)}}),
                            Value(Dictionary{{"host", Value("10.0.0.7")}, {"port", Value("8009")}}),
                            Value("10.0.0.8"),
                        })},
    };
    const auto options = CastOptions::fromDeployment(&info);
    EXPECT_EQ(options.receiverApplicationId, "A1B2C3D4");
    EXPECT_EQ(options.devices, (std::vector<CastDevice>{{"127.0.0.1:18556", "Demo-mottaker", "127.0.0.1", 18556},
                                                         {"10.0.0.5:8009", "10.0.0.5", "10.0.0.5", 8009}}));
    EXPECT_EQ(log.lines().size(), 4u) << "one line for each entry left out";

    // Missing settings give an empty application id, and settings without "CastDevices" give no
    // devices.
    EXPECT_TRUE(CastOptions::fromDeployment(nullptr).receiverApplicationId.empty());
    const Dictionary none;
    EXPECT_TRUE(CastOptions::fromDeployment(&none).devices.empty());
}

}  // namespace
