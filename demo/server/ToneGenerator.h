#pragma once
// The demo's music: soft plucked notes on a pentatonic scale over a slow chord, as 16-bit stereo samples.
// Each seed gives its own key, tempo and melody, so every channel sounds a little different.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

class ToneGenerator {
public:
    static constexpr int kSampleRate = 44100;

    explicit ToneGenerator(std::uint32_t seed);

    // The next `frames` stereo frames (left, right, left...), interleaved.
    void render(std::int16_t* samples, std::size_t frames);

private:
    struct Voice {
        double frequency = 0;
        double phase = 0;
        double level = 0;
        double pan = 0.5;
    };
    double nextNoteFrequency();

    std::uint32_t random_;
    double root_;
    std::size_t framesPerNote_;
    std::size_t frame_ = 0;
    std::vector<Voice> notes_;
    int degree_ = 0;
    int chord_ = 0;
    double padPhase_[3] = {0, 0, 0};
};

}  // namespace demo
