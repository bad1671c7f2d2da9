/*
 * Implements the cast sender's shared context: one process-wide CastContext that owns the session
 * manager and the discovery, the log that forwards to a weakly held delegate, and the session
 * manager that turns a session's joined and ended reports into cast state changes and listener
 * calls. A session reports back through the callbacks set in startSession, and each report is
 * dropped unless it comes from the current session. The state is set before any listener runs.
 * setUp must run before shared returns anything, and shutDown destroys the context, which ends any
 * session without stopping the receiver and stops discovery.
 */
#include "platform/cloud/cast/CastContext.h"

#include <algorithm>
#include <mutex>

#include "platform/cloud/cast/CastDiscovery.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {
// A function-local static, so the slot is built on first use; setUp fills it and shutDown empties
// it.
std::unique_ptr<CastContext>& sharedContext() {
    static std::unique_ptr<CastContext> context;
    return context;
}

// Guards the delegate slot, since the log may be written from any thread.
std::mutex& loggerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<CastLoggerDelegate>& loggerDelegate() {
    static std::weak_ptr<CastLoggerDelegate> delegate;
    return delegate;
}
}  // namespace

void CastLogger::setDelegate(const std::shared_ptr<CastLoggerDelegate>& delegate) {
    std::lock_guard lock(loggerMutex());
    loggerDelegate() = delegate;
}

// Copies the delegate out under the lock and calls it only after the lock is released, so a
// delegate that logs or sets a delegate does not block on the mutex. An unset or expired delegate
// falls back to standard output.
void CastLogger::log(const std::string& message, const char* function) {
    std::shared_ptr<CastLoggerDelegate> delegate;
    {
        std::lock_guard lock(loggerMutex());
        delegate = loggerDelegate().lock();
    }
    if (delegate) {
        // A null function name becomes an empty string, since a std::string cannot be built from a
        // null pointer.
        delegate->logMessage(message, function ? function : "");
    } else {
        writeLine("Cast: " + message);
    }
}

SessionManager::SessionManager(CastContext& context, CastSessionOptions options)
    : context_(context), options_(std::move(options)) {}

void SessionManager::addListener(const std::shared_ptr<SessionManagerListener>& listener) {
    MAIN_THREAD_ONLY();
    listeners_.add(listener);
}

bool SessionManager::hasConnectedCastSession() const {
    MAIN_THREAD_ONLY();
    return current_ && current_->connectionState() == CastConnectionState::Connected;
}

// Posts only on a real change, so setting Connecting twice sends one notification.
void SessionManager::setState(CastState state) {
    if (state == state_) return;
    state_ = state;
    NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, &context_);
}

bool SessionManager::startSession(const CastDevice& device) {
    MAIN_THREAD_ONLY();
    if (current_) return false;
    CastSession::Reports reports;
    reports.joined = [this](CastSession& session, bool resumed) { joined(session, resumed); };
    reports.ended = [this](CastSession& session, std::optional<Error> error, bool started) {
        ended(session, std::move(error), started);
    };
    // current_ is set before start, so a report that start delivers right away already passes the
    // identity check in joined and ended.
    current_ = std::make_shared<CastSession>(device, options_, std::move(reports));
    setState(CastState::Connecting);
    current_->start();
    return true;
}

bool SessionManager::endSessionAndStopCasting(bool stopCasting) {
    MAIN_THREAD_ONLY();
    if (!current_) return false;
    // The copy keeps the session alive while end runs: end may report through ended, which moves
    // current_ out.
    auto session = current_;
    session->end(stopCasting);
    return true;
}

void SessionManager::joined(CastSession& session, bool resumed) {
    // Reports from a session that is no longer current are ignored.
    if (current_.get() != &session) return;
    // Holds the session so that a listener ending it during the loop does not destroy it while the
    // loop still uses it.
    auto keep = current_;
    CastLogger::log("the session with " + session.device().name + (resumed ? " resumed" : " started"), __func__);
    setState(CastState::Connected);
    for (auto& listener : listeners_.live()) {
        if (resumed) {
            listener->sessionManagerDidResumeSession(*this, session);
        } else {
            listener->sessionManagerDidStartSession(*this, session);
        }
    }
}

void SessionManager::ended(CastSession& session, std::optional<Error> error, bool started) {
    if (current_.get() != &session) return;
    // Moving clears current_ before the listeners run, so a listener may start a new session at
    // once; keep holds the old one until the loop ends.
    auto keep = std::move(current_);
    // The state comes first, so whoever resumes local playback on the end finds the cast state not connected.
    setState(CastState::NotConnected);
    for (auto& listener : listeners_.live()) {
        // A session that never started and ended with an error counts as a failure to start;
        // otherwise it is an end.
        if (started || !error) {
            listener->sessionManagerDidEndSession(*this, session, error);
        } else {
            listener->sessionManagerDidFailToStartSession(*this, session, *error);
        }
    }
}

CastOptions CastOptions::fromDeployment(const Dictionary* info) {
    CastOptions options;
    if (!info) return options;
    options.receiverApplicationId = stringValue(*info, "ReceiverApplicationID").value_or("");
    auto devices = info->find("CastDevices");
    if (devices == info->end()) return options;
    if (!devices->second.array()) {
        CastLogger::log("the setting \"CastDevices\" is no list; ignored", __func__);
        return options;
    }
    for (const auto& entry : *devices->second.array()) {
        const Dictionary* fields = entry.dictionary();
        const auto host = fields ? stringValue(*fields, "host") : std::nullopt;
        // A missing port means 8009; a port that is present but yields no integer leaves the entry
        // out.
        const auto port = fields && fields->count("port") ? intValue(*fields, "port") : std::optional<std::int64_t>(8009);
        if (!host || host->empty() || !port || *port < 1 || *port > 65535) {
            CastLogger::log("an entry of \"CastDevices\" has no host or no usable port; left out", __func__);
            continue;
        }
        CastDevice device;
        device.host = *host;
        device.port = static_cast<int>(*port);
        device.id = *host + ":" + std::to_string(*port);
        const auto name = stringValue(*fields, "name");
        device.name = plainCastDeviceName(name && !name->empty() ? *name : *host);
        options.devices.push_back(std::move(device));
    }
    return options;
}

// The lambda reads options_, which is declared, and so initialized, before sessionManager_;
// discovery_ also comes after it.
CastContext::CastContext(CastOptions options)
    : options_(std::move(options)),
      sessionManager_(new SessionManager(*this, [&] {
          auto session = options_.session;
          session.receiverApplicationId = options_.receiverApplicationId;
          return session;
      }())),
      discovery_(std::make_unique<CastDiscovery>(options_.devices)) {}

// Ends the session without stopping the receiver before discovery stops; the members are then
// destroyed in reverse order.
CastContext::~CastContext() {
    if (auto session = sessionManager_->currentCastSession()) session->end(false);
    discovery_->stop();
}

// Later calls return the existing context and ignore their options. With an empty receiver id,
// nothing is made and null is returned.
CastContext* CastContext::setUp(CastOptions options) {
    MAIN_THREAD_ONLY();
    auto& context = sharedContext();
    if (context) return context.get();
    if (options.receiverApplicationId.empty()) return nullptr;
    context.reset(new CastContext(std::move(options)));
    // Discovery starts only after the context is stored.
    if (context->options_.discoverOnNetwork) context->discovery_->start();
    return context.get();
}

CastContext* CastContext::shared() { return sharedContext().get(); }

void CastContext::shutDown() { sharedContext().reset(); }

}  // namespace platform
