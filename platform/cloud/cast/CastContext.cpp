#include "platform/cloud/cast/CastContext.h"

#include <algorithm>

#include "platform/cloud/cast/CastDiscovery.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

namespace {
std::unique_ptr<CastContext>& sharedContext() {
    static std::unique_ptr<CastContext> context;
    return context;
}
}  // namespace

SessionManager::SessionManager(CastContext& context, CastSessionOptions options)
    : context_(context), options_(std::move(options)) {}

void SessionManager::addListener(const std::shared_ptr<SessionManagerListener>& listener) {
    removeListener(listener.get());
    listeners_.push_back(listener);
}

void SessionManager::removeListener(const SessionManagerListener* listener) {
    std::erase_if(listeners_, [listener](const auto& weak) {
        auto held = weak.lock();
        return !held || held.get() == listener;
    });
}

std::vector<std::shared_ptr<SessionManagerListener>> SessionManager::liveListeners() {
    std::vector<std::shared_ptr<SessionManagerListener>> live;
    for (auto& weak : listeners_) {
        if (auto listener = weak.lock()) live.push_back(std::move(listener));
    }
    return live;
}

bool SessionManager::hasConnectedCastSession() const {
    return current_ && current_->connectionState() == CastConnectionState::Connected;
}

void SessionManager::setState(CastState state) {
    if (state == state_) return;
    state_ = state;
    NotificationCenter::defaultCenter().post(kCastStateDidChangeNotification, &context_);
}

bool SessionManager::startSession(const CastDevice& device) {
    if (current_) return false;
    CastSession::Reports reports;
    reports.joined = [this](CastSession& session, bool resumed) { joined(session, resumed); };
    reports.ended = [this](CastSession& session, std::optional<Error> error, bool started) {
        ended(session, std::move(error), started);
    };
    current_ = std::make_shared<CastSession>(device, options_, std::move(reports));
    setState(CastState::Connecting);
    current_->start();
    return true;
}

bool SessionManager::endSessionAndStopCasting(bool stopCasting) {
    if (!current_) return false;
    auto session = current_;
    session->end(stopCasting);
    return true;
}

void SessionManager::joined(CastSession& session, bool resumed) {
    if (current_.get() != &session) return;
    auto keep = current_;
    setState(CastState::Connected);
    for (auto& listener : liveListeners()) {
        if (resumed) {
            listener->sessionManagerDidResumeSession(*this, session);
        } else {
            listener->sessionManagerDidStartSession(*this, session);
        }
    }
}

void SessionManager::ended(CastSession& session, std::optional<Error> error, bool started) {
    if (current_.get() != &session) return;
    auto keep = std::move(current_);
    // The state comes first, so whoever resumes local playback on the end finds the cast state not connected.
    setState(CastState::NotConnected);
    for (auto& listener : liveListeners()) {
        if (started || !error) {
            listener->sessionManagerDidEndSession(*this, session, error);
        } else {
            listener->sessionManagerDidFailToStartSession(*this, session, *error);
        }
    }
}

CastContext::CastContext(CastOptions options)
    : options_(std::move(options)),
      sessionManager_(new SessionManager(*this, [&] {
          auto session = options_.session;
          session.receiverApplicationId = options_.receiverApplicationId;
          return session;
      }())),
      discovery_(std::make_unique<CastDiscovery>(options_.devices)) {}

CastContext::~CastContext() {
    if (auto session = sessionManager_->currentCastSession()) session->end(false);
    discovery_->stop();
}

CastContext* CastContext::setUp(CastOptions options) {
    auto& context = sharedContext();
    if (context) return context.get();
    if (options.receiverApplicationId.empty()) return nullptr;
    context.reset(new CastContext(std::move(options)));
    if (context->options_.discoverOnNetwork) context->discovery_->start();
    return context.get();
}

CastContext* CastContext::shared() { return sharedContext().get(); }

void CastContext::shutDown() { sharedContext().reset(); }

}  // namespace platform
