#include "platform/media/AudioSession.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/InstanceSlot.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSessionTesting.h"

namespace platform {

const char* const audioSessionInterruptionNotification = "AudioSessionInterruptionNotification";
const char* const audioSessionInterruptionTypeKey = "AudioSessionInterruptionTypeKey";
const char* const audioSessionInterruptionOptionKey = "AudioSessionInterruptionOptionKey";
const char* const audioSessionRouteChangeNotification = "AudioSessionRouteChangeNotification";
const char* const audioSessionPortAirPlay = "AirPlay";
const char* const audioSessionPortSpeaker = "Speaker";
const char* const audioSessionPortHeadphones = "Headphones";
const char* const audioSessionPortHeadsetOut = "HeadsetOut";
const char* const audioSessionPortLineOut = "LineOut";
const char* const audioSessionPortHDMI = "HDMI";
const char* const audioSessionPortBluetooth = "BluetoothA2DPOutput";
const char* const audioSessionPortUSBAudio = "USBAudio";
const char* const audioSessionErrorDomain = "AudioSession";

namespace {

const char* const outputVolumeKeyPath = "outputVolume";
const char* const errorDomain = audioSessionErrorDomain;
const char* const appName = "Vemora";
// How long activation waits for the server to answer.
constexpr auto connectBound = std::chrono::seconds(5);

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string property(const AudioSessionOutputFacts& facts, const std::string& key) {
    for (const auto& [name, value] : facts.properties) {
        if (name == key) return value;
    }
    return "";
}

// The mixer's value of a volume: 1 at 100 %, capped there, to a hundredth of a percent (the server keeps 40 %
// as 0.39999...).
float mixerVolume(const pa_cvolume& volume) {
    const double value = static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM;
    return static_cast<float>(std::round(std::clamp(value, 0.0, 1.0) * 10000) / 10000);
}

std::string text(const char* value) { return value ? value : ""; }

// What a test runs before the session's hold for a call is sent (AudioSessionTesting.h).
std::mutex& beforeHoldMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void()>& beforeHold() {
    static auto* hook = new std::function<void()>;
    return *hook;
}
std::function<void()> beforeHoldHook() {
    std::lock_guard lock(beforeHoldMutex());
    return beforeHold();
}

}  // namespace

std::string audioSessionPortType(const AudioSessionOutputFacts& facts) {
    // Network receivers: PulseAudio's RAOP and tunnel modules, PipeWire's RAOP discovery and its tunnels.
    const bool receiver =
        facts.network || contains(facts.driver, "raop") || contains(facts.driver, "tunnel") ||
        startsWith(facts.name, "raop") || startsWith(facts.name, "tunnel") ||
        std::any_of(facts.properties.begin(), facts.properties.end(), [](const auto& entry) {
            return startsWith(entry.first, "raop.") || startsWith(entry.first, "tunnel.");
        });
    if (receiver) return audioSessionPortAirPlay;
    switch (facts.activePortKind) {
        case PA_DEVICE_PORT_TYPE_HEADPHONES: return audioSessionPortHeadphones;
        case PA_DEVICE_PORT_TYPE_HEADSET:
        case PA_DEVICE_PORT_TYPE_HANDSFREE: return audioSessionPortHeadsetOut;
        case PA_DEVICE_PORT_TYPE_SPEAKER: return audioSessionPortSpeaker;
        case PA_DEVICE_PORT_TYPE_LINE: return audioSessionPortLineOut;
        case PA_DEVICE_PORT_TYPE_HDMI: return audioSessionPortHDMI;
        case PA_DEVICE_PORT_TYPE_BLUETOOTH: return audioSessionPortBluetooth;
        case PA_DEVICE_PORT_TYPE_USB: return audioSessionPortUSBAudio;
        default: break;
    }
    const std::string formFactor = property(facts, "device.form_factor");
    if (formFactor == "headphones") return audioSessionPortHeadphones;
    if (formFactor == "headset" || formFactor == "hands-free") return audioSessionPortHeadsetOut;
    const std::string bus = property(facts, "device.bus");
    if (bus == "bluetooth") return audioSessionPortBluetooth;
    if (bus == "usb") return audioSessionPortUSBAudio;
    return audioSessionPortSpeaker;
}

// ----- The connection to the sound server

// One connection on libpulse's threaded main loop. Everything the server tells is gathered into a snapshot
// (the default output, the outputs, the app's streams) on the loop's thread; changes of the app's output volume
// and route are handed to the session there, which passes them on to the main queue.
class AudioSession::Connection {
public:
    explicit Connection(AudioSession& session) : session_(session), pid_(std::to_string(::getpid())) {}

