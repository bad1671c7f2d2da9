#include "podcastpages/PodcastListPage.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"
#include "ui/MiniPlayerRoom.h"

namespace vemora {

using namespace platform;

PodcastListPage::PodcastListPage() {
    notifications = {{"adjustViewHeight", handlerOf(this, &PodcastListPage::adjustViewHeight)}};
}

void PodcastListPage::loadView() {
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::white());
    wrapperView = std::make_shared<View>();
    wrapperView->setAccessibilityIdentifier("wrapperView");
    wrapperView->setClipsToBounds(true);
    root->addSubview(wrapperView);
    wrapperViewBottomConstraint = root->bottomAnchor().constraintEqualTo(wrapperView->bottomAnchor(), 0);
    LayoutConstraint::activate({
        wrapperView->topAnchor().constraintEqualTo(root->topAnchor()),
        wrapperView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        wrapperView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        wrapperViewBottomConstraint,
    });
}

void PodcastListPage::viewDidLoad() {
    ViewController::viewDidLoad();
    registerNotifications(notifications, weak_from_this());
}

void PodcastListPage::adjustViewHeight(const PostedNotification& notification) {
    const auto reduce = boolOf(notification, "reduceHeight");
    if (!reduce) return;
    scheduleMiniPlayerRoom(weak_from_this(), wrapperViewBottomConstraint, *reduce, kRaiseDelay);
}

}  // namespace vemora
