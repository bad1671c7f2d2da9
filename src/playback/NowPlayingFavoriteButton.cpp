/*
 * Grows the favourite button's touch area by kTouchMargin beyond its visible bounds.
 */
#include "playback/NowPlayingFavoriteButton.h"

namespace vemora {

bool NowPlayingFavoriteButton::pointInside(platform::Point point) const {
    return bounds().insetBy(-kTouchMargin, -kTouchMargin).contains(point);
}

}  // namespace vemora
