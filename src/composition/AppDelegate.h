#pragma once
// The application delegate: the launch sequence in its fixed order, and the answers to the platform's life-cycle,
// background-fetch, push and remote-control callbacks. On the desktop the life cycle follows the window: it is
// active while the window has the focus, resigns active when it loses it, enters the background when minimised,
// returns to the foreground when shown again, and terminates when the window closes (or the program is told to
// stop). The background fetch is a periodic upload of the stored usage records while the app runs.
//
// Launch, in order: the release-mode line; the crash reports (a handler for fatal signals writes a report into
// the state folder's "crashes", and the report of the last run's crash is named once); the transparent
// navigation bars; the cast sender's log delegate and the cast context, when the deployment
// names a receiver application ("ReceiverApplicationID"); the user settings, with the stored screen lock applied
// to the idle timer; the network
// manager (its reachability monitor starts); the audio manager (the audio session); the analytics (its tracker
// taken, so the screens' events reach it from the first screen on; its launch events follow once the channels
// feed has been read); the periodic background fetch; then the cloud services (FirebaseManager), whose answer
// launch returns.
//
// Everything runs on the main thread. The launch steps that reach other services are separate operations, so
// that a check can record their order.

#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/cast/CastContext.h"
#include "platform/foundation/Value.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"

namespace vemora {

class BackgroundFetch;

class AppDelegate : public std::enable_shared_from_this<AppDelegate>, public platform::CastLoggerDelegate {
public:
    // The deployment setting of the seconds between two background fetches (at least 1); the phone's shortest
    // interval when it is missing.
    static constexpr const char* kBackgroundFetchIntervalKey = "BackgroundFetchInterval";
    static double backgroundFetchInterval(const platform::Dictionary* info);

    // The top strip of the screen where a tap scrolls lists to their top.
    static constexpr double kStatusBarHeight = 44;

    AppDelegate();
    virtual ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The app's window: its touches that no view takes come to touchesBegan().
    std::shared_ptr<platform::Window> window;

    // ----- Platform callbacks
    bool didFinishLaunching(platform::Application& application, const std::optional<platform::Dictionary>& options);
    void applicationWillResignActive(platform::Application& application);
    void applicationDidEnterBackground(platform::Application& application);
    void applicationWillEnterForeground(platform::Application& application);
    void applicationDidBecomeActive(platform::Application& application);
    void applicationWillTerminate(platform::Application& application);
    // What a push message's handling answers: always that new data came.
    enum class FetchResult { NewData, NoData, Failed };
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application,
                                                          const platform::Data& deviceToken);
    void didReceiveRemoteNotification(platform::Application& application, const platform::Dictionary& payload);
    void didReceiveRemoteNotification(platform::Application& application, const platform::Dictionary& payload,
                                      const std::function<void(FetchResult)>& completion);
    // A touch no view took: "statusBarTapped" when it begins inside the status bar.
    void touchesBegan(const platform::Touch& touch);
    void remoteControlReceived(const platform::Event& event);

    // The life-cycle callbacks for a change of the application's state, in the platform's order.
    void applicationStateChanged(platform::Application& application, platform::Application::State from,
                                 platform::Application::State to);
    // Turns the application's state changes into the life-cycle callbacks.
    void observeApplicationState(platform::Application& application);
    // Takes the application's remote notifications: registrations give the messaging client's device token
    // of the local hand-over, which goes to didRegisterForRemoteNotificationsWithDeviceToken; payloads go to
    // didReceiveRemoteNotification with a fetch completion (as a phone's system calls it when the app has both
    // forms).
    void observeRemoteNotifications(platform::Application& application);

    static platform::Rect statusBarFrame();

    // The cast sender's log: the tag, the message and the function name, through debugLog.
    static constexpr const char* kCastLogTag = "CastLoggerDelegate";
    void logMessage(const std::string& message, const std::string& function) override;

    // The cast step on the deployment settings `info`: with a receiver application named, this delegate becomes
    // the cast sender's log delegate, then the cast context and the sender are set up.
    void setupCastFrom(const platform::Dictionary* info);

    // Hands the maps key of the deployment settings to the map services, once per run: when car mode first opens.
    void setupGoogleMaps();
    bool googleKeysSet() const { return googleKeysSet_; }

protected:
    // Launch steps that reach other services.
    virtual void startCrashReporting();
    virtual void setupNavigationBar();
    virtual void setupGoogleCast();
    virtual void loadUserSettings();
    virtual void startNetworkManager();
    virtual void startAudioManager();
    virtual void startAnalytics();
    virtual void startBackgroundFetch();
    virtual bool startCloudServices(platform::Application& application,
                                    const std::optional<platform::Dictionary>& options);

private:
    std::shared_ptr<BackgroundFetch> backgroundFetch_;
    bool googleKeysSet_ = false;
};

}  // namespace vemora
