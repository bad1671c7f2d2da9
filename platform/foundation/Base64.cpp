/*
 * Converts bytes to and from padded standard base64. Encoding packs each three bytes into a 24-bit
 * number and writes it as four 6-bit digits, with "=" filling out a last group of one or two
 * bytes; decoding reverses this four characters at a time and gives nothing at the first malformed
 * character.
 */
#include "platform/foundation/Base64.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The digit's index in the alphabet; -1 for any other character, "=" included.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encodeBase64(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    // Two bytes left, 0x41 0x42, give n = 0x414200, digits 16, 20, 8: "QUI=".
    if (const auto left = data.size() - i; left > 0) {
        const std::uint32_t n = (data[i] << 16) | (left == 2 ? data[i + 1] << 8 : 0);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += left == 2 ? base64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may hold "=", and only at its end; "AB=C" is refused, and "="
        // anywhere else fails base64Digit. Padded places count as zero digits.
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;
        std::uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            const int digit = j >= 4 - padding ? 0 : base64Digit(text[i + j]);
            if (digit < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace platform
