#pragma once
// The settings screen ("Innstillinger"), opened by the content container through "settingsSegue" and given
// nothing. Its table of the listener's settings comes with its own work; it closes as every screen over the
// content does.

#include "menu/ClosableScreen.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class SettingsVC : public ClosableScreen {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsVC";
    static void registerScene(platform::Storyboard& storyboard);

    SettingsVC();
};

}  // namespace vemora
