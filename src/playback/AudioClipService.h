#pragma once
// The news-clip player: one clip of a news row at a time on a media player of its own. Starting a clip
// silences the live stream and a playing podcast, makes the clip's list element the current on-air element and
// sets the play buttons. The state lives in the one service the composition makes and installs; the static
// functions and the clip values reach it. Used from the main thread (the reachability queue pauses the
// clip through NetworkManager, which keeps that apart from main-thread use).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feeds/Element.h"
#include "platform/media/MediaPlayer.h"
#include "playback/Playback.h"

namespace vemora {

class AudioClipService {
public:
    // A service with every clip value missing, whose starts silence the other players through `playback`.
    static std::shared_ptr<AudioClipService> make(std::shared_ptr<Playback> playback);
    // The service the composition installed (see composition/AppServices.h).
    static void install(std::shared_ptr<AudioClipService> service);

    AudioClipService(const AudioClipService&) = delete;
    AudioClipService& operator=(const AudioClipService&) = delete;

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

    // The clip values of the installed service, all missing at launch.
    static std::optional<std::string> audioClipUrl();
    static void setAudioClipUrl(std::optional<std::string> url);
    static std::shared_ptr<platform::MediaPlayer> audioClipPlayer();
    static void setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer> player);
    static std::shared_ptr<platform::MediaPlayerItem> audioClipPlayerItem();
    static std::optional<Element> audioClipElement();
    static void setAudioClipElement(std::optional<Element> element);
    // The channel that was current when the clip started (kept by the news list).
    static std::optional<std::int64_t> audioClipChannelId();
    static void setAudioClipChannelId(std::optional<std::int64_t> id);

private:
    explicit AudioClipService(std::shared_ptr<Playback> playback) : playback_(std::move(playback)) {}
    static AudioClipService& shared();
    template <class T>
    static T read(T AudioClipService::*member);
    template <class T>
    static void write(T AudioClipService::*member, T value);

    const std::shared_ptr<Playback> playback_;
    // The clip values, all missing at launch.
    mutable std::mutex mutex_;
    std::optional<std::string> url_;
    std::shared_ptr<platform::MediaPlayer> player_;
    std::shared_ptr<platform::MediaPlayerItem> item_;
    std::optional<Element> element_;
    std::optional<std::int64_t> channelId_;
};

}  // namespace vemora
