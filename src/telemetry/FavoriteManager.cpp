#include "telemetry/FavoriteManager.h"

#include <utility>

namespace vemora {

FavoriteManager& FavoriteManager::shared() {
    static FavoriteManager instance;
    return instance;
}

std::optional<std::vector<Favorite>> FavoriteManager::favorites() const {
    std::lock_guard lock(mutex_);
    return favorites_;
}

void FavoriteManager::setFavorites(std::optional<std::vector<Favorite>> favorites) {
    std::lock_guard lock(mutex_);
    favorites_ = std::move(favorites);
}

}  // namespace vemora
