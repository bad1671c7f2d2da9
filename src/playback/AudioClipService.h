#pragma once
// The news-clip player: one clip of a news row at a time on a media player of its own. Starting a clip
// silences the live stream and a playing podcast, makes the clip's list element the current on-air element and
// sets the play buttons. The composition makes and installs the one service; the screens reach it through their
// services (ui/ScreenServices.h), other code through shared(). Used from the main thread (the reachability
// queue pauses the clip through NetworkManager, which keeps that apart from main-thread use).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feeds/Element.h"
#include "platform/media/MediaPlayer.h"
#include "playback/Playback.h"

namespace vemora {

class AudioClipService : public std::enable_shared_from_this<AudioClipService> {
public:
    // A service with every clip value missing, whose starts silence the other players through `playback`.
    static std::shared_ptr<AudioClipService> make(std::shared_ptr<Playback> playback);
    // The service the composition installed (see composition/AppServices.h).
    static AudioClipService& shared();
    static void install(std::shared_ptr<AudioClipService> service);

    AudioClipService(const AudioClipService&) = delete;
    AudioClipService& operator=(const AudioClipService&) = delete;

    // A clip player exists, has a current item and its rate is not 0: false for a paused, finished or failed clip.
    bool isPlaying() const;
    // True from a clip's start until its player is released: also while it is paused, finished or failed (the
    // mini player then shows the clip's hint). False at launch. Safe from any thread.
    bool audioClipIsPlaying() const { return clipHeld_.load(); }
    // Plays audioClipUrl() and publishes audioClipElement(); the news list sets both first. A clip that starts
    // prints "\naudioClipIsPlaying: true\n" as one debugLog item.
    void play();
    void stopOtherPlayers();
    // Queued on the main queue after a start (not posted when the service has gone by then) / by the callers
    // after a pause.
    void postPlayingState();
    void postPausedState();
    // Pause, release, channel id 0, and "\naudioClipIsPlaying: false\n" printed as one debugLog item: what the
    // radio and a podcast do to a held clip (playing, paused or at its end) when they start, and the reset at
    // termination.
    void releasePlayer();

    // The clip values of the installed service, all missing at launch.
    std::optional<std::string> audioClipUrl() const;
    void setAudioClipUrl(std::optional<std::string> url);
    std::shared_ptr<platform::MediaPlayer> audioClipPlayer() const;
    void setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer> player);
    std::shared_ptr<platform::MediaPlayerItem> audioClipPlayerItem() const;
    std::optional<Element> audioClipElement() const;
    void setAudioClipElement(std::optional<Element> element);
    // The channel that was current when the clip started (kept by the news list).
    std::optional<std::int64_t> audioClipChannelId() const;
    void setAudioClipChannelId(std::optional<std::int64_t> id);

private:
    explicit AudioClipService(std::shared_ptr<Playback> playback) : playback_(std::move(playback)) {}
    // Stores what audioClipIsPlaying() answers and prints "\naudioClipIsPlaying: <value>\n" as one debugLog item.
    void setAudioClipIsPlaying(bool value);
    template <class T>
    T read(T AudioClipService::*member) const;
    template <class T>
    void write(T AudioClipService::*member, T value);

    const std::shared_ptr<Playback> playback_;
    // The clip values, all missing at launch.
    mutable std::mutex mutex_;
    std::optional<std::string> url_;
    std::shared_ptr<platform::MediaPlayer> player_;
    std::shared_ptr<platform::MediaPlayerItem> item_;
    std::optional<Element> element_;
    std::optional<std::int64_t> channelId_;
    // What audioClipIsPlaying() answers.
    std::atomic<bool> clipHeld_{false};
};

}  // namespace vemora
