#pragma once
// The room a page leaves at its bottom for the mini player: with `reduce` its wrapper's bottom constraint takes
// the mini player's height `delay` seconds later, without it 0 on the main queue's next turn. Nothing happens
// once the page is gone.

#include <memory>

#include "platform/ui/LayoutConstraint.h"

namespace vemora {

void scheduleMiniPlayerRoom(const std::weak_ptr<const void>& page, const std::weak_ptr<platform::LayoutConstraint>& bottom,
                            bool reduce, double delay);

}  // namespace vemora
