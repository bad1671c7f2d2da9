#pragma once
// The favourites store: the channels and podcasts the listener has marked, in the order they were added.
//
// The list is read from any thread (the screens on the main thread, the usage log on the thread that sends it)
// and changed on the main thread; it sits under a mutex and is handed out as a copy.

#include <mutex>
#include <optional>
#include <vector>

#include "feeds/Favorite.h"

namespace vemora {

class FavoriteManager {
public:
    // The app's one store, created on first use.
    static FavoriteManager& shared();

    FavoriteManager() = default;
    FavoriteManager(const FavoriteManager&) = delete;
    FavoriteManager& operator=(const FavoriteManager&) = delete;

    // The favourites in the order they were added; absent (not empty) until the first one is added.
    std::optional<std::vector<Favorite>> favorites() const;
    // Replaces the whole list in one step.
    void setFavorites(std::optional<std::vector<Favorite>> favorites);

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<Favorite>> favorites_;
};

}  // namespace vemora
