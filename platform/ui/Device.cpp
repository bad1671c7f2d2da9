/*
 * Gives device facts and the held orientation from process-wide statics guarded by one mutex. The
 * device is read once, from the DMI chassis file and uname, unless a test put one in its place.
 * Orientation, the last requested orientation and the idiom are held only in memory, defaulting to
 * Portrait and Phone. turn stores the orientation, then has the key window update its interface,
 * then posts the notification if the value changed.
 */
#include "platform/ui/Device.h"

#include <sys/utsname.h>

#include <fstream>
#include <mutex>
#include <set>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace platform {

const char* const deviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

namespace {

// One mutex guards every override and request below; function-local statics are built on first
// use.
std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Device>& overrideDevice() {
    static std::optional<Device> device;
    return device;
}

std::optional<DeviceOrientation>& overrideOrientation() {
    static std::optional<DeviceOrientation> orientation;
    return orientation;
}

Device readDevice() {
    Device device;
    std::string chassis;
    std::ifstream file("/sys/class/dmi/id/chassis_type");
    // A missing file leaves the text empty, which maps to "Computer".
    if (file) std::getline(file, chassis);
    device.model = Device::modelForChassisType(chassis);
    utsname names{};
    // If uname fails, systemVersion stays empty.
    if (uname(&names) == 0) device.systemVersion = names.release;
    return device;
}

}  // namespace

Device Device::current() {
    {
        std::lock_guard lock(overrideMutex());
        // The lock is released before the one-time read, so readDevice never runs under the mutex;
        // the override is checked on every call.
        if (overrideDevice()) return *overrideDevice();
    }
    static const Device device = readDevice();
    return device;
}

void Device::setCurrentForTesting(std::optional<Device> device) {
    std::lock_guard lock(overrideMutex());
    overrideDevice() = std::move(device);
}

void Device::turn(DeviceOrientation orientation) {
    bool changed = false;
    {
        std::lock_guard lock(overrideMutex());
        // A missing value counts as Portrait, so a first turn to Portrait posts nothing; a value
        // set by setOrientationForTesting counts as the previous one.
        changed = overrideOrientation().value_or(DeviceOrientation::Portrait) != orientation;
        overrideOrientation() = orientation;
    }
    // The interface turns first, so that the observers lay out for the new size.
    if (auto window = Application::shared().keyWindow()) window->updateInterfaceOrientation();
    // Posted after the lock is released; observers that call orientation() would otherwise block
    // on the non-recursive mutex, and the same holds for the window update above.
    if (changed) NotificationCenter::defaultCenter().post(deviceOrientationDidChangeNotification);
}

DeviceOrientation Device::orientation() {
    std::lock_guard lock(overrideMutex());
    return overrideOrientation().value_or(DeviceOrientation::Portrait);
}

void Device::setOrientationForTesting(std::optional<DeviceOrientation> orientation) {
    std::lock_guard lock(overrideMutex());
    overrideOrientation() = orientation;
}

namespace {

std::optional<DeviceOrientation>& requested() {
    static std::optional<DeviceOrientation> orientation;
    return orientation;
}

std::optional<UserInterfaceIdiom>& overrideIdiom() {
    static std::optional<UserInterfaceIdiom> idiom;
    return idiom;
}

}  // namespace

void Device::setOrientation(DeviceOrientation orientation) {
    {
        std::lock_guard lock(overrideMutex());
        // Released before turn, which takes the same lock itself.
        requested() = orientation;
    }
    turn(orientation);
}

std::optional<DeviceOrientation> Device::requestedOrientation() {
    std::lock_guard lock(overrideMutex());
    return requested();
}

void Device::resetRequestedOrientationForTesting() {
    std::lock_guard lock(overrideMutex());
    requested().reset();
}

UserInterfaceIdiom Device::userInterfaceIdiom() {
    std::lock_guard lock(overrideMutex());
    return overrideIdiom().value_or(UserInterfaceIdiom::Phone);
}

void Device::setUserInterfaceIdiomForTesting(std::optional<UserInterfaceIdiom> idiom) {
    std::lock_guard lock(overrideMutex());
    overrideIdiom() = idiom;
}

std::string Device::modelForChassisType(const std::string& chassisType) {
    // SMBIOS chassis types: portable ones, and desktop and tower cases.
    static const std::set<std::string> laptops = {"8", "9", "10", "14", "30", "31", "32"};
    static const std::set<std::string> desktops = {"3", "4", "5", "6", "7", "13", "15", "16", "35", "36"};
    // Exact text match: "9" gives Laptop and "3" gives Desktop; empty or unknown text falls
    // through to "Computer".
    if (laptops.count(chassisType)) return "Laptop";
    if (desktops.count(chassisType)) return "Desktop";
    return "Computer";
}

}  // namespace platform
