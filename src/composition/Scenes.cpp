#include "composition/Scenes.h"

#include "menu/SidebarVC.h"
#include "nowplaying/NowPlayingVC.h"
#include "shell/ContentVC.h"
#include "shell/MapMarkersTestScreen.h"
#include "shell/MainVC.h"
#include "shell/MapViewTestScreen.h"
#include "shell/RouteTestScreen.h"
#include "tabs/ListVC.h"
#include "tabs/PageMenuTestScreen.h"
#include "tabs/TabPagesTestScreen.h"
#include "tabs/WebViewVC.h"
#include "tabs/WebViewVCTestScreen.h"

namespace vemora {

void registerScenes(platform::Storyboard& storyboard) {
    ContentVC::registerScenes(storyboard);
    MainVC::registerScene(storyboard);
    SidebarVC::registerScene(storyboard);
    NowPlayingVC::registerScene(storyboard);
    ListVC::registerScene(storyboard);
    MapViewTestScreen::registerScene(storyboard);
    PageMenuTestScreen::registerScene(storyboard);
    MapMarkersTestScreen::registerScene(storyboard);
    RouteTestScreen::registerScene(storyboard);
    TabPagesTestScreen::registerScene(storyboard);
    WebViewVC::registerScene(storyboard);
    WebViewVCTestScreen::registerScene(storyboard);
}

}  // namespace vemora
