#include "location/KMLTexts.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/foundation/Logger.h"

namespace vemora {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isWhiteSpaceOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One unsigned hexadecimal number from the start of `text` (white space skipped, optional 0x or 0X); nothing when
// no digit follows. A number past 64 bits saturates.
std::optional<std::uint64_t> scanHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpaceOrNewline(text[i])) ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= text.size() || hexDigit(text[i]) < 0) return std::nullopt;
    std::uint64_t number = 0;
    bool saturated = false;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
        if (number > (std::numeric_limits<std::uint64_t>::max() >> 4)) saturated = true;
        number = (number << 4) | static_cast<std::uint64_t>(hexDigit(text[i]));
    }
    return saturated ? std::numeric_limits<std::uint64_t>::max() : number;
}

// Characters of a UTF-8 text: every byte that does not continue a character.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The pieces of `text` between separators (`isSeparator`), without the empty ones.
template <typename IsSeparator, typename Visit>
void forEachPiece(std::string_view text, IsSeparator&& isSeparator, Visit&& visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        if (i > start) visit(text.substr(start, i - start));
        start = i + 1;
    }
}

// (Objects rather than functions, so each scan tests its characters in line.)
constexpr auto isComma = [](char c) { return c == ','; };
constexpr auto isTupleSeparator = [](char c) { return c == ' ' || c == '\n'; };

// Longitude and latitude of one tuple; nothing when it has no second piece.
std::optional<platform::Coordinate> readTuple(std::string_view tuple) {
    std::optional<double> longitude;
    std::optional<double> latitude;
    forEachPiece(tuple, isComma, [&](std::string_view piece) {
        if (!longitude) {
            longitude = platform::leadingDouble(piece);
        } else if (!latitude) {
            latitude = platform::leadingDouble(piece);
        }
    });
    if (!longitude || !latitude) return std::nullopt;
    return platform::Coordinate{*latitude, *longitude};
}

}  // namespace

platform::Color parseKmlColor(std::string_view text) {
    const auto scanned = scanHex(text);
    if (!scanned) {
        platform::writeLine(kKmlScanHexError);
        return platform::Color::black();
    }
    const std::uint64_t n = *scanned;
    const auto digit = [&](int position) { return static_cast<double>((n >> (4 * (position - 1))) & 0xF); };
    const auto pair = [&](int low) { return static_cast<double>((n >> (4 * (low - 1))) & 0xFF); };
    switch (characterCount(text)) {
        case 3: return {digit(3) / 15.0, digit(2) / 15.0, digit(1) / 15.0, 1.0};
        case 4: return {digit(4) / 15.0, digit(3) / 15.0, digit(2) / 15.0, digit(1) / 15.0};
        case 6: return {pair(5) / 255.0, pair(3) / 255.0, pair(1) / 255.0, 1.0};
        case 8: return {pair(1) / 255.0, pair(3) / 255.0, pair(5) / 255.0, pair(7) / 255.0};
        default: break;
    }
    platform::writeLine(kKmlColorLengthError);
    return platform::Color::black();
}

std::vector<platform::Coordinate> parseKmlCoordinatesText(std::string_view text) {
    std::vector<platform::Coordinate> list;
    // Room for tuples of the usual length ("10.751234,59.912345,0 ").
    list.reserve(text.size() / 20 + 1);
    forEachPiece(text, isTupleSeparator, [&](std::string_view tuple) {
        if (const auto coordinate = readTuple(tuple)) list.push_back(*coordinate);
    });
    return list;
}

std::vector<platform::Coordinate> parseKmlCoordinates(const platform::XMLElement& coordinates) {
    return coordinates.readText(parseKmlCoordinatesText);
}

platform::Coordinate parseKmlCoordinate(std::string_view text) {
    double numbers[2] = {0.0, 0.0};
    int read = 0;
    forEachPiece(text, isComma, [&](std::string_view piece) {
        if (read < 2) numbers[read++] = platform::leadingDouble(piece);
    });
    return platform::Coordinate{numbers[1], numbers[0]};
}

}  // namespace vemora
