#include "platform/ui/Application.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

namespace platform {

const char* const applicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";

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
    if (from == State::Background) {
        NotificationCenter::defaultCenter().post(applicationWillEnterForegroundNotification, this);
    }
}

void Application::setStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    stateObserver_ = std::move(observer);
}

void Application::registerForRemoteNotifications() {
    std::lock_guard lock(mutex_);
    registeredForRemoteNotifications_ = true;
}

bool Application::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registeredForRemoteNotifications_;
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

std::shared_ptr<Window> Application::keyWindow() const {
    std::lock_guard lock(mutex_);
    return keyWindow_.lock();
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
    std::lock_guard lock(mutex_);
    keyWindow_ = window;
}

}  // namespace platform
