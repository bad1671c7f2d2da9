/*
 * Runs one cast session on the main thread. CastSession drives the connection through its states,
 * while RemoteMediaClient and CastChannel reach the receiver application through the session's
 * private sendToApplication. Connection events from CastConnection handlers are re-posted to the
 * main queue holding only a weak pointer, so a session destroyed in between drops them.
 * connected() opens the platform handshake and starts the timers, received() dispatches by
 * namespace, and receiverStatus() decides between joining a running application and launching one.
 * close() is the only place a started session becomes Disconnected and reports its end to the
 * manager.
 */
#include "platform/cloud/cast/CastSession.h"

#include "platform/cloud/cast/CastContext.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform {

namespace {

// The text at `key`, empty when there is none.
std::string textAt(const Json& json, const char* key) { return jsonString(json, key).value_or(""); }

// Builds a timer on the main run loop whose action runs only while the session is still alive, so
// a pending timer never keeps a session alive.
std::shared_ptr<Timer> mainTimer(double interval, bool repeats, const std::weak_ptr<CastSession>& target,
                                 std::function<void(CastSession&)> action) {
    auto timer = std::make_shared<Timer>(
        interval, repeats,
        [target, action = std::move(action)](Timer&) {
            if (auto session = target.lock()) action(*session);
        },
        target);
    timer->schedule(RunLoop::main());
    return timer;
}

}  // namespace

bool CastChannel::sendTextMessage(const std::string& text, Error* error) {
    MAIN_THREAD_ONLY();
    // Both a channel never added to a session and a session not yet connected to an application
    // give NotConnected; a send refused by the connection reports the same code.
    if (session_ && session_->sendToApplication(namespace_, text)) return true;
    if (error) *error = castError(CastErrorCode::NotConnected, "the channel " + namespace_ + " is not connected");
    return false;
}

bool RemoteMediaClient::loadMedia(const CastMediaInformation& media, bool autoplay) {
    MAIN_THREAD_ONLY();
    // Each load takes a fresh id from the session's shared request counter and always starts at
    // time 0.
    Json load = {{"type", "LOAD"},
                 {"requestId", session_.nextRequestId_++},
                 {"sessionId", session_.sessionId_},
                 {"media", castMediaJson(media)},
                 {"autoplay", autoplay},
                 {"currentTime", 0}};
    return session_.sendToApplication(kCastMediaNamespace, compactJson(load));
}

void RemoteMediaClient::addListener(const std::shared_ptr<RemoteMediaClientListener>& listener) {
    MAIN_THREAD_ONLY();
    listeners_.add(listener);
}

void RemoteMediaClient::removeListener(const RemoteMediaClientListener* listener) {
    MAIN_THREAD_ONLY();
    listeners_.remove(listener);
}

void RemoteMediaClient::receive(const Json& message) {
    // Only MEDIA_STATUS changes the status; other types return without notifying listeners.
    if (textAt(message, "type") != "MEDIA_STATUS") return;
    auto entries = message.find("status");
    // Only the first status entry is read; a missing, empty or malformed list clears the status,
    // which listeners receive as nothing.
    if (entries != message.end() && entries->is_array() && !entries->empty() && (*entries)[0].is_object()) {
        const Json& entry = (*entries)[0];
        CastMediaStatus status;
        // A missing media session id becomes 0; two statuses both lacking it still count as the
        // same session below.
        status.mediaSessionId = jsonInteger(entry, "mediaSessionId").value_or(0);
        status.playerState = textAt(entry, "playerState");
        if (auto media = entry.find("media"); media != entry.end()) status.mediaInformation = castMediaFromJson(*media);
        // A receiver leaves out the media it already reported for the same media session.
        if (!status.mediaInformation && status_ && status_->mediaSessionId == status.mediaSessionId) {
            status.mediaInformation = status_->mediaInformation;
        }
        status_ = std::move(status);
    } else {
        status_.reset();
    }
    // Every MEDIA_STATUS reaches each live listener, including one that cleared the status.
    for (auto& listener : listeners_.live()) listener->remoteMediaClientDidUpdateMediaStatus(*this, status_);
}

CastSession::CastSession(CastDevice device, CastSessionOptions options, Reports reports)
    : device_(std::move(device)), options_(std::move(options)), reports_(std::move(reports)) {}

