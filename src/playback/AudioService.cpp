// SKELETON (being written).
#include "playback/AudioService.h"

namespace vemora {
std::shared_ptr<AudioService> AudioService::sharedPointer() {
    static std::shared_ptr<AudioService>* instance = new std::shared_ptr<AudioService>(new AudioService);
    return *instance;
}
AudioService& AudioService::shared() { return *sharedPointer(); }
std::shared_ptr<platform::StreamPlayer> AudioService::player() const { return nullptr; }
std::optional<StreamPlayerState> AudioService::playerState() const { return std::nullopt; }
bool AudioService::isPlaying() const { return false; }
std::string AudioService::url() const { return ""; }
void AudioService::setUrl(std::optional<std::string>) {}
std::int64_t AudioService::retryCount() const { return 0; }
void AudioService::setRetryCount(std::int64_t) {}
std::int64_t AudioService::maxRetryCount() const { return 3; }
void AudioService::setMaxRetryCount(std::int64_t) {}
void AudioService::play() {}
void AudioService::stop() {}
void AudioService::destroy() {}
void AudioService::stopOtherPlayers() {}
std::optional<std::string> AudioService::prepareUrlForLogging() const { return std::nullopt; }
void AudioService::streamPlayerStateChanged(platform::StreamPlayer&, StreamPlayerState, StreamPlayerState) {}
void AudioService::streamPlayerUnexpectedError(platform::StreamPlayer&, int) {}
void AudioService::streamPlayerDidReadMetadata(platform::StreamPlayer&, const platform::StreamMetadata&) {}
void AudioService::resetForTesting() {}
void AudioService::setPlayerForTesting(std::shared_ptr<platform::StreamPlayer>) {}
}  // namespace vemora
