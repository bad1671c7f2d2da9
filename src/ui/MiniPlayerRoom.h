#pragma once
// The room a page leaves at its bottom for the mini player: with `reduce` its wrapper's bottom constraint takes
// the mini player's height `delay` seconds later, without it 0 on the main queue's next turn. Nothing happens
// once the page is gone. The pages keep that room below a wrapper that holds their content.

#include <memory>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace vemora {

void scheduleMiniPlayerRoom(const std::weak_ptr<const void>& page, const std::weak_ptr<platform::LayoutConstraint>& bottom,
                            bool reduce, double delay);

// A page's wrapper, added to `root` and filling it but for the room at its bottom: `bottom` says how far the
// root's bottom lies below the wrapper's (0 until scheduleMiniPlayerRoom changes it). Its identifier is
// "wrapperView".
class MiniPlayerRoomWrapper {
public:
    explicit MiniPlayerRoomWrapper(platform::View& root);

    const std::shared_ptr<platform::View>& view() const { return view_; }
    const std::shared_ptr<platform::LayoutConstraint>& bottom() const { return bottom_; }

private:
    std::shared_ptr<platform::View> view_;
    std::shared_ptr<platform::LayoutConstraint> bottom_;
};

}  // namespace vemora
