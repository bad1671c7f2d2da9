#pragma once
// The device the app runs on: the generic kind of device, the operating system's version and the mobile
// carrier. Read once, on first use, from any thread.

#include <optional>
#include <string>

namespace platform {

struct Device {
    // The kind of device, not its hardware code: "Laptop", "Desktop", or "Computer" when the firmware does not
    // say (read from the DMI chassis type).
    std::string model;
    // The operating system's version text: the kernel release (uname), for example "6.1.0-18-amd64".
    std::string systemVersion;
    // The mobile carrier's name; a desktop has none.
    std::optional<std::string> carrierName;

    // This device (or the one a test set).
    static Device current();
    // Tests only: current() gives `device` (none: this device again).
    static void setCurrentForTesting(std::optional<Device> device);

    // The kind of device for a DMI chassis type number ("3", "9"...); "Computer" for anything else.
    static std::string modelForChassisType(const std::string& chassisType);
};

}  // namespace platform
