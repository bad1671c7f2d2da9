#pragma once
// Where the app's audio goes: a GStreamer sink description for the players' pipelines.
//
// "VEMORA_AUDIO_SINK" (a sink element description such as "pulsesink" or "fakesink sync=true") when set;
// otherwise the sound server's "pulsesink" when the audio session is connected to one (its streams carry the
// music role, so that the server can pause them for a call, and the app's name and icon for the mixer), else the
// sound card ("autoaudiosink") when there is one, else a synchronised "fakesink sync=true" so that playback
// still runs in real time (CI machines have no output).

#include <string>

namespace platform {

std::string audioSinkDescription();

// One line for a start without a sound server: `reason` (why the session found none), where the sound goes
// instead (VEMORA_AUDIO_SINK's sink, the sound card, or a silent sink) and what is off without a server.
std::string noSoundServerNotice(const std::string& reason);

// GStreamer set up once for the process with every plug-in it has (safe from any thread); false when it cannot
// be initialised. On a first start (no plug-in registry in the cache folder yet, none placed through the
// environment) GStreamer is first set up with the live stream's plug-ins only, so the radio does not wait for
// every plug-in of the machine to be read; the others are read on a worker of the global queue right after,
// and this waits for them (or reads them itself when that worker has not begun).
bool ensureGStreamer();
// GStreamer set up with at least the plug-ins of the live stream's pipelines of a known kind (appsrc, the mp3 and
// AAC parsers and decoders, the converters, volume and the sinks): all a stream of a known kind needs.
bool ensureGStreamerForStreams();
// GStreamer keeps its plugin registry in "gstreamer-1.0" of the user's cache folder and makes that folder with
// the umask's mode: ensureGStreamer() makes it (or sets it) 0700 first, like the app's own folders. A registry
// placed elsewhere through the environment (GST_REGISTRY) is left alone.
void makeGStreamerCacheFolderPrivate();

}  // namespace platform
