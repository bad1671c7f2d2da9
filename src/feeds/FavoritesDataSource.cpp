#include "feeds/FavoritesDataSource.h"

#include "telemetry/FavoriteManager.h"

namespace vemora {

std::vector<Favorite> FavoritesDataSource::favorites(std::optional<FavoriteGroup> group) {
    const auto stored = FavoriteManager::shared().favorites();
    std::vector<Favorite> result;
    if (!stored || !group) return result;
    for (const auto& favorite : *stored) {
        if (favorite.group == *group) result.push_back(favorite);
    }
    return result;
}

}  // namespace vemora
