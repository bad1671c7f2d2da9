#pragma once
// The device's network interfaces and their numeric addresses, and the interface the default route leaves by.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

struct InterfaceAddress {
    enum class Family { ipv4, ipv6 };

    std::string interfaceName;
    Family family = Family::ipv4;
    // Numeric host text, no name look-up ("192.168.1.20", "fe80::1%eth0").
    std::string address;

    bool operator==(const InterfaceAddress&) const = default;
};

// Every IPv4 and IPv6 address of every interface, in the system's order; entries without an address or of
// another family are left out. Missing when the list cannot be read.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// The primary address of `interfaceName` in `list`: its first IPv4 address that is not link-local
// (169.254.0.0/16), else its first IPv6 address that is not link-local (fe80::/10), as plain numeric text (never
// with a zone, "%eth0"). Missing when the interface has no such address.
std::optional<std::string> primaryAddressOfInterface(const std::vector<InterfaceAddress>& list,
                                                     const std::string& interfaceName);

// The interface of the IPv4 default route (/proc/net/route), else of the IPv6 one; missing without one.
std::optional<std::string> defaultRouteInterface();

// The interface whose address the app reports: the bundle information's "NetworkInterface" text when set and
// not empty, else the interface of the default route.
std::optional<std::string> reportedInterfaceName(const Dictionary* info);

}  // namespace platform