// Timers stop first so none can fire during teardown, the connection closes without any report to
// the manager, and channels lose their pointer back to this session.
CastSession::~CastSession() {
    stopTimers();
    if (connection_) connection_->close();
    detachChannels();
}

void CastSession::stopTimers() {
    stopTimer(heartbeatTimer_);
    stopTimer(silenceTimer_);
    stopTimer(launchTimer_);
}

void CastSession::detachChannels() {
    // Clears the back pointer only where it still points here.
    for (const auto& channel : channels_.live()) {
        if (channel->session_ == this) channel->session_ = nullptr;
    }
    channels_.clear();
}

std::string CastSession::description() const {
    MAIN_THREAD_ONLY();
    return "CastSession(device: " + device_.name + ", sessionId: " + (sessionId_.empty() ? "none" : sessionId_) + ")";
}

void CastSession::start() {
    MAIN_THREAD_ONLY();
    // A session starts once: close leaves connection_ in place, so calling start on a closed
    // session does nothing.
    if (state_ != CastConnectionState::Disconnected || connection_) return;
    state_ = CastConnectionState::Connecting;
    std::weak_ptr<CastSession> weak = weak_from_this();
    // Every connection event is queued onto the main queue and dropped if the session is gone by
    // then.
    auto onMain = [weak](std::function<void(CastSession&)> step) {
        DispatchQueue::main().async([weak, step = std::move(step)] {
            if (auto session = weak.lock()) step(*session);
        });
    };
    CastConnection::Handlers handlers;
    handlers.connected = [onMain] { onMain([](CastSession& session) { session.connected(); }); };
    handlers.message = [onMain](CastWireMessage message) {
        onMain([message = std::move(message)](CastSession& session) { session.received(message); });
    };
    handlers.closed = [onMain](Error error) {
        onMain([error = std::move(error)](CastSession& session) { session.close(error); });
    };
    // Armed before connecting, the launch timeout covers connecting, status and launch together;
    // only join stops it.
    launchTimer_ = mainTimer(options_.launchTimeout, false, weak, [](CastSession& session) {
        session.close(castError(CastErrorCode::LaunchTimedOut, "the receiver application was not launched in time"));
    });
    connection_ = CastConnection::connect(device_.host, device_.port, std::move(handlers), options_.connectTimeout);
}

bool CastSession::send(const std::string& destination, const std::string& protocolNamespace, std::string text) {
    if (!connection_) return false;
    CastWireMessage message;
    message.sourceId = kCastSenderId;
    message.destinationId = destination;
    message.nameSpace = protocolNamespace;
    message.payloadUtf8 = std::move(text);
    return connection_->send(message);
}

bool CastSession::sendJson(const std::string& destination, const char* protocolNamespace, const Json& payload) {
    return send(destination, protocolNamespace, compactJson(payload));
}

bool CastSession::sendToApplication(const std::string& protocolNamespace, const std::string& text) {
    // Nothing reaches the application until join has set Connected and a transport id;
    // Disconnecting also refuses.
    if (state_ != CastConnectionState::Connected || transportId_.empty()) return false;
    return send(transportId_, protocolNamespace, text);
}

void CastSession::connected() {
    // A late connected event after a timeout or close is ignored.
    if (state_ != CastConnectionState::Connecting) return;
    // Silence is counted from the moment the connection opens.
    lastHeard_ = Clock::current().monotonicNow();
    sendJson(kCastPlatformReceiverId, kCastConnectionNamespace, {{"type", "CONNECT"}, {"origin", Json::object()}});
    // Remembered so that receiverStatus sends LAUNCH only in answer to this request, not to an
    // unsolicited RECEIVER_STATUS.
    statusRequestId_ = nextRequestId_++;
    sendJson(kCastPlatformReceiverId, kCastReceiverNamespace, {{"type", "GET_STATUS"}, {"requestId", statusRequestId_}});
    std::weak_ptr<CastSession> weak = weak_from_this();
    heartbeatTimer_ = mainTimer(options_.heartbeatInterval, true, weak, [](CastSession& session) { session.heartbeat(); });
    // The silence timer is one-shot; watchSilence re-arms it for whatever remains.
    silenceTimer_ = mainTimer(options_.silenceLimit, false, weak, [](CastSession& session) { session.watchSilence(); });
}

