#include "platform/net/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

namespace platform {

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
        addresses.push_back({entry->ifa_name,
                             family == AF_INET ? InterfaceAddress::Family::ipv4 : InterfaceAddress::Family::ipv6,
                             host});
    }
    freeifaddrs(list);
    return addresses;
}

std::optional<std::string> addressOfInterface(const std::vector<InterfaceAddress>& list,
                                              const std::string& interfaceName) {
    std::optional<std::string> found;
    for (const auto& entry : list) {
        if (entry.interfaceName == interfaceName) found = entry.address;
    }
    return found;
}

std::optional<std::string> defaultRouteInterface() {
    // Iface Destination Gateway ... with the destination in hexadecimal; 00000000 is the default route.
    std::ifstream routes("/proc/net/route");
    std::string line;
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
        for (int i = 0; i < 7; ++i) fields >> skip;
        if (!(fields >> name)) continue;
        if (destination == std::string(32, '0') && prefix == "00" && name != "lo") return name;
    }
    return std::nullopt;
}

std::optional<std::string> reportedInterfaceName(const Dictionary* info) {
    if (info) {
        const auto it = info->find("NetworkInterface");
        if (it != info->end()) {
            if (auto name = it->second.asString(); name && !name->empty()) return name;
        }
    }
    return defaultRouteInterface();
}

}  // namespace platform
