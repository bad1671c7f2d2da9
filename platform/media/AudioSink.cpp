// The audio sink of the players and GStreamer's set-up.

#include "platform/media/AudioSink.h"

#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <regex>
#include <system_error>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Logger.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"

namespace platform {

namespace {

const char* const automaticSink = "autoaudiosink";
const char* const soundServerSink =
    // Segments of 100 ms in a buffer of 400 ms: the sound server asks for audio and the decoder's thread wakes
    // about ten times a second rather than a hundred.
    "pulsesink client-name=Vemora latency-time=100000 buffer-time=400000 "
    "stream-properties=\"props,media.role=music,application.name=Vemora,application.icon_name=vemora\"";
const char* const silentSink = "fakesink sync=true";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A property value as a pipeline description takes it.
std::string quoted(const std::string& value) {
    std::string result = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

GstElement* parseSink(const std::string& description, std::string& failure) {
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        failure = error->message;
        g_error_free(error);
        if (sink) gst_object_unref(sink);
        return nullptr;
    }
    return sink;
}

}  // namespace

std::string audioSinkDescription(const AudioOutputFacts& facts) {
    if (!facts.sinkOverride.empty()) return facts.sinkOverride;
    if (facts.soundServer) {
        std::string description = soundServerSink;
        if (!facts.soundServerOutput.empty()) description += " device=" + quoted(facts.soundServerOutput);
        return description;
    }
    return facts.playbackDevice ? automaticSink : silentSink;
}

bool hasNoAudioOutput(const AudioOutputFacts& facts) {
    return facts.sinkOverride.empty() && !facts.soundServer && !facts.playbackDevice;
}

bool hasPlaybackDevice(const std::filesystem::path& folder) {
    static const std::regex playbackNode("pcmC[0-9]+D[0-9]+p");
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (std::regex_match(it->path().filename().string(), playbackNode)) return true;
    }
    return false;
}

AudioOutputFacts currentAudioOutputFacts(const std::filesystem::path& soundDevices) {
    AudioOutputFacts facts;
    facts.sinkOverride = environment("VEMORA_AUDIO_SINK");
    auto& session = AudioSession::shared();
    facts.soundServer = session.hasSoundServer();
    if (facts.soundServer) facts.soundServerOutput = session.preferredOutput();
    facts.playbackDevice = hasPlaybackDevice(soundDevices);
    return facts;
}

std::string audioSinkDescription() { return audioSinkDescription(currentAudioOutputFacts()); }

std::string noSoundServerNotice(const std::string& reason) {
    const AudioOutputFacts facts = currentAudioOutputFacts();
    std::string instead;
    if (!facts.sinkOverride.empty()) {
        instead = "the sound goes to VEMORA_AUDIO_SINK's \"" + facts.sinkOverride + "\"";
    } else if (facts.playbackDevice) {
        instead = "the sound plays on the sound card (" + std::string(automaticSink) + ")";
    } else {
        instead = "the sound goes to a silent sink (" + std::string(silentSink) + "), as there is no sound card either";
    }
    std::string said = reason;
    while (!said.empty() && said.back() == '.') said.pop_back();
    return "Notice: " + said + ". Without a sound server " + instead +
           ", and volume records, interruptions by calls, the output's name and the output picker are off.";
}

GstElement* makeAudioSink() {
    AudioOutputFacts facts = currentAudioOutputFacts();
    const std::string description = audioSinkDescription(facts);
    std::string failure;
    if (GstElement* sink = parseSink(description, failure)) return sink;
    facts.sinkOverride.clear();
    const std::string fallback = audioSinkDescription(facts);
    writeLine("Warning: the audio sink \"" + description + "\" cannot be made (" + failure + "); using \"" +
              fallback + "\"");
    if (fallback == description) return nullptr;
    return parseSink(fallback, failure);
}

