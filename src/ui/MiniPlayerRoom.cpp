/*
 * Pins a wrapper view to the edges of a root view, then moves its bottom constraint on the main
 * queue to make or give back room for the mini player.
 */
#include "ui/MiniPlayerRoom.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"

namespace vemora {

void scheduleMiniPlayerRoom(const std::weak_ptr<const void>& page, const std::weak_ptr<platform::LayoutConstraint>& bottom,
                            bool reduce, double delay) {
    auto apply = [page, bottom](double constant) {
        // Applies only while both the page and the constraint are still alive; otherwise the call
        // does nothing.
        const auto owner = page.lock();
        if (auto constraint = bottom.lock(); owner && constraint) constraint->setConstant(constant);
    };
    if (reduce) {
        platform::DispatchQueue::main().asyncAfter(delay, [apply] { apply(miniPlayerHeight); });
    } else {
        platform::DispatchQueue::main().async([apply] { apply(0); });
    }
}

MiniPlayerRoomWrapper::MiniPlayerRoomWrapper(platform::View& root) : view_(std::make_shared<platform::View>()) {
    view_->setAccessibilityIdentifier("wrapperView");
    root.addSubview(view_);
    // Kept so its constant can be changed later without rebuilding the layout.
    bottom_ = root.bottomAnchor().constraintEqualTo(view_->bottomAnchor(), 0);
    platform::LayoutConstraint::activate({
        view_->topAnchor().constraintEqualTo(root.topAnchor()),
        view_->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
        view_->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
        bottom_,
    });
}

}  // namespace vemora
