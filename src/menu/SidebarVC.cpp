#include "menu/SidebarVC.h"

#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "ui/HexColor.h"

namespace vemora {

void SidebarVC::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<SidebarVC>(); });
}

SidebarVC::SidebarVC() {
    notifications_ = {
        Notification::of<notes::ReloadFavorites>(this, &SidebarVC::reloadFavorites),
    };
}

void SidebarVC::loadView() {
    auto root = std::make_shared<platform::View>(platform::Rect(platform::Point{0, 0}, platform::Screen::main().bounds()));
    root->setBackgroundColor(colorFromHex(kBackgroundHex));
    root->setAccessibilityIdentifier("sidebarView");
    setView(root);
}

void SidebarVC::viewDidLoad() {
    ViewController::viewDidLoad();
    registerNotifications(notifications_, weak_from_this());
}

void SidebarVC::reloadFavorites() { ++favoritesReloads_; }

}  // namespace vemora
