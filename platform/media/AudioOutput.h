#pragma once
// How the audio sink is chosen (see AudioSink.h), split into what the machine offers and the rule, so that the
// rule can be checked without the machine. For the players' pipelines inside the platform layer.

#include <filesystem>
#include <string>

typedef struct _GstElement GstElement;

namespace platform {

// What decides the sink.
struct AudioOutputFacts {
    // "VEMORA_AUDIO_SINK"; empty when unset.
    std::string sinkOverride;
    // The audio session is connected to a sound server (PulseAudio, or PipeWire's PulseAudio service).
    bool soundServer = false;
    // The output the app's streams are to play on there; empty for the server's choice.
    std::string soundServerOutput;
    // A sound card with a playback device (/dev/snd/pcmC<card>D<device>p).
    bool playbackDevice = false;
};

// The override when it is not empty, else the sound server's sink ("pulsesink" with the app's name and icon and
// the music role on its streams, on the chosen output) when the session is on one, else "autoaudiosink" when
// there is a playback device, else "fakesink sync=true".
std::string audioSinkDescription(const AudioOutputFacts& facts);
// Whether that is the silent sink for want of any output: no override, no sound server and no sound card.
bool hasNoAudioOutput(const AudioOutputFacts& facts);

// The facts of this process: its environment, the audio session and `soundDevices` (/dev/snd normally).
AudioOutputFacts currentAudioOutputFacts(const std::filesystem::path& soundDevices = "/dev/snd");

// Whether `folder` holds a playback device node: a name of the form pcmC<digits>D<digits>p.
bool hasPlaybackDevice(const std::filesystem::path& folder);

// A new sink element (a bin for a description of several elements) made from audioSinkDescription(); a
// description that cannot be made is logged and the choice falls back to the rule without the override.
// Needs ensureGStreamer(). Returns a floating reference, or null when not even the fallback can be made.
GstElement* makeAudioSink();

}  // namespace platform
