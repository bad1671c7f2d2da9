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

}  // namespace vemora
