#include "Encoding.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "ToneGenerator.h"

namespace demo {

namespace {

constexpr const char* kRawCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2";
// Frames handed to an encoder at a time: about a tenth of a second.
constexpr std::size_t kFramesPerBuffer = 4410;
// A live stream runs this far ahead of real time, as a station that was on air before anybody tuned in: its
// encoder makes the first second at once, then keeps pace.
constexpr GstClockTime kLead = GST_SECOND;
// The longest a listener that starts the encoder waits for that second (it takes a few milliseconds).
constexpr auto kLeadWait = std::chrono::seconds(5);

std::string encoderDescription(AudioEncoding encoding) {
    const std::string kbps = std::to_string(encoding.kilobitsPerSecond);
    if (encoding.format == AudioFormat::Aac) {
        return "avenc_aac bitrate=" + kbps + "000 ! aacparse ! audio/mpeg,mpegversion=4,stream-format=adts";
    }
    return "lamemp3enc target=bitrate cbr=true bitrate=" + kbps;
}

// appsrc (tone generator) ! audioconvert ! encoder ! appsink; nothing when an element is missing. A paced sink
// hands out the audio at the pace of the clock, kLead ahead of it.
GstElement* makePipeline(AudioEncoding encoding, bool paced) {
    const std::string sink = paced ? " ! appsink name=sink sync=true ts-offset=-" + std::to_string(kLead)
                                   : std::string(" ! appsink name=sink sync=false");
    const std::string description = std::string("appsrc name=source format=time caps=") + kRawCaps +
                                    " ! audioconvert ! " + encoderDescription(encoding) + sink;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

GstBuffer* toneBuffer(ToneGenerator& tones, std::uint64_t firstFrame, std::size_t frames) {
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * 4, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    tones.render(reinterpret_cast<std::int16_t*>(map.data), frames);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(firstFrame, GST_SECOND, ToneGenerator::kSampleRate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, ToneGenerator::kSampleRate);
    return buffer;
}

// Where the sample's audio ends in the stream, or nothing when it is not stamped.
std::optional<std::uint64_t> sampleEnd(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return std::nullopt;
    return GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
}

std::string sampleBytes(GstSample* sample) {
    std::string bytes;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    return bytes;
}

GstElement* child(GstElement* pipeline, const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); }

}  // namespace

const char* contentType(AudioFormat format) { return format == AudioFormat::Aac ? "audio/aac" : "audio/mpeg"; }

void initialiseGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    });
}

std::string encodeClip(double seconds, std::uint32_t seed, int kilobitsPerSecond) {
    initialiseGStreamer();
    GstElement* pipeline = makePipeline({AudioFormat::Mp3, kilobitsPerSecond}, false);
    if (!pipeline) return {};
    GstElement* source = child(pipeline, "source");
    GstElement* sink = child(pipeline, "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    ToneGenerator tones(seed);
    const auto total = static_cast<std::uint64_t>(std::max(0.0, seconds) * ToneGenerator::kSampleRate);
    for (std::uint64_t frame = 0; frame < total; frame += kFramesPerBuffer) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(kFramesPerBuffer, total - frame));
        gst_app_src_push_buffer(GST_APP_SRC(source), toneBuffer(tones, frame, frames));
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));

    std::string file;
    // A bound in case the encoder stalls: clips take a fraction of a second to encode.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        file += sampleBytes(sample);
        gst_sample_unref(sample);
    }
    if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) file.clear();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return file;
}

// ---------------------------------------------------------------------------------------------------------------

LiveStream::Listener::Listener(std::shared_ptr<LiveStream> stream, std::uint64_t next)
    : stream_(std::move(stream)), next_(next) {}

LiveStream::Listener::~Listener() { stream_->leave(); }

bool LiveStream::Listener::read(std::string& out, std::chrono::milliseconds wait) {
    auto& stream = *stream_;
    std::unique_lock lock(stream.mutex_);
    stream.arrived_.wait_for(lock, wait, [&] {
        return stream.ended_ || (!stream.recent_.empty() && stream.recent_.back().sequence >= next_);
    });
    if (stream.ended_) return false;
    for (const auto& chunk : stream.recent_) {
        if (chunk.sequence >= next_) out += chunk.bytes;
    }
    // A listener that fell behind by more than the kept audio skips what it missed.
    if (!stream.recent_.empty()) next_ = std::max(next_, stream.recent_.back().sequence + 1);
    return true;
}

LiveStream::LiveStream(std::string name, AudioEncoding encoding, std::uint32_t seed)
    : name_(std::move(name)),
      encoding_(encoding),
      seed_(seed),
      burstBytes_(static_cast<std::size_t>(encoding.kilobitsPerSecond) * 1000 / 8) {}

LiveStream::~LiveStream() { shutDown(); }

