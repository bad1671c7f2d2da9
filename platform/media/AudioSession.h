#pragma once
// The app's audio session: its category and activation, the output volume (observed by key and value), the
// interruptions (another program takes the sound, a call...) and the current output route.
//
// Every report is delivered on the main queue. On the desktop nothing interrupts the app and the volume does
// not change by itself: interruptions and volume changes come from tests (and from nothing else yet); the
// route is the sound server's default output.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

// Posted on the default centre, on the main queue, with the shared session as sender and
// {audioSessionInterruptionTypeKey: Int} (1 began, 0 ended) and {audioSessionInterruptionOptionKey: Int}.
extern const char* const audioSessionInterruptionNotification;
extern const char* const audioSessionInterruptionTypeKey;
extern const char* const audioSessionInterruptionOptionKey;
// Posted on the default centre, on the main queue, with the shared session as sender, when the route changes.
extern const char* const audioSessionRouteChangeNotification;

enum class AudioSessionInterruptionType : int { ended = 0, began = 1 };

// A key-value observer of the session. `change` holds "new" and "old" (Double) as asked for.
class KeyValueObserver {
public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValue(const std::string& keyPath, const void* object, const Dictionary* change) = 0;
};

struct AudioSessionPortDescription {
    // audioSessionPortAirPlay, audioSessionPortSpeaker, audioSessionPortHeadphones...
    std::string portType;
    std::string portName;
};
extern const char* const audioSessionPortAirPlay;
extern const char* const audioSessionPortSpeaker;
extern const char* const audioSessionPortHeadphones;

class AudioSession {
public:
    enum class Category { ambient, playback };

    static AudioSession& shared();

    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // Missing on success.
    std::optional<Error> setCategory(Category category);
    std::optional<Error> setActive(bool active);
    std::optional<Category> category() const;
    bool isActive() const;

    // 0...1; 1 until it changes.
    float outputVolume() const;
    // Observes "outputVolume" with the old and the new value in the change dictionary; held weakly, reports on
    // the main queue.
    void addObserver(std::weak_ptr<KeyValueObserver> observer, const std::string& keyPath);

    std::vector<AudioSessionPortDescription> currentRouteOutputs() const;

    // Tests only.
    void setFailuresForTesting(std::optional<Error> categoryError, std::optional<Error> activationError);
    void setOutputVolumeForTesting(float volume);
    void postInterruptionForTesting(AudioSessionInterruptionType type);
    void setRouteOutputsForTesting(std::optional<std::vector<AudioSessionPortDescription>> outputs);
    void resetForTesting();

private:
    AudioSession() = default;

    struct KvoEntry {
        std::weak_ptr<KeyValueObserver> observer;
        std::string keyPath;
    };

    mutable std::mutex mutex_;
    std::optional<Category> category_;
    bool active_ = false;
    float volume_ = 1.0f;
    std::vector<KvoEntry> observers_;
    std::optional<Error> categoryError_;
    std::optional<Error> activationError_;
    std::optional<std::vector<AudioSessionPortDescription>> routeOverride_;
};

}  // namespace platform
