#pragma once
// The favourites of one kind, for the favourites grid and the car-mode channel picker.

#include <optional>
#include <vector>

#include "feeds/Favorite.h"

namespace vemora {

class FavoritesDataSource {
public:
    // The store's favourites of `group`, in the store's order; empty without a group or before the store has
    // any.
    static std::vector<Favorite> favorites(std::optional<FavoriteGroup> group);
};

}  // namespace vemora
