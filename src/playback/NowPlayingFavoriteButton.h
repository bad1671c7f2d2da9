#pragma once
// The favourite button of the radio page. Its image is small, so it takes touches in a margin of 20 points
// around its bounds as well.

#include "platform/ui/Button.h"

namespace vemora {

class NowPlayingFavoriteButton : public platform::Button {
public:
    using platform::Button::Button;

    static constexpr double kTouchMargin = 20;

    // True inside the bounds grown by kTouchMargin on every side.
    bool pointInside(platform::Point point) const override;
};

}  // namespace vemora