std::unique_ptr<LiveStream::Listener> LiveStream::listen() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return nullptr;
    }
    const bool starting = !pipeline_;
    if (starting && !startEncoder()) return nullptr;
    std::unique_lock lock(mutex_);
    // The listener that starts the encoder waits for its lead, so it starts as later listeners do.
    if (starting) arrived_.wait_for(lock, kLeadWait, [&] { return ended_ || encoded_ >= kLead; });
    ++listeners_;
    // Start with the last second of the kept audio.
    std::uint64_t first = nextSequence_;
    const std::uint64_t newest = recent_.empty() ? 0 : recent_.back().end;
    for (auto chunk = recent_.rbegin(); chunk != recent_.rend() && chunk->end + kLead > newest; ++chunk) {
        first = chunk->sequence;
    }
    return std::unique_ptr<Listener>(new Listener(shared_from_this(), first));
}

void LiveStream::shutDown() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        ended_ = true;
    }
    arrived_.notify_all();
    stopEncoder();
}

int LiveStream::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_;
}

bool LiveStream::isEncoding() const {
    std::lock_guard lock(lifecycle_);
    return pipeline_ != nullptr;
}

void LiveStream::leave() {
    std::lock_guard life(lifecycle_);
    {
        std::lock_guard lock(mutex_);
        if (--listeners_ > 0) return;
    }
    stopEncoder();
}

bool LiveStream::startEncoder() {
    initialiseGStreamer();
    GstElement* pipeline = makePipeline(encoding_, true);
    if (!pipeline) return false;
    {
        std::lock_guard lock(mutex_);
        ended_ = false;
        recent_.clear();
        recentBytes_ = 0;
        encoded_ = 0;
    }
    tones_ = std::make_unique<ToneGenerator>(seed_);
    framesFed_ = 0;

    GstElement* source = child(pipeline, "source");
    GstAppSrcCallbacks sourceCallbacks{};
    sourceCallbacks.need_data = [](GstAppSrc* appSource, guint, gpointer self) {
        static_cast<LiveStream*>(self)->needData(appSource);
    };
    gst_app_src_set_callbacks(GST_APP_SRC(source), &sourceCallbacks, this, nullptr);
    gst_object_unref(source);

    GstElement* sink = child(pipeline, "sink");
    GstAppSinkCallbacks sinkCallbacks{};
    sinkCallbacks.new_sample = [](GstAppSink* appSink, gpointer self) {
        if (GstSample* sample = gst_app_sink_pull_sample(appSink)) {
            static_cast<LiveStream*>(self)->deliver(sampleBytes(sample), sampleEnd(sample));
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &sinkCallbacks, this, nullptr);
    gst_object_unref(sink);

    // An encoder that fails ends its listeners; the next listener starts a new one.
    const bool started = startUnwatchedPipeline(
        pipeline,
        [](void* self) {
            auto* stream = static_cast<LiveStream*>(self);
            {
                std::lock_guard lock(stream->mutex_);
                stream->ended_ = true;
            }
            stream->arrived_.notify_all();
        },
        this);
    if (!started) return false;
    pipeline_ = pipeline;
    return true;
}

bool startUnwatchedPipeline(GstElement* pipeline, void (*onError)(void* context), void* context) {
    struct Watch {
        void (*onError)(void*);
        void* context;
    };
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                const auto* watch = static_cast<Watch*>(data);
                watch->onError(watch->context);
            }
            return GST_BUS_DROP;
        },
        new Watch{onError, context}, [](gpointer data) { delete static_cast<Watch*>(data); });
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return false;
    }
    return true;
}

void LiveStream::stopEncoder() {
    if (!pipeline_) return;
    // Waits for the encoder's threads; they may be waiting for `mutex_`, which is free here.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    tones_.reset();
    std::lock_guard lock(mutex_);
    recent_.clear();
    recentBytes_ = 0;
}

void LiveStream::needData(void* appSource) {
    // Called on the source's thread while the encoder runs; stopping it waits for this thread first.
    gst_app_src_push_buffer(static_cast<GstAppSrc*>(appSource), toneBuffer(*tones_, framesFed_, kFramesPerBuffer));
    framesFed_ += kFramesPerBuffer;
}

void LiveStream::deliver(std::string bytes, std::optional<std::uint64_t> end) {
    if (bytes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Audio without a stamp lasts what its bytes last at the stream's bit rate.
        const auto kilobits = static_cast<std::uint64_t>(std::max(1, encoding_.kilobitsPerSecond));
        encoded_ = end ? *end : encoded_ + bytes.size() * 8'000'000 / kilobits;
        recentBytes_ += bytes.size();
        recent_.push_back({nextSequence_++, encoded_, std::move(bytes)});
        // Keep about two seconds, for new listeners and for listeners that read late.
        while (recent_.size() > 1 && recentBytes_ - recent_.front().bytes.size() > 2 * burstBytes_) {
            recentBytes_ -= recent_.front().bytes.size();
            recent_.pop_front();
        }
    }
    arrived_.notify_all();
}

}  // namespace demo
