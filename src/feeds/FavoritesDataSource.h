#pragma once
// The favourites of one kind, for the favourites grid and the car-mode channel picker.

#include <functional>
#include <optional>
#include <vector>

#include "feeds/Favorite.h"

namespace vemora {

class FavoritesDataSource {
public:
    // The store's favourites of `group`, in the store's order; empty without a group or before the store has
    // any.
    static std::vector<Favorite> favorites(std::optional<FavoriteGroup> group);

    // The favourites store (the app's favourites with their cloud copy), installed by the composition at start:
    // every favourite in the store's order, missing before it has any. Without one there are no favourites.
    using Store = std::function<std::optional<std::vector<Favorite>>()>;
    static void setStore(Store store);
};

}  // namespace vemora
