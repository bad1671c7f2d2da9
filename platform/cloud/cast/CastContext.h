#pragma once
// The cast sender's shared context: made once at launch when the settings name a receiver application, it holds
// the session manager, the devices to choose from and the cast state. Everything here is used on the main
// thread, and every listener and notification comes there.
//
// The cast state is posted as kCastStateDidChangeNotification with the context as sender whenever it changes.
// When a session ends, "not connected" is posted before the session manager's listeners hear of the end.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/cast/CastSession.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

class CastContext;
class CastDiscovery;

enum class CastState { NotConnected, Connecting, Connected };

inline constexpr const char* kCastStateDidChangeNotification = "CastStateDidChangeNotification";

// Hears every line the cast sender writes to its log, with the name of the function that wrote it.
class CastLoggerDelegate {
public:
    virtual ~CastLoggerDelegate() = default;
    virtual void logMessage(const std::string& message, const std::string& function) = 0;
};

// The cast sender's log: to the delegate when one is set (held weakly), else to standard output. Any thread.
class CastLogger {
public:
    static void setDelegate(const std::shared_ptr<CastLoggerDelegate>& delegate);
    static void log(const std::string& message, const char* function);
};

class SessionManagerListener {
public:
    virtual ~SessionManagerListener() = default;
    virtual void sessionManagerDidStartSession(SessionManager& manager, CastSession& session) {
        (void)manager, (void)session;
    }
    virtual void sessionManagerDidResumeSession(SessionManager& manager, CastSession& session) {
        (void)manager, (void)session;
    }
    // `error` says why, when the session did not end at the sender's or the receiver's wish.
    virtual void sessionManagerDidEndSession(SessionManager& manager, CastSession& session,
                                             const std::optional<Error>& error) {
        (void)manager, (void)session, (void)error;
    }
    virtual void sessionManagerDidFailToStartSession(SessionManager& manager, CastSession& session,
                                                     const Error& error) {
        (void)manager, (void)session, (void)error;
    }
};

class SessionManager {
public:
    // Listeners are held weakly; adding one twice keeps one.
    void addListener(const std::shared_ptr<SessionManagerListener>& listener);

    // Starts a session with `device`. False while another session is on (end it first).
    bool startSession(const CastDevice& device);
    // Ends the current session; with `stopCasting` the receiver application is stopped too. The listeners
    // hear of the end before this returns. False without a session.
    bool endSessionAndStopCasting(bool stopCasting);

    // The session being started or on, if any.
    std::shared_ptr<CastSession> currentCastSession() const { return current_; }
    bool hasConnectedCastSession() const;
    CastState castState() const { return state_; }

private:
    friend class CastContext;
    SessionManager(CastContext& context, CastSessionOptions options);
    void setState(CastState state);
    void joined(CastSession& session, bool resumed);
    void ended(CastSession& session, std::optional<Error> error, bool started);

    CastContext& context_;
    CastSessionOptions options_;
    CastState state_ = CastState::NotConnected;
    std::shared_ptr<CastSession> current_;
    WeakList<SessionManagerListener> listeners_;
};

struct CastOptions {
    // The receiver application to launch ("ReceiverApplicationID" of the deployment settings).
    std::string receiverApplicationId;
    // Devices of the settings, listed beside those found on the network.
    std::vector<CastDevice> devices;
    // Whether to look for devices over mDNS as well.
    bool discoverOnNetwork = true;
    CastSessionOptions session;

    // From the deployment settings: "ReceiverApplicationID" (text) and "CastDevices", a list of {"host" (text),
    // "port" (number, 8009 when missing), "name" (text, the host when missing)}. An entry without a host, or with
    // a port out of range, is left out with a line saying so.
    static CastOptions fromDeployment(const Dictionary* info);
};

class CastContext {
public:
    // Makes the shared context, or nothing when no receiver application is named. Once made, it stays until
    // shutDown. Main thread.
    static CastContext* setUp(CastOptions options);
    // The shared context, or nothing.
    static CastContext* shared();
    // Ends the session without stopping the receiver, stops discovery and joins every thread of the context.
    // For the program's end and for tests; the context is gone afterwards.
    static void shutDown();

    SessionManager& sessionManager() { return *sessionManager_; }
    CastDiscovery& discovery() { return *discovery_; }
    CastState castState() const { return sessionManager_->castState(); }

    ~CastContext();

private:
    explicit CastContext(CastOptions options);

    CastOptions options_;
    std::unique_ptr<SessionManager> sessionManager_;
    std::unique_ptr<CastDiscovery> discovery_;
};

}  // namespace platform
