/*
 * Parses colour texts into colours by scanning the digits once, then choosing how to split them by
 * the trimmed text's character count.
 */
#include "ui/HexColor.h"

#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/Text.h"

namespace vemora {

namespace {

// The leading hexadecimal number of `text`, after an optional "0x"/"0X"; 0 without digits. A number too big for
// 32 bits reads as the largest one.
std::uint32_t scanHex(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = platform::hexDigitValue(c);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Saturates instead of wrapping, so nine or more significant digits read as 0xFFFFFFFF.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

platform::Color colorFromHex(std::optional<std::string_view> hex) {
    const std::string trimmed = platform::trimmingNonAlphanumerics(hex.value_or(std::string_view()));
    const std::uint32_t v = scanHex(trimmed);
    // These values stay for any count other than 3, 6 or 8.
    std::uint32_t a = 1, r = 1, g = 1, b = 0;
    // "F80" gives v = 0xF80, so red is 15*17 = 255, green 8*17 = 136 and blue 0; multiplying a
    // digit by 17 doubles it.
    switch (platform::characterCount(trimmed)) {
        case 3:
            a = 255;
            r = (v >> 8) * 17;
            g = ((v >> 4) & 15) * 17;
            b = (v & 15) * 17;
            break;
        case 6:
            a = 255;
            r = v >> 16;
            g = (v >> 8) & 255;
            b = v & 255;
            break;
        case 8:
            a = v >> 24;
            r = (v >> 16) & 255;
            g = (v >> 8) & 255;
            b = v & 255;
            break;
        default: break;
    }
    // Components are 0 to 255 here and are scaled to 0 to 1.
    return platform::Color::fromRGBA(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

}  // namespace vemora
