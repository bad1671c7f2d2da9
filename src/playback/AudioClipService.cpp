#include "playback/AudioClipService.h"

#include <mutex>
#include <utility>

#include "app/AppState.h"
#include "app/DebugLog.h"
#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/MetaDataService.h"
#include "playback/PlaybackCoordinator.h"

namespace vemora {

namespace {

using platform::Dictionary;

struct ClipValues {
    std::mutex mutex;
    std::optional<std::string> url;
    std::shared_ptr<platform::MediaPlayer> player;
    std::shared_ptr<platform::MediaPlayerItem> item;
    std::optional<Element> element;
    std::optional<std::int64_t> channelId;
};

ClipValues& values() {
    static ClipValues* made = new ClipValues;
    return *made;
}

template <class T>
T read(T ClipValues::*member) {
    auto& v = values();
    std::lock_guard lock(v.mutex);
    return v.*member;
}

template <class T>
void write(T ClipValues::*member, T value) {
    auto& v = values();
    std::lock_guard lock(v.mutex);
    v.*member = std::move(value);
}

// The clip's address when it can be played: the feeds' clips are on the web, so only an http or https address
// with a host (never a file or another scheme the media player would also open).
std::optional<platform::URL> playableUrl(const std::optional<std::string>& text) {
    if (!text || !platform::isWebAddress(*text)) return std::nullopt;
    return platform::URL::make(*text);
}

void postButtons(std::initializer_list<std::pair<const char*, const char*>> states) {
    for (const auto& [name, state] : states) {
        notificationCenter().post(name, nullptr, Dictionary{{"newButtonState", state}});
    }
}

}  // namespace

bool AudioClipService::isPlaying() {
    MAIN_THREAD_ONLY();
    const auto player = audioClipPlayer();
    return player && player->currentItem() && player->rate() != 0;
}

void AudioClipService::play() {
    MAIN_THREAD_ONLY();
    const auto element = audioClipElement();
    const auto url = playableUrl(audioClipUrl());
    if (!element || !url) {
        // The news list asked for a clip it could not describe: whatever plays goes on, and the clip buttons
        // show that no clip plays.
        debugLog("audio clip not played: " + std::string(!element ? "no element" : "no playable address"));
        platform::DispatchQueue::main().async([] { postPausedState(); });
        return;
    }

    stopOtherPlayers();

    // A kept player (paused, or at the end of its clip) resumes when it holds this clip; another clip's player
    // gives way to a new one.
    std::shared_ptr<platform::MediaPlayer> player = audioClipPlayer();
    std::shared_ptr<platform::MediaPlayer> replaced;
    if (player) {
        const auto item = player->currentItem();
        if (!item || !(item->url() == *url)) replaced = std::exchange(player, nullptr);
    }
    if (replaced) replaced->pause();
    if (!player) {
        player = platform::MediaPlayer::make(*url);
        auto& v = values();
        std::lock_guard lock(v.mutex);
        v.player = player;
        v.item = player->currentItem();
    }
    player->play();

    AppState::setAudioClipIsPlaying(true);
    MetaDataService::setElement(*element);
    platform::DispatchQueue::main().async([] { postPlayingState(); });
}

void AudioClipService::stopOtherPlayers() {
    MAIN_THREAD_ONLY();
    PlaybackCoordinator::silenceOthers(PlaybackCoordinator::Player::clip);
}

void AudioClipService::postPlayingState() {
    MAIN_THREAD_ONLY();
    notificationCenter().post("togglePlaybackButtonEnabled", nullptr, Dictionary{{"enabled", true}});
    postButtons({{"togglePlaybackButton", "play"},
                 {"toggleCarmodePlaybackButton", "pause"},
                 {"toggleAudioClipPlaybackButton", "pause"}});
}

void AudioClipService::postPausedState() {
    MAIN_THREAD_ONLY();
    postButtons({{"toggleAudioClipPlaybackButton", "play"}, {"toggleCarmodePlaybackButton", "play"}});
}

void AudioClipService::releasePlayer() {
    MAIN_THREAD_ONLY();
    std::shared_ptr<platform::MediaPlayer> released;
    {
        auto& v = values();
        std::lock_guard lock(v.mutex);
        released = std::move(v.player);
        v.player.reset();
        v.channelId = 0;
    }
    if (released) released->pause();
    AppState::setAudioClipIsPlaying(false);
}

std::optional<std::string> audioClipUrl() { return read(&ClipValues::url); }
void setAudioClipUrl(std::optional<std::string> url) { write(&ClipValues::url, std::move(url)); }
std::shared_ptr<platform::MediaPlayer> audioClipPlayer() { return read(&ClipValues::player); }
void setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer> player) {
    write(&ClipValues::player, std::move(player));
}
std::shared_ptr<platform::MediaPlayerItem> audioClipPlayerItem() { return read(&ClipValues::item); }
std::optional<Element> audioClipElement() { return read(&ClipValues::element); }
void setAudioClipElement(std::optional<Element> element) { write(&ClipValues::element, std::move(element)); }
std::optional<std::int64_t> audioClipChannelId() { return read(&ClipValues::channelId); }
void setAudioClipChannelId(std::optional<std::int64_t> id) { write(&ClipValues::channelId, std::move(id)); }

void resetAudioClipValuesForTesting() {
    auto& v = values();
    std::lock_guard lock(v.mutex);
    v.url.reset();
    v.player.reset();
    v.item.reset();
    v.element.reset();
    v.channelId.reset();
}

}  // namespace vemora
