/*
 * Holds the app's shared state: atomic flags, the audio and content types, and a mutex-guarded
 * notification dictionary, readable from any thread and written only on the main thread. Each flag
 * has a fixed slot whose launch value and logged name come from a parallel table. Every setter
 * stores its value, then logs it (the page-menu switch excepted), and some also post notifications
 * or run the foreground hook. One instance is installed through Installed<AppState> and reached
 * through shared(), which dereferences what the slot holds, so install must run before it.
 */
#include "app/AppState.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Application.h"

namespace vemora {

using platform::Dictionary;

namespace {

// The enum's order indexes both flags_ and flagInfo; a new flag goes before FlagCount, with a row
// at the same position in flagInfo, and the static_assert keeps AppState::kFlagCount equal.
enum Flag : std::size_t {
    IsShowingWebView,
    PodcastPlaybackStarted,
    IsOffline,
    IsShowingSplashScreen,
    IsInBackground,
    AdWaitsForLocation,
    CarmodeIsActive,
    PageMenuEnabled,
    FlagCount,
};
static_assert(FlagCount == AppState::kFlagCount);

struct FlagInfo {
    std::string_view name;
    bool launchValue;
};

// Row i gives flag i its logged name and launch value; only pageMenuEnabled starts true.
constexpr std::array<FlagInfo, FlagCount> flagInfo{{
    {"isShowingWebView", false},
    {"podcastPlaybackStarted", false},
    {"isOffline", false},
    {"isShowingSplashScreen", false},
    {"isInBackground", false},
    {"adWaitsForLocation", false},
    {"carmodeIsActive", false},
    {"pageMenuEnabled", true},
}};

// Each change is logged between blank lines, e.g. "\nisOffline: true\n".
void printChange(std::string_view member, std::string_view value) {
    std::string line = "\n";
    line += member;
    line += ": ";
    line += value;
    line += "\n";
    debugLog(line);
}

}  // namespace

const char* wordOf(AudioType type) { return type == AudioType::podcast ? "podcast" : "stream"; }
const char* wordOf(ContentType type) { return type == ContentType::podcast ? "podcast" : "channel"; }

AppState::AppState(std::function<void()> whenBackInForeground)
    : whenBackInForeground_(std::move(whenBackInForeground)) {
    // A fresh AppState therefore has pageMenuEnabled true and every other flag false.
    for (std::size_t i = 0; i < FlagCount; ++i) flags_[i].store(flagInfo[i].launchValue);
}

void AppState::install(std::shared_ptr<AppState> state) { Installed<AppState>::slot().install(std::move(state)); }

AppState& AppState::shared() { return *Installed<AppState>::slot().get(); }

// which must be a Flag value below FlagCount.
bool AppState::flag(std::size_t which) const { return flags_[which].load(); }

// Stores the value, then prints it (every member but the page-menu switch prints).
void AppState::storeFlag(std::size_t which, bool value) {
    flags_[which].store(value);
    if (which != PageMenuEnabled) printChange(flagInfo[which].name, value ? "true" : "false");
}

bool AppState::isShowingWebView() const { return flag(IsShowingWebView); }
void AppState::setIsShowingWebView(bool value) { MAIN_THREAD_ONLY(); storeFlag(IsShowingWebView, value); }

AudioType AppState::audioType() const { return audioType_.load(); }
void AppState::setAudioType(AudioType value) {
    MAIN_THREAD_ONLY();
    audioType_.store(value);
    printChange("audioType", wordOf(value));
}

bool AppState::podcastPlaybackStarted() const { return flag(PodcastPlaybackStarted); }
void AppState::setPodcastPlaybackStarted(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(PodcastPlaybackStarted, value);
}

bool AppState::isOffline() const { return flag(IsOffline); }
void AppState::setIsOffline(bool value) { MAIN_THREAD_ONLY(); storeFlag(IsOffline, value); }

ContentType AppState::contentType() const { return contentType_.load(); }
void AppState::setContentType(ContentType value) {
    MAIN_THREAD_ONLY();
    contentType_.store(value);
    printChange("contentType", wordOf(value));
}

std::optional<Dictionary> AppState::notificationData() const {
    std::lock_guard lock(textsMutex_);
    return notificationData_;
}
void AppState::setNotificationData(Dictionary value) {
    MAIN_THREAD_ONLY();
    // Rendered before the lock and before value is moved from below, so the log line shows what
    // was stored.
    const std::string rendering = platform::Value(value).description();
    {
        std::lock_guard lock(textsMutex_);
        notificationData_ = std::move(value);
    }
    printChange("notificationData", rendering);

    // Queued, so it arrives after the synchronous post below.
    queuePost<notes::CloseMenuViaNotification>();

    // Inactive means the user opened the app from the message.
    const bool appIsInBackground =
        platform::Application::shared().applicationState() != platform::Application::State::Active;
    // Sent at once, so listeners hear of the message before the queued close-menu notification.
    post(notes::RemoteNotificationReceived{.appIsInBackground = appIsInBackground});
}

bool AppState::isShowingSplashScreen() const { return flag(IsShowingSplashScreen); }
void AppState::setIsShowingSplashScreen(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(IsShowingSplashScreen, value);
}

bool AppState::isInBackground() const { return flag(IsInBackground); }
void AppState::setIsInBackground(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(IsInBackground, value);
    // Going into the background only stores and logs the flag; the rest runs on the way back.
    if (value) return;

    // Back in the foreground: an app that was offline runs its start-up set-up again.
    if (isOffline()) {
        // Only queued here, so the set-up runs after this setter and the hook below have returned.
        queuePost<notes::Init>();
    }
    // Runs on every return to the foreground, offline or not; the constructor may have been given
    // an empty hook.
    if (whenBackInForeground_) whenBackInForeground_();
}

bool AppState::adWaitsForLocation() const { return flag(AdWaitsForLocation); }
void AppState::setAdWaitsForLocation(bool value) { MAIN_THREAD_ONLY(); storeFlag(AdWaitsForLocation, value); }

bool AppState::carmodeIsActive() const { return flag(CarmodeIsActive); }
void AppState::setCarmodeIsActive(bool value) { MAIN_THREAD_ONLY(); storeFlag(CarmodeIsActive, value); }

bool AppState::pageMenuEnabled() const { return flag(PageMenuEnabled); }
void AppState::setPageMenuEnabled(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(PageMenuEnabled, value);
    // Posted on every call, even when the value is unchanged, since nothing compares it with the
    // old one.
    post(notes::TogglePageMenuEnabled{.enabled = value});
}

}  // namespace vemora
