#pragma once
// The device the app runs on: the generic kind of device, the operating system's version and the mobile
// carrier, read once, on first use, from any thread; and how the device is held.

#include <optional>
#include <string>

namespace platform {

// How the interface is turned (the status bar's orientation, and what screens allow).
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };

// How the device is held. A desktop screen stands upright until the user turns it (keys, the automation).
// The kind of screen the app lays out for: the desktop window is phone-sized.
enum class UserInterfaceIdiom { Phone, Pad };

enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };

// Posted on the default centre, without a sender or a dictionary, each time the device is turned (flat ones too).
extern const char* const deviceOrientationDidChangeNotification;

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

    // How the device is held: Portrait on the desktop until it is turned (or what a test set). Callable from any
    // thread.
    static DeviceOrientation orientation();
    // Tests only: orientation() gives `orientation` (none: the desktop's again); nothing else follows.
    static void setOrientationForTesting(std::optional<DeviceOrientation> orientation);
    // The device is turned to `orientation` (the desktop's keys and the automation): orientation() gives it from
    // now on, the key window's interface follows where its top screen allows (Window::updateInterfaceOrientation),
    // and then deviceOrientationDidChangeNotification is posted when the orientation differs from the one before,
    // so that its observers find the interface already turned and laid out. Main thread.
    static void turn(DeviceOrientation orientation);

    // Forces the device's orientation, as a phone does when its orientation is set by key: the request is kept
    // and the device turns to it as above (the interface follows, the notification is posted). Main thread.
    static void setOrientation(DeviceOrientation orientation);
    // The last orientation asked for through setOrientation; none before the first request.
    static std::optional<DeviceOrientation> requestedOrientation();
    // Tests only: forgets the requests.
    static void resetRequestedOrientationForTesting();

    // The interface idiom: Phone on the desktop (or what a test set). Callable from any thread.
    static UserInterfaceIdiom userInterfaceIdiom();
    // Tests only: userInterfaceIdiom() gives `idiom` (none: the desktop's again).
    static void setUserInterfaceIdiomForTesting(std::optional<UserInterfaceIdiom> idiom);

    // The kind of device for a DMI chassis type number ("3", "9"...); "Computer" for anything else.
    static std::string modelForChassisType(const std::string& chassisType);
};

}  // namespace platform
