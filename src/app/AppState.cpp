#include "app/AppState.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/DebugLog.h"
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

// The text and dictionary members, read and written under one lock.
struct Texts {
    std::string audioType = "stream";
    std::string contentType = "channel";
    std::optional<Dictionary> notificationData;
};

struct State {
    std::array<std::atomic<bool>, FlagCount> flags;
    std::mutex textsMutex;
    Texts texts;

    State() { resetFlags(); }
    void resetFlags() {
        for (std::size_t i = 0; i < FlagCount; ++i) flags[i].store(flagInfo[i].launchValue);
    }
};

State& state() {
    static State instance;
    return instance;
}

void printChange(std::string_view member, std::string_view value) {
    std::string line = "\n";
    line += member;
    line += ": ";
    line += value;
    line += "\n";
    debugLog(line);
}

bool flag(Flag which) { return state().flags[which].load(); }

// Stores the value, then prints it (every member but the page-menu switch prints).
void storeFlag(Flag which, bool value) {
    state().flags[which].store(value);
    if (which != PageMenuEnabled) printChange(flagInfo[which].name, value ? "true" : "false");
}

template <class T>
T readText(T Texts::*member) {
    auto& s = state();
    std::lock_guard lock(s.textsMutex);
    return s.texts.*member;
}

template <class T>
void writeText(T Texts::*member, T value) {
    auto& s = state();
    std::lock_guard lock(s.textsMutex);
    s.texts.*member = std::move(value);
}

struct ForegroundReaction {
    std::mutex mutex;
    std::function<void()> reaction;
};

ForegroundReaction& backInForeground() {
    static ForegroundReaction* installed = new ForegroundReaction;
    return *installed;
}

}  // namespace

bool AppState::isShowingWebView() { return flag(IsShowingWebView); }
void AppState::setIsShowingWebView(bool value) { MAIN_THREAD_ONLY(); storeFlag(IsShowingWebView, value); }

std::string AppState::audioType() { return readText(&Texts::audioType); }
void AppState::setAudioType(std::string value) {
    MAIN_THREAD_ONLY();
    writeText(&Texts::audioType, value);
    printChange("audioType", value);
}

bool AppState::podcastPlaybackStarted() { return flag(PodcastPlaybackStarted); }
void AppState::setPodcastPlaybackStarted(bool value) { MAIN_THREAD_ONLY(); storeFlag(PodcastPlaybackStarted, value); }

bool AppState::audioClipIsPlaying() { return flag(AudioClipIsPlaying); }
void AppState::setAudioClipIsPlaying(bool value) { MAIN_THREAD_ONLY(); storeFlag(AudioClipIsPlaying, value); }

bool AppState::isOffline() { return flag(IsOffline); }
void AppState::setIsOffline(bool value) { MAIN_THREAD_ONLY(); storeFlag(IsOffline, value); }

std::string AppState::contentType() { return readText(&Texts::contentType); }
void AppState::setContentType(std::string value) {
    MAIN_THREAD_ONLY();
    writeText(&Texts::contentType, value);
    printChange("contentType", value);
}

std::optional<Dictionary> AppState::notificationData() { return readText(&Texts::notificationData); }
void AppState::setNotificationData(Dictionary value) {
    MAIN_THREAD_ONLY();
    const std::string rendering = platform::Value(value).description();
    writeText(&Texts::notificationData, std::optional<Dictionary>(std::move(value)));
    printChange("notificationData", rendering);

    // Queued, so it arrives after the synchronous post below.
    queuePost("closeMenuViaNotification");

    // Inactive means the user opened the app from the message.
    const bool appIsInBackground =
        platform::Application::shared().applicationState() != platform::Application::State::Active;
    notificationCenter().post("remoteNotificationReceived", nullptr, Dictionary{{"appIsInBackground", appIsInBackground}});
}

bool AppState::isShowingSplashScreen() { return flag(IsShowingSplashScreen); }
void AppState::setIsShowingSplashScreen(bool value) { MAIN_THREAD_ONLY(); storeFlag(IsShowingSplashScreen, value); }

bool AppState::isInBackground() { return flag(IsInBackground); }
void AppState::setIsInBackground(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(IsInBackground, value);
    if (value) return;

    // Back in the foreground: an app that was offline runs its start-up set-up again.
    if (isOffline()) {
        queuePost("init");
    }
    std::function<void()> reaction;
    {
        std::lock_guard lock(backInForeground().mutex);
        reaction = backInForeground().reaction;
    }
    if (reaction) reaction();
}

void AppState::setWhenBackInForeground(std::function<void()> reaction) {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(backInForeground().mutex);
    backInForeground().reaction = std::move(reaction);
}

bool AppState::adWaitsForLocation() { return flag(AdWaitsForLocation); }
void AppState::setAdWaitsForLocation(bool value) { MAIN_THREAD_ONLY(); storeFlag(AdWaitsForLocation, value); }

bool AppState::carmodeIsActive() { return flag(CarmodeIsActive); }
void AppState::setCarmodeIsActive(bool value) { MAIN_THREAD_ONLY(); storeFlag(CarmodeIsActive, value); }

bool AppState::pageMenuEnabled() { return flag(PageMenuEnabled); }
void AppState::setPageMenuEnabled(bool value) {
    MAIN_THREAD_ONLY();
    storeFlag(PageMenuEnabled, value);
    notificationCenter().post("togglePageMenuEnabled", nullptr, Dictionary{{"enabled", value}});
}

void AppState::resetForTesting() {
    auto& s = state();
    s.resetFlags();
    std::lock_guard lock(s.textsMutex);
    s.texts = Texts{};
}

}  // namespace vemora
