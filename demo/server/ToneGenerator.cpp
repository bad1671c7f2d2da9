#include "ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace demo {

namespace {

// Semitones of the major pentatonic scale over two octaves.
constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21};
constexpr int kScaleSize = sizeof kScale / sizeof kScale[0];
// Roots of the chords (I, vi, IV, V) and their thirds in semitones.
constexpr int kChordRoots[] = {0, 9, 5, 7};
constexpr int kChordThirds[] = {4, 3, 4, 4};

double semitones(double frequency, int steps) { return frequency * std::pow(2.0, steps / 12.0); }

}  // namespace

ToneGenerator::ToneGenerator(std::uint32_t seed) : random_(seed * 2654435761u + 12345u) {
    // Keys from A3 up to about E4, tempos from 96 to 128 eighth notes a minute x 2.
    root_ = semitones(220.0, static_cast<int>(seed % 8));
    framesPerNote_ = static_cast<std::size_t>(kSampleRate * 60.0 / (192 + (seed % 5) * 16));
    degree_ = static_cast<int>(seed % 5);
}

double ToneGenerator::nextNoteFrequency() {
    random_ = random_ * 1664525u + 1013904223u;
    const int step = static_cast<int>((random_ >> 16) % 5) - 2;
    degree_ = std::clamp(degree_ + step, 0, kScaleSize - 1);
    return semitones(root_, kScale[degree_]);
}

void ToneGenerator::render(std::int16_t* samples, std::size_t frames) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double noteDecay = std::exp(-1.0 / (0.45 * kSampleRate));
    const std::size_t framesPerChord = framesPerNote_ * 16;
    for (std::size_t i = 0; i < frames; ++i, ++frame_) {
        if (frame_ % framesPerNote_ == 0) {
            random_ = random_ * 1664525u + 1013904223u;
            // Now and then a rest, so the melody breathes.
            if ((random_ >> 24) % 7 != 0) {
                const double pan = 0.25 + ((random_ >> 8) % 50) / 100.0;
                notes_.push_back({nextNoteFrequency(), 0, 0.22, pan});
            }
            std::erase_if(notes_, [](const Voice& v) { return v.level < 0.002; });
        }
        if (frame_ % framesPerChord == 0 && frame_ > 0) chord_ = (chord_ + 1) % 4;

        double left = 0, right = 0;
        for (auto& note : notes_) {
            // A plucked tone: the fundamental with a little octave above it.
            const double value =
                note.level * (std::sin(note.phase) + 0.25 * std::sin(2 * note.phase));
            left += value * (1 - note.pan);
            right += value * note.pan;
            note.phase = std::fmod(note.phase + kTwoPi * note.frequency / kSampleRate, kTwoPi);
            note.level *= noteDecay;
        }
        // The chord underneath, an octave below the melody, swelling and fading within each chord so that the
        // changes are silent.
        const double chordRoot = semitones(root_ / 2, kChordRoots[chord_]);
        const double tones[3] = {chordRoot, semitones(chordRoot, kChordThirds[chord_]), semitones(chordRoot, 7)};
        const double swell = std::sqrt(
            std::sin(std::numbers::pi * static_cast<double>(frame_ % framesPerChord) / framesPerChord));
        double pad = 0;
        for (int t = 0; t < 3; ++t) {
            pad += std::sin(padPhase_[t]);
            padPhase_[t] = std::fmod(padPhase_[t] + kTwoPi * tones[t] / kSampleRate, kTwoPi);
        }
        pad *= 0.05 * swell;
        left += pad;
        right += pad;

        samples[2 * i] = static_cast<std::int16_t>(std::clamp(left, -1.0, 1.0) * 32000);
        samples[2 * i + 1] = static_cast<std::int16_t>(std::clamp(right, -1.0, 1.0) * 32000);
    }
}

}  // namespace demo
