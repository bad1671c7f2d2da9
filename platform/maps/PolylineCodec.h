#pragma once
// Encoded polylines: the compact text form the maps web services give a line in. Each coordinate is written as
// the difference from the one before, in units of 1e-5 degrees, latitude first, each number in five-bit chunks
// offset into the characters '?' (63) to '~' (126), a chunk with 0x20 set meaning another follows.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/location/Location.h"
#include "platform/maps/Path.h"

namespace platform {

// The coordinates of an encoded line; "" gives none. No result when the text is malformed: a character outside
// 63 to 126, a number cut off at the end, a number of more than 7 chunks (so every number fits in 32 bits) or a
// latitude without its longitude.
std::optional<std::vector<Coordinate>> decodePolyline(std::string_view text);

// The encoded text of `coordinates`, each rounded to 1e-5 degrees; no result when one of them is not a valid
// coordinate (isValidCoordinate).
std::optional<std::string> encodePolyline(const std::vector<Coordinate>& coordinates);

// A path of the coordinates of an encoded line; null when the text does not decode.
std::shared_ptr<Path> pathFromEncodedPolyline(std::string_view text);

}  // namespace platform
