#pragma once
// The cast sender as the top bar and the content container use it: the session manager (its listeners, the
// current session, ending it), the current session's remote media client and custom text channels, the mini and
// expanded controls and the style of the cast screens. In the program it is the platform's shared cast context
// (PlatformCastSender), installed at launch only when the deployment names a receiver application; tests install
// a scriptable one. Everything here is used on the main thread, and every listener is called there, except
// isCasting(), which is read from any thread.
//
// The cast state is posted as platform::kCastStateDidChangeNotification with notificationSender() as sender.
// Every sender also keeps what the app made of it: whether a session is connected and the device the live radio
// was handed to (the top bar writes both; the live radio and the radio pages read them). Without a sender the
// app is not casting and the radio plays on no device.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cast/CastContext.h"
#include "platform/cloud/cast/CastMedia.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class CastSessionListener {
public:
    virtual ~CastSessionListener() = default;
    // `session` describes the session for the log.
    virtual void sessionDidStart(const std::string& session) = 0;
    virtual void sessionDidResume(const std::string& session) = 0;
    virtual void sessionDidEnd(const std::optional<platform::Error>& error) = 0;
    virtual void sessionDidFailToStart(const platform::Error& error) = 0;
};

class CastMediaStatusListener {
public:
    virtual ~CastMediaStatusListener() = default;
    // The receiver's media status: the media it reports, or nothing.
    virtual void mediaStatusDidUpdate(const std::optional<platform::CastMediaInformation>& media) = 0;
};

// Text messages on a namespace of the receiver application's own; sent through the session it was added to.
class CastTextChannel {
public:
    virtual ~CastTextChannel() = default;
    // A failed send is not reported.
    virtual void sendTextMessage(const std::string& text) = 0;
};

// One cast session (being started or on).
class CastSenderSession {
public:
    virtual ~CastSenderSession() = default;
    virtual bool isConnected() const = 0;
    // A session has its remote media client once connected.
    virtual bool hasRemoteMediaClient() const = 0;
    // Listeners of the remote media client, held weakly.
    virtual void addMediaStatusListener(const std::shared_ptr<CastMediaStatusListener>& listener) = 0;
    virtual void removeMediaStatusListener(const CastMediaStatusListener* listener) = 0;
    // Asks the remote media client to load `media`; the outcome comes as a media status.
    virtual void loadMedia(const platform::CastMediaInformation& media) = 0;
    virtual void addChannel(const std::shared_ptr<CastTextChannel>& channel) = 0;
    virtual void removeChannel(const std::shared_ptr<CastTextChannel>& channel) = 0;
    // For the log.
    virtual std::string description() const = 0;
    // The device's name, as the listener knows it.
    virtual std::string deviceName() const = 0;
};

// The cast sender's mini controls, embedded by the content container.
class CastMiniControls {
public:
    virtual ~CastMiniControls() = default;
    virtual std::shared_ptr<platform::ViewController> viewController() = 0;
    // True while a session has media.
    virtual bool active() const = 0;
    virtual double minHeight() const = 0;
    // Called whenever the controls become active or inactive, with whether they should appear.
    virtual void setAppearanceHandler(std::function<void(bool)> handler) = 0;
};

class CastSender {
public:
    virtual ~CastSender() = default;

    // The installed sender, or nothing without a cast context.
    static std::shared_ptr<CastSender> shared();
    static void install(std::shared_ptr<CastSender> sender);

    virtual platform::CastState castState() const = 0;
    // The sender of the cast-state notification.
    virtual const void* notificationSender() const = 0;

    // The session manager. Listeners are held weakly; adding one twice keeps one.
    virtual void addSessionListener(const std::shared_ptr<CastSessionListener>& listener) = 0;
    virtual std::shared_ptr<CastSenderSession> currentSession() = 0;
    // Ends the current session and stops the receiver application; the listeners hear of the end.
    virtual void endSessionAndStopCasting() = 0;

    virtual std::shared_ptr<CastTextChannel> makeTextChannel(const std::string& protocolNamespace) = 0;
    virtual std::shared_ptr<CastMiniControls> makeMiniControls() = 0;
    // Presents the full-screen expanded controls over the top-most screen.
    virtual void presentExpandedControls() = 0;
    // The button text colour of the device chooser and of the connection controls (nothing: the platform's),
    // then the style applied to the cast screens made afterwards.
    virtual void applyStyle(std::optional<platform::Color> buttonTextColor) = 0;

    // True while a cast session is connected (the live radio then plays nothing here): set by the top bar from
    // the cast state at each cast-state post, and false when it ends the session; false at first. Read and
    // written from any thread.
    bool isCasting() const { return isCasting_.load(); }
    void setIsCasting(bool value) { isCasting_.store(value); }

    // The cast device the live radio was handed to, while it plays there (the top bar's hand-over sets it and
    // posts "remotePlaybackDidChange"); nothing at first. Main thread.
    std::optional<std::string> remotePlaybackDevice() const;
    void setRemotePlaybackDevice(std::optional<std::string> device);

private:
    std::atomic<bool> isCasting_{false};
    std::optional<std::string> remotePlaybackDevice_;
};

}  // namespace vemora
