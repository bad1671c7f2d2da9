#pragma once
// The screen the desktop program shows until the app's own start-up screens take over: the app's name, its
// version line, its own channel's logo and a play button that answers taps. It proves the window, drawing
// and touches end to end, and gives `vemora --screenshot` a picture.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class VersionScreenVC : public platform::ViewController {
public:
    void viewDidLoad() override;

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Label> versionLabel;
    std::shared_ptr<platform::Button> playButton;

private:
    void playTapped();
};

}  // namespace vemora
