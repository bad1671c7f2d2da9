#pragma once
// What a new usage-log record takes from the moment it is made: the app version, the connection, the location fix,
// the time, the installation's id, the device and the network address. current() reads them all, in that order;
// the record itself (UsageLogRecord) reads nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/location/Location.h"

namespace vemora {

struct UsageLogEnvironment {
    // "<short version>.<build>", missing unless both exist.
    std::optional<std::string> appVersion;
    // The connection in lower case: "wifi", "cellular" or "no connection".
    std::string networkType;
    // The location service's last fix; missing without one, and never read by making the service.
    std::optional<platform::Location> location;
    // "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the device's time zone.
    std::string timestamp;
    // The installation's id; empty without a bundle identifier.
    std::string deviceId;
    std::string deviceModel;
    // The operating system's version.
    std::string platform;
    std::optional<std::string> ipAddress;

    // Everything as it is now; the installation's id is kept in `keychainFile` (none: the default keychain file).
    static UsageLogEnvironment current(const std::optional<std::filesystem::path>& keychainFile);

    // Now, as "yyyy-MM-dd'T'HH:mm:ss.SSSZ" in the device's time zone ("2017-05-04T13:45:12.345+0200").
    static std::string timestampString();
    // The installation's id, kept in the keychain item "vendorid" of the bundle identifier's service; the first
    // run makes a random upper-case UUID. Empty only without a bundle identifier. Kept in `keychainFile` (none: the
    // default keychain file).
    static std::string installationDeviceId(const std::optional<std::filesystem::path>& keychainFile);
    // The numeric address of the reported network interface (a setting; the default route's interface by
    // default): its last address listed, IPv4 or IPv6. Missing without one.
    static std::optional<std::string> networkAddress();
    // "<short version>.<build>", missing unless both exist.
    static std::optional<std::string> appVersionString();
};

}  // namespace vemora
