/*
 * Adapts the platform's cast library to the app's CastSender interfaces. PlatformCastSender holds
 * the CastContext by reference and hands out small wrappers for sessions, text channels and mini
 * controls. The platform's callbacks reach the app's listeners through bridge objects that hold
 * those listeners weakly. The sender owns the bridge lists, and each PlatformSession keeps a
 * reference to the sender's media bridge list, so the sender must outlive every session object it
 * returned. bridgeFor finds a listener that is added twice, which then reuses its bridge.
 */
#include "composition/PlatformCastSender.h"

#include <utility>
#include <vector>

#include "platform/castcontrols/CastControls.h"
#include "platform/cloud/cast/CastSession.h"

namespace vemora {

using namespace platform;

namespace {

class PlatformTextChannel : public CastTextChannel {
public:
    // The platform channel is made here and kept, so addChannel and removeChannel can hand that
    // same object to the session.
    explicit PlatformTextChannel(const std::string& protocolNamespace)
        : channel(std::make_shared<CastChannel>(protocolNamespace)) {}
    void sendTextMessage(const std::string& text) override { channel->sendTextMessage(text); }
    const std::shared_ptr<CastChannel> channel;
};

// Hands the remote media client's statuses to one listener of ours.
class MediaListenerBridge : public RemoteMediaClientListener {
public:
    explicit MediaListenerBridge(std::weak_ptr<CastMediaStatusListener> listener) : listener(std::move(listener)) {}
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const std::optional<CastMediaStatus>& status) override {
        auto target = listener.lock();
        if (!target) return;
        // A missing status and a status without media information both reach the listener as
        // nullopt. A listener that has gone is skipped.
        target->mediaStatusDidUpdate(status ? status->mediaInformation : std::nullopt);
    }
    const std::weak_ptr<CastMediaStatusListener> listener;
};

// The bridge kept for `listener`, made and kept on its first use.
template <class Bridge, class Listener>
std::shared_ptr<Bridge> bridgeFor(std::vector<std::shared_ptr<Bridge>>& bridges, const std::shared_ptr<Listener>& listener) {
    // Matches by live listener; a bridge whose listener has gone locks to null. Bridges stay in
    // the list once made, so it holds one for each distinct listener added.
    for (const auto& bridge : bridges) {
        if (bridge->listener.lock() == listener) return bridge;
    }
    // emplace_back returns the new element, which is copied out, so the list and the caller both
    // hold the bridge.
    return bridges.emplace_back(std::make_shared<Bridge>(listener));
}

class PlatformSession : public CastSenderSession {
public:
    // The platform session is held weakly, so each method locks it first. Once the session has
    // gone, a method answers false or an empty string, or does nothing.
    PlatformSession(std::weak_ptr<CastSession> session, std::vector<std::shared_ptr<MediaListenerBridge>>& bridges)
        : session_(std::move(session)), bridges_(bridges) {}

    bool isConnected() const override {
        const auto session = session_.lock();
        return session && session->connectionState() == CastConnectionState::Connected;
    }
    bool hasRemoteMediaClient() const override {
        const auto session = session_.lock();
        return session && session->remoteMediaClient();
    }
    void addMediaStatusListener(const std::shared_ptr<CastMediaStatusListener>& listener) override {
        // Without a remote media client the listener is dropped and no bridge is made.
        if (auto* client = mediaClient()) client->addListener(bridgeFor(bridges_, listener));
    }
    void removeMediaStatusListener(const CastMediaStatusListener* listener) override {
        auto* client = mediaClient();
        if (!client) return;
        // Compared by address because only a raw pointer is given. A matching bridge is taken off
        // the client but stays in the list, so adding the same listener again reuses it.
        for (const auto& bridge : bridges_) {
            if (bridge->listener.lock().get() == listener) client->removeListener(bridge.get());
        }
    }
    void loadMedia(const CastMediaInformation& media) override {
        if (auto* client = mediaClient()) client->loadMedia(media);
    }
    void addChannel(const std::shared_ptr<CastTextChannel>& channel) override {
        const auto session = session_.lock();
        // Only channels made by makeTextChannel carry a platform channel. For any other
        // CastTextChannel the cast yields null and the call does nothing.
        const auto own = std::dynamic_pointer_cast<PlatformTextChannel>(channel);
        if (session && own) session->addChannel(own->channel);
    }
    void removeChannel(const std::shared_ptr<CastTextChannel>& channel) override {
        const auto session = session_.lock();
        const auto own = std::dynamic_pointer_cast<PlatformTextChannel>(channel);
        if (session && own) session->removeChannel(own->channel);
    }
    std::string description() const override {
        const auto session = session_.lock();
        return session ? session->description() : std::string();
    }
    std::string deviceName() const override {
        const auto session = session_.lock();
        return session ? session->device().name : std::string();
    }

private:
    // Null when the session has gone or has no remote media client.
    RemoteMediaClient* mediaClient() const {
        const auto session = session_.lock();
        return session ? session->remoteMediaClient() : nullptr;
    }

