// Devices to cast to: friendly names shown as plain, capped text, services read into devices, and the
// settings' devices listed alone, with one line, when no mDNS daemon answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cloud/cast/CastDiscovery.h"
#include "support/LogCapture.h"
#include "support/Simulation.h"

using platform::CastDevice;
using platform::CastDiscovery;
using platform::castDeviceFromService;
using platform::kMaximumCastDeviceNameCharacters;
using platform::plainCastDeviceName;
using testing_support::LogCapture;
using testing_support::Simulation;

namespace {

// Each case pairs a raw friendly name with the text expected back. For example,
// "Stue\n\x1b[31mrød\x07" loses only the newline, the escape byte and the bell. The printable
// "[31m" that followed the escape stays, because single characters are dropped rather than whole
// escape sequences.
TEST(CastDiscoveryTest, FriendlyNamesBecomePlainCappedText) {
    struct Case {
        const char* what;
        std::string raw;
        std::string shown;
    };
    // Builds a name of exactly kMaximumCastDeviceNameCharacters copies of "æ". Each is two bytes
    // in UTF-8, so the text is twice the cap in bytes. The capping case adds three more two-byte
    // letters and expects exactly this string back, which shows that the cap counts characters and
    // not bytes.
    const std::string sixtyFourAe = [] {
        std::string text;
        for (std::size_t i = 0; i < kMaximumCastDeviceNameCharacters; ++i) text += "æ";
        return text;
    }();
    for (const Case& c : {
             Case{"plain", "Stue", "Stue"},
             Case{"Norwegian letters", "Kjøkken på loftet", "Kjøkken på loftet"},
             Case{"control characters and line breaks dropped", "Stue\n\x1b[31mrød\x07", "Stue[31mrød"},
             Case{"direction overrides dropped", "abc\u202edef", "abcdef"},
             Case{"invalid UTF-8 dropped", "Stue\xff\xc3(", "Stue("},
             Case{"a cut sequence at the end dropped", "Stue\xe2\x82", "Stue"},
             Case{"overlong encoding dropped", "a\xc0\xaf" "b", "ab"},
             Case{"blanks trimmed", "  Stue \u00a0", "Stue"},
             Case{"capped by characters, not bytes", sixtyFourAe + "øøø", sixtyFourAe},
             Case{"nothing left", "\x01\x02", ""},
         }) {
        // The case's description is streamed into the failure message, so a failing row names
        // itself.
        EXPECT_EQ(plainCastDeviceName(c.raw), c.shown) << c.what;
    }
}

// TXT "id" and "fn" become the device's id and name. The name is cleaned like any friendly name,
// so the trailing newline of "Stue\n" is gone.
TEST(CastDiscoveryTest, ServicesBecomeDevicesWithTheirTxtIdAndName) {
    EXPECT_EQ(castDeviceFromService("Chromecast-abc", "192.168.1.20", 8009, {{"id", "abc123"}, {"fn", "Stue\n"}}),
              (CastDevice{"abc123", "Stue", "192.168.1.20", 8009}));
    // TXT keys other than id and fn, such as "md", do not count, so the service name fills both
    // the id and the name.
    EXPECT_EQ(castDeviceFromService("Speaker-9", "10.0.0.9", 8443, {{"md", "Speaker"}}),
              (CastDevice{"Speaker-9", "Speaker-9", "10.0.0.9", 8443}))
        << "without TXT id and fn the service name stands in";
}

TEST(CastDiscoveryTest, WithoutAnMdnsDaemonOnlyTheSettingsDevicesAreListed) {
    // A running Avahi daemon could answer and add devices from the network, which would break the
    // expectation that only the configured list comes back.
    if (std::filesystem::exists("/run/avahi-daemon/socket")) GTEST_SKIP() << "an Avahi daemon runs on this machine";
    Simulation simulation;
    const std::vector<CastDevice> configured = {{"demo", "Demo-mottaker", "127.0.0.1", 18554},
                                                {"second", "Kontor", "127.0.0.1", 18555}};
    CastDiscovery discovery(configured);
    LogCapture log;
    discovery.start();
    // Starting twice is deliberate: each start that finds no daemon writes its own log line, which
    // gives the two lines counted below.
    discovery.start();
    // Runs the queued simulated work so the failed attempts to reach the daemon finish before the
    // state is checked.
    simulation.drain();
    EXPECT_FALSE(discovery.isSearching());
    // The configured devices come back unchanged and in their order, with nothing added.
    EXPECT_EQ(discovery.devices(), configured);
    ASSERT_EQ(log.lines().size(), 2u) << "one line for each start that found no daemon";
    EXPECT_NE(log.lines()[0].find("only the devices of the settings are listed"), std::string::npos);
    discovery.stop();
}

}  // namespace
