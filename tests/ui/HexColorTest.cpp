#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "ui/HexColor.h"

using vemora::colorFromHex;

TEST(HexColor, ReadsThreeSixAndEightDigitsAndFallsBackForOtherLengths) {
    struct Case {
        std::optional<std::string_view> hex;
        int alpha, red, green, blue;
    };
    const Case cases[] = {
        {"#FFF", 255, 255, 255, 255},
        {"#ABC", 255, 170, 187, 204},
        {"abc", 255, 170, 187, 204},
        {"FF8000", 255, 255, 128, 0},
        {"#E4002B", 255, 228, 0, 43},
        {"#000000", 255, 0, 0, 0},
        // Eight digits carry alpha first.
        {"80FF0000", 128, 255, 0, 0},
        {"00FFFFFF", 0, 255, 255, 255},
        // Only ends are trimmed: blanks, "#" and other signs around the digits.
        {" #ABC", 255, 170, 187, 204},
        {"\t#ABC;\n", 255, 170, 187, 204},
        {"«FF8000»", 255, 255, 128, 0},
        // An inner character ends the scan but still counts: six characters, scanned as FF.
        {"FF-000", 255, 0, 0, 255},
        {"#F#F", 255, 0, 0, 15 * 17},
        // No hex digit reads as 0.
        {"GGG", 255, 0, 0, 0},
        // A "0x" prefix is skipped by the scan but counted: 0x123456 is eight characters.
        {"0x123456", 0, 0x12, 0x34, 0x56},
        {"0X1234", 255, 0, 0x12, 0x34},
        {"0xF", 255, 0, 0, 255},
        // Characters, not bytes: three letters with accents count three, and scan as 0.
        {"ÅÆØ", 255, 0, 0, 0},
        // Any other length: near transparent, near black.
        {"", 1, 1, 1, 0},
        {std::nullopt, 1, 1, 1, 0},
        {"#", 1, 1, 1, 0},
        {"FFFFF", 1, 1, 1, 0},
        {"FFFFFFF", 1, 1, 1, 0},
        {"FFFFFFFFF", 1, 1, 1, 0},
        {"FFFFFFFFFFFFFFFFFFFF", 1, 1, 1, 0},
        {"FF", 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex ? std::string(*c.hex) : std::string("(absent)"));
        const auto color = colorFromHex(c.hex);
        EXPECT_DOUBLE_EQ(color.alpha, c.alpha / 255.0);
        EXPECT_DOUBLE_EQ(color.red, c.red / 255.0);
        EXPECT_DOUBLE_EQ(color.green, c.green / 255.0);
        EXPECT_DOUBLE_EQ(color.blue, c.blue / 255.0);
    }
}
