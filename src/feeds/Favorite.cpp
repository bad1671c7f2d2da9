/*
 * Compares favourites by store identity only, ignoring name and image.
 */
#include "feeds/Favorite.h"

namespace vemora {

bool Favorite::isSameEntry(const Favorite& other) const { return id == other.id && group == other.group; }

}  // namespace vemora
