#pragma once
// A desktop notification server for tests: owns org.freedesktop.Notifications on a bus (a SessionBus of the
// test's), records every Notify call, answers GetCapabilities with the capabilities it was given, and lets the
// test play the listener: open a notification (ActionInvoked) or close it (NotificationClosed). Its bus work runs
// on a thread of its own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class NotificationServer {
public:
    // One Notify call as it came.
    struct Notification {
        std::uint32_t id = 0;
        std::string applicationName;
        std::uint32_t replacesId = 0;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        // The "desktop-entry" hint, when given as text.
        std::string desktopEntry;
        std::int32_t expireTimeout = 0;
    };

    // Connects to the bus at `address` and owns the server's name. ready() is false when that failed.
    NotificationServer(const std::string& address, std::vector<std::string> capabilities = {"actions", "body"});
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ready() const;

    // The Notify calls so far, in order, and the ids closed by CloseNotification.
    std::vector<Notification> notifications() const;
    std::vector<std::uint32_t> closedByClient() const;
    // Waits (real time, at most `seconds`) until `count` notifications came.
    bool waitForNotifications(std::size_t count, double seconds = 10) const;

    // The listener opens notification `id` (ActionInvoked with `action`), or it closes (NotificationClosed with
    // `reason`: 1 expired, 2 dismissed, 3 closed by a call, 4 undefined).
    void invokeAction(std::uint32_t id, const std::string& action = "default");
    void close(std::uint32_t id, std::uint32_t reason = 2);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
