#pragma once
// What the two episode list pages of a podcast share: the view that holds the list, whose bottom makes room for
// the mini player. "adjustViewHeight" {"reduceHeight": true} makes the room 0.5 s later, false gives it back at
// once (both through the main queue), so a true followed at once by false still ends with the room made.
// The lists themselves are filled by their own pages.

#include <memory>
#include <vector>

#include "app/Notifications.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"

namespace vemora {

class PodcastListPage : public platform::ViewController {
public:
    // Seconds after "adjustViewHeight" with true before the page makes room for the mini player.
    static constexpr double kRaiseDelay = 0.5;

    PodcastListPage();

    void loadView() override;
    void viewDidLoad() override;

    // Handler of "adjustViewHeight" ({"reduceHeight": Bool}); any other shape changes nothing.
    void adjustViewHeight(const PostedNotification& notification);

    std::shared_ptr<platform::View> wrapperView;
    // The root's bottom lies this constant below the wrapper's: 0, or miniPlayerHeight while the strip shows.
    std::shared_ptr<platform::LayoutConstraint> wrapperViewBottomConstraint;

protected:
    std::vector<Notification> notifications;
};

}  // namespace vemora
