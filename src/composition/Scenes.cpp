/*
 * Hands the storyboard and the screens' services to each screen type's own registration, one call
 * per type, so that every scene can later be instantiated by its identifier. ContentVC's call is
 * the plural form and may add several scenes, while each other type adds its own.
 */
#include "composition/Scenes.h"

#include "devscreens/MapMarkersTestScreen.h"
#include "devscreens/MapViewTestScreen.h"
#include "devscreens/PageMenuTestScreen.h"
#include "devscreens/RouteTestScreen.h"
#include "devscreens/TabPagesTestScreen.h"
#include "devscreens/WebViewVCTestScreen.h"
#include "menu/SidebarVC.h"
#include "nowplaying/NowPlayingVC.h"
#include "shell/ContentVC.h"
#include "shell/MainVC.h"
#include "tabs/ListVC.h"
#include "tabs/WebViewVC.h"

namespace vemora {

void registerScenes(platform::Storyboard& storyboard, const ScreenServicesRef& services) {
    // The services are passed by reference to a shared handle, so every factory gets the same set
    // of services.
    ContentVC::registerScenes(storyboard, services);
    MainVC::registerScene(storyboard, services);
    SidebarVC::registerScene(storyboard, services);
    NowPlayingVC::registerScene(storyboard, services);
    ListVC::registerScene(storyboard, services);
    MapViewTestScreen::registerScene(storyboard, services);
    PageMenuTestScreen::registerScene(storyboard, services);
    MapMarkersTestScreen::registerScene(storyboard, services);
    RouteTestScreen::registerScene(storyboard, services);
    TabPagesTestScreen::registerScene(storyboard, services);
    WebViewVC::registerScene(storyboard, services);
    WebViewVCTestScreen::registerScene(storyboard, services);
}

}  // namespace vemora
