#include "feeds/FavoritesDataSource.h"

#include <mutex>
#include <utility>

namespace vemora {

namespace {

struct Installed {
    std::mutex mutex;
    FavoritesDataSource::Store store;
};

Installed& installed() {
    static Installed* values = new Installed;
    return *values;
}

}  // namespace

void FavoritesDataSource::setStore(Store store) {
    std::lock_guard lock(installed().mutex);
    installed().store = std::move(store);
}

std::vector<Favorite> FavoritesDataSource::favorites(std::optional<FavoriteGroup> group) {
    Store store;
    {
        std::lock_guard lock(installed().mutex);
        store = installed().store;
    }
    const auto stored = store ? store() : std::nullopt;
    std::vector<Favorite> result;
    if (!stored || !group) return result;
    for (const auto& favorite : *stored) {
        if (favorite.group == *group) result.push_back(favorite);
    }
    return result;
}

}  // namespace vemora
