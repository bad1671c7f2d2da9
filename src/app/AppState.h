#pragma once
// The app's cross-screen state: what is showing, what is playing, whether the app is offline, in the
// background or in car mode, and the pending push payload. The composition makes the one instance and installs
// it (see composition/AppServices.h); every member starts as listed below. The screens reach it through their
// services (ui/ScreenServices.h), other code through shared(), the installed instance (a use before the
// composition installed one stops the program).
//
// Every setter stores the value and then runs the member's change reaction on the writer's thread, also
// when the value equals the old one:
// - every member except pageMenuEnabled prints "\n<member>: <value>\n" as one debugLog item (a Bool as
//   "true" or "false"), so each change stands between blank lines;
// - setNotificationData (a push message) then queues "closeMenuViaNotification" on the main queue and
//   posts "remoteNotificationReceived" at once with {"appIsInBackground": Bool}, so observers see
//   "remoteNotificationReceived" first;
// - setIsInBackground(false) (back to the foreground) queues "init" on the main queue while the app is
//   offline, which makes the content container run its start-up set-up again; then republishes the current
//   on-air element while the live stream plays, or posts "showOnairOverlay" at once when it does not; then
//   lets AudioManager forget the on-air elements when nothing plays (the players' part, which the composition
//   hands the state when it makes it);
// - setPageMenuEnabled posts "togglePageMenuEnabled" at once with {"enabled": Bool} and prints nothing.
//
// Writers run on the main thread. Readers may be on any thread (the reachability queue, the stream
// player's thread, network completions): every read is safe from any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vemora {

// What plays: the live stream or a podcast episode. Printed as "stream" or "podcast".
enum class AudioType { stream, podcast };
// What the content container shows: a channel's pages or a podcast's. Printed as "channel" or "podcast".
enum class ContentType { channel, podcast };
// The word each is printed as.
const char* wordOf(AudioType type);
const char* wordOf(ContentType type);

class AppState {
public:
    // Every member at its launch value. `whenBackInForeground` is what the players do when the app is back in the
    // foreground, after the "init" step (nothing when empty).
    explicit AppState(std::function<void()> whenBackInForeground = {});
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The state the composition installed.
    static AppState& shared();
    static void install(std::shared_ptr<AppState> state);

    // false; true while the in-app browser shows.
    bool isShowingWebView() const;
    void setIsShowingWebView(bool value);

    // AudioType::stream at launch.
    AudioType audioType() const;
    void setAudioType(AudioType value);

    // false at launch.
    bool podcastPlaybackStarted() const;
    void setPodcastPlaybackStarted(bool value);

    // false at launch; set by the start-up sequence from the reachability answer.
    bool isOffline() const;
    void setIsOffline(bool value);

    // ContentType::channel at launch.
    ContentType contentType() const;
    void setContentType(ContentType value);

    // The payload of the last push message; missing until the first one arrives.
    std::optional<platform::Dictionary> notificationData() const;
    void setNotificationData(platform::Dictionary value);

    // false at launch; true while the disclaimer splash shows.
    bool isShowingSplashScreen() const;
    void setIsShowingSplashScreen(bool value);

    // false at launch; true while the app is in the background.
    bool isInBackground() const;
    void setIsInBackground(bool value);

    // false at launch.
    bool adWaitsForLocation() const;
    void setAdWaitsForLocation(bool value);

    // false at launch; true while car mode shows.
    bool carmodeIsActive() const;
    void setCarmodeIsActive(bool value);

    // true at launch; false while a drag on the podcast player's time slider lasts.
    bool pageMenuEnabled() const;
    void setPageMenuEnabled(bool value);

    // The number of Bool members.
    static constexpr std::size_t kFlagCount = 8;

private:
    bool flag(std::size_t which) const;
    void storeFlag(std::size_t which, bool value);

    std::array<std::atomic<bool>, kFlagCount> flags_;
    std::atomic<AudioType> audioType_{AudioType::stream};
    std::atomic<ContentType> contentType_{ContentType::channel};
    // The dictionary member, read and written under its lock.
    mutable std::mutex textsMutex_;
    std::optional<platform::Dictionary> notificationData_;
    const std::function<void()> whenBackInForeground_;
};

}  // namespace vemora
