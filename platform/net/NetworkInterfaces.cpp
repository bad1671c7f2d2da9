/*
 * Lists the system's IPv4 and IPv6 addresses as numeric text, picks an interface's primary
 * address, and finds the interface that carries the default route by reading the kernel's route
 * tables under /proc. primaryAddressOfInterface works on a list that interfaceAddresses returned,
 * so one snapshot can serve several lookups. reportedInterfaceName lets a "NetworkInterface" entry
 * in the given dictionary take the place of the default-route lookup. Nothing is cached: each call
 * reads the system anew.
 */
#include "platform/net/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace platform {

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    // Failure gives nullopt, which callers can tell apart from an empty list.
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // ifaddrs carries no address length, so it is taken from the family; getnameinfo needs the
        // size that matches the sockaddr.
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST avoids any name lookup, and an entry that cannot be turned into text is
        // skipped rather than ending the scan.
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        addresses.push_back({entry->ifa_name,
                             family == AF_INET ? InterfaceAddress::Family::ipv4 : InterfaceAddress::Family::ipv6,
                             host});
    }
    // The list is freed only after every name and address has been copied into std::string values.
    freeifaddrs(list);
    return addresses;
}

namespace {

// The address without its zone ("fe80::1%eth0" gives "fe80::1").
std::string withoutZone(const std::string& address) { return address.substr(0, address.find('%')); }

// Reachable only on its own link: 169.254.0.0/16 or fe80::/10. Text that is no address counts as such, so it is
// never reported.
bool isLinkLocal(const InterfaceAddress& entry) {
    const std::string address = withoutZone(entry.address);
    if (entry.family == InterfaceAddress::Family::ipv4) {
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return true;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&parsed.s_addr);
        return bytes[0] == 169 && bytes[1] == 254;
    }
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return true;
    // fe80::/10 needs byte 0 to be 0xfe and the top two bits of byte 1 to be 10. fe80 through febf
    // match; fec0 does not.
    return parsed.s6_addr[0] == 0xfe && (parsed.s6_addr[1] & 0xc0) == 0x80;
}

}  // namespace

std::optional<std::string> primaryAddressOfInterface(const std::vector<InterfaceAddress>& list,
                                                     const std::string& interfaceName) {
    for (const auto family : {InterfaceAddress::Family::ipv4, InterfaceAddress::Family::ipv6}) {
        for (const auto& entry : list) {
            if (entry.interfaceName == interfaceName && entry.family == family && !isLinkLocal(entry)) {
                return withoutZone(entry.address);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> defaultRouteInterface() {
    // Iface Destination Gateway ... with the destination in hexadecimal; 00000000 is the default route.
    std::ifstream routes("/proc/net/route");
    std::string line;
    // This skips the header line. If the file cannot be opened, every getline fails and the search
    // goes on to IPv6.
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        if (fields >> name >> destination && destination == "00000000") return name;
    }
    // Destination, prefix length, source, source prefix, next hop, metric, use, refcount, flags, interface.
    std::ifstream routes6("/proc/net/ipv6_route");
    while (std::getline(routes6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, skip, name;
        if (!(fields >> destination >> prefix)) continue;
        // Skips the seven fields from source to flags to reach the interface name, the tenth
        // field.
        for (int i = 0; i < 7; ++i) fields >> skip;
        if (!(fields >> name)) continue;
        // ::/0 appears as 32 zero hex digits with prefix 00. A default entry on lo is passed over.
        if (destination == std::string(32, '0') && prefix == "00" && name != "lo") return name;
    }
    return std::nullopt;
}

std::optional<std::string> reportedInterfaceName(const Dictionary* info) {
    if (info) {
        const auto it = info->find("NetworkInterface");
        if (it != info->end()) {
            // A missing, non-text or empty value falls through to the default route.
            if (auto name = it->second.asString(); name && !name->empty()) return name;
        }
    }
    return defaultRouteInterface();
}

}  // namespace platform