    ~Connection() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (presence_) {
            pa_stream_disconnect(presence_);
            pa_stream_unref(presence_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
        // Requests the server had not answered when the connection ended.
        for (Refresh* refresh : refreshes_) delete refresh;
        for (Move* move : moves_) delete move;
    }

    // Connects and waits (a bounded time) for the first full picture of the server; the error otherwise.
    std::optional<Error> open() {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return Error{errorDomain, 1, "The sound server's main loop cannot be made."};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, appName);
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kDesktopId);
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), appName, properties);
        pa_proplist_free(properties);
        if (!context_) return Error{errorDomain, 1, "The sound server's connection cannot be made."};
        pa_context_set_state_callback(context_, &Connection::onContextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return unreachable();
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return Error{errorDomain, 1, "The sound server's main loop cannot be started."};
        }
        const auto deadline = std::chrono::steady_clock::now() + connectBound;
        pa_time_event* timer = pa_context_rttime_new(
            context_, pa_rtclock_now() + std::chrono::duration_cast<std::chrono::microseconds>(connectBound).count(),
            &Connection::onTimer, this);
        while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        std::optional<Error> error;
        if (!ready_) {
            error = failed_ ? unreachable()
                            : Error{errorDomain, audioSessionNoSoundServer, "The sound server does not answer."};
        }
        pa_threaded_mainloop_unlock(loop_);
        return error;
    }

    bool connected() {
        std::lock_guard lock(stateMutex_);
        return ready_ && !failed_;
    }

    float volume() {
        std::lock_guard lock(stateMutex_);
        return appVolume_;
    }

    std::vector<AudioSessionPortDescription> route() {
        std::lock_guard lock(stateMutex_);
        const Output* output = appOutputLocked();
        if (!output) return {};
        return {{output->portType, output->description}};
    }

    std::vector<AudioSessionOutput> outputs() {
        std::lock_guard lock(stateMutex_);
        const Output* app = appOutputLocked();
        std::vector<AudioSessionOutput> list;
        for (const auto& output : snapshot_.outputs) {
            list.push_back({output.name, output.description, output.portType, app && app->index == output.index});
        }
        return list;
    }

    // Where the session's own stream is, when that is not the default output: new streams of the app go
    // there too, so that the app's sound stays on the output it was moved to.
    std::string preferred() {
        std::lock_guard lock(stateMutex_);
        const Output* own = presenceOutputLocked();
        return own && own->name != snapshot_.defaultOutput ? own->name : "";
    }

    void select(const std::string& name, std::function<void(std::optional<Error>)> done) {
        pa_threaded_mainloop_lock(loop_);
        std::optional<std::uint32_t> target;
        std::vector<std::uint32_t> streams;
        {
            std::lock_guard lock(stateMutex_);
            for (const auto& output : snapshot_.outputs) {
                if (output.name == name) target = output.index;
            }
            if (target) {
                for (const auto& stream : snapshot_.streams) {
                    if (stream.own && stream.output != *target) streams.push_back(stream.index);
                }
            }
        }
        auto* move = new Move{this, std::move(done), static_cast<int>(streams.size()), std::nullopt};
        moves_.insert(move);
        if (!target) {
            move->error = Error{errorDomain, 3, "There is no output named \"" + name + "\"."};
            move->pending = 0;
        }
        for (const auto index : streams) {
            pa_operation* operation =
                pa_context_move_sink_input_by_index(context_, index, *target, &Connection::onMoved, move);
            if (operation) {
                pa_operation_unref(operation);
            } else {
                move->error = failure();
                --move->pending;
            }
        }
        if (move->pending == 0) finish(move);
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    struct Output {
        std::uint32_t index = PA_INVALID_INDEX;
        std::string name;
        std::string description;
        std::string portType;
        std::string activePort;
        float volume = 1.0f;
    };
    struct Stream {
        std::uint32_t index = PA_INVALID_INDEX;
        std::uint32_t output = PA_INVALID_INDEX;
        bool own = false;
        bool corked = false;
        bool muted = false;
    };
    struct Snapshot {
        std::string defaultOutput;
        std::vector<Output> outputs;
        std::vector<Stream> streams;
    };
    // One look at the whole server: its answers to three questions, committed when all three are in.
    struct Refresh {
        Connection* connection;
        Snapshot snapshot;
        int pending = 3;
    };
    struct Move {
        Connection* connection;
        std::function<void(std::optional<Error>)> done;
        int pending = 0;
        std::optional<Error> error;
    };
    struct RouteKey {
        std::string appOutput;
        std::string defaultOutput;
        std::string activePort;
        bool operator==(const RouteKey&) const = default;
    };

    // No server to connect to, with the reason.
    Error unreachable() const {
        Error error = failure();
        error.code = audioSessionNoSoundServer;
        return error;
    }

    Error failure() const {
        const int code = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
        return Error{errorDomain, code, std::string("The sound server cannot be reached: ") + pa_strerror(code)};
    }

    const Output* findLocked(std::uint32_t index) const {
        for (const auto& output : snapshot_.outputs) {
            if (output.index == index) return &output;
        }
        return nullptr;
    }

    const Stream* presenceStreamLocked() const {
        for (const auto& stream : snapshot_.streams) {
            if (stream.index == presenceIndex_) return &stream;
        }
        return nullptr;
    }

    const Output* presenceOutputLocked() const {
        const Stream* stream = presenceStreamLocked();
        return stream ? findLocked(stream->output) : nullptr;
    }

    // The output of the app's players' streams (a running one first); null while no player has one.
    const Output* playersOutputLocked() const {
        for (const bool running : {true, false}) {
            for (const auto& stream : snapshot_.streams) {
                if (stream.own && stream.index != presenceIndex_ && stream.corked != running) {
                    if (const Output* output = findLocked(stream.output)) return output;
                }
            }
        }
        return nullptr;
    }

    // The output the app's sound goes to: that of the app's players' streams, else that of the session's own
    // stream, else the default output.
    const Output* appOutputLocked() const {
        if (const Output* output = playersOutputLocked()) return output;
        if (const Output* output = presenceOutputLocked()) return output;
        for (const auto& output : snapshot_.outputs) {
            if (output.name == snapshot_.defaultOutput) return &output;
        }
        return nullptr;
    }

    void refresh() {
        auto* refresh = new Refresh{this, {}, 3};
        refreshes_.insert(refresh);
        pa_operation* operations[] = {
            pa_context_get_server_info(context_, &Connection::onServerInfo, refresh),
            pa_context_get_sink_info_list(context_, &Connection::onOutput, refresh),
            pa_context_get_sink_input_info_list(context_, &Connection::onStream, refresh),
        };
        for (pa_operation* operation : operations) {
            if (operation) {
                pa_operation_unref(operation);
            } else {
                answered(refresh);
            }
        }
    }

    static void answered(Refresh* refresh) {
        if (--refresh->pending > 0) return;
        refresh->connection->commit(std::move(refresh->snapshot));
        refresh->connection->refreshes_.erase(refresh);
        delete refresh;
    }

    void commit(Snapshot snapshot) {
        bool first = false;
        bool volumeChanged = false;
        bool routeChanged = false;
        bool run = false;
        bool callEnded = false;
        std::uint32_t follow = PA_INVALID_INDEX;
        float oldVolume = 0;
        float newVolume = 0;
        {
            std::lock_guard lock(stateMutex_);
            snapshot_ = std::move(snapshot);
            const Output* app = appOutputLocked();
            newVolume = app ? app->volume : 1.0f;
            const RouteKey key{app ? app->name : "", snapshot_.defaultOutput, app ? app->activePort : ""};
            first = !haveSnapshot_;
            haveSnapshot_ = true;
            oldVolume = appVolume_;
            volumeChanged = !first && newVolume != appVolume_;
            routeChanged = !first && !(key == routeKey_);
            appVolume_ = newVolume;
            routeKey_ = key;
            // The session's stream follows the players' streams when they are moved (by a mixer), so that it keeps
            // hearing the server's requests for that output and later streams of the app go there too.
            const Output* players = playersOutputLocked();
            const Output* own = presenceOutputLocked();
            if (players && own && players->index != own->index) follow = players->index;
            // The server mutes each stream it asks to pause for a call and lifts that mute when the call ends, but
            // it asks a stream to go on only when it finds it held: a call that ended before the session's hold
            // reached the server is told by the lifted mute alone. (This look is taken after the request came,
            // so the stream was muted by then.)
            if (corkRequested_) {
                const Stream* presence = presenceStreamLocked();
                if (presence && !presence->muted) {
                    corkRequested_ = false;
                    callEnded = true;
                }
            }
            run = !corkRequested_ && std::any_of(snapshot_.streams.begin(), snapshot_.streams.end(), [this](const Stream& s) {
                      return s.own && s.index != presenceIndex_ && !s.corked;
                  });
        }
        if (callEnded) {
            session_.postInterruption(AudioSessionInterruptionType::ended, audioSessionInterruptionOptionShouldResume);
        }
        setPresenceRunning(run);
        if (follow != PA_INVALID_INDEX) {
            if (pa_operation* operation =
                    pa_context_move_sink_input_by_index(context_, presenceIndex_, follow, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
        }
        if (first) {
            session_.storeVolume(newVolume);
            if (presence_ && presenceIndex_ != PA_INVALID_INDEX) {
                ready_ = true;
                pa_threaded_mainloop_signal(loop_, 0);
            }
            return;
        }
        if (volumeChanged) session_.volumeChanged(oldVolume, newVolume);
        if (routeChanged) session_.postRouteChange();
    }

    // The session's own stream runs while a player of the app runs, so that the server's requests to pause for
    // a call reach the session; it is held (corked) otherwise, leaving the output free to sleep.
    void setPresenceRunning(bool run) {
        if (!presence_ || pa_stream_get_state(presence_) != PA_STREAM_READY || run == presenceRunning_) return;
        presenceRunning_ = run;
        if (pa_operation* operation = pa_stream_cork(presence_, run ? 0 : 1, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
        if (run) {
            // A call already under way is then applied to the stream too.
            pa_proplist* properties = pa_proplist_new();
            pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
            if (pa_operation* operation =
                    pa_stream_proplist_update(presence_, PA_UPDATE_REPLACE, properties, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
            pa_proplist_free(properties);
        }
    }

    void openPresence() {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 2};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, appName);
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, kDesktopId);
        presence_ = pa_stream_new_with_proplist(context_, appName, &sampleFormat, nullptr, properties);
        pa_proplist_free(properties);
        if (!presence_) {
            failed_ = true;
            pa_threaded_mainloop_signal(loop_, 0);
            return;
        }
        pa_stream_set_state_callback(presence_, &Connection::onPresenceState, this);
        pa_stream_set_event_callback(presence_, &Connection::onPresenceEvent, this);
        if (pa_stream_connect_playback(presence_, nullptr, nullptr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0) {
            failed_ = true;
            pa_threaded_mainloop_signal(loop_, 0);
        }
    }

    void finish(Move* move) {
        if (move->done) {
            DispatchQueue::main().async([done = std::move(move->done), error = std::move(move->error)] { done(error); });
        }
        moves_.erase(move);
        delete move;
    }

    // ----- libpulse callbacks, on the loop's thread

    static void onContextState(pa_context* context, void* data) {
        auto* self = static_cast<Connection*>(data);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                pa_context_set_subscribe_callback(context, &Connection::onEvent, self);
                if (pa_operation* operation = pa_context_subscribe(
                        context,
                        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                            PA_SUBSCRIPTION_MASK_SERVER),
                        nullptr, nullptr)) {
                    pa_operation_unref(operation);
                }
                self->openPresence();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: {
                std::lock_guard lock(self->stateMutex_);
                self->failed_ = true;
                pa_threaded_mainloop_signal(self->loop_, 0);
                break;
            }
            default:
                break;
        }
    }

    static void onPresenceState(pa_stream* stream, void* data) {
        auto* self = static_cast<Connection*>(data);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                self->presenceIndex_ = pa_stream_get_index(stream);
                self->refresh();
                break;
            case PA_STREAM_FAILED:
                self->failed_ = true;
                pa_threaded_mainloop_signal(self->loop_, 0);
                break;
            default:
                break;
        }
    }

    static void onPresenceEvent(pa_stream*, const char* name, pa_proplist*, void* data) {
        auto* self = static_cast<Connection*>(data);
        const std::string event = text(name);
        if (event == PA_STREAM_EVENT_REQUEST_CORK) {
            {
                std::lock_guard lock(self->stateMutex_);
                if (self->corkRequested_) return;
                self->corkRequested_ = true;
            }
            if (const auto hook = beforeHoldHook()) hook();
            // Held as asked, so that the server asks again to go on when the call ends.
            self->setPresenceRunning(false);
            self->session_.postInterruption(AudioSessionInterruptionType::began, 0);
        } else if (event == PA_STREAM_EVENT_REQUEST_UNCORK) {
            {
                std::lock_guard lock(self->stateMutex_);
                if (!self->corkRequested_) return;
                self->corkRequested_ = false;
            }
            self->session_.postInterruption(AudioSessionInterruptionType::ended,
                                            audioSessionInterruptionOptionShouldResume);
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
        static_cast<Connection*>(data)->refresh();
    }

    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        pa_threaded_mainloop_signal(static_cast<Connection*>(data)->loop_, 0);
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* refresh = static_cast<Refresh*>(data);
        if (info) refresh->snapshot.defaultOutput = text(info->default_sink_name);
        answered(refresh);
    }

    static void onOutput(pa_context*, const pa_sink_info* info, int last, void* data) {
        auto* refresh = static_cast<Refresh*>(data);
        if (last != 0 || !info) {
            answered(refresh);
            return;
        }
        AudioSessionOutputFacts facts;
        facts.name = text(info->name);
        facts.driver = text(info->driver);
        facts.network = (info->flags & PA_SINK_NETWORK) != 0;
        void* state = nullptr;
        while (const char* key = pa_proplist_iterate(info->proplist, &state)) {
            facts.properties.emplace_back(key, text(pa_proplist_gets(info->proplist, key)));
        }
        if (info->active_port) {
            facts.activePort = text(info->active_port->name);
            facts.activePortKind = static_cast<int>(info->active_port->type);
        }
        Output output;
        output.index = info->index;
        output.name = facts.name;
        output.description = info->description && *info->description ? info->description : facts.name;
        output.portType = audioSessionPortType(facts);
        output.activePort = facts.activePort;
        output.volume = mixerVolume(info->volume);
        refresh->snapshot.outputs.push_back(std::move(output));
    }

    static void onStream(pa_context*, const pa_sink_input_info* info, int last, void* data) {
        auto* refresh = static_cast<Refresh*>(data);
        if (last != 0 || !info) {
            answered(refresh);
            return;
        }
        Stream stream;
        stream.index = info->index;
        stream.output = info->sink;
        stream.corked = info->corked != 0;
        stream.muted = info->mute != 0;
        stream.own = text(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) ==
                     refresh->connection->pid_;
        refresh->snapshot.streams.push_back(stream);
    }

    static void onMoved(pa_context* context, int success, void* data) {
        auto* move = static_cast<Move*>(data);
        if (!success) {
            const int code = pa_context_errno(context);
            move->error = Error{errorDomain, code, std::string("The output cannot be changed: ") + pa_strerror(code)};
        }
        if (--move->pending == 0) move->connection->finish(move);
    }

    AudioSession& session_;
    const std::string pid_;
    // Requests on their way, owned here until answered (the loop's thread only, or before it runs).
    std::set<Refresh*> refreshes_;
    std::set<Move*> moves_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* presence_ = nullptr;
    std::uint32_t presenceIndex_ = PA_INVALID_INDEX;
    bool presenceRunning_ = false;
    // Written on the loop's thread; read there and, under stateMutex_, by the other threads.
    std::mutex stateMutex_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    bool haveSnapshot_ = false;
    bool corkRequested_ = false;
    Snapshot snapshot_;
    float appVolume_ = 1.0f;
    RouteKey routeKey_;
};

// ----- The session

namespace {

InstanceSlot<AudioSession>& sessionSlot() {
    static auto* slot = new InstanceSlot<AudioSession>([] { return AudioSession::make(); });
    return *slot;
}

}  // namespace

AudioSession::AudioSession(Backend backend) : backend_(backend) {}

AudioSession::~AudioSession() { disconnect(); }

std::shared_ptr<AudioSession> AudioSession::make(Backend backend) {
    return std::shared_ptr<AudioSession>(new AudioSession(backend));
}

AudioSession& AudioSession::shared() {
    // The slot holds the session until another is installed.
    return *sessionSlot().get();
}

void AudioSession::install(std::shared_ptr<AudioSession> session) { sessionSlot().install(std::move(session)); }

std::optional<Error> AudioSession::setCategory(Category category) {
    std::lock_guard lock(mutex_);
    if (categoryError_) return categoryError_;
    category_ = category;
    return std::nullopt;
}

std::optional<Error> AudioSession::setActive(bool active) {
    std::lock_guard connectionLock(connectionMutex_);
    Backend backend;
    {
        std::lock_guard lock(mutex_);
        if (activationError_) return activationError_;
        backend = backend_;
    }
    if (backend == Backend::soundServer) {
        if (!active) {
            connection_.reset();
        } else if (!connection_) {
            auto connection = std::make_unique<Connection>(*this);
            if (auto error = connection->open()) return error;
            connection_ = std::move(connection);
        }
    }
    std::lock_guard lock(mutex_);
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
    {
        std::lock_guard lock(mutex_);
        if (routeOverride_) return *routeOverride_;
    }
    auto& self = const_cast<AudioSession&>(*this);
    {
        std::lock_guard connectionLock(self.connectionMutex_);
        if (connection_) {
            auto route = connection_->route();
            if (!route.empty()) return route;
        }
    }
    return {{audioSessionPortSpeaker, "Default output"}};
}

std::vector<AudioSessionOutput> AudioSession::outputs() const {
    auto& self = const_cast<AudioSession&>(*this);
    std::lock_guard connectionLock(self.connectionMutex_);
    return connection_ ? connection_->outputs() : std::vector<AudioSessionOutput>{};
}

void AudioSession::selectOutput(const std::string& name, std::function<void(std::optional<Error>)> done) {
    std::lock_guard connectionLock(connectionMutex_);
    if (connection_) {
        connection_->select(name, std::move(done));
        return;
    }
    if (done) {
        DispatchQueue::main().async([done = std::move(done)] {
            done(Error{errorDomain, 4, "There is no sound server to choose an output of."});
        });
    }
}

bool AudioSession::hasSoundServer() const {
    auto& self = const_cast<AudioSession&>(*this);
    std::lock_guard connectionLock(self.connectionMutex_);
    return connection_ && connection_->connected();
}

std::string AudioSession::preferredOutput() const {
    auto& self = const_cast<AudioSession&>(*this);
    std::lock_guard connectionLock(self.connectionMutex_);
    return connection_ ? connection_->preferred() : "";
}

void AudioSession::disconnect() {
    std::unique_ptr<Connection> ended;
    {
        std::lock_guard connectionLock(connectionMutex_);
        ended = std::move(connection_);
    }
    ended.reset();
    std::lock_guard lock(mutex_);
    active_ = false;
}

void AudioSession::storeVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

void AudioSession::volumeChanged(float old, float volume) {
    std::vector<std::weak_ptr<KeyValueObserver>> toTell;
    {
        std::lock_guard lock(mutex_);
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

void AudioSession::postInterruption(AudioSessionInterruptionType type, int options) {
    DispatchQueue::main().async([type, options] {
        NotificationCenter::defaultCenter().post(audioSessionInterruptionNotification, &AudioSession::shared(),
                                                 Dictionary{{audioSessionInterruptionTypeKey, static_cast<int>(type)},
                                                            {audioSessionInterruptionOptionKey, options}});
    });
}

void AudioSession::postRouteChange() {
    DispatchQueue::main().async([] {
        NotificationCenter::defaultCenter().post(audioSessionRouteChangeNotification, &AudioSession::shared());
    });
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
    volumeChanged(outputVolume(), volume);
}

void AudioSession::postInterruptionForTesting(AudioSessionInterruptionType type) { postInterruption(type, 0); }

void setAudioSessionBeforeHoldForTesting(std::function<void()> hook) {
    std::lock_guard lock(beforeHoldMutex());
    beforeHold() = std::move(hook);
}

void AudioSession::setRouteOutputsForTesting(std::optional<std::vector<AudioSessionPortDescription>> outputs) {
    {
        std::lock_guard lock(mutex_);
        routeOverride_ = std::move(outputs);
    }
    postRouteChange();
}

}  // namespace platform
