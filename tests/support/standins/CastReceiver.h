#pragma once
// A cast device on loopback for the tests, the benchmarks and the demo: TLS on a port of 127.0.0.1 with a
// certificate made when it starts, speaking the part of the cast protocol the sender uses (CONNECT and CLOSE,
// PING and PONG, GET_STATUS, LAUNCH and STOP of one receiver application, LOAD with a media status in answer,
// and text on any other namespace). It records every message it gets, and can refuse a launch, keep quiet
// about media, fall silent or drop its connections. What it plays can change on its own (reportMedia), as a
// receiver application's does when it acts on a text: every sender then hears the new media status.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud/cast/CastConnection.h"
#include "platform/cloud/cast/CastWire.h"
#include "platform/foundation/JSON.h"

namespace testing_support {

class CastReceiver {
public:
    // One message as received, with the "type" of its JSON payload when it has one.
    struct Received {
        platform::CastWireMessage message;
        std::string type;
        platform::Json payload;
    };

    CastReceiver();
    ~CastReceiver();
    CastReceiver(const CastReceiver&) = delete;
    CastReceiver& operator=(const CastReceiver&) = delete;

    // Listens on `port` of 127.0.0.1 (a free one when 0) and returns once it accepts connections. Throws
    // std::runtime_error when it cannot listen there.
    void start(int port = 0);
    // Closes every connection and stops listening.
    void stop();
    int port() const { return port_; }

    // What it does. Each may change at any time.
    void setRefuseLaunch(bool refuse);
    // Leaves a LAUNCH unanswered (heartbeats are still answered).
    void setIgnoreLaunch(bool ignore);
    // Stops answering anything (messages are still recorded), or answers again.
    void setSilent(bool silent);
    // Closes every open connection at once, without a TLS close.
    void dropConnections();
    // As if the application was launched by an earlier sender.
    void setApplicationRunning(const std::string& appId);
    // Called on a connection's thread with the media of each LOAD (the demo plays it).
    void setOnLoad(std::function<void(const platform::Json& media)> onLoad);
    // Called on a connection's thread when the application is stopped.
    void setOnStop(std::function<void()> onStop);
    // Called on a connection's thread with each text on a namespace of the application's own (not the
    // platform's), before anything is answered.
    void setOnText(std::function<void(const std::string& protocolNamespace, const std::string& text)> onText);
    // The application now plays `media` in `playerState` ("PLAYING", "PAUSED", "BUFFERING", "IDLE"): the
    // status of later answers, and sent to every connection at once. Nothing without a running application.
    // Callable from the callbacks above.
    void reportMedia(const platform::Json& media, const std::string& playerState);

    // The most recent messages received, in order (the oldest are let go beyond kMaximumRecorded).
    static constexpr std::size_t kMaximumRecorded = 10000;
    std::vector<Received> received() const;
    // "namespace type" of each, the namespace without its "urn:x-cast:" prefix; heartbeats left out.
    std::vector<std::string> sequence() const;
    // Waits up to `realSeconds` until `done` holds for what was received.
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& done, double realSeconds = 10.0) const;
    void clearReceived();
    // The running application's id, or nothing.
    std::optional<std::string> runningApplication() const;

private:
    struct Application {
        std::string appId;
        std::string sessionId;
        std::string transportId;
    };
    void acceptLoop();
    void handle(platform::CastConnection& connection, platform::CastWireMessage message);
    platform::Json receiverStatus(long long requestId) const;
    // The MEDIA_STATUS answer or report of what plays now; caller holds the lock.
    platform::Json mediaStatus(long long requestId) const;

    std::string certificatePem_;
    std::string keyPem_;
    int listening_ = -1;
    int wake_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<platform::CastConnection>> connections_;
    std::vector<Received> received_;
    std::optional<Application> application_;
    int launches_ = 0;
    long long mediaSessionId_ = 0;
    platform::Json media_;
    std::string playerState_;
    bool refuseLaunch_ = false;
    bool ignoreLaunch_ = false;
    bool silent_ = false;
    std::function<void(const platform::Json&)> onLoad_;
    std::function<void()> onStop_;
    std::function<void(const std::string&, const std::string&)> onText_;
};

}  // namespace testing_support
