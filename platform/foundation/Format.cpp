/*
 * Doubles become text through <charconv>, which gives the shortest digits that read back to the
 * same value and ignores the process's locale; NaN and infinities are spelled out before any
 * conversion.
 */
#include "platform/foundation/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero, and magnitudes from 1e-4 up to below 9007199254740992, print in fixed form; all others
    // print in scientific form, so 1e16 becomes "1e+16".
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // A whole number in fixed form has no point, so 10.0 prints as "10" and gets ".0", and -0.0
    // becomes "-0.0".
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string formatGeneral(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    char buffer[128];
    // The conversion of <charconv> is the C locale's, and never reads the process's locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                      std::clamp(precision, 0, 64));
    return std::string(buffer, result.ptr);
}

}  // namespace platform
