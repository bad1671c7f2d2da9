#include "location/Footprint.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <utility>
#include <vector>

namespace vemora {

namespace {

// The C locale, made once: strtod then reads a point as the decimal separator whatever the process's locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isBlankOrControlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The usual decimal text of a footprint, "-59.91234": a sign "-", digits, a point and digits, nothing else, with
// at most 15 digits in all. The digits as one whole number (below 10^15 < 2^53) and the power of ten are then
// exact doubles, and one division rounds as strtod rounds (Clinger's fast path). None for any other text.
std::optional<double> readPlainDecimal(std::string_view text) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    std::uint64_t digits = 0;
    std::size_t integerDigits = 0;
    std::size_t fractionDigits = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (point) ++fractionDigits;
        else ++integerDigits;
        if (integerDigits + fractionDigits > 15) return std::nullopt;  // 10^15 < 2^53
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (integerDigits == 0 || (point && fractionDigits == 0)) return std::nullopt;
    const double value = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> parseCoordinateNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (const auto plain = readPlainDecimal(text)) return plain;
    // Every other text goes to strtod itself.
    for (const char c : text) {
        if (isBlankOrControlSpace(c) || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    // strtod needs a terminated text; a NUL inside the view stops it short, which fails below.
    const std::string terminated(text);
    char* stop = nullptr;
    const double value = strtod_l(terminated.c_str(), &stop, cLocale());
    if (stop != terminated.c_str() + terminated.size()) return std::nullopt;
    return value;
}

std::shared_ptr<platform::MutablePath> parseFootprintPath(std::string_view text) {
    constexpr std::string_view separator = ", ";
    std::vector<platform::Coordinate> points;
    // Room for points of 12 characters with their separator ("59.98 10.60, "), the usual writing.
    points.reserve(text.size() / 12 + 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        const std::string_view piece = text.substr(start, end - start);
        // The first two parts between single blanks; what follows the second is not read.
        const std::size_t blank = piece.find(' ');
        if (blank != std::string_view::npos) {
            const auto latitude = parseCoordinateNumber(piece.substr(0, blank));
            const std::string_view rest = piece.substr(blank + 1);
            const auto longitude = latitude ? parseCoordinateNumber(rest.substr(0, rest.find(' '))) : std::nullopt;
            if (longitude) points.push_back({*latitude, *longitude});
        }
        if (found == std::string_view::npos) break;
        start = found + separator.size();
    }
    return std::make_shared<platform::MutablePath>(std::move(points));
}

bool compareFootprintLength(double first, double second) {
    if (std::isnan(first)) return false;
    if (std::isnan(second)) return true;
    return first < second;
}

}  // namespace vemora
