/*
 * Provides UTF-8 text helpers built on libunistring: validity checks and single code point
 * decoding, locale-independent case mapping, canonical comparison, trimming by character class,
 * and counting user-perceived characters through grapheme breaks. Invalid UTF-8 is handled per
 * function. Case mapping returns the text unchanged, canonical comparison falls back to byte
 * equality, and trimming treats each bad byte as a character of its own. Alongside these are
 * ASCII-only helpers for lowercasing, hex digits and strict decimal parsing.
 */
#include "platform/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

// libunistring: Unicode's case mappings, character classes and grapheme clusters, without a locale.
#include <unicase.h>
#include <unictype.h>
#include <unigbrk.h>
#include <uninorm.h>
#include <unistr.h>

namespace platform {

namespace {

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

using CaseMapping = std::uint8_t* (*)(const std::uint8_t*, std::size_t, const char*, uninorm_t, std::uint8_t*,
                                      std::size_t*);

// Runs one libunistring case mapping. Its result is allocated with malloc, so the unique_ptr frees
// it after length bytes are copied out. Empty or invalid text, or a null result, gives back the
// input unchanged.
std::string mapped(std::string_view text, CaseMapping mapping) {
    if (text.empty() || !isValidUTF8(text)) return std::string(text);
    std::size_t length = 0;
    // No language: the mappings of the root, the same in every locale.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> result(
        mapping(bytesOf(text), text.size(), nullptr, nullptr, nullptr, &length), &std::free);
    if (!result) return std::string(text);
    return std::string(reinterpret_cast<const char*>(result.get()), length);
}

}  // namespace

bool isValidUTF8(std::string_view text) { return u8_check(bytesOf(text), text.size()) == nullptr; }

// Returns the byte length of the code point at `at` and stores it in codePoint. Past the end or on
// an invalid or cut-off sequence it returns 0 and leaves codePoint untouched. For "é" at 0 it
// stores U+00E9 and returns 2.
std::size_t decodeUTF8(std::string_view text, std::size_t at, char32_t& codePoint) {
    if (at >= text.size()) return 0;
    ucs4_t c = 0;
    const int length = u8_mbtoucr(&c, bytesOf(text) + at, text.size() - at);
    if (length <= 0) return 0;
    codePoint = static_cast<char32_t>(c);
    return static_cast<std::size_t>(length);
}

std::string lowercased(std::string_view text) { return mapped(text, &u8_tolower); }

std::string uppercased(std::string_view text) { return mapped(text, &u8_toupper); }

// Only A to Z change. Every byte of a multi-byte UTF-8 sequence lies above the ASCII range, so
// such bytes pass through untouched.
char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowercased(c);
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendHexByte(std::string& text, std::uint8_t byte, HexCase letters) {
    // The high nibble comes first: byte 0x3C appends "3c" or "3C".
    const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
}

std::string hexText(std::span<const std::uint8_t> bytes, HexCase letters) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) appendHexByte(text, byte, letters);
    return text;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Byte-equal strings match even when invalid; otherwise both must be valid UTF-8 to be
    // compared.
    if (a == b) return true;
    if (!isValidUTF8(a) || !isValidUTF8(b)) return false;
    int order = 0;
    // Compares the NFD decompositions, so "é" as one code point equals "e" followed by a combining
    // acute accent. A nonzero return is a failure, not an ordering.
    if (u8_normcmp(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                   reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), UNINORM_NFD, &order) != 0) {
        return false;
    }
    return order == 0;
}

std::string trimmingNonAlphanumerics(std::string_view text) {
    // Invalid sequences count as characters that are neither.
    auto keepsAt = [&](std::size_t at, std::size_t& length) {
        char32_t c = 0;
        length = decodeUTF8(text, at, c);
        if (length == 0) {
            length = 1;
            return false;
        }
        return uc_is_alpha(c) || uc_is_digit(c);
    };
    std::size_t start = 0;
    std::size_t length = 0;
    while (start < text.size() && !keepsAt(start, length)) start += length;
    std::size_t end = start;
    // The end of the last character kept.
    for (std::size_t at = start; at < text.size(); at += length) {
        if (keepsAt(at, length)) end = at + length;
    }
    return std::string(text.substr(start, end - start));
}

namespace {

// Where a user-perceived character begins: breaks[i] is non-zero when one begins at byte i (the first at 0,
// which the rules leave at zero). The whole text is read, so that pairs such as a flag's are seen.
std::vector<char> characterBreaks(std::string_view text) {
    std::vector<char> breaks(text.size());
    u8_grapheme_breaks(bytesOf(text), text.size(), breaks.data());
    if (!breaks.empty()) breaks[0] = 1;
    return breaks;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    const auto breaks = characterBreaks(text);
    // Each non-zero entry begins one character, so a flag made of two regional indicators counts
    // once; empty text counts 0.
    return static_cast<std::size_t>(std::count_if(breaks.begin(), breaks.end(), [](char b) { return b != 0; }));
}

std::size_t firstCharacterLength(std::string_view text) {
    const auto breaks = characterBreaks(text);
    // Searches from byte 1 for the next break. With no further break the whole text is one
    // character, and empty text gives 0.
    const auto next = std::find_if(breaks.begin() + (breaks.empty() ? 0 : 1), breaks.end(), [](char b) { return b != 0; });
    return static_cast<std::size_t>(next - breaks.begin());
}

std::size_t lastCharacterStart(std::string_view text) {
    const auto breaks = characterBreaks(text);
    const auto last = std::find_if(breaks.rbegin(), breaks.rend(), [](char b) { return b != 0; });
    // Turns the reverse iterator into the byte index of the last break; empty text gives 0.
    return last == breaks.rend() ? 0 : static_cast<std::size_t>(breaks.rend() - last - 1);
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // One leading sign is allowed, then digits only, so " 5", "+" alone and "1_000" are refused.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Read with the sign, so that the smallest 64-bit value is in range too.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // from_chars fails past the 64-bit limits, so "9223372036854775808" gives nothing while the
    // same digits after "-" give the minimum.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

}  // namespace platform
