#pragma once
// The side menu: the screen in the root screen's left sidebarWidth points. For now a plain dark panel that
// takes "reloadFavorites"; its channels, podcasts, favourites and settings rows come with their own work.

#include <cstddef>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class SidebarVC : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "SidebarVC";
    static constexpr const char* kBackgroundHex = "#1B1B1F";
    static void registerScene(platform::Storyboard& storyboard);

    SidebarVC();

    void loadView() override;
    void viewDidLoad() override;

    // Handler of "reloadFavorites": the favourites grid reloads (it has nothing to show yet).
    void reloadFavorites();
    // How often the favourites were asked to reload.
    std::size_t favoritesReloads() const { return favoritesReloads_; }

private:
    std::vector<Notification> notifications_;
    std::size_t favoritesReloads_ = 0;
};

}  // namespace vemora
