// The device's kind, system version and carrier.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

using platform::Application;
using platform::Device;
using platform::DeviceOrientation;
using platform::InterfaceOrientation;

// "9" and "10" map to Laptop, "3" and "7" to Desktop, and anything else, including an empty or
// non-numeric string, maps to Computer.
TEST(DeviceTest, TheModelIsTheKindOfDeviceFromTheChassisType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"9", "Laptop"}, {"10", "Laptop"}, {"3", "Desktop"}, {"7", "Desktop"},
        {"1", "Computer"}, {"", "Computer"}, {"x", "Computer"},
    };
    // The chassis string is streamed into the failure message, so a failing row names itself.
    for (const auto& [chassis, model] : cases) EXPECT_EQ(Device::modelForChassisType(chassis), model) << chassis;
}

TEST(DeviceTest, ThisDeviceHasAModelAndASystemVersionAndNoCarrier) {
    // Reads the machine the tests run on, which has no mobile carrier, so carrierName is an empty
    // optional.
    const Device device = Device::current();
    EXPECT_FALSE(device.model.empty());
    EXPECT_FALSE(device.systemVersion.empty());
    EXPECT_FALSE(device.carrierName.has_value());

    // Overrides what Device::current() returns until it is reset.
    Device::setCurrentForTesting(Device{"Phone", "17.1", std::string("Telenor")});
    EXPECT_EQ(Device::current().carrierName, "Telenor");
    // std::nullopt drops the override; a matching system version shows the real device is back.
    Device::setCurrentForTesting(std::nullopt);
    EXPECT_EQ(Device::current().systemVersion, device.systemVersion);
}

TEST(DeviceTest, TheDesktopStandsPortraitUntilItIsTurned) {
    // These assertions hold only if no earlier test left an orientation override in place.
    EXPECT_EQ(Device::orientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);

    Device::setOrientationForTesting(DeviceOrientation::FaceUp);
    Application::shared().setStatusBarOrientationForTesting(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::FaceUp);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);

    // Both values are reset so the tests that follow see portrait again. The status bar setter
    // takes a value rather than nullopt, so Portrait is written back explicitly.
    Device::setOrientationForTesting(std::nullopt);
    Application::shared().setStatusBarOrientationForTesting(InterfaceOrientation::Portrait);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::Portrait);
}

TEST(DeviceTest, AnOrientationAskedForIsKeptAndTurnsTheDevice) {
    // Clears any request left by another test before checking that none exists.
    Device::resetRequestedOrientationForTesting();
    EXPECT_FALSE(Device::requestedOrientation().has_value());
    // setOrientation both records the request and changes the reported orientation, as the checks
    // after each call show.
    Device::setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::LandscapeLeft);
    Device::setOrientation(DeviceOrientation::Portrait);
    EXPECT_EQ(Device::requestedOrientation(), DeviceOrientation::Portrait);
    EXPECT_EQ(Device::orientation(), DeviceOrientation::Portrait);
    // Clears both the request and the orientation override, so neither leaks into later tests.
    Device::resetRequestedOrientationForTesting();
    Device::setOrientationForTesting(std::nullopt);
}

TEST(ApplicationStatusBar, TheStyleAndWhetherItsLastChangeWasAnimatedAreKept) {
    // The shared application lives across tests, so this test expects the default style at its
    // start and leaves the default style set at its end.
    auto& application = Application::shared();
    EXPECT_EQ(application.statusBarStyle(), platform::StatusBarStyle::Default);
    application.setStatusBarStyle(platform::StatusBarStyle::LightContent, false);
    EXPECT_EQ(application.statusBarStyle(), platform::StatusBarStyle::LightContent);
    // The animated flag follows only the most recent call, false here and true after the next one.
    EXPECT_FALSE(application.statusBarStyleChangeWasAnimated());
    application.setStatusBarStyle(platform::StatusBarStyle::Default, true);
    EXPECT_EQ(application.statusBarStyle(), platform::StatusBarStyle::Default);
    EXPECT_TRUE(application.statusBarStyleChangeWasAnimated());
}
