// Timestamps in a time zone: the fixed pattern with milliseconds and a numeric zone offset.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimeZone.h"

using platform::TimeZone;

namespace {

// Seconds since the reference date of a UTC moment given as Unix seconds.
double fromUnix(double unixSeconds) { return unixSeconds - platform::kReferenceDateUnixOffset; }

}  // namespace

TEST(TimeZoneTest, TimestampTextInFixedZones) {
    struct Case {
        const char* name;
        double unixSeconds;
        int offset;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // 2017-05-04T11:45:12.345Z
        {"summer time in Oslo", 1493898312.345, 7200, "2017-05-04T13:45:12.345+0200"},
        {"UTC", 1493898312.345, 0, "2017-05-04T11:45:12.345+0000"},
        {"west of UTC crosses back a day", 1493856000.0, -5 * 3600, "2017-05-03T19:00:00.000-0500"},
        {"half-hour zone", 1493898312.0, 5 * 3600 + 1800, "2017-05-04T17:15:12.000+0530"},
        {"milliseconds are cut, not rounded", 1493898312.9996, 0, "2017-05-04T11:45:12.999+0000"},
        {"leap day", 1582934400.5, 3600, "2020-02-29T01:00:00.500+0100"},
        {"the reference date itself", 978307200.0, 0, "2001-01-01T00:00:00.000+0000"},
        {"before the reference date", 946684799.001, 0, "1999-12-31T23:59:59.001+0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::timestampText(fromUnix(c.unixSeconds), TimeZone::fixed(c.offset)), c.expected);
    }
}

TEST(TimeZoneTest, TheDeviceZoneFollowsTheProcessZoneAndATestCanReplaceIt) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // Central European time with its summer time, as a rule that needs no zone files.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Winter and summer time in Oslo.
    EXPECT_EQ(TimeZone::current().secondsFromGMT(fromUnix(1483228800.0)), 3600);
    EXPECT_EQ(TimeZone::current().secondsFromGMT(fromUnix(1493898312.0)), 7200);

    TimeZone::setCurrentForTesting(TimeZone::fixed(-3600));
    EXPECT_EQ(TimeZone::current().secondsFromGMT(fromUnix(1493898312.0)), -3600);
    TimeZone::setCurrentForTesting(std::nullopt);
    EXPECT_EQ(TimeZone::current().secondsFromGMT(fromUnix(1493898312.0)), 7200);

    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
