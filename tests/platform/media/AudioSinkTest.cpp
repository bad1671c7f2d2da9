/*
 * Checks how the audio sink is chosen. `audioSinkDescription` maps output facts to a sink
 * description string. The facts are, in order, the sink override, whether a sound server is
 * connected, the server's named output and whether a playback device exists. `hasPlaybackDevice`
 * scans a device folder for playback node names, and `currentAudioOutputFacts` gathers the facts
 * from environment variables and that folder. A last test checks that
 * `makeGStreamerCacheFolderPrivate` leaves the GStreamer cache folder with owner-only permissions.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSink.h"
#include "support/EnvironmentValue.h"
#include "support/TempFolder.h"

using platform::AudioOutputFacts;
using testing_support::EnvironmentValue;
using testing_support::TempFolder;

// A non-empty override is returned verbatim. Otherwise a connected sound server gives the
// pulsesink line, plus ` device="…"` when an output is named. Otherwise a playback device gives
// "autoaudiosink", and with none of these the result is "fakesink sync=true". For example, {"",
// true, "second", false} gives server + ` device="second"`.
TEST(AudioSink, TheOverrideWinsElseTheSoundServerElseTheSoundCardElseASynchronisedFakeSink) {
    const std::string server =
        "pulsesink client-name=Vemora latency-time=100000 buffer-time=400000 "
        "stream-properties=\"props,media.role=music,application.name=Vemora,application.icon_name=vemora\"";
    struct Case {
        AudioOutputFacts facts;
        std::string sink;
    };
    const std::vector<Case> cases = {
        {{"", false, "", false}, "fakesink sync=true"},
        {{"", true, "", false}, server},
        {{"", false, "", true}, "autoaudiosink"},
        {{"", true, "", true}, server},
        {{"", true, "second", false}, server + " device=\"second\""},
        {{"", true, "raop \"x\" \\ y", false}, server + " device=\"raop \\\"x\\\" \\\\ y\""},
        {{"pulsesink", false, "", false}, "pulsesink"},
        {{"alsasink device=hw:1", true, "second", true}, "alsasink device=hw:1"},
        {{"fakesink sync=true", true, "", false}, "fakesink sync=true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::audioSinkDescription(c.facts), c.sink)
            << "override \"" << c.facts.sinkOverride << "\" server " << c.facts.soundServer << " output \""
            << c.facts.soundServerOutput << "\" device " << c.facts.playbackDevice;
        // Silent for want of an output only where no override named the silent sink.
        EXPECT_EQ(platform::hasNoAudioOutput(c.facts), c.sink == "fakesink sync=true" && c.facts.sinkOverride.empty())
            << "override \"" << c.facts.sinkOverride << "\" server " << c.facts.soundServer;
    }
}

// Only names of the form pcmC<digits>D<digits>p, with nothing before or after, count; multi-digit
// numbers such as pcmC12D10p are accepted. Capture nodes, control, seq and timer do not count.
TEST(AudioSink, OnlyPlaybackNodesOfSoundCardsCountAsAnOutput) {
    struct Case {
        std::vector<std::string> names;
        bool output;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"pcmC0D0p"}, true},
        {{"controlC0", "pcmC0D0c", "seq", "timer"}, false},
        {{"controlC1", "pcmC1D0c", "pcmC1D3p"}, true},
        {{"pcmC12D10p"}, true},
        {{"pcmCD0p", "pcmC0Dp", "pcmC0D0p.old", "xpcmC0D0p", "pcmC0D0"}, false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        for (const auto& name : c.names) folder.write(name, "");
        // Each case gets its own temporary folder, so files from one case cannot satisfy another.
        EXPECT_EQ(platform::hasPlaybackDevice(folder.path()), c.output) << ::testing::PrintToString(c.names);
    }
    TempFolder empty;
    // A device folder that does not exist counts as no playback device.
    EXPECT_FALSE(platform::hasPlaybackDevice(empty / "missing"));
}

TEST(AudioSink, WithoutASessionOnASoundServerTheFactsComeFromTheEnvironmentAndTheSoundDevices) {
    // A server's socket or address alone is no sound server: the session has to be connected to it.
    TempFolder runtimeWithServer;
    runtimeWithServer.write("pulse/native", "");
    TempFolder devices;
    devices.write("pcmC0D0p", "");
    TempFolder noDevices;

    struct Case {
        const char* sinkOverride;
        const char* pulseServer;
        const TempFolder* runtime;
        const TempFolder* soundDevices;
        std::string sink;
    };
    // An override set to the empty string behaves as unset, and an override set to a sink is
    // passed through even when there is no device.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, &noDevices, "fakesink sync=true"},
        {nullptr, nullptr, &runtimeWithServer, &noDevices, "fakesink sync=true"},
        {nullptr, "tcp:speakers.local", nullptr, &noDevices, "fakesink sync=true"},
        {nullptr, nullptr, nullptr, &devices, "autoaudiosink"},
        {"", nullptr, nullptr, &noDevices, "fakesink sync=true"},
        {"pulsesink", nullptr, nullptr, &noDevices, "pulsesink"},
    };
    for (const auto& c : cases) {
        EnvironmentValue sink("VEMORA_AUDIO_SINK", c.sinkOverride);
        EnvironmentValue server("PULSE_SERVER", c.pulseServer);
        EnvironmentValue runtime("XDG_RUNTIME_DIR", c.runtime ? c.runtime->path().c_str() : nullptr);
        EXPECT_EQ(platform::audioSinkDescription(platform::currentAudioOutputFacts(c.soundDevices->path())), c.sink)
            << "override " << (c.sinkOverride ? c.sinkOverride : "(unset)") << ", server "
            << (c.pulseServer ? c.pulseServer : "(unset)") << ", runtime folder " << (c.runtime != nullptr)
            << ", devices " << (c.soundDevices == &devices);
    }
    EnvironmentValue sink("VEMORA_AUDIO_SINK", "fakesink sync=true");
    // The overload without arguments returns the override unchanged when the override variable is
    // set.
    EXPECT_EQ(platform::audioSinkDescription(), "fakesink sync=true");
}

// GStreamer keeps its plugin registry in the user's cache folder; that folder is private like the app's own,
// whether it is new or left by an earlier run with the umask's mode.
TEST(AudioSink, GStreamersCacheFolderIsPrivate) {
    // The test program's own cache folder.
    const std::filesystem::path cache = g_get_user_cache_dir();
    // Both registry variables are unset, so the registry path is not pointed outside the cache
    // folder being checked.
    testing_support::EnvironmentValue registry("GST_REGISTRY", nullptr);
    testing_support::EnvironmentValue registryOfThisVersion("GST_REGISTRY_1_0", nullptr);
    const auto gstreamer = cache / "gstreamer-1.0";
    // The mask drops setuid, setgid and sticky bits, so only the read/write/execute bits are
    // compared with `owner_all` (0700).
    const auto mode = [&] { return std::filesystem::status(gstreamer).permissions() & std::filesystem::perms::all; };
    platform::makeGStreamerCacheFolderPrivate();
    ASSERT_TRUE(std::filesystem::is_directory(gstreamer));
    EXPECT_EQ(mode(), std::filesystem::perms::owner_all);
    // Widens the folder to 0755, as a folder left by an earlier run might be, to show that a
    // second call narrows it back to 0700.
    std::filesystem::permissions(gstreamer, std::filesystem::perms(0755));
    platform::makeGStreamerCacheFolderPrivate();
    EXPECT_EQ(mode(), std::filesystem::perms::owner_all);
}
