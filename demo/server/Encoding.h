#pragma once
// Audio made with GStreamer from the demo's tone generator: live streams, paced in real time and shared by all
// their listeners, and short clips encoded at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;

namespace demo {

enum class AudioFormat { Mp3, Aac };

struct AudioEncoding {
    AudioFormat format = AudioFormat::Mp3;
    int kilobitsPerSecond = 128;
};

// "audio/mpeg" for mp3, "audio/aac" for ADTS AAC.
const char* contentType(AudioFormat format);

// GStreamer is made ready once per process.
void initialiseGStreamer();

// Sets `pipeline` playing with nobody reading its bus: messages are dropped as they come, and `onError(context)`
// runs on a GStreamer thread for each error. When it cannot start, the pipeline is released and false returned.
bool startUnwatchedPipeline(GstElement* pipeline, void (*onError)(void* context), void* context);

// `seconds` of the tone generator with `seed`, as an mp3 file.
std::string encodeClip(double seconds, std::uint32_t seed, int kilobitsPerSecond = 64);

// One live stream: a single encoder that runs while anybody listens (from the first listener to the last) and
// hands the same bytes to every listener. It runs a second ahead of real time, as a station that was already on
// air: every new listener, the one that starts the encoder too, first gets about a second of audio at once, so
// that its player can start at once and keeps that lead.
class LiveStream : public std::enable_shared_from_this<LiveStream> {
public:
    class Listener {
    public:
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        // Appends the audio that arrived since the last read to `out`, waiting up to `wait` for some. False once
        // the stream has ended (the server stops, or the encoder failed).
        bool read(std::string& out, std::chrono::milliseconds wait);

    private:
        friend class LiveStream;
        explicit Listener(std::shared_ptr<LiveStream> stream, std::uint64_t next);
        std::shared_ptr<LiveStream> stream_;
        std::uint64_t next_;
    };

    LiveStream(std::string name, AudioEncoding encoding, std::uint32_t seed);
    ~LiveStream();
    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // A new listener; starts the encoder when it does not run. Nothing when the stream is shut down or the
    // encoder cannot start.
    std::unique_ptr<Listener> listen();
    // Ends every listener and the encoder for good.
    void shutDown();

    const std::string& name() const { return name_; }
    AudioEncoding encoding() const { return encoding_; }
    // Listeners now, and whether the encoder runs.
    int listenerCount() const;
    bool isEncoding() const;

private:
    struct Chunk {
        std::uint64_t sequence;
        // Where its audio ends in the stream, in nanoseconds.
        std::uint64_t end;
        std::string bytes;
    };
    bool startEncoder();
    void stopEncoder();
    void leave();
    void deliver(std::string bytes, std::optional<std::uint64_t> end);
    void needData(void* appSource);

    const std::string name_;
    const AudioEncoding encoding_;
    const std::uint32_t seed_;

    // Serialises starting and stopping the encoder; taken before `mutex_`, never while a GStreamer thread
    // waits for `mutex_`.
    mutable std::mutex lifecycle_;
    GstElement* pipeline_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    bool shutDown_ = false;
    bool ended_ = false;
    int listeners_ = 0;
    std::uint64_t nextSequence_ = 0;
    // How much audio the running encoder has made, in nanoseconds.
    std::uint64_t encoded_ = 0;
    std::deque<Chunk> recent_;
    std::size_t recentBytes_ = 0;
    std::size_t burstBytes_;
    // Only on the encoder's feeding thread.
    std::unique_ptr<class ToneGenerator> tones_;
    std::uint64_t framesFed_ = 0;
};

}  // namespace demo
