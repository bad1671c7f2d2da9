// Short times from the C library's locale data, and doubles written as "%.15g" in the C locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/TimeFormat.h"
#include "platform/foundation/TimeZone.h"
#include "support/EnvironmentValue.h"

using testing_support::EnvironmentValue;

TEST(TimeFormatTest, TheShortStyleKeepsHourMinuteAndMark) {
    struct Case {
        const char* timeFormat;
        const char* twelveHour;
        const char* pattern;
    } cases[] = {
        {"%H:%M:%S", "%I:%M:%S %p", "%H:%M"},       // C
        {"%T", "", "%H:%M"},                        // de_DE, en_GB
        {"kl. %H.%M %z", "", "%H.%M"},              // nb_NO
        {"%r", "%I:%M:%S %p", "%I:%M %p"},          // en_US
        {"%r", "", "%I:%M %p"},                     // no twelve-hour format of its own
        {"%l:%M:%S %P %Z", "", "%l:%M %P"},         // en_GB's twelve-hour form
        {"%p %I时%M分%S秒", "", "%p %I时%M"},         // the mark in front
        {"%OH:%OM:%OS", "", "%OH:%OM"},
        {"%R", "", "%H:%M"},
        {"%X", "", "%H:%M"},                        // names itself: no endless expansion
        {"", "", "%H:%M"},
        {"%S seconds", "", "%H:%M"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::shortTimePattern(c.timeFormat, c.twelveHour), c.pattern) << c.timeFormat;
    }
}

TEST(TimeFormatTest, ShortTimesInTheLocaleAndZoneGiven) {
    // 2026-12-14 18:05:30 UTC.
    const double date = 1'797'271'530.0 - platform::kReferenceDateUnixOffset;
    {
        EnvironmentValue all("LC_ALL", "C");
        EXPECT_EQ(platform::shortTimeText(date, platform::TimeZone::fixed(0)), "18:05");
        EXPECT_EQ(platform::shortTimeText(date, platform::TimeZone::fixed(3600)), "19:05");
        EXPECT_EQ(platform::shortTimeText(date, platform::TimeZone::fixed(-19 * 3600)), "23:05");
    }
    {
        EnvironmentValue path("LOCPATH", VEMORA_TEST_LOCALES);
        EnvironmentValue all("LC_ALL", "nb_NO.UTF-8");
        EXPECT_EQ(platform::currentShortTimePattern(), "%H.%M");
        EXPECT_EQ(platform::shortTimeText(date, platform::TimeZone::fixed(3600)), "19.05");
    }
    {
        // A locale that is not installed reads as C.
        EnvironmentValue all("LC_ALL", "xx_XX.UTF-8");
        EXPECT_EQ(platform::shortTimeText(date, platform::TimeZone::fixed(3600)), "19:05");
    }
    EXPECT_FALSE(platform::shortTimeText(std::numeric_limits<double>::infinity(), platform::TimeZone::fixed(0)));
    EXPECT_FALSE(platform::shortTimeText(std::nan(""), platform::TimeZone::fixed(0)));
    EXPECT_FALSE(platform::shortTimeText(9.2e18 / 60 * 60, platform::TimeZone::fixed(0)));
    EXPECT_FALSE(platform::shortTimeText(7e16, platform::TimeZone::fixed(0))) << "the year does not fit";
}

TEST(FormatTest, GeneralNumbersAreWrittenInTheCLocale) {
    // A process locale with a decimal comma changes nothing (when the machine has one).
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {59.913868812345676, "59.9138688123457"}, {10.75, "10.75"}, {60, "60"}, {-0.5, "-0.5"},
        {1e-5, "1e-05"}, {1e300, "1e+300"}, {123456789012345678.0, "1.23456789012346e+17"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::formatGeneral(c.value, 15), c.text) << c.text;
    for (const auto& c : cases) {
        char printed[64];
        std::setlocale(LC_NUMERIC, "C");
        std::snprintf(printed, sizeof printed, "%.15g", c.value);
        EXPECT_EQ(platform::formatGeneral(c.value, 15), printed) << "as printf writes it";
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}
