#include "cloud/FavoritesSync.h"

#include "cloud/FavoriteManager.h"

namespace vemora {

void FavoritesSync::childDelivered(FIRDataKey observedKey) {
    if (observedKey == FIRDataKey::channels) FavoriteManager::shared().setMainChannelFavoriteIfNeeded();
}

void FavoritesSync::listDelivered(FIRDataKey key, const std::string& text) {
    if (key == FIRDataKey::channels || key == FIRDataKey::podcasts) {
        FavoriteManager::shared().updateFavorites(key, text);
    }
}

}  // namespace vemora
