#include "carmode/CarmodeVC.h"

#include <mutex>
#include <utility>

#include "app/AppState.h"
#include "platform/ui/Storyboard.h"

namespace vemora {

namespace {

std::mutex keyMutex;
std::string& storedKey() {
    static auto* key = new std::string();
    return *key;
}

}  // namespace

void CarmodeVC::registerScene(platform::Storyboard& storyboard) {
    storyboard.registerScene(kStoryboardIdentifier, [] { return std::make_shared<CarmodeVC>(); });
}

void CarmodeVC::provideMapsApiKey(std::string key) {
    std::lock_guard lock(keyMutex);
    storedKey() = std::move(key);
}

std::string CarmodeVC::mapsApiKey() {
    std::lock_guard lock(keyMutex);
    return storedKey();
}

CarmodeVC::CarmodeVC() {
    setTitle(std::string(kTitle));
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

void CarmodeVC::viewWillAppear(bool animated) {
    ClosableScreen::viewWillAppear(animated);
    AppState::setCarmodeIsActive(true);
}

void CarmodeVC::viewDidDisappear(bool animated) {
    ClosableScreen::viewDidDisappear(animated);
    AppState::setCarmodeIsActive(false);
}

}  // namespace vemora