    std::weak_ptr<CastSession> session_;
    std::vector<std::shared_ptr<MediaListenerBridge>>& bridges_;
};

// Hands the session manager's callbacks to one listener of ours.
class SessionListenerBridge : public SessionManagerListener {
public:
    explicit SessionListenerBridge(std::weak_ptr<CastSessionListener> listener) : listener(std::move(listener)) {}
    void sessionManagerDidStartSession(SessionManager&, CastSession& session) override {
        if (auto target = listener.lock()) target->sessionDidStart(session.description());
    }
    void sessionManagerDidResumeSession(SessionManager&, CastSession& session) override {
        if (auto target = listener.lock()) target->sessionDidResume(session.description());
    }
    void sessionManagerDidEndSession(SessionManager&, CastSession&, const std::optional<Error>& error) override {
        if (auto target = listener.lock()) target->sessionDidEnd(error);
    }
    void sessionManagerDidFailToStartSession(SessionManager&, CastSession&, const Error& error) override {
        if (auto target = listener.lock()) target->sessionDidFailToStart(error);
    }
    const std::weak_ptr<CastSessionListener> listener;
};

// Acts as both the app's mini controls and the platform view controller's delegate, turning the
// platform's appear or hide request into a call of the handler. A request that comes before a
// handler is set is dropped.
class PlatformMiniControls : public CastMiniControls, public CastMiniControlsDelegate {
public:
    explicit PlatformMiniControls(CastContext& context)
        : controls_(std::make_shared<CastMiniControlsViewController>(context)) {}
    std::shared_ptr<ViewController> viewController() override { return controls_; }
    bool active() const override { return controls_->active(); }
    double minHeight() const override { return controls_->minHeight(); }
    void setAppearanceHandler(std::function<void(bool)> handler) override { handler_ = std::move(handler); }
    void castMiniControlsShouldAppear(CastMiniControlsViewController&, bool shouldAppear) override {
        if (handler_) handler_(shouldAppear);
    }
    const std::shared_ptr<CastMiniControlsViewController> controls_;

private:
    std::function<void(bool)> handler_;
};

class PlatformCastSender : public CastSender {
public:
    explicit PlatformCastSender(CastContext& context) : context_(context) {}

    CastState castState() const override { return context_.castState(); }
    // The context's address stands for this sender. It stays the same for the sender's whole life
    // because the context is held by reference.
    const void* notificationSender() const override { return &context_; }

    void addSessionListener(const std::shared_ptr<CastSessionListener>& listener) override {
        context_.sessionManager().addListener(bridgeFor(sessionBridges_, listener));
    }
    std::shared_ptr<CastSenderSession> currentSession() override {
        auto session = context_.sessionManager().currentCastSession();
        if (!session) return nullptr;
        // A new wrapper on each call. All wrappers share mediaBridges_, so a listener added
        // through one wrapper can be removed through another.
        return std::make_shared<PlatformSession>(session, mediaBridges_);
    }
    void endSessionAndStopCasting() override { context_.sessionManager().endSessionAndStopCasting(true); }
    std::shared_ptr<CastTextChannel> makeTextChannel(const std::string& protocolNamespace) override {
        return std::make_shared<PlatformTextChannel>(protocolNamespace);
    }
    std::shared_ptr<CastMiniControls> makeMiniControls() override {
        auto controls = std::make_shared<PlatformMiniControls>(context_);
        // The aliasing constructor gives the delegate pointer the ownership of `controls`: it
        // points at the delegate base while sharing the use count of the whole object.
        controls->controls_->setDelegate(
            std::shared_ptr<CastMiniControlsDelegate>(controls, static_cast<CastMiniControlsDelegate*>(controls.get())));
        return controls;
    }
    void presentExpandedControls() override { CastExpandedControlsViewController::presentDefault(context_); }
    void applyStyle(std::optional<Color> buttonTextColor) override {
        auto& style = CastStyle::shared();
        // Colours change only when one is given. apply runs either way, and earlier colours stay
        // in place when none is given.
        if (buttonTextColor) {
            style.deviceChooserButtonTextColor = buttonTextColor;
            style.connectionControllerButtonTextColor = buttonTextColor;
        }
        style.apply();
    }

private:
    CastContext& context_;
    // The bridges live as long as the sender, so the platform's weakly held listeners stay.
    std::vector<std::shared_ptr<SessionListenerBridge>> sessionBridges_;
    std::vector<std::shared_ptr<MediaListenerBridge>> mediaBridges_;
};

}  // namespace

std::shared_ptr<CastSender> makePlatformCastSender(CastContext& context) {
    return std::make_shared<PlatformCastSender>(context);
}

}  // namespace vemora
