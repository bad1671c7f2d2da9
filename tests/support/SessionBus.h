#pragma once
// A session bus of the test's own: a dbus-daemon on a socket in a folder of its own, with no services to start
// on demand (a name is owned only by whoever the test starts), ended with the object.

#include <sys/types.h>

#include <string>

#include "support/TempFolder.h"

namespace testing_support {

class SessionBus {
public:
    // Starts the daemon and waits (at most 10 s) for its address. spawned() is false when dbus-daemon is not
    // installed; address() is empty when it did not come up.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool spawned() const { return pid_ > 0; }
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    TempFolder folder_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace testing_support
