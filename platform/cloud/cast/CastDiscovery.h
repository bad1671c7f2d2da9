#pragma once
// The devices to cast to: those the deployment settings name, then those found on the network. The network is
// searched over mDNS (the Avahi daemon) for "_googlecast._tcp" services; each is resolved to its address, port,
// TXT "id" and TXT "fn" (the friendly name). Without an Avahi daemon only the settings' devices are listed, and
// one line says so. The search runs on Avahi's thread of its own; the list changes on the main thread.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cloud/cast/CastSession.h"

namespace platform {

inline constexpr const char* kCastServiceType = "_googlecast._tcp";
// At most this many devices found on the network are listed; further ones are passed over.
inline constexpr std::size_t kMaximumFoundCastDevices = 64;
// A friendly name is shown with at most this many characters.
inline constexpr std::size_t kMaximumCastDeviceNameCharacters = 64;

// A device's friendly name as plain text: valid UTF-8 without control characters, blanks at either end
// trimmed, at most kMaximumCastDeviceNameCharacters characters.
std::string plainCastDeviceName(std::string_view name);

// The device a resolved service stands for: `txt` holds its TXT pairs. The id falls back to the service name,
// and the name to the service name.
CastDevice castDeviceFromService(const std::string& serviceName, const std::string& host, int port,
                                 const std::map<std::string, std::string>& txt);

class CastDiscovery {
public:
    explicit CastDiscovery(std::vector<CastDevice> configured);
    ~CastDiscovery();
    CastDiscovery(const CastDiscovery&) = delete;
    CastDiscovery& operator=(const CastDiscovery&) = delete;

    // Begins searching the network. Nothing when already searching.
    void start();
    // Stops searching and joins Avahi's thread. Safe to call more than once.
    void stop();
    // True while the search runs (an Avahi daemon answered).
    bool isSearching() const;

    // The devices of the settings in their order, then those found, by name.
    std::vector<CastDevice> devices() const;

private:
    struct Browser;
    // Replaces the devices found on the network. Main thread.
    void setFound(std::vector<CastDevice> found);

    std::vector<CastDevice> configured_;
    std::vector<CastDevice> found_;
    std::unique_ptr<Browser> browser_;
    // Work handed to the main queue checks this is still alive.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform
