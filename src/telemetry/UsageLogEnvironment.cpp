#include "telemetry/UsageLogEnvironment.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "app/Configuration.h"
#include "app/DebugLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UUID.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Device.h"
#include "telemetry/TelemetryInputs.h"

namespace vemora {

namespace {

constexpr const char* kDeviceIdItem = "vendorid";

}  // namespace

UsageLogEnvironment UsageLogEnvironment::current(const std::optional<std::filesystem::path>& keychainFile) {
    UsageLogEnvironment now;
    now.appVersion = appVersionString();
    now.networkType = platform::lowercased(
        platform::Reachability::connectionText(platform::Reachability::currentStatus()));
    // Read only when the service exists: a record is made on any thread and must not start location updates.
    now.location = TelemetryInputs::lastLocation();
    now.timestamp = timestampString();
    now.deviceId = installationDeviceId(keychainFile);
    const auto device = platform::Device::current();
    now.deviceModel = device.model;
    now.platform = device.systemVersion;
    now.ipAddress = networkAddress();
    return now;
}

std::string UsageLogEnvironment::timestampString() {
    return platform::timestampText(platform::Clock::current().now(), platform::TimeZone::current());
}

std::string UsageLogEnvironment::installationDeviceId(const std::optional<std::filesystem::path>& keychainFile) {
    const auto bundleIdentifier = platform::Bundle::main().bundleIdentifier();
    if (!bundleIdentifier) return "";
    platform::Keychain keychain = keychainFile ? platform::Keychain(*bundleIdentifier, *keychainFile)
                                               : platform::Keychain(*bundleIdentifier);
    // One id per installation: the first record makes it, every later one reads it back. An empty stored id
    // is replaced, so the id is never empty. The lock is the keychain file's, which every usage log shares.
    static std::mutex creation;
    std::lock_guard lock(creation);
    auto id = keychain.get(kDeviceIdItem);
    if (!id || id->empty()) {
        id = platform::makeUUID();
        keychain.set(kDeviceIdItem, *id);
    }
    debugLog("deviceid for bundleidentifier " + *bundleIdentifier + ": " + *id);
    return *id;
}

std::optional<std::string> UsageLogEnvironment::networkAddress() {
    const auto list = platform::interfaceAddresses();
    if (!list) return std::nullopt;
    const auto name = platform::reportedInterfaceName(platform::Bundle::main().infoDictionary());
    if (!name) return std::nullopt;
    return platform::primaryAddressOfInterface(*list, *name);
}

std::optional<std::string> UsageLogEnvironment::appVersionString() {
    const auto version = Configuration::bundleShortVersionString();
    const auto build = Configuration::bundleVersion();
    if (!version || !build) return std::nullopt;
    return *version + "." + *build;
}

}  // namespace vemora