void CastSession::heartbeat() {
    sendJson(kCastPlatformReceiverId, kCastHeartbeatNamespace, {{"type", "PING"}});
}

void CastSession::watchSilence() {
    // Example: with a limit of 10 and the device last heard 4 seconds before the timer fires, the
    // timer is re-armed for 6 seconds; at 10 or more, the session closes as Silent.
    const double silent = Clock::current().monotonicNow() - lastHeard_;
    if (silent >= options_.silenceLimit) {
        close(castError(CastErrorCode::Silent, "the device fell silent"));
        return;
    }
    silenceTimer_ = mainTimer(options_.silenceLimit - silent, false, weak_from_this(),
                              [](CastSession& session) { session.watchSilence(); });
}

void CastSession::received(const CastWireMessage& message) {
    if (state_ == CastConnectionState::Disconnected) return;
    // Any message counts as hearing from the device, even one with a binary or unparsable payload.
    lastHeard_ = Clock::current().monotonicNow();
    // Binary payloads go no further than the silence bookkeeping.
    if (!message.payloadUtf8) return;
    const std::string& ns = message.nameSpace;
    std::optional<Json> payload;
    // The payload is parsed lazily, at most once; text that does not parse becomes an empty
    // object, so every lookup simply finds nothing.
    auto json = [&]() -> const Json& {
        if (!payload) payload = parseJson(*message.payloadUtf8).value_or(Json::object());
        return *payload;
    };
    if (ns == kCastHeartbeatNamespace) {
        // The PONG goes back to whichever end sent the PING.
        if (textAt(json(), "type") == "PING") sendJson(message.sourceId, kCastHeartbeatNamespace, {{"type", "PONG"}});
    } else if (ns == kCastReceiverNamespace) {
        receiverStatus(json());
    } else if (ns == kCastConnectionNamespace) {
        // A CLOSE counts only from the application's transport or the platform end; before
        // Connected it means the launch failed.
        if (textAt(json(), "type") == "CLOSE" &&
            (message.sourceId == transportId_ || message.sourceId == kCastPlatformReceiverId)) {
            if (state_ == CastConnectionState::Connected) {
                close(std::nullopt);
            } else {
                close(castError(CastErrorCode::LaunchFailed, "the device closed the connection"));
            }
        }
    } else if (ns == kCastMediaNamespace) {
        // Media messages are accepted only from the joined application's transport, and there is
        // no media client before join.
        if (mediaClient_ && message.sourceId == transportId_) mediaClient_->receive(json());
    } else {
        // Each channel on a matching namespace gets the text, so several channels may share one
        // namespace.
        for (const auto& channel : channels_.live()) {
            if (channel->protocolNamespace() == ns) channel->didReceiveTextMessage(*message.payloadUtf8);
        }
    }
}

void CastSession::receiverStatus(const Json& payload) {
    const std::string type = textAt(payload, "type");
    const long long requestId = jsonInteger(payload, "requestId").value_or(0);
    // LAUNCH_ERROR is accepted whatever its request id. INVALID_REQUEST counts only as the answer
    // to our LAUNCH, and the non-zero check stops a missing id from matching an unsent launch.
    if (type == "LAUNCH_ERROR" || (type == "INVALID_REQUEST" && requestId != 0 && requestId == launchRequestId_)) {
        if (state_ != CastConnectionState::Connecting) return;
        std::string reason = textAt(payload, "reason");
        close(castError(CastErrorCode::LaunchFailed,
                        "the device did not launch the receiver application" + (reason.empty() ? "" : ": " + reason)));
        return;
    }
    if (type != "RECEIVER_STATUS") return;
    const Json* ours = nullptr;
    auto status = payload.find("status");
    if (status != payload.end() && status->is_object()) {
        auto applications = status->find("applications");
        if (applications != status->end() && applications->is_array()) {
            for (const auto& application : *applications) {
                // The first application with our receiver application id wins.
                if (application.is_object() && textAt(application, "appId") == options_.receiverApplicationId) {
                    ours = &application;
                    break;
                }
            }
        }
    }
    if (state_ == CastConnectionState::Connecting) {
        if (ours) {
            // If the application already shows up before any LAUNCH was sent, as in the answer to
            // GET_STATUS, the session is resumed; if it first shows up after LAUNCH, the session
            // is started.
            join(*ours, launchRequestId_ == 0);
        } else if (launchRequestId_ == 0 && requestId == statusRequestId_) {
            launchRequestId_ = nextRequestId_++;
            sendJson(kCastPlatformReceiverId, kCastReceiverNamespace,
                     {{"type", "LAUNCH"}, {"appId", options_.receiverApplicationId}, {"requestId", launchRequestId_}});
        }
    } else if (state_ == CastConnectionState::Connected) {
        // The application stopped on the device, or another one took its place.
        if (!ours || textAt(*ours, "sessionId") != sessionId_) close(std::nullopt);
    }
}

