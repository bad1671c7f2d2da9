#include "menu/SettingsVC.h"

#include "platform/ui/Storyboard.h"

namespace vemora {

void SettingsVC::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<SettingsVC>(); });
}

SettingsVC::SettingsVC() { setTitle("Innstillinger"); }

}  // namespace vemora
