/*
 * Turns a C-library time format into a short hour-and-minute pattern and formats times with it.
 * split flattens a format into Pieces, expanding %T, %R, %r and %X into their own conversions, and
 * shortTimePattern scans those pieces for the first hour, the next minute and a morning/afternoon
 * mark. currentShortTimePattern and shortTimeText open an LC_TIME locale from the environment on
 * each call, read its T_FMT and T_FMT_AMPM, derive the pattern and free the locale again.
 * shortTimeText also first turns the date into broken-down local time.
 */
#include "platform/foundation/TimeFormat.h"

#include <cmath>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

// One piece of a time format: a conversion ("%H", "%-I", "%OM") or literal text.
struct Piece {
    // For a conversion, letter is its final letter and text the whole conversion as written, flags
    // and modifiers included; for literal text, letter stays 0.
    bool conversion = false;
    char letter = 0;
    std::string text;
};

// depth counts nested expansions: %r and %X expand only below depth 3 and are dropped after that,
// so a format that names itself cannot recurse forever. Passing {} for the format being expanded
// means a nested %r falls back to "%I:%M:%S %p" and a nested %X yields nothing.
void split(std::string_view format, std::string_view twelveHourFormat, std::string_view timeFormat, int depth,
           std::vector<Piece>& pieces) {
    const auto literal = [&pieces](std::string_view text) {
        // Adjacent literal text merges into one piece, so the text between hour and minute is a
        // single piece when no conversion lies between them.
        if (!pieces.empty() && !pieces.back().conversion) pieces.back().text += text;
        else pieces.push_back({false, 0, std::string(text)});
    };
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            literal(format.substr(i, 1));
            ++i;
            continue;
        }
        // Skips flags, field width and an E or O modifier, so "%-I" or "%OM" ends at its letter
        // while whole keeps all of it.
        std::size_t j = i + 1;
        while (j < format.size() && std::string_view("_-0^#").find(format[j]) != std::string_view::npos) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) ++j;
        if (j >= format.size()) break;  // a lone "%" at the end
        const char letter = format[j];
        const std::string_view whole = format.substr(i, j - i + 1);
        i = j + 1;
        switch (letter) {
            // %%, %n and %t become literal text, so they can serve as the text joining hour and
            // minute.
            case '%': literal("%"); break;
            case 'n': literal("\n"); break;
            case 't': literal("\t"); break;
            // %T and %R are expanded so that their %H and %M are found as separate pieces.
            case 'T': split("%H:%M:%S", twelveHourFormat, timeFormat, depth + 1, pieces); break;
            case 'R': split("%H:%M", twelveHourFormat, timeFormat, depth + 1, pieces); break;
            case 'r':
                if (depth < 3) {
                    split(twelveHourFormat.empty() ? "%I:%M:%S %p" : twelveHourFormat, {}, timeFormat, depth + 1,
                          pieces);
                }
                break;
            case 'X':
                if (depth < 3) split(timeFormat, twelveHourFormat, {}, depth + 1, pieces);
                break;
            default: pieces.push_back({true, letter, std::string(whole)});
        }
    }
}

bool isHour(const Piece& piece) {
    return piece.conversion && std::string_view("HkIl").find(piece.letter) != std::string_view::npos;
}

bool isMark(const Piece& piece) { return piece.conversion && (piece.letter == 'p' || piece.letter == 'P'); }

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string shortTimePattern(std::string_view timeFormat, std::string_view twelveHourFormat) {
    std::vector<Piece> pieces;
    split(timeFormat, twelveHourFormat, timeFormat, 0, pieces);
    // pieces.size() marks "not found". The minute is searched only from the hour on, so a minute
    // written before the hour does not count.
    std::size_t hour = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (isHour(pieces[i])) {
            hour = i;
            break;
        }
    }
    std::size_t minute = pieces.size();
    for (std::size_t i = hour; i < pieces.size(); ++i) {
        if (pieces[i].conversion && pieces[i].letter == 'M') {
            minute = i;
            break;
        }
    }
    if (hour == pieces.size() || minute == pieces.size()) return "%H:%M";
    std::string pattern = pieces[hour].text;
    // The text between hour and minute; a conversion between them (there should be none) is left out.
    for (std::size_t i = hour + 1; i < minute; ++i) {
        if (!pieces[i].conversion) pattern += pieces[i].text;
    }
    pattern += pieces[minute].text;
    // Only the first mark is used. After the minute it is appended with the literal before it;
    // before the hour it is prepended with the literal after it; one between hour and minute is
    // dropped. For "%I:%M:%S %p" the mark follows " ", giving "%I:%M %p". With no literal beside
    // the mark, a space joins it.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!isMark(pieces[i])) continue;
        if (i > minute) {
            // Joined by the text right before it ("%I:%M:%S %p": " ").
            const std::string join = i > 0 && !pieces[i - 1].conversion ? pieces[i - 1].text : "";
            pattern += (join.empty() ? std::string(" ") : join) + pieces[i].text;
        } else if (i < hour) {
            const std::string join = i + 1 < pieces.size() && !pieces[i + 1].conversion ? pieces[i + 1].text : "";
            pattern = pieces[i].text + (join.empty() ? std::string(" ") : join) + pattern;
        }
        break;
    }
    return pattern;
}

namespace {

// The locale for times the process's environment names, or C; free with freelocale.
locale_t timeLocale() {
    // The empty name takes LC_ALL, LC_TIME or LANG. When that locale cannot be made, C is used,
    // and if both fail the null locale_t is left for the callers to check.
    if (locale_t named = newlocale(LC_TIME_MASK, "", locale_t{})) return named;
    return newlocale(LC_TIME_MASK, "C", locale_t{});
}

// The short pattern of `locale`'s time formats.
std::string shortTimePatternOf(locale_t locale) {
    return shortTimePattern(nl_langinfo_l(T_FMT, locale), nl_langinfo_l(T_FMT_AMPM, locale));
}

}  // namespace

std::string currentShortTimePattern() {
    const locale_t locale = timeLocale();
    if (!locale) return "%H:%M";
    const std::string pattern = shortTimePatternOf(locale);
    freelocale(locale);
    return pattern;
}

std::optional<std::string> shortTimeText(double date, const TimeZone& zone) {
    // Well beyond any year the broken-down time holds, and inside what a 64-bit time holds.
    if (!std::isfinite(date) || std::abs(date) > 1e17) return std::nullopt;
    // Local wall-clock seconds: the Unix time floored to a whole second plus the zone offset.
    // gmtime_r then reads these back, so no further zone is applied.
    const double local = std::floor(date + kReferenceDateUnixOffset) + zone.secondsFromGMT(date);
    const auto seconds = static_cast<std::time_t>(local);
    std::tm fields{};
    if (!gmtime_r(&seconds, &fields)) return std::nullopt;  // the year does not fit
    const locale_t locale = timeLocale();
    if (!locale) return std::nullopt;
    const std::string pattern = shortTimePatternOf(locale);
    char text[128];
    // strftime_l returns 0 when the text does not fit in 128 bytes, and that gives empty text.
    const std::size_t length = strftime_l(text, sizeof text, pattern.c_str(), &fields, locale);
    freelocale(locale);
    // Removes blanks such as the padding space of a "%l" or "%k" hour.
    return trimmed(std::string(text, length));
}

}  // namespace platform
