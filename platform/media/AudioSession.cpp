// SKELETON (being written).
#include "platform/media/AudioSession.h"

namespace platform {

const char* const audioSessionInterruptionNotification = "AudioSessionInterruptionNotification";
const char* const audioSessionInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
const char* const audioSessionInterruptionOptionKey = "AudioSessionInterruptionOptionKey";
const char* const audioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
const char* const audioSessionPortAirPlay = "AirPlay";
const char* const audioSessionPortSpeaker = "Speaker";
const char* const audioSessionPortHeadphones = "Headphones";

AudioSession& AudioSession::shared() {
    static AudioSession* session = new AudioSession;
    return *session;
}
std::optional<Error> AudioSession::setCategory(Category) { return std::nullopt; }
std::optional<Error> AudioSession::setActive(bool) { return std::nullopt; }
std::optional<AudioSession::Category> AudioSession::category() const { return category_; }
bool AudioSession::isActive() const { return active_; }
float AudioSession::outputVolume() const { return volume_; }
void AudioSession::addObserver(std::weak_ptr<KeyValueObserver>, const std::string&) {}
std::vector<AudioSessionPortDescription> AudioSession::currentRouteOutputs() const { return {}; }
void AudioSession::setFailuresForTesting(std::optional<Error>, std::optional<Error>) {}
void AudioSession::setOutputVolumeForTesting(float) {}
void AudioSession::postInterruptionForTesting(AudioSessionInterruptionType) {}
void AudioSession::setRouteOutputsForTesting(std::optional<std::vector<AudioSessionPortDescription>>) {}
void AudioSession::resetForTesting() {}

}  // namespace platform
