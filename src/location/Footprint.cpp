#include "location/Footprint.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace vemora {

namespace {

// The C locale, made once: strtod then reads a point as the decimal separator whatever the process's locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isBlankOrControlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<double> parseCoordinateNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (isBlankOrControlSpace(c) || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    // strtod needs a terminated text; a NUL inside the view stops it short, which fails below.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale());
    if (end != terminated.c_str() + terminated.size()) return std::nullopt;
    return value;
}

std::shared_ptr<platform::MutablePath> parseFootprintPath(std::string_view text) {
    auto path = std::make_shared<platform::MutablePath>();
    constexpr std::string_view separator = ", ";
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t found = text.find(separator, start);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        const std::string_view piece = text.substr(start, end - start);
        // The first two parts between single blanks; what follows the second is not read.
        const std::size_t blank = piece.find(' ');
        if (const auto latitude = parseCoordinateNumber(piece.substr(0, blank));
            latitude && blank != std::string_view::npos) {
            const std::string_view rest = piece.substr(blank + 1);
            if (const auto longitude = parseCoordinateNumber(rest.substr(0, rest.find(' ')))) {
                path->addCoordinate({*latitude, *longitude});
            }
        }
        if (found == std::string_view::npos) break;
        start = found + separator.size();
    }
    return path;
}

bool compareFootprintLength(double first, double second) {
    if (std::isnan(first)) return false;
    if (std::isnan(second)) return true;
    return first < second;
}

}  // namespace vemora
