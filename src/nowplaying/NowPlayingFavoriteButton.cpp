/*
 * Reads and flips the current channel's favourite state in the favourites store for the radio
 * page's button, and widens the area that takes its touches.
 */
#include "nowplaying/NowPlayingFavoriteButton.h"

#include "feeds/ChannelManager.h"
#include "cloud/FavoriteManager.h"
#include "platform/foundation/MainThreadChecker.h"
#include "platform/ui/Image.h"
#include "ui/UIHelper.h"

namespace vemora {

using namespace platform;

bool NowPlayingFavoriteButton::pointInside(Point point) const {
    MAIN_THREAD_ONLY();
    // Negative insets grow the rectangle, so a 24 x 24 image takes touches over 64 x 64 (24 + 2 ×
    // 20).
    return bounds().insetBy(-kTouchMargin, -kTouchMargin).contains(point);
}

void NowPlayingFavoriteButton::showFavoriteState() {
    MAIN_THREAD_ONLY();
    const auto channel = services_->channels().currentChannel();
    // Without a current channel the store is not asked, and the plain image shows.
    const bool favorite = channel && services_->favorites().isFavorite(channel->id, FavoriteGroup::channel);
    setImage(Image::named(favorite ? "favoriteSelected" : "favorite"), ControlState::Normal);
}

void NowPlayingFavoriteButton::toggleFavorite() {
    MAIN_THREAD_ONLY();
    if (const auto channel = services_->channels().currentChannel()) {
        auto& favorites = services_->favorites();
        // Flips membership in the channel group only; this branch leaves the image as it is.
        if (favorites.isFavorite(channel->id, FavoriteGroup::channel)) {
            favorites.remove(channel->id, FavoriteGroup::channel);
        } else {
            favorites.add(channel->id, FavoriteGroup::channel);
        }
    } else {
        setImage(Image::named("favorite"), ControlState::Normal);
    }
    UIHelper::addHapticFeedback();
}

}  // namespace vemora
