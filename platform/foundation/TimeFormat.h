#pragma once
// A time of day in the short time style of the process's locale, from the C library's locale data (no other
// library's): the locale for times is the one LC_ALL, LC_TIME or LANG names, as the C library reads them, and "C"
// when none is set or the one named is not installed.
//
// The short style is derived from the locale's time format (its "%X"): the hour, the minute and the text
// between them, and the morning/afternoon mark with the text that joins it to them where the format has one;
// seconds, time zone and any other text are left out. "%H:%M:%S" (C, most of Europe) gives "%H:%M",
// "%I:%M:%S %p" (en_US) "%I:%M %p", "kl. %H.%M %z" (nb_NO) "%H.%M".

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/TimeZone.h"

namespace platform {

// The short time pattern (for strftime) derived from a locale's time format `timeFormat` ("%X") and its
// twelve-hour format `twelveHourFormat` ("%r"; empty: "%I:%M:%S %p"); "%H:%M" when the format has no hour and
// minute.
std::string shortTimePattern(std::string_view timeFormat, std::string_view twelveHourFormat);

// The short time pattern of the process's locale for times.
std::string currentShortTimePattern();

// `date` (seconds since the reference date) in `zone` as the short time of the process's locale, blanks at
// either end removed; none when the date is not finite or lies beyond the calendar (its year does not fit the
// C library's broken-down time).
std::optional<std::string> shortTimeText(double date, const TimeZone& zone);

}  // namespace platform
