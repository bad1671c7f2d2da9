#pragma once
// The favourite button of the radio page: the current channel's favourite state ("favoriteSelected" or
// "favorite"), and a tap adds or removes the channel. Its image is small, so it takes touches in a margin of 20
// points around its bounds as well. Main queue only.

#include <utility>

#include "platform/ui/Button.h"
#include "ui/ScreenServices.h"

namespace vemora {

class NowPlayingFavoriteButton : public platform::Button {
public:
    explicit NowPlayingFavoriteButton(ScreenServicesRef services) : services_(std::move(services)) {}

    static constexpr double kTouchMargin = 20;

    // True inside the bounds grown by kTouchMargin on every side.
    bool pointInside(platform::Point point) const override;

    // Shows whether the current channel is a favourite ("favorite" without a current channel).
    void showFavoriteState();
    // Adds or removes the current channel as a favourite; the image follows when the favourites post
    // "setNowPlayingFavorite" after the change. Without a current channel only the image is reset. Gives
    // selection feedback either way.
    void toggleFavorite();

private:
    const ScreenServicesRef services_;
};

}  // namespace vemora
