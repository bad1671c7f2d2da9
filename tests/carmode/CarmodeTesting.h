#pragma once
// Car mode in the screen tests: opened as the top bar opens it, and the location service left as the tests found
// it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/Notifications.h"
#include "carmode/CarmodeVC.h"
#include "location/LocationService.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "support/Simulation.h"
#include "support/TestServices.h"
#include "support/Outlets.h"

namespace carmode_testing {

// Car mode as "OpenCarmodeNotification" opens it while the app may use the location in use, a second later on the
// manual clock: the screen on top of the navigation controller `presented` gives, or nothing.
inline std::shared_ptr<vemora::CarmodeVC> open(testing_support::Simulation& simulation,
                                               const std::function<std::shared_ptr<platform::ViewController>()>& presented) {
    vemora::LocationService::shared().start();
    testing_support::locationProvider().setAuthorizationStatus(platform::AuthorizationStatus::AuthorizedWhenInUse);
    vemora::notificationCenter().post("OpenCarmodeNotification");
    simulation.advance(1.0);
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(presented());
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<vemora::CarmodeVC>(navigation->topViewController());
}

// The view of `screen` that carries `name` for the automation; none (and a failure) when it has none of that kind.
template <class V = platform::View>
std::shared_ptr<V> outlet(platform::ViewController& screen, const std::string& name) {
    auto found = testing_support::outlet<V>(screen, name);
    EXPECT_TRUE(found) << "no view named " << name;
    return found;
}

// The layout constraint named `name` among those of `screen`'s views; none (and a failure) when none is.
inline std::shared_ptr<platform::LayoutConstraint> constraint(platform::ViewController& screen, const std::string& name) {
    auto found = testing_support::namedConstraint(screen, name);
    EXPECT_TRUE(found) << "no constraint named " << name;
    return found;
}

// No route, no visible markers, no end location and no fix.
inline void resetLocationService() {
    auto& service = vemora::LocationService::shared();
    service.resetRoute();
    service.endLocation.reset();
    service.visibleMarkers.clear();
    service.setCurrentLocation(std::nullopt);
}

}  // namespace carmode_testing
