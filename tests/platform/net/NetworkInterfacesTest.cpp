// The interface list, the reported interface and its address, and the connection state.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/net/NetworkInterfaces.h"
#include "platform/net/Reachability.h"

using platform::InterfaceAddress;
using Family = platform::InterfaceAddress::Family;

// The shared list checks how primaryAddressOfInterface picks an address. Entries are matched by
// interface name in list order. Link-local addresses are passed over in both families:
// 169.254.x.x, and fe80 through febf, so febf::1 counts. Zoned text such as "%eth0" is passed over
// too. Text that is not an address gives no result.
TEST(NetworkInterfacesTest, TheReportedAddressIsTheInterfacesPrimaryOneNeverLinkLocalNorWithAZone) {
    const std::vector<InterfaceAddress> list = {
        {"lo", Family::ipv4, "127.0.0.1"},
        {"wlan0", Family::ipv4, "192.168.1.20"},
        {"eth0", Family::ipv6, "fe80::5054:ff:fe12:3456%eth0"},
        {"eth0", Family::ipv4, "10.0.0.5"},
        {"eth0", Family::ipv4, "10.0.0.6"},
        {"wlan0", Family::ipv6, "fe80::1%wlan0"},
        {"wlan10", Family::ipv4, "192.168.9.9"},
        {"usb0", Family::ipv4, "169.254.10.20"},
        {"usb0", Family::ipv6, "febf::1%usb0"},
        {"usb0", Family::ipv6, "2001:db8::7"},
        {"tap0", Family::ipv6, "fe80::2%tap0"},
        {"tap0", Family::ipv4, "169.254.1.1"},
        {"odd0", Family::ipv4, "not an address"},
    };
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> list;
        std::string interfaceName;
        std::optional<std::string> expected;
    };
    // When nothing qualifies, the expected value is std::nullopt, never an empty string.
    const std::vector<Case> cases = {
        {"IPv4 and a link-local IPv6: the IPv4 one", list, "wlan0", "192.168.1.20"},
        {"several IPv4 after a link-local IPv6: the first IPv4", list, "eth0", "10.0.0.5"},
        {"link-local IPv4 and IPv6 passed over: the global IPv6", list, "usb0", "2001:db8::7"},
        {"only link-local addresses: none", list, "tap0", std::nullopt},
        {"no address text: none", list, "odd0", std::nullopt},
        {"names match exactly, not by prefix", list, "wlan1", std::nullopt},
        {"no such interface", list, "en0", std::nullopt},
        {"empty list", {}, "wlan0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tracing name says which row failed, because every row runs through the same call.
        EXPECT_EQ(platform::primaryAddressOfInterface(c.list, c.interfaceName), c.expected);
    }
}

// This reads the host's real interfaces, so it depends on the machine having IPv4 loopback
// configured.
TEST(NetworkInterfacesTest, TheSystemListHoldsTheLoopbackAddressAsNumericText) {
    const auto list = platform::interfaceAddresses();
    // A nullopt here means the list could not be read at all, which is different from an empty
    // list.
    ASSERT_TRUE(list.has_value());
    const bool hasLoopback = std::any_of(list->begin(), list->end(), [](const InterfaceAddress& entry) {
        return entry.family == Family::ipv4 && entry.address == "127.0.0.1";
    });
    EXPECT_TRUE(hasLoopback);
    // Streaming the interface name points to the entry whose address text came back empty.
    for (const auto& entry : *list) EXPECT_FALSE(entry.address.empty()) << entry.interfaceName;
}

// The "NetworkInterface" setting wins when it holds a non-empty string. Otherwise the
// default-route interface is used.
TEST(NetworkInterfacesTest, TheReportedInterfaceIsTheSettingElseTheDefaultRoute) {
    platform::Dictionary info;
    info["NetworkInterface"] = platform::Value(std::string("wlan7"));
    EXPECT_EQ(platform::reportedInterfaceName(&info), "wlan7");

    // On a host with no default route this may be nullopt. Each fallback is compared with this
    // same value, so the test holds either way.
    const auto route = platform::defaultRouteInterface();
    // A null dictionary means there is no setting, and the call falls back to the route.
    EXPECT_EQ(platform::reportedInterfaceName(nullptr), route);
    // An empty or mistyped setting counts as none.
    info["NetworkInterface"] = platform::Value(std::string(""));
    EXPECT_EQ(platform::reportedInterfaceName(&info), route);
    // A number under the key is ignored, just as an empty string is.
    info["NetworkInterface"] = platform::Value(static_cast<long long>(3));
    EXPECT_EQ(platform::reportedInterfaceName(&info), route);
}

TEST(ReachabilityTest, TheConnectionFollowsTheDefaultRouteUnlessATestSetsIt) {
    const auto route = platform::defaultRouteInterface();
    // The expected status comes from the same route rule, so the test passes on any host's
    // network.
    const auto expected =
        route ? platform::Reachability::statusForRouteInterface(*route) : platform::NetworkStatus::notReachable;
    EXPECT_EQ(platform::Reachability::currentStatus(), expected);

    // The override takes effect at once. Passing nullopt removes it and brings back the live
    // route.
    platform::Reachability::setStatusForTesting(platform::NetworkStatus::cellular);
    EXPECT_EQ(platform::Reachability::currentStatus(), platform::NetworkStatus::cellular);
    platform::Reachability::setStatusForTesting(std::nullopt);
    EXPECT_EQ(platform::Reachability::currentStatus(), expected);

    EXPECT_EQ(platform::Reachability::connectionText(platform::NetworkStatus::wifi), "WiFi");
    EXPECT_EQ(platform::Reachability::connectionText(platform::NetworkStatus::cellular), "Cellular");
    EXPECT_EQ(platform::Reachability::connectionText(platform::NetworkStatus::notReachable), "No Connection");
}
