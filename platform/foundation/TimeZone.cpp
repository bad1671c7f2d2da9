/*
 * Gives time zones their offsets and writes the app's timestamp text. A process-wide optional
 * override, guarded by a mutex, takes the place of the device zone in current(). A zone either
 * carries a fixed offset or asks localtime_r for the offset at each date. timestampText adds that
 * offset to the date in whole milliseconds and splits the result into a civil date and time with
 * its own integer calendar arithmetic.
 */
#include "platform/foundation/TimeZone.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/foundation/Clock.h"

namespace platform {

namespace {

// Function-local statics are built on first use, so the mutex and the override exist whenever
// current() is first called.
std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<TimeZone>& overrideZone() {
    static std::optional<TimeZone> zone;
    return zone;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
    // Shifts the count so that each computed year begins in March (shifted 0 is month 3), putting
    // the leap day last. Each era is 400 years of 146097 days and is floored for negative counts.
    // Day 0 gives dayOfYear 306 and shifted 10, so January, and year 369 + 1600 + 1 = 1970, day 1.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    // C++ division truncates toward zero; this rounds toward minus infinity instead. So -1 ms
    // gives day -1, with 86399999 ms into it rather than a negative time of day.
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

}  // namespace

TimeZone TimeZone::current() {
    std::lock_guard lock(overrideMutex());
    if (overrideZone()) return *overrideZone();
    return TimeZone();
}

TimeZone TimeZone::fixed(int secondsFromGMT) {
    TimeZone zone;
    zone.fixedOffset_ = secondsFromGMT;
    return zone;
}

void TimeZone::setCurrentForTesting(std::optional<TimeZone> zone) {
    std::lock_guard lock(overrideMutex());
    overrideZone() = zone;
}

int TimeZone::secondsFromGMT(double date) const {
    if (fixedOffset_) return *fixedOffset_;
    const auto unixSeconds = static_cast<std::time_t>(std::floor(date + kReferenceDateUnixOffset));
    std::tm local{};
    // A date that localtime_r cannot convert counts as UTC, offset 0.
    if (!localtime_r(&unixSeconds, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

std::string timestampText(double date, const TimeZone& zone) {
    const int offset = zone.secondsFromGMT(date);
    // Whole milliseconds since the Unix epoch, cut toward the past; the small allowance keeps a time
    // such as .345 (held as .34499999...) at 345.
    const auto millis =
        static_cast<std::int64_t>(std::floor((date + kReferenceDateUnixOffset) * 1000.0 + 1e-4)) +
        static_cast<std::int64_t>(offset) * 1000;
    // Flooring keeps inDay within 0 to 86399999 for dates before 1970, so none of the fields below
    // is negative.
    const std::int64_t days = floorDiv(millis, 86'400'000);
    const std::int64_t inDay = millis - days * 86'400'000;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    const int hours = static_cast<int>(inDay / 3'600'000);
    const int minutes = static_cast<int>(inDay / 60'000 % 60);
    const int seconds = static_cast<int>(inDay / 1000 % 60);
    const int milliseconds = static_cast<int>(inDay % 1000);
    // The offset is split into hours and minutes from its absolute value, with the sign written
    // separately: -5400 s gives 90 minutes, written "-0130".
    const int offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d%02d", static_cast<long long>(year),
                  month, day, hours, minutes, seconds, milliseconds, offset < 0 ? '-' : '+', offsetMinutes / 60,
                  offsetMinutes % 60);
    return text;
}

}  // namespace platform
