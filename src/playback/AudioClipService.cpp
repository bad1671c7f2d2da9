// SKELETON (being written).
#include "playback/AudioClipService.h"

namespace vemora {
bool AudioClipService::isPlaying() { return false; }
void AudioClipService::play() {}
void AudioClipService::stopOtherPlayers() {}
void AudioClipService::postPlayingState() {}
void AudioClipService::postPausedState() {}
void AudioClipService::releasePlayer() {}
std::optional<std::string> audioClipUrl() { return std::nullopt; }
void setAudioClipUrl(std::optional<std::string>) {}
std::shared_ptr<platform::MediaPlayer> audioClipPlayer() { return nullptr; }
void setAudioClipPlayer(std::shared_ptr<platform::MediaPlayer>) {}
std::shared_ptr<platform::MediaPlayerItem> audioClipPlayerItem() { return nullptr; }
std::optional<Element> audioClipElement() { return std::nullopt; }
void setAudioClipElement(std::optional<Element>) {}
std::optional<std::int64_t> audioClipChannelId() { return std::nullopt; }
void setAudioClipChannelId(std::optional<std::int64_t>) {}
void resetAudioClipValuesForTesting() {}
}  // namespace vemora
