#include "playback/AudioClipService.h"

#include <mutex>
#include <utility>

#include "app/DebugLog.h"
#include "app/Installed.h"
#include "app/Notifications.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThreadChecker.h"
#include "playback/MetaDataService.h"

namespace vemora {

namespace {

using platform::Dictionary;

// The clip's address when it can be played: the feeds' clips are on the web, so only an http or https address
// with a host (never a file or another scheme the media player would also open).
std::optional<platform::URL> playableUrl(const std::optional<std::string>& text) {
    if (!text || !platform::isWebAddress(*text)) return std::nullopt;
    return platform::URL::make(*text);
}


}  // namespace

std::shared_ptr<AudioClipService> AudioClipService::make(std::shared_ptr<Playback> playback) {
    return std::shared_ptr<AudioClipService>(new AudioClipService(std::move(playback)));
}


void AudioClipService::install(std::shared_ptr<AudioClipService> service) {
    Installed<AudioClipService>::slot().install(std::move(service));
}

AudioClipService& AudioClipService::shared() {
    // The slot keeps the instance until another is installed; the clip is used on the main thread only, where
    // that happens between tests.
    return *Installed<AudioClipService>::slot().get();
}

bool AudioClipService::isPlaying() const {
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
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->postPausedState();
        });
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
        std::lock_guard lock(mutex_);
        player_ = player;
        item_ = player->currentItem();
    }
    player->play();

    setAudioClipIsPlaying(true);
    MetaDataService::installed()->setElement(*element);
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->postPlayingState();
    });
}

void AudioClipService::stopOtherPlayers() {
    MAIN_THREAD_ONLY();
    if (playback_) playback_->playerStarts(Playback::Player::clip);
}

void AudioClipService::postPlayingState() {
    MAIN_THREAD_ONLY();
    post(notes::TogglePlaybackButtonEnabled{.enabled = true});
    post(notes::TogglePlaybackButton{.newButtonState = wordOf(ButtonState::play)});
    post(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(ButtonState::pause)});
    post(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(ButtonState::pause)});
}

void AudioClipService::postPausedState() {
    MAIN_THREAD_ONLY();
    post(notes::ToggleAudioClipPlaybackButton{.newButtonState = wordOf(ButtonState::play)});
    post(notes::ToggleCarmodePlaybackButton{.newButtonState = wordOf(ButtonState::play)});
}

void AudioClipService::releasePlayer() {
    MAIN_THREAD_ONLY();
    std::shared_ptr<platform::MediaPlayer> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(player_);
        player_.reset();
        channelId_ = 0;
    }
    if (released) released->pause();
    setAudioClipIsPlaying(false);
}

void AudioClipService::setAudioClipIsPlaying(bool value) {
    clipHeld_.store(value);
    debugLog(std::string("\naudioClipIsPlaying: ") + (value ? "true" : "false") + "\n");
}

template <class T>
T AudioClipService::read(T AudioClipService::*member) const {
    std::lock_guard lock(mutex_);
    return this->*member;
}

template <class T>
void AudioClipService::write(T AudioClipService::*member, T value) {
    std::lock_guard lock(mutex_);
    this->*member = std::move(value);
}

std::optional<std::string> AudioClipService::audioClipUrl() const { return read(&AudioClipService::url_); }
void AudioClipService::setAudioClipUrl(std::optional<std::string> url) { write(&AudioClipService::url_, std::move(url)); }
std::shared_ptr<platform::MediaPlayer> AudioClipService::audioClipPlayer() const {
    return read(&AudioClipService::player_);
}
void AudioClipService::setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer> player) {
    write(&AudioClipService::player_, std::move(player));
}
std::shared_ptr<platform::MediaPlayerItem> AudioClipService::audioClipPlayerItem() const {
    return read(&AudioClipService::item_);
}
std::optional<Element> AudioClipService::audioClipElement() const { return read(&AudioClipService::element_); }
void AudioClipService::setAudioClipElement(std::optional<Element> element) {
    write(&AudioClipService::element_, std::move(element));
}
std::optional<std::int64_t> AudioClipService::audioClipChannelId() const { return read(&AudioClipService::channelId_); }
void AudioClipService::setAudioClipChannelId(std::optional<std::int64_t> id) {
    write(&AudioClipService::channelId_, std::move(id));
}

}  // namespace vemora
