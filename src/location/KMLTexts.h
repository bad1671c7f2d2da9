#pragma once
// The colour and coordinate texts of a KML document.
//
// A colour text is hexadecimal, and its length in characters (blanks and any prefix counted) picks the form:
// 3 "rgb" and 4 "rgba" (one digit a channel, over 15), 6 "rrggbb" and 8 "aabbggrr" (two digits a channel, over
// 255). The number is the one hexadecimal number at the start of the text (after white space, with an optional
// 0x); digits it lacks count as 0. A text without a number prints "Scan hex error", a text of another length
// "Invalid RGB string, number should be either 3, 4, 6 or 8"; both give opaque black.
//
// A coordinates text holds tuples "longitude,latitude[,altitude]" separated by blanks and line feeds (nothing
// else separates them). Numbers are read as atof reads them; what is not a number is 0.0. No range is enforced.

#include <string_view>
#include <vector>

#include "platform/foundation/XML.h"
#include "platform/location/Location.h"
#include "platform/ui/Color.h"

namespace vemora {

inline constexpr const char* kKmlScanHexError = "Scan hex error";
inline constexpr const char* kKmlColorLengthError = "Invalid RGB string, number should be either 3, 4, 6 or 8";

platform::Color parseKmlColor(std::string_view text);

// The tuples of a "coordinates" element's text, in order. A tuple without a latitude (a lone number) is skipped.
std::vector<platform::Coordinate> parseKmlCoordinates(const platform::XMLElement& coordinates);
std::vector<platform::Coordinate> parseKmlCoordinatesText(std::string_view text);

// One tuple, the text of a point. The text is split only at commas; a missing number gives 0.0.
platform::Coordinate parseKmlCoordinate(std::string_view text);

}  // namespace vemora