void makeGStreamerCacheFolderPrivate() {
    if (std::getenv("GST_REGISTRY") || std::getenv("GST_REGISTRY_1_0")) return;
    const auto folder = std::filesystem::path(g_get_user_cache_dir()) / "gstreamer-1.0";
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     error);
    } else {
        Files::createFolders(folder, error);
    }
    if (error) writeLine("Warning: GStreamer's cache folder " + folder.string() + " cannot be made private (" +
                         error.message() + ")");
}

namespace {

// The plug-ins of the live stream's pipelines of a known kind: appsrc, the parsers and decoders of mp3 and AAC,
// the converters and volume, and the sinks (the sound server's, the sound card's, the silent one).
constexpr const char* kStreamPlugins[] = {"coreelements", "app",   "audioparsers", "faad",       "fdkaac",
                                          "mpg123",       "audioconvert", "audioresample", "volume", "pulseaudio",
                                          "autodetect",   "alsa"};

// Whether the environment places GStreamer's registry or plug-ins: then GStreamer is set up as it says.
bool registryPlacedByEnvironment() {
    for (const char* name : {"GST_REGISTRY", "GST_REGISTRY_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0",
                             "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0"}) {
        if (std::getenv(name)) return true;
    }
    return false;
}

bool hasRegistryFile(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("registry.") && name.ends_with(".bin")) return true;
    }
    return false;
}

// A private folder of links to the live stream's plug-ins, for a first set-up that reads only those; nothing when
// none of them is where GStreamer keeps its plug-ins.
std::optional<std::filesystem::path> streamPluginFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(g_get_user_cache_dir()) / "vemora" / "stream-plugins";
    std::error_code error;
    Files::createFolders(folder, error);
    if (error) return std::nullopt;
    bool any = false;
    for (const char* name : kStreamPlugins) {
        const std::string file = std::string("libgst") + name + ".so";
        const fs::path target = fs::path(VEMORA_GSTREAMER_PLUGINS_DIR) / file;
        const fs::path link = folder / file;
        fs::remove(link, error);
        if (!fs::is_regular_file(target, error)) continue;
        fs::create_symlink(target, link, error);
        any = any || !error;
    }
    if (!any) return std::nullopt;
    return folder;
}

struct GStreamerSetUp {
    std::once_flag initialised;
    bool ready = false;
    // Set up with the stream's plug-ins only: the others are still to be read.
    bool partial = false;
    std::once_flag completed;
};

GStreamerSetUp& gstreamerSetUp() {
    static GStreamerSetUp* setUp = new GStreamerSetUp;
    return *setUp;
}

// Reads every plug-in after a set-up with the stream's only; once, by the first thread that comes.
void completeGStreamerRegistry() {
    auto& setUp = gstreamerSetUp();
    std::call_once(setUp.completed, [&setUp] {
        if (setUp.partial && !gst_update_registry()) writeLine("Warning: GStreamer's plug-ins cannot all be read");
    });
}

}  // namespace

bool ensureGStreamerForStreams() {
    auto& setUp = gstreamerSetUp();
    std::call_once(setUp.initialised, [&setUp] {
        makeGStreamerCacheFolderPrivate();
        // A first start would read every plug-in of the machine (a second or more) before anything plays.
        std::optional<std::filesystem::path> streamPlugins;
        if (!registryPlacedByEnvironment() &&
            !hasRegistryFile(std::filesystem::path(g_get_user_cache_dir()) / "gstreamer-1.0")) {
            streamPlugins = streamPluginFolder();
        }
        if (streamPlugins) ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", streamPlugins->c_str(), 1);
        GError* error = nullptr;
        setUp.ready = gst_init_check(nullptr, nullptr, &error);
        if (streamPlugins) ::unsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
        if (error) {
            writeLine(std::string("Warning: GStreamer cannot be set up: ") + error->message);
            g_error_free(error);
        }
        setUp.partial = setUp.ready && streamPlugins;
        if (setUp.partial) DispatchQueue::global().async([] { completeGStreamerRegistry(); });
    });
    return setUp.ready;
}

bool ensureGStreamer() {
    if (!ensureGStreamerForStreams()) return false;
    completeGStreamerRegistry();
    return true;
}

}  // namespace platform
