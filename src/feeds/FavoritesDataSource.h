#pragma once
// The favourites of one kind, for the favourites grid and the car-mode channel picker.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "feeds/Favorite.h"

namespace vemora {

class FavoritesDataSource {
public:
    // The favourites store (the app's favourites with their cloud copy): every favourite in the store's order,
    // missing before it has any. Read anew by every call of favorites().
    using Store = std::function<std::optional<std::vector<Favorite>>()>;

    // Over `store`; without one there are no favourites.
    explicit FavoritesDataSource(Store store) : store_(std::move(store)) {}

    // The store's favourites of `group`, in the store's order; empty without a group or before the store has
    // any.
    std::vector<Favorite> favorites(std::optional<FavoriteGroup> group) const;

private:
    Store store_;
};

}  // namespace vemora
