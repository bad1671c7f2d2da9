#include "platform/net/Reachability.h"

#include <mutex>

#include "platform/net/NetworkInterfaces.h"

namespace platform {

namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<NetworkStatus>& overrideStatus() {
    static std::optional<NetworkStatus> status;
    return status;
}

}  // namespace

NetworkStatus Reachability::currentStatus() {
    {
        std::lock_guard lock(overrideMutex());
        if (overrideStatus()) return *overrideStatus();
    }
    return defaultRouteInterface() ? NetworkStatus::wifi : NetworkStatus::notReachable;
}

void Reachability::setStatusForTesting(std::optional<NetworkStatus> status) {
    std::lock_guard lock(overrideMutex());
    overrideStatus() = status;
}

std::string Reachability::connectionText(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::wifi:
            return "WiFi";
        case NetworkStatus::cellular:
            return "Cellular";
        case NetworkStatus::notReachable:
            break;
    }
    return "No Connection";
}

}  // namespace platform

// SKELETON (being written): the monitor.
namespace platform {
struct ReachabilityMonitor::Impl {};
ReachabilityMonitor::ReachabilityMonitor() : impl_(std::make_unique<Impl>()) {}
ReachabilityMonitor::~ReachabilityMonitor() = default;
std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::forInternetConnection() {
    return std::shared_ptr<ReachabilityMonitor>(new ReachabilityMonitor);
}
void ReachabilityMonitor::setWhenReachable(Handler) {}
void ReachabilityMonitor::setWhenUnreachable(Handler) {}
bool ReachabilityMonitor::startNotifier() { return false; }
void ReachabilityMonitor::stopNotifier() {}
NetworkStatus ReachabilityMonitor::currentStatus() const { return Reachability::currentStatus(); }
}  // namespace platform
