#pragma once
// The app's screens in the storyboard: every scene the program instantiates by its identifier (the root screen,
// the content container and its pages, the side menu, the now-playing page, the lists, the web pages, the test
// screens of the automation), each factory handed the screens' services. The program registers them before the root
// screen is made; the tests that build the program's screens register them the same way.

#include "platform/ui/Storyboard.h"
#include "ui/ScreenServices.h"

namespace vemora {

void registerScenes(platform::Storyboard& storyboard, const ScreenServicesRef& services);

}  // namespace vemora
