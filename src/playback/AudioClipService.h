#pragma once
// The news-clip player: one clip of a news row at a time on a media player of its own. Starting a clip
// silences the live stream and a playing podcast, makes the clip's list element the current on-air element and
// sets the play buttons. The state lives in process-wide values, used from the main thread (the reachability
// queue pauses the clip through NetworkManager, which keeps that apart from main-thread use). There are no
// instances.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "feeds/Element.h"
#include "platform/media/MediaPlayer.h"

namespace vemora {

class AudioClipService {
public:
    AudioClipService() = delete;

    // A clip player exists, has a current item and its rate is not 0.
    static bool isPlaying();
    // Plays audioClipUrl() and publishes audioClipElement(); the news list sets both first.
    static void play();
    static void stopOtherPlayers();
    // Queued on the main queue after a start / by the callers after a pause.
    static void postPlayingState();
    static void postPausedState();
    // Pause, release, channel id 0, AppState.audioClipIsPlaying false: what the other players do to a playing
    // clip when they start, and the reset at termination (whether it plays or not).
    static void releasePlayer();
};

// The process-wide clip values, all missing at launch.
std::optional<std::string> audioClipUrl();
void setAudioClipUrl(std::optional<std::string> url);
std::shared_ptr<platform::MediaPlayer> audioClipPlayer();
void setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer> player);
std::shared_ptr<platform::MediaPlayerItem> audioClipPlayerItem();
std::optional<Element> audioClipElement();
void setAudioClipElement(std::optional<Element> element);
// The channel that was current when the clip started (kept by the news list).
std::optional<std::int64_t> audioClipChannelId();
void setAudioClipChannelId(std::optional<std::int64_t> id);

// Tests only: every clip value missing.
void resetAudioClipValuesForTesting();

}  // namespace vemora
