#pragma once
// The app's audio session: its category and activation, the output volume (observed by key and value), the
// interruptions (another program takes the sound, a call...) and the current output route.
//
// The session lives on the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service): activation
// makes the app's one connection to it, and fails with an error when there is no server (playback then goes to
// the sink of a machine without one, see AudioSink.h). Over that connection:
// - the output volume is the volume of the output the app's sound goes to, as the mixer shows it (0...1, a
//   mixer above 100 % counts as 1); each change reaches the observers once;
// - interruptions: the server asks the app's music streams to pause while a call plays (its role-based
//   corking, with a mute) and to go on after it: "began", then "ended" with the option to resume, also for a
//   call that ended before the hold reached the server (the mute lifted). To hear these while a player is
//   stopped by one, the session keeps a silent music stream of its own on the output while a player runs;
// - the route is the output the app's sound goes to (the output of the app's streams, else the default one),
//   named by its description; a network receiver (AirPlay and tunnel outputs) has the AirPlay port type, any
//   other output the type of its active port. A change of the app's output, of the default output or of the
//   active port posts the route-change notification;
// - outputs() lists the server's outputs and selectOutput() moves the app's streams to one of them.
//
// Every report is delivered on the main queue. The libpulse main loop runs on a thread of its own; the session's
// state is read under a lock, so no look-up waits for the server.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

// Posted on the default centre, on the main queue, with the shared session as sender and
// {audioSessionInterruptionTypeKey: Int} (1 began, 0 ended) and {audioSessionInterruptionOptionKey: Int}.
extern const char* const audioSessionInterruptionNotification;
extern const char* const audioSessionInterruptionTypeKey;
extern const char* const audioSessionInterruptionOptionKey;
// The option of an "ended" interruption: the app may resume.
constexpr int audioSessionInterruptionOptionShouldResume = 1;
// Posted on the default centre, on the main queue, with the shared session as sender, when the route changes.
extern const char* const audioSessionRouteChangeNotification;

enum class AudioSessionInterruptionType : int { ended = 0, began = 1 };

// The domain of the session's errors, and the code of an activation that found no sound server: none runs, or
// it does not answer (the sound then goes elsewhere, see noSoundServerNotice() in AudioSink.h).
extern const char* const audioSessionErrorDomain;
constexpr int audioSessionNoSoundServer = 2;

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
    bool operator==(const AudioSessionPortDescription&) const = default;
};
extern const char* const audioSessionPortAirPlay;
extern const char* const audioSessionPortSpeaker;
extern const char* const audioSessionPortHeadphones;
extern const char* const audioSessionPortHeadsetOut;
extern const char* const audioSessionPortLineOut;
extern const char* const audioSessionPortHDMI;
extern const char* const audioSessionPortBluetooth;
extern const char* const audioSessionPortUSBAudio;

// One output of the sound server, as the output picker lists it.
struct AudioSessionOutput {
    // The server's name of the output (what selectOutput() takes).
    std::string name;
    // Its description, as the route's port name.
    std::string description;
    std::string portType;
    // The app's sound goes there.
    bool current = false;
    bool operator==(const AudioSessionOutput&) const = default;
};

// What the server tells about one output; the port type is decided from this (audioSessionPortType()).
struct AudioSessionOutputFacts {
    std::string name;
    std::string driver;
    // The server marks the output as one that sends over the network.
    bool network = false;
    // The output's properties ("device.form_factor", "device.bus", ...).
    std::vector<std::pair<std::string, std::string>> properties;
    // The active port's name and the server's kind of port (a PA_DEVICE_PORT_TYPE_* value; 0 unknown).
    std::string activePort;
    int activePortKind = 0;
};

// The port type of an output: the AirPlay type for a network receiver (RAOP or tunnel outputs, or any the
// server marks as sending over the network), else by the active port's kind or the output's form factor,
// the speaker when nothing tells.
std::string audioSessionPortType(const AudioSessionOutputFacts& facts);

class AudioSession {
public:
    enum class Category { ambient, playback };

    // How a session reaches its sound server.
    enum class Backend {
        // Activation connects to the sound server, as in the program.
        soundServer,
        // Activation needs nothing and cannot fail unless a test says so; nothing reports by itself (tests).
        scripted,
    };

    // The process's session: the one installed, else one on the sound server, made on first use.
    static AudioSession& shared();
    // A fresh session in place of the process's one (tests install a scripted one for each test); the one
    // replaced is disconnected once nobody holds it.
    static void install(std::shared_ptr<AudioSession> session);
    // An inactive session without a category, at volume 1, observed by nobody.
    static std::shared_ptr<AudioSession> make(Backend backend = Backend::soundServer);
    // Disconnects from the sound server.
    ~AudioSession();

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

    // The sound server's outputs in its order, the app's current one marked; empty without a server.
    std::vector<AudioSessionOutput> outputs() const;
    // Moves the app's streams to the output named `name` (new streams follow, see preferredOutput()). `done` runs on the main
    // queue with the error, or missing when every stream moved; the route change follows from the server's
    // report.
    void selectOutput(const std::string& name, std::function<void(std::optional<Error>)> done = {});
    // The session is connected to a sound server (activated on one).
    bool hasSoundServer() const;
    // The output that new streams of the app are to play on: the one the app's sound was moved to (with
    // selectOutput() or by a mixer) when that is not the default output; empty for the server's choice.
    std::string preferredOutput() const;
    // Ends the connection and joins its thread (the program's end); the session is inactive afterwards.
    void disconnect();

    // Tests only.
    void setFailuresForTesting(std::optional<Error> categoryError, std::optional<Error> activationError);
    void setOutputVolumeForTesting(float volume);
    void postInterruptionForTesting(AudioSessionInterruptionType type);
    void setRouteOutputsForTesting(std::optional<std::vector<AudioSessionPortDescription>> outputs);

private:
    class Connection;
    friend class Connection;

    explicit AudioSession(Backend backend);

    // Reports of the connection's thread, passed on to the main queue.
    void storeVolume(float volume);
    void volumeChanged(float old, float volume);
    void postInterruption(AudioSessionInterruptionType type, int options);
    void postRouteChange();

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
    const Backend backend_;
    // Guarded by connectionMutex_ (taken before mutex_ when both are needed); made by activation.
    std::mutex connectionMutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace platform
