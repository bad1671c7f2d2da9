#pragma once
// A screen to try the tab pages before the content container builds them: the current channel's list pages
// and web pages (each when the storyboard has its scene) behind a bar of their titles. It talks to the
// pages as the container will: "resetView" once the pages are built, then for each page shown "updateView"
// with its "tabIndex" and "adjustViewHeight" with its tab's mini player. Pages come from the storyboard by
// scene name; a type without a scene is left out. Built when a current channel is known (at once, or when
// "ChannelIsSetNotification" first arrives).

#include <cstddef>
#include <memory>
#include <vector>

#include "app/Notifications.h"
#include "feeds/Channel.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "ui/ScreenServices.h"

namespace platform {
class Storyboard;
}

namespace vemora {

class TabPagesTestScreen : public platform::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "TabPagesTestScreen";
    static void registerScene(platform::Storyboard& storyboard, const ScreenServicesRef& services);

    explicit TabPagesTestScreen(ScreenServicesRef services) : services_(std::move(services)) {}
    // Points: the height of the bar of titles.
    static constexpr double kBarHeight = 44;

    void loadView() override;
    void viewDidLoad() override;

    // Builds the pages of `channel`'s list and web tabs.
    void buildPages(const Channel& channel);
    // Shows page `index` and tells the pages.
    void showPage(std::size_t index);

    struct Page {
        Tab tab;
        std::shared_ptr<platform::ViewController> controller;
        std::shared_ptr<platform::Button> button;
    };
    const std::vector<Page>& pages() const { return pages_; }

private:
    ScreenServicesRef services_;
    void titleTapped(platform::Button& button);

    std::shared_ptr<platform::View> bar_;
    std::shared_ptr<platform::View> pageArea_;
    std::vector<Page> pages_;
    std::vector<Notification> notifications_;
};

}  // namespace vemora
