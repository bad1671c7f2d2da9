#pragma once
// Time zones and the app's timestamp text.
//
// The device's zone is the process's local zone (TZ and the system's zone files), read again for every date so
// a change of summer time shows at once. Tests put a fixed zone in its place.

#include <optional>
#include <string>

namespace platform {

class TimeZone {
public:
    // The device's current zone (or the one a test set).
    static TimeZone current();
    // A zone a fixed number of seconds east of UTC.
    static TimeZone fixed(int secondsFromGMT);
    // Tests only: current() gives `zone` (none: the device's zone again).
    static void setCurrentForTesting(std::optional<TimeZone> zone);

    // The zone's offset from UTC at `date` (seconds since the reference date), in seconds east of UTC.
    int secondsFromGMT(double date) const;

private:
    TimeZone() = default;
    // Missing for the process's local zone.
    std::optional<int> fixedOffset_;
};

// `date` (seconds since the reference date) in `zone` as "yyyy-MM-dd'T'HH:mm:ss.SSSZ": four-digit year, month,
// day, "T", 24-hour time with milliseconds (cut, not rounded), and the offset as a sign and four digits without
// a colon, for example "2017-05-04T13:45:12.345+0200".
std::string timestampText(double date, const TimeZone& zone);

}  // namespace platform
