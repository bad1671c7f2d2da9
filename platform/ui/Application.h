#pragma once
// The running application as the app sees it: its state (active, inactive, in the background) and its
// requests to the system (remote notifications, opening addresses outside the app).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Window;

// Posted on the default notification centre, with the application as sender, when the app leaves the background,
// right after its state observer was told.
extern const char* const applicationWillEnterForegroundNotification;
// Posted the same way whenever the app becomes active (the window has the focus again), from the background or
// from inactive, after applicationWillEnterForegroundNotification when both are posted.
extern const char* const applicationDidBecomeActiveNotification;

class Application {
public:
    enum class State { Active, Inactive, Background };

    static Application& shared();

    State applicationState() const;
    // Set by the program's host as the window gains or loses focus, and by tests.
    void setApplicationState(State state);
    // Told of every change of the state (not of a store of the same state), on the setter's thread, after
    // the store. The app's delegate turns the changes into its life-cycle steps.
    using StateObserver = std::function<void(State from, State to)>;
    void setStateObserver(StateObserver observer);

    // ----- Remote notifications
    //
    // What the app is told, on the main queue. The app's delegate installs these.
    struct RemoteNotificationHandlers {
        // Each registration's device token.
        std::function<void(const Data& deviceToken)> didRegister;
        // Why a registration gave no device token.
        std::function<void(const Error& error)> didFailToRegister;
        // Each payload delivered.
        std::function<void(const Dictionary& payload)> didReceive;
    };
    // Payloads delivered before the handlers were installed are handed to them now, in order.
    void setRemoteNotificationHandlers(RemoteNotificationHandlers handlers);
    // Where registrations take their device token: the program installs the push service's client.
    using DeviceTokenSource = std::function<std::variant<Data, Error>()>;
    void setDeviceTokenSource(DeviceTokenSource source);

    // Asks the system to deliver remote notifications to this app: on the main queue, the source's device
    // token goes to didRegister (or its error to didFailToRegister; without a source, a line). Every call
    // registers again. Callable from any thread.
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;
    // A payload for the app (from the platform's push delivery): handed to didReceive on the main queue; kept
    // until handlers are installed, at most kMaximumWaitingNotifications (the oldest give way). Callable from
    // any thread.
    void deliverRemoteNotification(Dictionary payload);
    static constexpr std::size_t kMaximumWaitingNotifications = 16;
    // On the main thread: hands `payload` to didReceive before returning, so the app sees the state of this
    // moment (the desktop's push delivery decides by it). Kept like the above while no handlers are installed.
    void deliverRemoteNotificationNow(Dictionary payload);

    // Opens an address outside the app (the user's browser, the settings) and says whether it was handed over.
    // The program installs the desktop's opener (platform/desktop/DesktopOpener.h); without an opener nothing
    // opens.
    using URLOpener = std::function<bool(const std::string& url)>;
    void setURLOpener(URLOpener opener);
    bool openURL(const std::string& url);
    // Whether openURL has a way to open the text: a URL can be made of it and an opener is installed.
    bool canOpenURL(const std::string& url) const;
    // The address of this app's page in the system settings.
    static constexpr const char* kOpenSettingsURLString = "app-settings:";

    // How the status bar, and with it the interface, is turned: Portrait at start; the key window sets it as its
    // interface turns (Window::setInterfaceOrientation), tests as they like.
    InterfaceOrientation statusBarOrientation() const;
    void setStatusBarOrientation(InterfaceOrientation orientation);
    // Tests only: statusBarOrientation() gives `orientation`.
    void setStatusBarOrientationForTesting(InterfaceOrientation orientation);

    // The network activity indicator: recorded here and shown by the key window in its status bar. Main thread.
    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool visible);

    // The status bar's style (dark text by default, light text over dark screens): recorded here, with whether
    // the last change was animated. Main thread.
    StatusBarStyle statusBarStyle() const;
    bool statusBarStyleChangeWasAnimated() const;
    void setStatusBarStyle(StatusBarStyle style, bool animated);

    // The idle timer: while it is disabled the system keeps the screen from locking or blanking by itself
    // (on the desktop: the screen saver is kept away). Enabled at start. Each change says so in one line on
    // the print sink and is handed to the observer the host installs. Main thread.
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool disabled);
    using IdleTimerObserver = std::function<void(bool disabled)>;
    // Told the current state at once, then every change.
    void setIdleTimerObserver(IdleTimerObserver observer);

    // The window that receives touches and shows the app (set by Window::makeKeyAndVisible); held weakly.
    std::shared_ptr<Window> keyWindow() const;
    void setKeyWindow(const std::shared_ptr<Window>& window);

private:
    // The app's didReceive; without one, `payload` is kept until handlers come (the oldest give way).
    std::function<void(const Dictionary&)> receiverOrWait(Dictionary& payload);
    // Queues `payload` for didReceive on the main queue.
    void handToApp(Dictionary payload);

    mutable std::mutex mutex_;
    std::weak_ptr<Window> keyWindow_;
    State state_ = State::Active;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    bool registeredForRemoteNotifications_ = false;
    bool networkActivityIndicatorVisible_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarStyleAnimated_ = false;
    bool idleTimerDisabled_ = false;
    IdleTimerObserver idleTimerObserver_;
    URLOpener opener_;
    StateObserver stateObserver_;
    RemoteNotificationHandlers remoteNotificationHandlers_;
    DeviceTokenSource deviceTokenSource_;
    // Delivered before the handlers came.
    std::deque<Dictionary> waitingNotifications_;
};

}  // namespace platform
