#pragma once
// A screen to look at the web page in the running app before the content container builds the channels'
// pages: it hosts one web page on the current channel's first web tab (or the first web tab of any channel),
// as the container will, and shows it when it appears. The automation presents it by its scene name.

#include <memory>

#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class WebViewVC;

class WebViewVCTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "WebViewVCTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit WebViewVCTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    ScreenServicesRef services_;
    std::shared_ptr<WebViewVC> page_;
};

}  // namespace vemora
