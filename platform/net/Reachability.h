#pragma once
// Whether the device can reach the network, and how: "WiFi" for a wireless or wired default route, "Cellular"
// when the default route leaves by a mobile broadband interface (wwan*, ppp*, wwp*), "No Connection" without a
// default route. Safe from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

enum class NetworkStatus { notReachable, wifi, cellular };

class Reachability {
public:
    // The connection now: a test's state when one is set, else from the system's default route (IPv4 or
    // IPv6). Looked up anew at every call.
    static NetworkStatus currentStatus();
    // Tests only: currentStatus() gives `status` (none: the system's state again), and every started monitor
    // looks again at once, reporting a change of reachability as the system's would be reported.
    static void setStatusForTesting(std::optional<NetworkStatus> status);

    // "WiFi", "Cellular" or "No Connection".
    static std::string connectionText(NetworkStatus status);

    // The connection a default route by `interfaceName` gives: cellular for wwan*, wwp* and ppp*, WiFi for any
    // other, none without a route.
    static NetworkStatus statusForRouteInterface(const std::optional<std::string>& interfaceName);
};

// Watches the connection (a netlink socket on links and routes) and reports each change between reachable and
// unreachable on its own serial queue. A change of the kind of connection while reachable (WiFi to cellular or
// back) is reported as reachable again, so that a playing stream can be restarted at the quality it allows.
class ReachabilityMonitor : public std::enable_shared_from_this<ReachabilityMonitor> {
public:
    using Handler = std::function<void(ReachabilityMonitor&)>;

    // A monitor of general internet reachability (not of one host).
    static std::shared_ptr<ReachabilityMonitor> forInternetConnection();

    ~ReachabilityMonitor();

    // Called on the monitor's queue when the connection becomes reachable / unreachable.
    void setWhenReachable(Handler handler);
    void setWhenUnreachable(Handler handler);
    // Starts watching; false when the system cannot be watched (the monitor then still answers currentStatus).
    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentStatus() const;
    bool isReachableViaWiFi() const { return currentStatus() == NetworkStatus::wifi; }
    bool isReachableViaCellular() const { return currentStatus() == NetworkStatus::cellular; }
    // "WiFi", "Cellular" or "No Connection".
    std::string connectionText() const { return Reachability::connectionText(currentStatus()); }

private:
    friend class Reachability;
    ReachabilityMonitor();
    // Queues a look at the connection on the monitor's queue, reporting it when it changed.
    void scheduleEvaluation();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
