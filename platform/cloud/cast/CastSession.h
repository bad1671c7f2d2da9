#pragma once
// A cast session: the connection to one device, the receiver application launched (or found running) there,
// and what talks to that application: the remote media client and custom channels. Sessions are made by the
// session manager (CastContext.h); everything here runs on the main thread, and every callback comes there.
//
// The session's course: a TLS connection to the device; CONNECT to the device's platform end ("receiver-0");
// GET_STATUS, and LAUNCH of the receiver application unless it already runs there (then the session is resumed
// rather than started); CONNECT to the application's transport. A PING goes to the device every heartbeat
// interval, and a device silent for longer than the silence limit counts as gone. Ending with stop casting sends
// STOP for the application first.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/cast/CastConnection.h"
#include "platform/cloud/cast/CastMedia.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JSONFwd.h"
#include "platform/foundation/WeakList.h"

namespace platform {

class CastSession;
class RemoteMediaClient;
class SessionManager;
class Timer;

// A device to cast to: found on the network, or named in the settings.
struct CastDevice {
    // The device's own id (its mDNS "id"), or one made of the address for a device of the settings.
    std::string id;
    // The friendly name, shown to the listener as plain text.
    std::string name;
    std::string host;
    int port = 8009;

    bool operator==(const CastDevice&) const = default;
};

enum class CastConnectionState { Disconnected, Connecting, Connected, Disconnecting };

// Text messages on a namespace of the receiver application's own. Added to a session, it sends through it.
class CastChannel {
public:
    explicit CastChannel(std::string protocolNamespace) : namespace_(std::move(protocolNamespace)) {}
    virtual ~CastChannel() = default;

    const std::string& protocolNamespace() const { return namespace_; }
    // Sends `text` to the receiver application. False (with the reason in `error` when given) when the channel
    // is not connected or the text cannot go.
    bool sendTextMessage(const std::string& text, Error* error = nullptr);
    // A text from the receiver application on this namespace.
    virtual void didReceiveTextMessage(const std::string& text) { (void)text; }

private:
    friend class CastSession;
    std::string namespace_;
    CastSession* session_ = nullptr;
};

class RemoteMediaClientListener {
public:
    virtual ~RemoteMediaClientListener() = default;
    // The receiver reported its media status; nothing when it plays no media.
    virtual void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient& client,
                                                       const std::optional<CastMediaStatus>& status) = 0;
};

// Plays media on the receiver application through the media namespace.
class RemoteMediaClient {
public:
    // Asks the receiver to load `media` and play it. False when the session cannot send; the receiver's answer
    // arrives as a media status.
    bool loadMedia(const CastMediaInformation& media, bool autoplay = true);
    // Listeners are held weakly and called in the order added.
    void addListener(const std::shared_ptr<RemoteMediaClientListener>& listener);
    void removeListener(const RemoteMediaClientListener* listener);
    // The last status the receiver reported.
    const std::optional<CastMediaStatus>& mediaStatus() const { return status_; }

private:
    friend class CastSession;
    explicit RemoteMediaClient(CastSession& session) : session_(session) {}
    void receive(const Json& message);

    CastSession& session_;
    WeakList<RemoteMediaClientListener> listeners_;
    std::optional<CastMediaStatus> status_;
};

struct CastSessionOptions {
    std::string receiverApplicationId;
    double connectTimeout = 10;
    double launchTimeout = 20;
    double heartbeatInterval = 5;
    double silenceLimit = 10;
};

class CastSession : public std::enable_shared_from_this<CastSession> {
public:
    // How the session reports to its manager: joined (resumed or started), and ended (with the reason when it
    // failed; `started` says whether it had joined before).
    struct Reports {
        std::function<void(CastSession&, bool resumed)> joined;
        std::function<void(CastSession&, std::optional<Error> error, bool started)> ended;
    };

    CastSession(CastDevice device, CastSessionOptions options, Reports reports);
    ~CastSession();
    CastSession(const CastSession&) = delete;
    CastSession& operator=(const CastSession&) = delete;

    // Opens the connection and begins the course above.
    void start();
    // Ends the session: STOP for the receiver application when `stopCasting`, then the connection closes. The
    // manager is told of the end (without an error) before this returns. Nothing when it already ended.
    void end(bool stopCasting);

    const CastDevice& device() const { return device_; }
    CastConnectionState connectionState() const { return state_; }
    // The receiver application's session id, once joined.
    const std::string& sessionId() const { return sessionId_; }
    // Present once the session is connected.
    RemoteMediaClient* remoteMediaClient() { return mediaClient_.get(); }
    // Adds a channel (held weakly); false when it belongs to another session.
    bool addChannel(const std::shared_ptr<CastChannel>& channel);
    bool removeChannel(const std::shared_ptr<CastChannel>& channel);
    // When the device was last heard from, on the clock's monotonic scale.
    double lastHeard() const { return lastHeard_; }
    // For the log: the device's name and the session id.
    std::string description() const;

private:
    friend class CastChannel;
    friend class RemoteMediaClient;
    bool sendToApplication(const std::string& protocolNamespace, const std::string& text);
    // A text message from this sender; false without a connection or when it could not be queued.
    bool send(const std::string& destination, const std::string& protocolNamespace, std::string text);
    bool sendJson(const std::string& destination, const char* protocolNamespace, const Json& payload);
    // To the receiver application, once connected to it.
    void connected();
    void received(const CastWireMessage& message);
    void receiverStatus(const Json& payload);
    void join(const Json& application, bool resumed);
    void close(std::optional<Error> error);
    void heartbeat();
    void watchSilence();
    void stopTimers();
    void detachChannels();

    CastDevice device_;
    CastSessionOptions options_;
    Reports reports_;
    CastConnectionState state_ = CastConnectionState::Disconnected;
    std::unique_ptr<CastConnection> connection_;
    int nextRequestId_ = 1;
    int statusRequestId_ = 0;
    int launchRequestId_ = 0;
    std::string sessionId_;
    std::string transportId_;
    double lastHeard_ = 0;
    std::shared_ptr<Timer> heartbeatTimer_;
    std::shared_ptr<Timer> silenceTimer_;
    std::shared_ptr<Timer> launchTimer_;
    std::unique_ptr<RemoteMediaClient> mediaClient_;
    WeakList<CastChannel> channels_;
};

}  // namespace platform
