#pragma once
// A favourite channel or podcast as the screens show it: a plain value, made by the favourites store when the
// listener marks one and never changed afterwards.

#include <cstdint>
#include <optional>
#include <string>

namespace vemora {

// Which catalogue a favourite's id belongs to.
enum class FavoriteGroup { channel, podcast };

struct Favorite {
    // The channel's or the podcast's id.
    std::int64_t id = 0;
    std::string name;
    // The logo or image address, when there is one.
    std::optional<std::string> imageUrl;
    FavoriteGroup group = FavoriteGroup::channel;

    // One entry of the store: the same id in the same group (a channel and a podcast may share an id).
    bool isSameEntry(const Favorite& other) const;

    bool operator==(const Favorite&) const = default;
};

}  // namespace vemora
