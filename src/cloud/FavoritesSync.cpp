/*
 * Passes the record's favourite lists on the main thread to FavoriteManager and answers the record
 * with the store's ids. Every delivery of "channels" triggers the main-channel check. Texts and
 * unreadable values of "channels" or "podcasts" are forwarded; other keys are ignored.
 */
#include "cloud/FavoritesSync.h"

#include "cloud/FavoriteManager.h"
#include "cloud/PushTopics.h"
#include "platform/foundation/MainThreadChecker.h"

namespace vemora {

void FavoritesSync::childDelivered(FIRDataKey observedKey) {
    MAIN_THREAD_ONLY();
    if (observedKey == FIRDataKey::channels) FavoriteManager::shared().setMainChannelFavoriteIfNeeded();
}

void FavoritesSync::listDelivered(FIRDataKey key, const std::string& text) {
    MAIN_THREAD_ONLY();
    if (key == FIRDataKey::channels || key == FIRDataKey::podcasts) {
        FavoriteManager::shared().updateFavorites(key, text);
    }
}

void FavoritesSync::listUnreadable(FIRDataKey key) {
    MAIN_THREAD_ONLY();
    if (key == FIRDataKey::channels || key == FIRDataKey::podcasts) FavoriteManager::shared().listUnreadable(key);
}

std::optional<std::string> FavoritesSync::listForRecordLackingIt(FIRDataKey key) {
    MAIN_THREAD_ONLY();
    if (key != FIRDataKey::channels && key != FIRDataKey::podcasts) return std::nullopt;
    const auto ids =
        FavoriteManager::shared().currentIds(key == FIRDataKey::channels ? FavoriteGroup::channel : FavoriteGroup::podcast);
    // An empty group gives no value rather than an empty text.
    if (ids.empty()) return std::nullopt;
    return PushTopics::joinIds(ids);
}

}  // namespace vemora
