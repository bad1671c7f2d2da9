#include "playback/AudioService.h"

namespace vemora {

AudioService& AudioService::shared() {
    // Made once under the language's thread-safe initialisation and never released.
    static AudioService* instance = new AudioService;
    return *instance;
}

std::optional<StreamPlayerState> AudioService::playerState() const {
    std::lock_guard lock(mutex_);
    return playerState_;
}

void AudioService::setPlayerState(std::optional<StreamPlayerState> state) {
    std::lock_guard lock(mutex_);
    playerState_ = state;
}

bool AudioService::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playerState_ == StreamPlayerState::playing;
}

}  // namespace vemora
