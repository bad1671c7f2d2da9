#pragma once
// The app's cross-screen state: what is showing, what is playing, whether the app is offline, in the
// background or in car mode, and the pending push payload. There are no instances; every member is a
// process-wide value that starts as listed below and lives for the process.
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
//   lets AudioManager forget the on-air elements when nothing plays (the players' part, installed by the
//   composition: setWhenBackInForeground);
// - setPageMenuEnabled posts "togglePageMenuEnabled" at once with {"enabled": Bool} and prints nothing.
//
// Writers run on the main thread. Readers may be on any thread (the reachability queue, the stream
// player's thread, network completions): every read is safe from any thread.

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace vemora {

class AppState {
public:
    AppState() = delete;

    // false; true while the in-app browser shows.
    static bool isShowingWebView();
    static void setIsShowingWebView(bool value);

    // "stream" or "podcast"; "stream" at launch.
    static std::string audioType();
    static void setAudioType(std::string value);

    // false at launch.
    static bool podcastPlaybackStarted();
    static void setPodcastPlaybackStarted(bool value);

    // false at launch.
    static bool audioClipIsPlaying();
    static void setAudioClipIsPlaying(bool value);

    // false at launch; set by the start-up sequence from the reachability answer.
    static bool isOffline();
    static void setIsOffline(bool value);

    // "channel" or "podcast"; "channel" at launch.
    static std::string contentType();
    static void setContentType(std::string value);

    // The payload of the last push message; missing until the first one arrives.
    static std::optional<platform::Dictionary> notificationData();
    static void setNotificationData(platform::Dictionary value);

    // false at launch; true while the disclaimer splash shows.
    static bool isShowingSplashScreen();
    static void setIsShowingSplashScreen(bool value);

    // false at launch; true while the app is in the background.
    static bool isInBackground();
    static void setIsInBackground(bool value);

    // What the players do when the app is back in the foreground, after the "init" step: installed by the
    // composition at start; nothing at first.
    static void setWhenBackInForeground(std::function<void()> reaction);

    // false at launch.
    static bool adWaitsForLocation();
    static void setAdWaitsForLocation(bool value);

    // false at launch; true while car mode shows.
    static bool carmodeIsActive();
    static void setCarmodeIsActive(bool value);

    // true at launch; false while a drag on the podcast player's time slider lasts.
    static bool pageMenuEnabled();
    static void setPageMenuEnabled(bool value);

    // Tests only: every member back to its launch value, without any change reaction.
    static void resetForTesting();
};

}  // namespace vemora
