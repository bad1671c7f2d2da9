#include "ui/MiniPlayerRoom.h"

#include "app/ProcessValues.h"
#include "platform/foundation/DispatchQueue.h"

namespace vemora {

void scheduleMiniPlayerRoom(const std::weak_ptr<const void>& page, const std::weak_ptr<platform::LayoutConstraint>& bottom,
                            bool reduce, double delay) {
    auto apply = [page, bottom](double constant) {
        const auto owner = page.lock();
        if (auto constraint = bottom.lock(); owner && constraint) constraint->setConstant(constant);
    };
    if (reduce) {
        platform::DispatchQueue::main().asyncAfter(delay, [apply] { apply(miniPlayerHeight); });
    } else {
        platform::DispatchQueue::main().async([apply] { apply(0); });
    }
}

MiniPlayerRoomWrapper addMiniPlayerRoomWrapper(platform::View& root) {
    MiniPlayerRoomWrapper wrapper{std::make_shared<platform::View>(), nullptr};
    wrapper.view->setAccessibilityIdentifier("wrapperView");
    root.addSubview(wrapper.view);
    wrapper.bottom = root.bottomAnchor().constraintEqualTo(wrapper.view->bottomAnchor(), 0);
    platform::LayoutConstraint::activate({
        wrapper.view->topAnchor().constraintEqualTo(root.topAnchor()),
        wrapper.view->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
        wrapper.view->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
        wrapper.bottom,
    });
    return wrapper;
}

}  // namespace vemora
