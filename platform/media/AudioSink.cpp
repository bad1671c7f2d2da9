// The audio sink of the players and GStreamer's set-up.

#include "platform/media/AudioSink.h"

#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <system_error>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"

namespace platform {

namespace {

const char* const automaticSink = "autoaudiosink";
const char* const soundServerSink =
    "pulsesink client-name=Vemora "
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
        FileManager::createFolders(folder, error);
    }
    if (error) writeLine("Warning: GStreamer's cache folder " + folder.string() + " cannot be made private (" +
                         error.message() + ")");
}

bool ensureGStreamer() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        makeGStreamerCacheFolderPrivate();
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (error) {
            writeLine(std::string("Warning: GStreamer cannot be set up: ") + error->message);
            g_error_free(error);
        }
    });
    return ready;
}

}  // namespace platform
