#include "platform/ui/Application.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

namespace platform {

const char* const applicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
const char* const applicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";

Application& Application::shared() {
    static Application* app = new Application;
    return *app;
}

Application::State Application::applicationState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void Application::setApplicationState(State state) {
    State from;
    StateObserver observer;
    {
        std::lock_guard lock(mutex_);
        from = state_;
        state_ = state;
        observer = stateObserver_;
    }
    if (from == state) return;
    if (observer) observer(from, state);
    // An app in the background may be ended without a word: the settings reach the disk first.
    if (state == State::Background) UserDefaults::synchronizeStandard();
    if (from == State::Background) {
        NotificationCenter::defaultCenter().post(applicationWillEnterForegroundNotification, this);
    }
    if (state == State::Active) NotificationCenter::defaultCenter().post(applicationDidBecomeActiveNotification, this);
}

void Application::setStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    stateObserver_ = std::move(observer);
}

void Application::setRemoteNotificationHandlers(RemoteNotificationHandlers handlers) {
    std::lock_guard lock(mutex_);
    remoteNotificationHandlers_ = std::move(handlers);
    if (!remoteNotificationHandlers_.didReceive) return;
    for (auto& payload : waitingNotifications_) {
        handToApp(std::move(payload));
    }
    waitingNotifications_.clear();
}

void Application::setDeviceTokenSource(DeviceTokenSource source) {
    std::lock_guard lock(mutex_);
    deviceTokenSource_ = std::move(source);
}

void Application::registerForRemoteNotifications() {
    {
        std::lock_guard lock(mutex_);
        registeredForRemoteNotifications_ = true;
    }
    DispatchQueue::main().async([this] {
        DeviceTokenSource source;
        RemoteNotificationHandlers handlers;
        {
            std::lock_guard lock(mutex_);
            source = deviceTokenSource_;
            handlers = remoteNotificationHandlers_;
        }
        if (!source) {
            writeLine("Application: no push service to register with");
            return;
        }
        auto token = source();
        if (const auto* error = std::get_if<Error>(&token)) {
            if (handlers.didFailToRegister) handlers.didFailToRegister(*error);
        } else if (handlers.didRegister) {
            handlers.didRegister(std::get<Data>(token));
        }
    });
}

bool Application::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registeredForRemoteNotifications_;
}

std::function<void(const Dictionary&)> Application::receiverOrWait(Dictionary& payload) {
    std::lock_guard lock(mutex_);
    if (!remoteNotificationHandlers_.didReceive) {
        if (waitingNotifications_.size() == kMaximumWaitingNotifications) waitingNotifications_.pop_front();
        waitingNotifications_.push_back(std::move(payload));
    }
    return remoteNotificationHandlers_.didReceive;
}

void Application::deliverRemoteNotification(Dictionary payload) {
    if (receiverOrWait(payload)) handToApp(std::move(payload));
}

void Application::deliverRemoteNotificationNow(Dictionary payload) {
    MAIN_THREAD_ONLY();
    if (const auto didReceive = receiverOrWait(payload)) didReceive(payload);
}

void Application::handToApp(Dictionary payload) {
    DispatchQueue::main().async([this, payload = std::move(payload)] {
        std::function<void(const Dictionary&)> didReceive;
        {
            std::lock_guard lock(mutex_);
            didReceive = remoteNotificationHandlers_.didReceive;
        }
        if (didReceive) didReceive(payload);
    });
}

void Application::setURLOpener(URLOpener opener) {
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
}

bool Application::openURL(const std::string& url) {
    URLOpener opener;
    {
        std::lock_guard lock(mutex_);
        opener = opener_;
    }
    return opener ? opener(url) : false;
}

bool Application::canOpenURL(const std::string& url) const {
    if (!URL::make(url)) return false;
    std::lock_guard lock(mutex_);
    return static_cast<bool>(opener_);
}

InterfaceOrientation Application::statusBarOrientation() const {
    std::lock_guard lock(mutex_);
    return statusBarOrientation_;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    std::lock_guard lock(mutex_);
    statusBarOrientation_ = orientation;
}

void Application::setStatusBarOrientationForTesting(InterfaceOrientation orientation) {
    setStatusBarOrientation(orientation);
}

bool Application::isIdleTimerDisabled() const {
    MAIN_THREAD_ONLY();
    return idleTimerDisabled_;
}

void Application::setIdleTimerDisabled(bool disabled) {
    MAIN_THREAD_ONLY();
    if (disabled == idleTimerDisabled_) return;
    idleTimerDisabled_ = disabled;
    writeLine(disabled ? "Idle timer disabled: the screen saver is kept away while the app runs"
                       : "Idle timer enabled: the screen saver may start again");
    if (idleTimerObserver_) idleTimerObserver_(disabled);
}

void Application::setIdleTimerObserver(IdleTimerObserver observer) {
    MAIN_THREAD_ONLY();
    idleTimerObserver_ = std::move(observer);
    if (idleTimerObserver_) idleTimerObserver_(idleTimerDisabled_);
}

bool Application::isNetworkActivityIndicatorVisible() const {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    return networkActivityIndicatorVisible_;
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    MAIN_THREAD_ONLY();
    {
        std::lock_guard lock(mutex_);
        networkActivityIndicatorVisible_ = visible;
    }
    if (auto window = keyWindow()) window->showNetworkActivity(visible);
}

StatusBarStyle Application::statusBarStyle() const {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    return statusBarStyle_;
}

bool Application::statusBarStyleChangeWasAnimated() const {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    return statusBarStyleAnimated_;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool animated) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    statusBarStyle_ = style;
    statusBarStyleAnimated_ = animated;
}

std::shared_ptr<Window> Application::keyWindow() const {
    std::lock_guard lock(mutex_);
    return keyWindow_.lock();
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    std::lock_guard lock(mutex_);
    keyWindow_ = window;
}

}  // namespace platform
