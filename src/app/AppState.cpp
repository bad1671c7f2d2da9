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

enum Flag : std::size_t {
    IsShowingWebView,
    PodcastPlaybackStarted,
    AudioClipIsPlaying,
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

constexpr std::array<FlagInfo, FlagCount> flagInfo{{
    {"isShowingWebView", false},
    {"podcastPlaybackStarted", false},
    {"audioClipIsPlaying", false},
    {"isOffline", false},
    {"isShowingSplashScreen", false},
    {"isInBackground", false},
    {"adWaitsForLocation", false},
    {"carmodeIsActive", false},
    {"pageMenuEnabled", true},
}};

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
    for (std::size_t i = 0; i < FlagCount; ++i) flags_[i].store(flagInfo[i].launchValue);
}

void AppState::install(std::shared_ptr<AppState> state) { Installed<AppState>::slot().install(std::move(state)); }

AppState& AppState::current() { return *Installed<AppState>::slot().get(); }

bool AppState::flag(std::size_t which) const { return flags_[which].load(); }

// Stores the value, then prints it (every member but the page-menu switch prints).
void AppState::storeFlag(std::size_t which, bool value) {
    flags_[which].store(value);
    if (which != PageMenuEnabled) printChange(flagInfo[which].name, value ? "true" : "false");
}

bool AppState::isShowingWebView() { return current().flag(IsShowingWebView); }
void AppState::setIsShowingWebView(bool value) { MAIN_THREAD_ONLY(); current().storeFlag(IsShowingWebView, value); }

AudioType AppState::audioType() { return current().audioType_.load(); }
void AppState::setAudioType(AudioType value) {
    MAIN_THREAD_ONLY();
    current().audioType_.store(value);
    printChange("audioType", wordOf(value));
}

bool AppState::podcastPlaybackStarted() { return current().flag(PodcastPlaybackStarted); }
void AppState::setPodcastPlaybackStarted(bool value) {
    MAIN_THREAD_ONLY();
    current().storeFlag(PodcastPlaybackStarted, value);
}

bool AppState::audioClipIsPlaying() { return current().flag(AudioClipIsPlaying); }
void AppState::setAudioClipIsPlaying(bool value) { MAIN_THREAD_ONLY(); current().storeFlag(AudioClipIsPlaying, value); }

bool AppState::isOffline() { return current().flag(IsOffline); }
void AppState::setIsOffline(bool value) { MAIN_THREAD_ONLY(); current().storeFlag(IsOffline, value); }

ContentType AppState::contentType() { return current().contentType_.load(); }
void AppState::setContentType(ContentType value) {
    MAIN_THREAD_ONLY();
    current().contentType_.store(value);
    printChange("contentType", wordOf(value));
}

std::optional<Dictionary> AppState::notificationData() {
    auto& state = current();
    std::lock_guard lock(state.textsMutex_);
    return state.notificationData_;
}
void AppState::setNotificationData(Dictionary value) {
    MAIN_THREAD_ONLY();
    const std::string rendering = platform::Value(value).description();
    auto& state = current();
    {
        std::lock_guard lock(state.textsMutex_);
        state.notificationData_ = std::move(value);
    }
    printChange("notificationData", rendering);

    // Queued, so it arrives after the synchronous post below.
    queuePost<notes::CloseMenuViaNotification>();

    // Inactive means the user opened the app from the message.
    const bool appIsInBackground =
        platform::Application::shared().applicationState() != platform::Application::State::Active;
    post(notes::RemoteNotificationReceived{.appIsInBackground = appIsInBackground});
}

bool AppState::isShowingSplashScreen() { return current().flag(IsShowingSplashScreen); }
void AppState::setIsShowingSplashScreen(bool value) {
    MAIN_THREAD_ONLY();
    current().storeFlag(IsShowingSplashScreen, value);
}

bool AppState::isInBackground() { return current().flag(IsInBackground); }
void AppState::setIsInBackground(bool value) {
    MAIN_THREAD_ONLY();
    auto& state = current();
    state.storeFlag(IsInBackground, value);
    if (value) return;

    // Back in the foreground: an app that was offline runs its start-up set-up again.
    if (isOffline()) {
        queuePost<notes::Init>();
    }
    if (state.whenBackInForeground_) state.whenBackInForeground_();
}

bool AppState::adWaitsForLocation() { return current().flag(AdWaitsForLocation); }
void AppState::setAdWaitsForLocation(bool value) { MAIN_THREAD_ONLY(); current().storeFlag(AdWaitsForLocation, value); }

bool AppState::carmodeIsActive() { return current().flag(CarmodeIsActive); }
void AppState::setCarmodeIsActive(bool value) { MAIN_THREAD_ONLY(); current().storeFlag(CarmodeIsActive, value); }

bool AppState::pageMenuEnabled() { return current().flag(PageMenuEnabled); }
void AppState::setPageMenuEnabled(bool value) {
    MAIN_THREAD_ONLY();
    current().storeFlag(PageMenuEnabled, value);
    post(notes::TogglePageMenuEnabled{.enabled = value});
}

}  // namespace vemora
