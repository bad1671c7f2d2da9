#include "podcastpages/PodcastListPage.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"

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
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto apply = [weak](double constant) {
        auto self = std::static_pointer_cast<PodcastListPage>(weak.lock());
        if (self && self->wrapperViewBottomConstraint) self->wrapperViewBottomConstraint->setConstant(constant);
    };
    if (*reduce) {
        DispatchQueue::main().asyncAfter(kRaiseDelay, [apply] { apply(miniPlayerHeight); });
    } else {
        DispatchQueue::main().async([apply] { apply(0); });
    }
}

}  // namespace vemora
