/*
 * Runs the launch steps in a fixed order and turns the platform's state changes, push
 * registrations, payloads, touches and remote-control events into calls on the shared managers.
 * The launch steps are virtual, so a subclass can replace any of them; the cloud step comes last
 * and its answer is what launch returns. The state, notification and map-key callbacks capture
 * only a weak pointer to the delegate, so they stop working once it is gone. The delegate must be
 * owned by a shared pointer, because the cast step takes a shared pointer to it.
 */
#include "composition/AppDelegate.h"

#include <variant>

#include "app/AppState.h"
#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "app/ProcessValues.h"
#include "location/MapServices.h"
#include "cloud/FirebaseManager.h"
#include "composition/PlatformCastSender.h"
#include "composition/RadioApplication.h"
#include "feeds/ChannelManager.h"
#include "feeds/NetworkManager.h"
#include "feeds/SettingsManager.h"
#include "feeds/UserSetting.h"
#include "platform/cloud/Messaging.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/desktop/CrashReporter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "playback/AudioManager.h"
#include "telemetry/BackgroundFetch.h"
#include "telemetry/GoogleAnalyticsManager.h"

namespace vemora {

using platform::Application;

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

bool AppDelegate::didFinishLaunching(Application& application, const std::optional<platform::Dictionary>& options) {
    MAIN_THREAD_ONLY();
    debugLog("App is running in RELEASE mode\n");
    startCrashReporting();
    setupNavigationBar();
    setupGoogleCast();
    loadUserSettings();
    startNetworkManager();
    startAudioManager();
    startAnalytics();
    startBackgroundFetch();
    return startCloudServices(application, options);
}

void AppDelegate::startCrashReporting() {
    // The result's installed flag tells whether the fatal-signal handler is in place; newReport,
    // when present, holds the report an earlier crash left, named once here.
    const auto started = platform::CrashReporter::start(platform::CrashReporter::defaultFolder(), versionLine());
    if (!started.installed) debugLog("Crash reports cannot be written to", platform::CrashReporter::defaultFolder().string());
    if (started.newReport) debugLog(platform::CrashReporter::announcement(*started.newReport));
}

void AppDelegate::setupNavigationBar() {
    // Every bar of the app is transparent, without the hairline under it.
    auto& bar = platform::NavigationBar::appearance();
    // A zero-sized image with no pixels, shared by the background and the shadow, draws nothing,
    // so with the clear colour the bar shows what lies under it and has no hairline.
    const auto empty = std::make_shared<const platform::Image>(0, 0, 1.0, std::vector<std::uint32_t>{});
    bar.backgroundImage = empty;
    bar.shadowImage = empty;
    bar.translucent = true;
    bar.backgroundColor = platform::Color::clear();
}

void AppDelegate::setupGoogleCast() {
    setupCastFrom(platform::Bundle::main().infoDictionary());
}

void AppDelegate::setupCastFrom(const platform::Dictionary* info) {
    MAIN_THREAD_ONLY();
    // Only with a receiver application; the top bar and the content container then find the sender installed.
    // The log delegate comes first: reading the devices and starting the search write lines of their own.
    const auto receiver = info ? platform::stringValue(*info, "ReceiverApplicationID") : std::nullopt;
    if (receiver && !receiver->empty()) {
        // The aliasing constructor shares ownership of this delegate while pointing at its logger
        // base, so the cast logger keeps the delegate alive; shared_from_this needs the delegate
        // to be held by a shared pointer already.
        platform::CastLogger::setDelegate(
            std::shared_ptr<platform::CastLoggerDelegate>(shared_from_this(), static_cast<platform::CastLoggerDelegate*>(this)));
        // A null context means cast could not be set up, and no sender is installed here.
        if (auto* context = platform::CastContext::setUp(platform::CastOptions::fromDeployment(info))) {
            CastSender::install(makePlatformCastSender(*context));
        }
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The key is handed over only when the map services ask; the weak capture makes that request
    // do nothing once the delegate is gone.
    MapServices::shared().setKeyHandOver([weak] {
        if (auto self = weak.lock()) self->setupGoogleMaps();
    });
}

void AppDelegate::logMessage(const std::string& message, const std::string& function) {
    debugLog(kCastLogTag, message, function);
}

void AppDelegate::setupGoogleMaps() {
    MAIN_THREAD_ONLY();
    // The flag turns any later hand-over request into a no-op, so the key reaches the map services
    // once per delegate.
    if (googleKeysSet_) return;
    MapServices::shared().provideApiKey(mapsApiKey());
    googleKeysSet_ = true;
}

void AppDelegate::loadUserSettings() {
    SettingsManager::shared().setUserSettings(UserSetting::buildSettingsList());
    // The screen lock stays as the listener left it at the last run.
    if (const auto setting = SettingsManager::shared().userSetting(UserSettingIdentifier::PreventScreenLock)) {
        const auto value = setting->value();
        if (const bool* on = std::get_if<bool>(&value)) Application::shared().setIdleTimerDisabled(*on);
    }
}

void AppDelegate::startNetworkManager() { NetworkManager::shared().start(); }

void AppDelegate::startAudioManager() { AudioManager::shared().start(); }

void AppDelegate::startAnalytics() { GoogleAnalyticsManager::shared().launch(); }

void AppDelegate::startBackgroundFetch() {
    // The fetch is kept in a member so that termination can ask it for its last upload.
    backgroundFetch_ = BackgroundFetch::make(backgroundFetchInterval(platform::Bundle::main().infoDictionary()));
    backgroundFetch_->start();
}

double AppDelegate::backgroundFetchInterval(const platform::Dictionary* info) {
    MAIN_THREAD_ONLY();
    // Example: a missing dictionary or key reads as 0, and 0.5 also falls below 1, so both give
    // BackgroundFetch::kMinimumInterval; 900 is used as it stands.
    const double seconds = info ? platform::numberValue(*info, kBackgroundFetchIntervalKey).value_or(0) : 0;
    return seconds >= 1 ? seconds : BackgroundFetch::kMinimumInterval;
}

bool AppDelegate::startCloudServices(Application& application, const std::optional<platform::Dictionary>& options) {
    return FirebaseManager::shared().applicationDidFinishLaunchingWithOptions(application, options);
}

void AppDelegate::observeApplicationState(Application& application) {
    MAIN_THREAD_ONLY();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The application is captured by reference, so it must outlive the observer it holds; the weak
    // pointer keeps that observer from owning the delegate.
    application.setStateObserver([weak, &application](Application::State from, Application::State to) {
        if (auto self = weak.lock()) self->applicationStateChanged(application, from, to);
    });
}

void AppDelegate::observeRemoteNotifications(Application& application) {
    MAIN_THREAD_ONLY();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    Application::RemoteNotificationHandlers handlers;
    handlers.didRegister = [weak, &application](const platform::Data& deviceToken) {
        if (auto self = weak.lock()) self->didRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
    };
    handlers.didFailToRegister = [](const platform::Error& error) {
        debugLog("Could not register for remote notifications:", error.description);
    };
    handlers.didReceive = [weak, &application](const platform::Dictionary& payload) {
        // Payloads arriving here get an empty completion, so the fetch result goes nowhere.
        if (auto self = weak.lock()) self->didReceiveRemoteNotification(application, payload, [](FetchResult) {});
    };
    application.setRemoteNotificationHandlers(std::move(handlers));
    // Without a configured messaging client the token request answers an error with the domain
    // "AppDelegate" and code 1 instead of a token.
    application.setDeviceTokenSource([]() -> std::variant<platform::Data, platform::Error> {
        if (const auto messaging = platform::Messaging::messaging()) return messaging->registerForRemoteNotifications();
        return platform::Error{"AppDelegate", 1, "push messaging is not configured"};
    });
}

void AppDelegate::applicationStateChanged(Application& application, Application::State from, Application::State to) {
    MAIN_THREAD_ONLY();
    using State = Application::State;
    // The checks run in this order so that leaving Active resigns before entering Background, and
    // leaving Background enters the foreground before becoming Active. Example: Active to
    // Background calls resign then background; Background to Active calls foreground then active;
    // a change between two other states calls neither pair.
    if (from == State::Active) applicationWillResignActive(application);
    if (to == State::Background) applicationDidEnterBackground(application);
    if (from == State::Background) applicationWillEnterForeground(application);
    if (to == State::Active) applicationDidBecomeActive(application);
}

void AppDelegate::applicationWillResignActive(Application&) {
    MAIN_THREAD_ONLY();
    // The note carries this delegate as its sender; stopping the timers follows as a separate
    // note.
    post(notes::UpdateAppIsActive{.isActive = false}, this);
    post<notes::StopTimers>();
}

void AppDelegate::applicationDidEnterBackground(Application&) {
    MAIN_THREAD_ONLY();
    AppState::shared().setIsInBackground(true);
    // The session timer is closed only when there is a current channel, under that channel's id;
    // with none there is nothing to stop.
    if (const auto channel = ChannelManager::shared().currentChannel()) {
        GoogleAnalyticsManager::shared().stopTimedEvent("app", "session-time", channel->id);
    }
}

void AppDelegate::applicationWillEnterForeground(Application&) {
    MAIN_THREAD_ONLY();
    AppState::shared().setIsInBackground(false);
}

void AppDelegate::applicationDidBecomeActive(Application&) {
    MAIN_THREAD_ONLY();
    platform::RemoteCommandCenter::shared().beginReceivingRemoteControlEvents();
    post(notes::UpdateAppIsActive{.isActive = true}, this);
}

void AppDelegate::applicationWillTerminate(Application&) {
    MAIN_THREAD_ONLY();
    // Remote controls stop and the media state resets before the shutdown event is sent; the
    // stored usage upload runs last, and only when the launch's fetch step created a fetch.
    platform::RemoteCommandCenter::shared().endReceivingRemoteControlEvents();
    AudioManager::shared().resetMediaState();
    GoogleAnalyticsManager::shared().sendEvent("app", "shutdown");
    queuePost(notes::ToggleOverlay{.showOverlay = true});
    // The last upload of the stored usage records.
    if (backgroundFetch_) backgroundFetch_->applicationWillTerminate();
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                   const platform::Data& deviceToken) {
    MAIN_THREAD_ONLY();
    FirebaseManager::shared().applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
}

void AppDelegate::didReceiveRemoteNotification(Application&, const platform::Dictionary& payload) {
    MAIN_THREAD_ONLY();
    // Only records the payload in the app state; the form with a completion below adds the
    // reconnection.
    AppState::shared().setNotificationData(payload);
}

void AppDelegate::didReceiveRemoteNotification(Application& application, const platform::Dictionary& payload,
                                               const std::function<void(FetchResult)>& completion) {
    MAIN_THREAD_ONLY();
    // The payload is stored first, then the messaging connection is reopened; a given completion
    // is always told NewData, whatever the payload holds, and an empty one is skipped.
    didReceiveRemoteNotification(application, payload);
    FirebaseManager::shared().reconnectToFCM();
    if (completion) completion(FetchResult::NewData);
}

platform::Rect AppDelegate::statusBarFrame() {
    MAIN_THREAD_ONLY();
    // Example: on a screen 390 wide this gives the rect at 0,0 with width 390 and height 44.
    return platform::Rect(0, 0, platform::Screen::main().bounds().width, kStatusBarHeight);
}

void AppDelegate::touchesBegan(const platform::Touch& touch) {
    MAIN_THREAD_ONLY();
    // Touches in any phase other than Began are ignored, so a tap fires the note once, not again
    // as it moves or ends.
    if (touch.phase != platform::TouchPhase::Began) return;
    if (statusBarFrame().contains(touch.location(nullptr))) post<notes::StatusBarTapped>();
}

void AppDelegate::remoteControlReceived(const platform::Event& event) {
    MAIN_THREAD_ONLY();
    // The event is forwarded as it stands; the audio manager decides what it controls.
    AudioManager::shared().remoteControlReceivedWithEvent(event);
}

}  // namespace vemora
