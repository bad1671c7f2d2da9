#pragma once
// Whether the device can reach the network, and how. A desktop has no mobile connection: with a default route
// it counts as on Wi-Fi, without one as offline. Safe from any thread.

#include <optional>
#include <string>

namespace platform {

enum class NetworkStatus { notReachable, wifi, cellular };

class Reachability {
public:
    // The connection now: a test's state when one is set, else wifi when the system has a default route (IPv4
    // or IPv6), else notReachable. Looked up anew at every call.
    static NetworkStatus currentStatus();
    // Tests only: currentStatus() gives `status` (none: the system's state again).
    static void setStatusForTesting(std::optional<NetworkStatus> status);

    // "WiFi", "Cellular" or "No Connection".
    static std::string connectionText(NetworkStatus status);
};

}  // namespace platform
