#pragma once
// A scriptable cast sender for the top bar and the content container: sessions start, resume, end and fail when
// the test says so, the cast state is posted as the platform posts it ("not connected" before the end is told),
// and everything sent is recorded: media loads, texts with their namespace, expanded-controls presentations and
// the styles applied.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Notifications.h"
#include "playback/CastSender.h"

namespace shell_testing {

class FakeCastSender;

class FakeTextChannel : public vemora::CastTextChannel {
public:
    FakeTextChannel(FakeCastSender& sender, std::string protocolNamespace)
        : sender_(sender), protocolNamespace(std::move(protocolNamespace)) {}
    void sendTextMessage(const std::string& text) override;

    FakeCastSender& sender_;
    const std::string protocolNamespace;
};

class FakeCastSession : public vemora::CastSenderSession {
public:
    explicit FakeCastSession(std::string name) : name(std::move(name)) {}

    bool isConnected() const override { return connected; }
    bool hasRemoteMediaClient() const override { return connected; }
    void addMediaStatusListener(const std::shared_ptr<vemora::CastMediaStatusListener>& listener) override {
        for (const auto& known : mediaListeners) {
            if (known.lock() == listener) return;
        }
        mediaListeners.push_back(listener);
    }
    void removeMediaStatusListener(const vemora::CastMediaStatusListener* listener) override {
        std::erase_if(mediaListeners, [listener](const auto& known) { return known.lock().get() == listener; });
    }
    void loadMedia(const platform::CastMediaInformation& media) override { loads.push_back(media); }
    void addChannel(const std::shared_ptr<vemora::CastTextChannel>& channel) override {
        channels.push_back(std::dynamic_pointer_cast<FakeTextChannel>(channel));
    }
    void removeChannel(const std::shared_ptr<vemora::CastTextChannel>& channel) override {
        std::erase(channels, std::dynamic_pointer_cast<FakeTextChannel>(channel));
    }
    std::string description() const override { return "<session " + name + ">"; }
    std::string deviceName() const override { return name; }

    // The receiver reports a status: the media it plays, or none.
    void reportStatus(const std::optional<platform::CastMediaInformation>& media) {
        auto listeners = mediaListeners;
        for (const auto& weak : listeners) {
            if (auto listener = weak.lock()) listener->mediaStatusDidUpdate(media);
        }
    }

    const std::string name;
    bool connected = true;
    std::vector<platform::CastMediaInformation> loads;
    std::vector<std::shared_ptr<FakeTextChannel>> channels;
    std::vector<std::weak_ptr<vemora::CastMediaStatusListener>> mediaListeners;
};

class FakeMiniControls : public vemora::CastMiniControls {
public:
    std::shared_ptr<platform::ViewController> viewController() override { return controller; }
    bool active() const override { return isActive; }
    double minHeight() const override { return 48; }
    void setAppearanceHandler(std::function<void(bool)> handler) override { appearance = std::move(handler); }

    // What the platform's controls do when a session gains or loses media.
    void setActive(bool active) {
        isActive = active;
        if (appearance) appearance(active);
    }

    const std::shared_ptr<platform::ViewController> controller = std::make_shared<platform::ViewController>();
    bool isActive = false;
    std::function<void(bool)> appearance;
};

class FakeCastSender : public vemora::CastSender {
public:
    platform::CastState castState() const override { return state; }
    const void* notificationSender() const override { return this; }

    void addSessionListener(const std::shared_ptr<vemora::CastSessionListener>& listener) override {
        for (const auto& known : listeners) {
            if (known.lock() == listener) return;
        }
        listeners.push_back(listener);
    }
    std::shared_ptr<vemora::CastSenderSession> currentSession() override { return session; }
    void endSessionAndStopCasting() override {
        ++endCalls;
        if (session) end(std::nullopt);
    }
    std::shared_ptr<vemora::CastTextChannel> makeTextChannel(const std::string& protocolNamespace) override {
        return std::make_shared<FakeTextChannel>(*this, protocolNamespace);
    }
    std::shared_ptr<vemora::CastMiniControls> makeMiniControls() override {
        miniControls = std::make_shared<FakeMiniControls>();
        return miniControls;
    }
    void presentExpandedControls() override { ++expandedControlsPresented; }
    void applyStyle(std::optional<platform::Color> buttonTextColor) override { styles.push_back(buttonTextColor); }

    // ----- Script
    // A session connects (or is resumed): the state is posted as connected, then the listeners hear of it.
    std::shared_ptr<FakeCastSession> start(bool resumed = false) {
        session = std::make_shared<FakeCastSession>("Stue");
        setState(platform::CastState::Connected);
        each([&](vemora::CastSessionListener& listener) {
            if (resumed) {
                listener.sessionDidResume(session->description());
            } else {
                listener.sessionDidStart(session->description());
            }
        });
        return session;
    }
    // The session ends, with an error or without: "not connected" is posted before the end is told.
    void end(const std::optional<platform::Error>& error) {
        setState(platform::CastState::NotConnected);
        if (session) session->connected = false;
        each([&](vemora::CastSessionListener& listener) { listener.sessionDidEnd(error); });
        session = nullptr;
    }
    void failToStart(const platform::Error& error) {
        setState(platform::CastState::NotConnected);
        each([&](vemora::CastSessionListener& listener) { listener.sessionDidFailToStart(error); });
        session = nullptr;
    }
    void setState(platform::CastState next) {
        state = next;
        vemora::notificationCenter().post(platform::kCastStateDidChangeNotification, this);
    }

    struct SentText {
        std::string protocolNamespace;
        std::string text;
        bool operator==(const SentText&) const = default;
    };

    platform::CastState state = platform::CastState::NotConnected;
    std::shared_ptr<FakeCastSession> session;
    std::vector<std::weak_ptr<vemora::CastSessionListener>> listeners;
    std::vector<SentText> texts;
    std::vector<std::optional<platform::Color>> styles;
    std::shared_ptr<FakeMiniControls> miniControls;
    int expandedControlsPresented = 0;
    int endCalls = 0;

    // Calls every listener still there.
    void each(const std::function<void(vemora::CastSessionListener&)>& call) {
        auto copy = listeners;
        for (const auto& weak : copy) {
            if (auto listener = weak.lock()) call(*listener);
        }
    }
};

inline void FakeTextChannel::sendTextMessage(const std::string& text) {
    // Only a channel added to the connected session reaches the receiver.
    const auto& session = sender_.session;
    if (!session || !session->connected) return;
    for (const auto& channel : session->channels) {
        if (channel.get() == this) {
            sender_.texts.push_back({protocolNamespace, text});
            return;
        }
    }
}

}  // namespace shell_testing
