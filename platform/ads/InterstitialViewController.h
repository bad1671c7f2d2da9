#pragma once
// The interstitial ad's screen: the ad's picture fitted on black, filling the window below a strip with
// "Annonse" at the left and the close button "Lukk" at the right.
//
// - A tap on the picture opens the ad's click address outside the app (Application::openURL), when it is an
//   http or https address; any other address is never opened.
// - The impression address (http or https only) is asked for once, when the screen first appears; nobody
//   waits for the answer.
// - "Lukk" dismisses the screen, animated. However the screen is dismissed, the dismissal handler runs once,
//   on the main queue, after the screen has gone.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class ImageView;
class Label;

class InterstitialViewController : public ViewController {
public:
    InterstitialViewController(std::shared_ptr<const Image> image, std::string clickUrl, std::string impressionUrl);
    ~InterstitialViewController() override;

    void setDismissalHandler(std::function<void()> handler) { dismissalHandler_ = std::move(handler); }

    // The close button's action. Does nothing while the screen is not presented or already closing.
    void close();
    // The picture's tap: opens the click address when it is a web address.
    void openClickAddress();

    const std::string& clickUrl() const { return clickUrl_; }

    // The parts of the screen (made with the view).
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<Label>& adLabel() const { return adLabel_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    std::string debugName() const override { return "InterstitialViewController"; }

private:
    const std::shared_ptr<const Image> image_;
    const std::string clickUrl_;
    const std::string impressionUrl_;
    std::function<void()> dismissalHandler_;
    bool impressionSent_ = false;
    bool closing_ = false;
    bool dismissed_ = false;

    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> adLabel_;
    std::shared_ptr<Button> closeButton_;
};

}  // namespace platform