void CastSession::join(const Json& application, bool resumed) {
    // Both ids are stored even when the transport id is missing, in which case the launch fails
    // just below.
    transportId_ = textAt(application, "transportId");
    sessionId_ = textAt(application, "sessionId");
    if (transportId_.empty()) {
        close(castError(CastErrorCode::LaunchFailed, "the receiver application has no transport"));
        return;
    }
    // Stopped here so the launch timeout cannot close a session that has joined.
    stopTimer(launchTimer_);
    sendJson(transportId_, kCastConnectionNamespace, {{"type", "CONNECT"}, {"origin", Json::object()}});
    // The media client is created only here, so remoteMediaClient() stays null until join, and
    // close reads it as "started".
    mediaClient_.reset(new RemoteMediaClient(*this));
    state_ = CastConnectionState::Connected;
    // Only a resumed session asks the application for its media status at join.
    if (resumed) sendJson(transportId_, kCastMediaNamespace, {{"type", "GET_STATUS"}, {"requestId", nextRequestId_++}});
    if (reports_.joined) reports_.joined(*this, resumed);
}

void CastSession::end(bool stopCasting) {
    MAIN_THREAD_ONLY();
    if (state_ == CastConnectionState::Disconnected || state_ == CastConnectionState::Disconnecting) return;
    // Only a Connected session sends STOP and CLOSE; a Connecting one is closed outright.
    if (state_ == CastConnectionState::Connected && connection_) {
        state_ = CastConnectionState::Disconnecting;
        if (stopCasting && !sessionId_.empty()) {
            sendJson(kCastPlatformReceiverId, kCastReceiverNamespace,
                     {{"type", "STOP"}, {"sessionId", sessionId_}, {"requestId", nextRequestId_++}});
        }
        sendJson(transportId_, kCastConnectionNamespace, {{"type", "CLOSE"}});
        // The connection is asked to deliver STOP and CLOSE before it closes; close() below then
        // runs from Disconnecting, so the manager still hears the end.
        connection_->closeAfterSending();
    }
    close(std::nullopt);
}

void CastSession::close(std::optional<Error> error) {
    if (state_ == CastConnectionState::Disconnected) return;
    // Read before teardown: true exactly when join ran.
    const bool started = mediaClient_ != nullptr;
    // The state changes before anything is reported, so a close re-entered from a callback returns
    // at once.
    state_ = CastConnectionState::Disconnected;
    stopTimers();
    if (connection_) connection_->close();
    detachChannels();
    // Only failures are logged; a plain end passes no error.
    if (error) CastLogger::log("the session with " + device_.name + " ended: " + error->description, __func__);
    if (reports_.ended) reports_.ended(*this, std::move(error), started);
}

bool CastSession::addChannel(const std::shared_ptr<CastChannel>& channel) {
    MAIN_THREAD_ONLY();
    // A null channel or one in another session is refused; adding the same channel again succeeds
    // without listing it twice.
    if (!channel || (channel->session_ && channel->session_ != this)) return false;
    if (channel->session_ == this) return true;
    channel->session_ = this;
    channels_.add(channel);
    return true;
}

bool CastSession::removeChannel(const std::shared_ptr<CastChannel>& channel) {
    MAIN_THREAD_ONLY();
    // A channel that is not in this session is refused.
    if (!channel || channel->session_ != this) return false;
    channel->session_ = nullptr;
    channels_.remove(channel.get());
    return true;
}

}  // namespace platform
