#pragma once
// Unicode text operations on UTF-8 text, the same in every locale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// True when `text` is well-formed UTF-8.
bool isValidUTF8(std::string_view text);

// The length in bytes of the UTF-8 sequence at byte `at` of `text`, with its code point in `codePoint`; 0 when
// no valid sequence starts there (or `at` is past the end).
std::size_t decodeUTF8(std::string_view text, std::size_t at, char32_t& codePoint);

// Lower and upper case by the Unicode rules, independent of the locale ("Av" -> "av", "Generelt" -> "GENERELT").
// Text that is not valid UTF-8 is returned unchanged.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// ASCII lower case, for the words of protocols and formats (header names, schemes, tags, content types): only
// "A" to "Z" change; every other byte, UTF-8 included, stays as it is ("Content-Type" -> "content-type").
char asciiLowercased(char c);
std::string asciiLowercased(std::string_view text);

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for any other character.
int hexDigitValue(char c);

// The letters of written hexadecimal digits: "a"-"f" or "A"-"F".
enum class HexCase { lower, upper };
// `bytes` as hexadecimal text, two digits a byte, the high one first ({0x0A, 0xFF}: "0aff", or "0AFF").
std::string hexText(std::span<const std::uint8_t> bytes, HexCase letters);
// Appends the two digits of `byte` to `text`.
void appendHexByte(std::string& text, std::uint8_t byte, HexCase letters);

// Whether two texts are the same text to a reader: equal after canonical decomposition, so that a letter written
// as one code point ("\u00C5") equals the same letter written as a base and a combining mark ("A\u030A"). Case
// and blanks count. Text that is not valid UTF-8 is compared byte for byte.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Removes from both ends every character that is not a Unicode letter or digit (characters inside stay).
std::string trimmingNonAlphanumerics(std::string_view text);

// A decimal integer: an optional sign, then ASCII digits only, within 64 bits; anything else (spaces, a
// fraction, a number out of range) is none.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// The number of user-perceived characters (grapheme clusters), not bytes.
std::size_t characterCount(std::string_view text);
// The length in bytes of the first user-perceived character, and where the last one starts (0 for empty text).
std::size_t firstCharacterLength(std::string_view text);
std::size_t lastCharacterStart(std::string_view text);

}  // namespace platform
