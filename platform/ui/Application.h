#pragma once
// The running application as the app sees it: its state (active, inactive, in the background) and its
// requests to the system (remote notifications, opening addresses outside the app).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Window;

// Posted on the default notification centre, with the application as sender, when the app leaves the background,
// right after its state observer was told.
extern const char* const applicationWillEnterForegroundNotification;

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

    // Asks the system to deliver remote notifications to this app. Callable from any thread.
    void registerForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const;

    // Opens an address outside the app (the user's browser, the settings). The opener is the desktop's
    // (xdg-open) in the program; tests install one that records.
    using URLOpener = std::function<bool(const std::string& url)>;
    void setURLOpener(URLOpener opener);
    bool openURL(const std::string& url);
    // Whether openURL has a way to open the text: a URL can be made of it and an opener is installed.
    bool canOpenURL(const std::string& url) const;
    // The address of this app's page in the system settings.
    static constexpr const char* kOpenSettingsURLString = "app-settings:";

    // The window that receives touches and shows the app (set by Window::makeKeyAndVisible); held weakly.
    std::shared_ptr<Window> keyWindow() const;
    void setKeyWindow(const std::shared_ptr<Window>& window);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<Window> keyWindow_;
    State state_ = State::Active;
    bool registeredForRemoteNotifications_ = false;
    URLOpener opener_;
    StateObserver stateObserver_;
};

}  // namespace platform
