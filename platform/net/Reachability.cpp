#include "platform/net/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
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

// The monitors whose notifier runs, for the tests' connection changes.
struct MonitorRegistry {
    std::mutex mutex;
    std::vector<std::pair<const ReachabilityMonitor*, std::weak_ptr<ReachabilityMonitor>>> entries;
};

MonitorRegistry& startedMonitors() {
    static MonitorRegistry* registry = new MonitorRegistry;
    return *registry;
}

// A socket on the kernel's link and route changes; -1 when none can be opened.
int openRouteSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads every message waiting on the socket. False when the socket failed for good.
bool drainRouteSocket(int fd) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got >= 0) continue;
        // ENOBUFS: messages were lost; the look that follows covers them.
        if (errno == EINTR || errno == ENOBUFS) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

NetworkStatus Reachability::currentStatus() {
    {
        std::lock_guard lock(overrideMutex());
        if (overrideStatus()) return *overrideStatus();
    }
    return statusForRouteInterface(defaultRouteInterface());
}

NetworkStatus Reachability::statusForRouteInterface(const std::optional<std::string>& interfaceName) {
    if (!interfaceName || interfaceName->empty()) return NetworkStatus::notReachable;
    for (const char* mobile : {"wwan", "wwp", "ppp"}) {
        if (interfaceName->starts_with(mobile)) return NetworkStatus::cellular;
    }
    return NetworkStatus::wifi;
}

void Reachability::setStatusForTesting(std::optional<NetworkStatus> status) {
    {
        std::lock_guard lock(overrideMutex());
        overrideStatus() = status;
    }
    // Each started monitor looks again, as it would after a message from the system. The references are
    // dropped outside the registry's lock: the last one may end a monitor, which leaves the registry.
    std::vector<std::shared_ptr<ReachabilityMonitor>> monitors;
    {
        auto& registry = startedMonitors();
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.entries) {
            if (auto monitor = entry.second.lock()) monitors.push_back(std::move(monitor));
        }
    }
    for (const auto& monitor : monitors) monitor->scheduleEvaluation();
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

struct ReachabilityMonitor::Impl {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::makeSerial();

    // Handlers and the last connection reported.
    std::mutex mutex;
    Handler whenReachable;
    Handler whenUnreachable;
    bool started = false;
    NetworkStatus lastStatus = NetworkStatus::notReachable;

    // Starting and stopping the watcher thread.
    std::mutex lifecycleMutex;
    int routeSocket = -1;
    int wake = -1;
    std::thread watcher;

    // The watcher thread: every batch of kernel messages queues one look at the connection; a write to `wake`
    // ends it.
    void watch(const std::weak_ptr<ReachabilityMonitor>& monitor) const {
        pollfd fds[2] = {{routeSocket, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents == 0) continue;
            const bool healthy = drainRouteSocket(routeSocket);
            queueEvaluation(monitor);
            if (!healthy) return;
        }
    }

    // Looks at the connection on the queue and calls the handler when it changed since the last report.
    void queueEvaluation(std::weak_ptr<ReachabilityMonitor> monitor) const {
        queue->async([monitor = std::move(monitor)] {
            auto self = monitor.lock();
            if (!self) return;
            Impl& impl = *self->impl_;
            const NetworkStatus status = Reachability::currentStatus();
            Handler handler;
            {
                std::lock_guard lock(impl.mutex);
                if (!impl.started || status == impl.lastStatus) return;
                impl.lastStatus = status;
                handler = status == NetworkStatus::notReachable ? impl.whenUnreachable : impl.whenReachable;
            }
            if (handler) handler(*self);
        });
    }
};

ReachabilityMonitor::ReachabilityMonitor() : impl_(std::make_unique<Impl>()) {}

ReachabilityMonitor::~ReachabilityMonitor() { stopNotifier(); }

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::forInternetConnection() {
    return std::shared_ptr<ReachabilityMonitor>(new ReachabilityMonitor);
}

void ReachabilityMonitor::setWhenReachable(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->whenReachable = std::move(handler);
}

void ReachabilityMonitor::setWhenUnreachable(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->whenUnreachable = std::move(handler);
}

bool ReachabilityMonitor::startNotifier() {
    std::lock_guard lifecycle(impl_->lifecycleMutex);
    if (impl_->watcher.joinable()) return true;
    const int routeSocket = openRouteSocket();
    if (routeSocket < 0) return false;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(routeSocket);
        return false;
    }
    impl_->routeSocket = routeSocket;
    impl_->wake = wake;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->started = true;
        impl_->lastStatus = Reachability::currentStatus();
    }
    {
        auto& registry = startedMonitors();
        std::lock_guard lock(registry.mutex);
        registry.entries.emplace_back(this, weak_from_this());
    }
    // The thread holds no strong reference: the monitor's end, wherever it happens, stops and joins it.
    impl_->watcher = std::thread([impl = impl_.get(), monitor = weak_from_this()] { impl->watch(monitor); });
    return true;
}

void ReachabilityMonitor::stopNotifier() {
    std::lock_guard lifecycle(impl_->lifecycleMutex);
    if (!impl_->watcher.joinable()) return;
    {
        auto& registry = startedMonitors();
        std::lock_guard lock(registry.mutex);
        std::erase_if(registry.entries, [this](const auto& entry) { return entry.first == this; });
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->started = false;
    }
    const std::uint64_t one = 1;
    while (::write(impl_->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    impl_->watcher.join();
    ::close(impl_->routeSocket);
    ::close(impl_->wake);
    impl_->routeSocket = -1;
    impl_->wake = -1;
}

void ReachabilityMonitor::scheduleEvaluation() { impl_->queueEvaluation(weak_from_this()); }

NetworkStatus ReachabilityMonitor::currentStatus() const { return Reachability::currentStatus(); }

}  // namespace platform
