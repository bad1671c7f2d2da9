#pragma once
// The hex colour reader: turns the colour texts of the feeds and of the app's tint ("#E4002B") into colours.

#include <optional>
#include <string_view>

#include "platform/ui/Color.h"

namespace vemora {

// Reads `hex` (absent counts as empty) and never fails:
// 1. every character that is not a letter or a digit is trimmed from both ends (inner ones stay);
// 2. the trimmed text is scanned as a hexadecimal number into an unsigned 32-bit value: an optional "0x" or
//    "0X" is skipped, digits are read up to the first other character, and no digit reads as 0;
// 3. the trimmed text's characters are counted: 3 reads as RGB (each digit doubled), 6 as RRGGBB and 8 as
//    AARRGGBB; any other count gives the near-transparent colour of components 1, 1, 0 and alpha 1 (of 255).
// So "FF-000" (six characters, scanned as FF) is opaque blue, and "0x123456" (eight) has alpha 0.
platform::Color colorFromHex(std::optional<std::string_view> hex);

}  // namespace vemora
