#pragma once
// A channel's footprint, the area a local channel covers, as the channels feed writes it: points separated by
// ", ", each a latitude, one blank and a longitude in degrees ("59.98 10.60, 59.98 10.95, 59.82 10.95"). Text
// after a point's second number is ignored. A piece that is not two numbers adds no point.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/maps/Path.h"

namespace vemora {

// One number as the C library's strtod reads it in the C locale, the whole text and nothing else: none for an
// empty text, one with any white space (nothing is trimmed) or any character outside ASCII, or one strtod stops
// short in. "nan" and "inf" read as numbers.
std::optional<double> parseCoordinateNumber(std::string_view text);

// The footprint's points in text order, as a new path (latitude, longitude). Linear in the text's length.
std::shared_ptr<platform::MutablePath> parseFootprintPath(std::string_view text);

// Whether a footprint of length `first` (metres) comes before one of length `second`: the shorter first, and
// lengths that are not numbers after every number, so the order is a strict weak order for any input.
bool compareFootprintLength(double first, double second);

}  // namespace vemora
