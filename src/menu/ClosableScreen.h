#pragma once
// What the settings and About screens share: a screen presented over the content with a bar at its top
// holding its title and a close button at the right ("Lukk"); inside a navigation controller they keep the
// navigation bar hidden, so the screen shows one bar. Closing dismisses it, animated, and once the dismissal has finished queues
// "constrainMiniPlayerVisible" {"constrainVisible": true} on the main queue, so the mini player comes back.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class ClosableScreen : public platform::ViewController {
public:
    static constexpr const char* kCloseTitle = "Lukk";
    // Points: the bar at the top that holds the title and the close button.
    static constexpr double kBarHeight = 44;

    void loadView() override;
    void closeButtonTapped();

    // The close button ("closeButton").
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }

protected:
    // Below the bar: where the screen puts its content.
    const std::shared_ptr<platform::View>& body() const { return body_; }

private:
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::View> body_;
};

}  // namespace vemora
