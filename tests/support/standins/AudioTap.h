#pragma once
// A GStreamer audio sink of our own, "vemoratap": an appsink, synchronised to the clock like a sound card, that
// keeps what reaches it so a test or a benchmark can look at what a player really played. Each buffer is kept as
// its stream time (the position in the item), the real time it arrived and its samples (the first channel, 16 bit).
// Players use it through VEMORA_AUDIO_SINK=AudioTap::sinkDescription once install() has registered it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

class AudioTap {
public:
    AudioTap() = delete;

    static constexpr const char* sinkDescription = "vemoratap sync=true";

    struct Chunk {
        // The buffer's position in the item, in seconds.
        double streamTime = 0;
        // When the buffer is played, on the pipeline's clock, in seconds: at a rate other than 1 without pitch
        // correction, samples are played faster than their sample rate.
        double runningTime = 0;
        std::chrono::steady_clock::time_point arrived;
        int sampleRate = 0;
        std::vector<std::int16_t> samples;
    };

    // Registers the element with GStreamer (once per process); false when GStreamer cannot be set up.
    static bool install();
    // Forgets every chunk kept.
    static void clear();
    // The chunks kept since the last clear(), oldest first (the newest few thousand at most).
    static std::vector<Chunk> chunks();
    // Calls `seen` on the tap's thread for every chunk from now on, until it is replaced (an empty one: none).
    static void setObserver(std::function<void(const Chunk&)> seen);

    // The frequency of a tone in `samples` at `sampleRate`, from its upward zero crossings (0 without a tone).
    static double toneFrequency(const std::vector<std::int16_t>& samples, int sampleRate);
    // The frequency a listener hears in consecutive chunks: the tone's frequency in their samples, scaled by how
    // fast the samples are played (samples per second of running time over their sample rate).
    static double playedFrequency(const std::vector<Chunk>& chunks);
};

}  // namespace testing_support
