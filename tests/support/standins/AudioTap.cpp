/*
 * Installs a GStreamer appsink subclass that keeps, process-wide, the first channel of every audio
 * buffer it receives, and measures tone frequencies in what was kept. install() sets up GStreamer
 * once and registers the element. Each sink a pipeline creates limits its caps to 16-bit
 * little-endian interleaved audio and routes new samples to takeSample. takeSample runs on the
 * streaming thread: it turns the buffer's timestamp into stream and running time, stores the chunk
 * in a bounded shared deque under a mutex, and then calls the observer outside that lock.
 * chunks(), clear() and setObserver() use the same shared state from the test's thread.
 */
#include "support/standins/AudioTap.h"

#include <gst/app/app.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <mutex>

namespace testing_support {

namespace {

// Enough for a minute of 1024-sample buffers.
constexpr std::size_t keptChunks = 4096;

// State shared by every tap instance and by the static accessors; each field is read or written
// only while `mutex` is held.
struct Kept {
    std::mutex mutex;
    std::deque<AudioTap::Chunk> chunks;
    std::function<void(const AudioTap::Chunk&)> observer;
};

Kept& kept() {
    // Made on first use and never destroyed, so it stays valid for any thread until the process
    // ends.
    static Kept* const made = new Kept;
    return *made;
}

// Always returns GST_FLOW_OK so the pipeline keeps running. A sample is dropped without being kept
// when it has no buffer or segment, when its caps do not parse, or when its buffer cannot be
// mapped.
GstFlowReturn takeSample(GstAppSink* sink, gpointer) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstAudioInfo info;
    GstMapInfo map;
    if (buffer && segment && gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        AudioTap::Chunk chunk;
        chunk.arrived = std::chrono::steady_clock::now();
        chunk.sampleRate = GST_AUDIO_INFO_RATE(&info);
        const guint64 streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        // -1 marks a timestamp that is missing or falls outside the segment. A PTS of 1.5 s in a
        // segment that starts at 0 gives 1.5.
        chunk.streamTime = GST_CLOCK_TIME_IS_VALID(streamTime) ? static_cast<double>(streamTime) / GST_SECOND : -1;
        const guint64 runningTime = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        chunk.runningTime = GST_CLOCK_TIME_IS_VALID(runningTime) ? static_cast<double>(runningTime) / GST_SECOND : -1;
        // Keeps the division below from dividing by zero when the caps report no channels.
        const int channels = std::max(1, GST_AUDIO_INFO_CHANNELS(&info));
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        // For example, 4096 bytes of stereo audio give 4096 / 2 / 2 = 1024 frames, and the loop
        // takes every second sample, which is the first channel.
        const std::size_t frames = map.size / sizeof(std::int16_t) / static_cast<std::size_t>(channels);
        chunk.samples.reserve(frames);
        for (std::size_t i = 0; i < frames; ++i) chunk.samples.push_back(samples[i * static_cast<std::size_t>(channels)]);
        gst_buffer_unmap(buffer, &map);
        // The observer is copied under the lock and called after it is released, so an observer
        // that calls chunks() or setObserver() does not deadlock on the non-recursive mutex.
        std::function<void(const AudioTap::Chunk&)> observer;
        {
            std::lock_guard lock(kept().mutex);
            observer = kept().observer;
            kept().chunks.push_back(chunk);
            if (kept().chunks.size() > keptChunks) kept().chunks.pop_front();
        }
        if (observer) observer(chunk);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

struct TapSink {
    GstAppSink parent;
};

struct TapSinkClass {
    GstAppSinkClass parentClass;
};

GType tapSinkType();

void tapSinkClassInit(gpointer, gpointer) {}

// The caps fix the format to S16LE interleaved, which the int16 reinterpretation in takeSample
// depends on. Any rate and channel count is allowed.
void tapSinkInit(GTypeInstance* instance, gpointer) {
    auto* sink = reinterpret_cast<GstAppSink*>(instance);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
    gst_app_sink_set_caps(sink, caps);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = takeSample;
    gst_app_sink_set_callbacks(sink, &callbacks, nullptr, nullptr);
}

GType tapSinkType() {
    // The function-local static registers the type once per process, because registering the same
    // type name a second time fails.
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(TapSinkClass);
        info.class_init = tapSinkClassInit;
        info.instance_size = sizeof(TapSink);
        info.instance_init = tapSinkInit;
        return g_type_register_static(GST_TYPE_APP_SINK, "VemoraTapSink", &info, GTypeFlags{});
    }();
    return type;
}

}  // namespace

bool AudioTap::install() {
    // The result is cached, so a failed initialisation is not tried again and later calls return
    // the same value.
    static const bool installed = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
        return gst_element_register(nullptr, "vemoratap", GST_RANK_NONE, tapSinkType()) == TRUE;
    }();
    return installed;
}

void AudioTap::clear() {
    std::lock_guard lock(kept().mutex);
    kept().chunks.clear();
}

std::vector<AudioTap::Chunk> AudioTap::chunks() {
    std::lock_guard lock(kept().mutex);
    return {kept().chunks.begin(), kept().chunks.end()};
}

void AudioTap::setObserver(std::function<void(const Chunk&)> seen) {
    std::lock_guard lock(kept().mutex);
    kept().observer = std::move(seen);
}

// A 1000 Hz tone at 48000 Hz crosses upward every 48 samples. With 21 crossings, 20 periods span
// 960 samples, so the result is 20 * 48000 / 960 = 1000. Fewer than two crossings give 0.
double AudioTap::toneFrequency(const std::vector<std::int16_t>& samples, int sampleRate) {
    if (samples.size() < 2 || sampleRate <= 0) return 0;
    int peak = 0;
    for (const auto sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    // A crossing counts once the signal has been clearly below zero and comes clearly above it: noise and
    // near-silence around zero do not count.
    const int threshold = peak / 8;
    // Silence gives a peak of 0 and a threshold of 0. No sample is then below 0, so nothing counts
    // and the result is 0.
    bool below = false;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -threshold) {
            below = true;
        } else if (below && samples[i] > threshold) {
            below = false;
            if (!first) first = i;
            last = i;
            ++crossings;
        }
    }
    if (!first || crossings < 2 || last == *first) return 0;
    return static_cast<double>(crossings - 1) * sampleRate / static_cast<double>(last - *first);
}

// At rate 2 without pitch correction, each 1024-sample chunk at 48000 Hz advances running time by
// 1024/96000 s. That makes played/span 96000, a factor of 2 over the sample rate, so a 1000 Hz
// tone gives 2000.
double AudioTap::playedFrequency(const std::vector<Chunk>& chunks) {
    if (chunks.size() < 2) return 0;
    std::vector<std::int16_t> samples;
    for (const auto& chunk : chunks) samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
    // The first chunk's rate is used for every chunk.
    const int sampleRate = chunks.front().sampleRate;
    // Every chunk but the last is played within the running time from the first to the last.
    const double span = chunks.back().runningTime - chunks.front().runningTime;
    // The last chunk's samples are left out because its running time ends the span, and they play
    // after it.
    const double played = static_cast<double>(samples.size() - chunks.back().samples.size());
    if (span <= 0 || sampleRate <= 0) return 0;
    return toneFrequency(samples, sampleRate) * (played / span) / sampleRate;
}

}  // namespace testing_support
