#pragma once
// The car-mode screen, reached from the top bar through "CarmodeSegue". For now a plain screen with a close
// button; AppState::carmodeIsActive is true while it is shown. The maps key reaches it once per run, when car
// mode first opens (the application delegate's setupGoogleMaps).

#include <string>

#include "menu/ClosableScreen.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class CarmodeVC : public ClosableScreen {
public:
    static constexpr const char* kStoryboardIdentifier = "CarmodeVC";
    static constexpr const char* kTitle = "Bilmodus";

    static void registerScene(platform::Storyboard& storyboard);
    // The key of the map services, handed over by setupGoogleMaps; empty until then.
    static void provideMapsApiKey(std::string key);
    static std::string mapsApiKey();

    CarmodeVC();

    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};

}  // namespace vemora
