/*
 * Filters the store's favourites down to one group, reading the store afresh on each call.
 */
#include "feeds/FavoritesDataSource.h"

namespace vemora {

std::vector<Favorite> FavoritesDataSource::favorites(std::optional<FavoriteGroup> group) const {
    // An empty store function counts as a store with no favourites.
    const auto stored = store_ ? store_() : std::nullopt;
    std::vector<Favorite> result;
    if (!stored || !group) return result;
    for (const auto& favorite : *stored) {
        if (favorite.group == *group) result.push_back(favorite);
    }
    return result;
}

}  // namespace vemora
