#include "platform/media/AudioSession.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

const char* const audioSessionInterruptionNotification = "AudioSessionInterruptionNotification";
const char* const audioSessionInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
const char* const audioSessionInterruptionOptionKey = "AudioSessionInterruptionOptionKey";
const char* const audioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
const char* const audioSessionPortAirPlay = "AirPlay";
const char* const audioSessionPortSpeaker = "Speaker";
const char* const audioSessionPortHeadphones = "Headphones";

namespace {
const char* const outputVolumeKeyPath = "outputVolume";
}  // namespace

AudioSession& AudioSession::shared() {
    static AudioSession* session = new AudioSession;
    return *session;
}

std::optional<Error> AudioSession::setCategory(Category category) {
    std::lock_guard lock(mutex_);
    if (categoryError_) return categoryError_;
    category_ = category;
    return std::nullopt;
}

std::optional<Error> AudioSession::setActive(bool active) {
    std::lock_guard lock(mutex_);
    if (activationError_) return activationError_;
    active_ = active;
    return std::nullopt;
}

std::optional<AudioSession::Category> AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

float AudioSession::outputVolume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AudioSession::addObserver(std::weak_ptr<KeyValueObserver> observer, const std::string& keyPath) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const KvoEntry& entry) { return entry.observer.expired(); });
    observers_.push_back({std::move(observer), keyPath});
}

std::vector<AudioSessionPortDescription> AudioSession::currentRouteOutputs() const {
    std::lock_guard lock(mutex_);
    if (routeOverride_) return *routeOverride_;
    // The sound server's default output; its own name is not asked for (that would mean a round trip to the
    // server at every look-up).
    return {{audioSessionPortSpeaker, "Default output"}};
}

void AudioSession::setFailuresForTesting(std::optional<Error> categoryError, std::optional<Error> activationError) {
    std::lock_guard lock(mutex_);
    categoryError_ = std::move(categoryError);
    activationError_ = std::move(activationError);
}

void AudioSession::setOutputVolumeForTesting(float volume) {
    // A volume that is no number changes nothing; any other is kept within 0...1.
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    std::vector<std::weak_ptr<KeyValueObserver>> toTell;
    float old = 0;
    {
        std::lock_guard lock(mutex_);
        old = volume_;
        volume_ = volume;
        std::erase_if(observers_, [](const KvoEntry& entry) { return entry.observer.expired(); });
        for (const auto& entry : observers_) {
            if (entry.keyPath == outputVolumeKeyPath) toTell.push_back(entry.observer);
        }
    }
    for (auto& weak : toTell) {
        DispatchQueue::main().async([weak = std::move(weak), old, volume] {
            auto observer = weak.lock();
            if (!observer) return;
            const Dictionary change{{"new", Value(static_cast<double>(volume))},
                                    {"old", Value(static_cast<double>(old))}};
            observer->observeValue(outputVolumeKeyPath, &AudioSession::shared(), &change);
        });
    }
}

void AudioSession::postInterruptionForTesting(AudioSessionInterruptionType type) {
    DispatchQueue::main().async([type] {
        NotificationCenter::defaultCenter().post(audioSessionInterruptionNotification, &AudioSession::shared(),
                                                 Dictionary{{audioSessionInterruptionTypeKey, static_cast<int>(type)},
                                                            {audioSessionInterruptionOptionKey, 0}});
    });
}

void AudioSession::setRouteOutputsForTesting(std::optional<std::vector<AudioSessionPortDescription>> outputs) {
    {
        std::lock_guard lock(mutex_);
        routeOverride_ = std::move(outputs);
    }
    DispatchQueue::main().async([] {
        NotificationCenter::defaultCenter().post(audioSessionRouteChangeNotification, &AudioSession::shared());
    });
}

void AudioSession::resetForTesting() {
    std::lock_guard lock(mutex_);
    category_.reset();
    active_ = false;
    volume_ = 1.0f;
    observers_.clear();
    categoryError_.reset();
    activationError_.reset();
    routeOverride_.reset();
}

}  // namespace platform
