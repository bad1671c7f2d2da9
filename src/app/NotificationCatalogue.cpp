/*
 * Maps each ButtonState to its word and back. It also binds the notification tags' names to the
 * platform's constants for those notifications.
 */
#include "app/NotificationCatalogue.h"

#include "platform/cloud/Messaging.h"
#include "platform/cloud/cast/CastContext.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace vemora {

const char* wordOf(ButtonState state) {
    switch (state) {
        case ButtonState::play:
            return "play";
        case ButtonState::pause:
            return "pause";
        case ButtonState::stop:
            return "stop";
    }
    // Reached only for a value outside the three enumerators, which prints as "play".
    return "play";
}

// Matches against wordOf's own words, so the two stay inverse. The comparison is exact: "pause"
// gives pause, while "Pause" or empty text give nothing.
std::optional<ButtonState> buttonStateOf(std::string_view word) {
    for (const auto state : {ButtonState::play, ButtonState::pause, ButtonState::stop}) {
        if (word == wordOf(state)) return state;
    }
    return std::nullopt;
}

}  // namespace vemora

namespace vemora::notes {

// ----- The platform's names

const char* const DeviceOrientationDidChange::name = platform::deviceOrientationDidChangeNotification;
// Each tag's name is the platform's constant itself, so observing a tag by its name observes that
// platform notification.
const char* const ApplicationWillEnterForeground::name = platform::applicationWillEnterForegroundNotification;
const char* const ApplicationDidBecomeActive::name = platform::applicationDidBecomeActiveNotification;
const char* const MediaPlayerItemDidPlayToEndTime::name = platform::mediaPlayerItemDidPlayToEndTime;
const char* const MediaPlayerItemFailedToPlay::name = platform::mediaPlayerItemFailedToPlay;
const char* const MediaPlayerItemTimeJumped::name = platform::mediaPlayerItemTimeJumped;
const char* const AudioSessionInterruption::name = platform::audioSessionInterruptionNotification;
const char* const AudioSessionRouteChange::name = platform::audioSessionRouteChangeNotification;
const char* const CastStateDidChange::name = platform::kCastStateDidChangeNotification;
const char* const MessagingTokenRefresh::name = platform::kMessagingTokenRefreshNotification;

}  // namespace vemora::notes
